#pragma once

#include <QDateTime>

#include <functional>

// The workstation's clock as the system reads and sets it. Tests replace both sides: "now"
// with a fixed moment, and the setting of the clock with a recorder, so that no test
// touches the machine's clock.
namespace Relogio {

QDateTime agora();
// Replaces "now" (an empty function restores the real clock).
void definirAgora(std::function<QDateTime()> fonte);

// Sets the workstation's clock. The real form asks the operating system and silently does
// nothing when refused (the program does not run with the rights to change the clock).
void ajustar(const QDateTime &momento);
// Replaces the setting of the clock (an empty function restores the real one).
void definirAjuste(std::function<void(const QDateTime &)> ajuste);

} // namespace Relogio
