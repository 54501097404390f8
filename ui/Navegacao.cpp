/*
 * Hangs an event filter on a field, which owns it, and turns a genuine loss of focus into a call
 * of the supplied function.
 */
#include "Navegacao.h"

#include <QEvent>
#include <QFocusEvent>
#include <QScopedValueRollback>
#include <QWidget>
#include <utility>

namespace {

class SaidaDoCampo final : public QObject
{
public:
    SaidaDoCampo(QWidget *campo, std::function<void()> aoSair) : QObject(campo), m_aoSair(std::move(aoSair))
    {
        campo->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *evento) override
    {
        if (evento->type() != QEvent::FocusOut || m_emCurso)
            return false;
        const auto motivo = static_cast<QFocusEvent *>(evento)->reason();
        if (motivo == Qt::ActiveWindowFocusReason || motivo == Qt::PopupFocusReason)
            return false;
        // Resets the flag even when m_aoSair throws; otherwise the field would stop reporting for
        // good.
        QScopedValueRollback emCurso(m_emCurso, true);
        m_aoSair();
        return false;
    }

private:
    std::function<void()> m_aoSair;
    bool m_emCurso = false;
};

} // namespace

void aoSairDoCampo(QWidget *campo, std::function<void()> aoSair)
{
    // Never deleted by hand: it dies with its parent, the field.
    new SaidaDoCampo(campo, std::move(aoSair));
}
