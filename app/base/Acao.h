#pragma once

#include <functional>

class QWidget;

// Runs the handler of an operator's action. An error that no step of it caught reaches the
// operator in the application's standard error box (Dialogos::erro), as the error of that
// action; the window stays alive. Returns false when the action ended in an error.
bool executarAcao(QWidget *pai, const std::function<void()> &acao);
