#pragma once

#include <functional>

class QWidget;

// Moving through the system's windows: leaving a field. (Opening a grid's row: aoAbrirLinha
// in Teclado.h.)

// Calls `aoSair` when `campo` loses the focus to another control (Tab, a click, Enter moving
// on, the program). A box or menu that opens over the window takes the focus without the
// operator leaving the field: that calls nothing, and neither does a call made while the
// previous one is still running.
void aoSairDoCampo(QWidget *campo, std::function<void()> aoSair);
