/*
 * Adds two keyboard and mouse habits to existing widgets without subclassing them: opening a
 * grid's row, and running a step when a field is left. Each helper object is a child of the widget
 * it watches, so it lives exactly as long and the caller keeps no pointer. The widget must
 * therefore not be null.
 */
#include "Navegacao.h"

#include "Teclado.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QTableView>
#include <utility>

namespace {

class AberturaDeLinha final : public QObject
{
public:
    AberturaDeLinha(QTableView *grade, std::function<void(const QModelIndex &)> abrir)
        : QObject(grade), m_grade(grade), m_abrir(std::move(abrir))
    {
        grade->installEventFilter(this);
        connect(grade, &QTableView::doubleClicked, this, [this](const QModelIndex &i) {
            if (i.isValid())
                m_abrir(i);
        });
    }

    bool eventFilter(QObject *alvo, QEvent *evento) override
    {
        if (alvo == m_grade && evento->type() == QEvent::KeyPress &&
            teclaEnter(static_cast<const QKeyEvent *>(evento))) {
            const QModelIndex i = m_grade->currentIndex();
            if (i.isValid())
                m_abrir(i);
            // Enter is consumed even with no current row, so it does not go on to the grid or to
            // the window around it.
            return true;
        }
        return false;
    }

private:
    QTableView *m_grade;
    std::function<void(const QModelIndex &)> m_abrir;
};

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
        // Switching to another window or opening a popup, such as the field's context menu, does
        // not count as leaving.
        if (motivo == Qt::ActiveWindowFocusReason || motivo == Qt::PopupFocusReason)
            return false;
        // The step may itself move the focus, for instance by showing a box; the flag keeps it
        // from starting again inside itself.
        QScopedValueRollback emCurso(m_emCurso, true);
        m_aoSair();
        return false;
    }

private:
    std::function<void()> m_aoSair;
    bool m_emCurso = false;
};

} // namespace

void abrirLinhaDaGrade(QTableView *grade, std::function<void(const QModelIndex &)> abrir)
{
    // Meant for one call per grid: a second one would add another helper, and a double-click would
    // run both.
    new AberturaDeLinha(grade, std::move(abrir));
}

void aoSairDoCampo(QWidget *campo, std::function<void()> aoSair)
{
    new SaidaDoCampo(campo, std::move(aoSair));
}
