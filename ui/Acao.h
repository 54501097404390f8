#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

// Runs the handler of an operator's action. An error that no step of it caught reaches the
// operator in the application's standard error box (Dialogos::erro), as the error of that
// action; the window stays alive. Returns false when the action ended in an error.
bool executarAcao(QWidget *pai, const std::function<void()> &acao);

// The inputs a window disables while one of its actions runs, given back when it ends.
class EntradasTravadas
{
public:
    // Disables each of `entradas` that is enabled now, in the order given (a template-code
    // field first: losing the focus, it looks its template up before the action reads it).
    void travar(const QList<QWidget *> &entradas);
    // Enables again what travar disabled; what was disabled before stays so.
    void destravar();

private:
    QList<QPointer<QWidget>> m_travadas;
};
