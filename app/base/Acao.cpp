/*
 * Stops exceptions thrown by an action from escaping into Qt's event handling: each becomes an
 * error box and a false result.
 */
#include "Acao.h"

#include "Dialogos.h"

#include <QString>

#include <exception>

bool executarAcao(QWidget *pai, const std::function<void()> &acao)
{
    try {
        acao();
        return true;
    } catch (const std::exception &e) {
        dialogos().erro(pai, QString::fromUtf8(e.what()));
    } catch (...) {
        dialogos().erro(pai, QStringLiteral("Erro desconhecido."));
    }
    return false;
}
