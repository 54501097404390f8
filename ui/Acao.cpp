/*
 * Runs an action so that whatever it throws ends as an error box and a false return, and locks a
 * set of widgets, keeping those it disabled in a list until they are enabled again.
 */
#include "Acao.h"

#include "Dialogos.h"
#include "Erro.h"

#include <QString>
#include <exception>

bool executarAcao(QWidget *pai, const std::function<void()> &acao)
{
    try {
        acao();
        return true;
    } catch (const Erro &e) {
        // The operator's words in the box, a driver's under its details.
        dialogos().erro(pai, e.resumo(), e.detalhes());
    } catch (const std::exception &e) {
        dialogos().erro(pai, QString::fromUtf8(e.what()));
    } catch (...) {
        dialogos().erro(pai, QStringLiteral("Erro desconhecido."));
    }
    return false;
}

void EntradasTravadas::travar(const QList<QWidget *> &entradas)
{
    for (QWidget *w : entradas) {
        // A widget already disabled is not recorded, so destravar leaves it alone.
        if (w->isEnabled()) {
            m_travadas.append(w);
            w->setEnabled(false);
        }
    }
}

void EntradasTravadas::destravar()
{
    for (const QPointer<QWidget> &w : std::as_const(m_travadas))
        if (w)
            w->setEnabled(true);
    m_travadas.clear();
}
