#include "Teclado.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <utility>

bool teclaEnter(const QKeyEvent *k)
{
    return (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
           !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

namespace {

// Seen by the application before any control of the window, like a form that previews its
// keys. Owned by the window, so it goes with it.
class FiltroEnter final : public QObject
{
public:
    explicit FiltroEnter(QWidget *janela) : QObject(janela), m_janela(janela)
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *alvo, QEvent *evento) override
    {
        if (evento->type() == QEvent::Show && alvo == m_janela) {
            const auto botoes = m_janela->findChildren<QPushButton *>();
            for (QPushButton *b : botoes)
                b->setAutoDefault(false);
        } else if (evento->type() == QEvent::KeyPress && alvo == QApplication::focusWidget()) {
            auto *w = static_cast<QWidget *>(alvo);
            // Only the first delivery counts: an ignored key travels on to the parents, but by
            // then the focus has already moved and the test above fails.
            if (w->window() == m_janela && teclaEnter(static_cast<QKeyEvent *>(evento))) {
                // What Tab does, sent to the window itself: the focus moves on as tab order
                // says, and no control sees a Tab key.
                QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                QCoreApplication::sendEvent(m_janela, &tab);
            }
        }
        return false; // the control still gets the key
    }

private:
    QWidget *m_janela;
};

class FiltroEsc final : public QObject
{
public:
    FiltroEsc(QWidget *janela, QAbstractButton *sair) : QObject(janela), m_janela(janela), m_sair(sair)
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *alvo, QEvent *evento) override
    {
        if (evento->type() != QEvent::KeyPress || !m_sair || !alvo->isWidgetType())
            return false;
        const auto *k = static_cast<QKeyEvent *>(evento);
        if (k->key() != Qt::Key_Escape || k->modifiers() != Qt::NoModifier)
            return false;
        if (static_cast<QWidget *>(alvo)->window() != m_janela)
            return false;
        // Taken at its first delivery, so the key never travels on to the parents and
        // presses the button a second time.
        m_sair->click();
        return true;
    }

private:
    QWidget *m_janela;
    QPointer<QAbstractButton> m_sair;
};

} // namespace

void enterAvancaFoco(QWidget *janela)
{
    new FiltroEnter(janela);
}

void escPressiona(QWidget *janela, QAbstractButton *sair)
{
    new FiltroEsc(janela, sair);
}

namespace {

class AberturaDeLinha final : public QObject
{
public:
    AberturaDeLinha(QAbstractItemView *grade, std::function<void(const QModelIndex &)> abrir)
        : QObject(grade), m_grade(grade), m_abrir(std::move(abrir))
    {
        grade->installEventFilter(this);
        connect(grade, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
            if (i.isValid())
                m_abrir(i);
        });
    }

    bool eventFilter(QObject *alvo, QEvent *evento) override
    {
        if (alvo == m_grade && evento->type() == QEvent::KeyPress &&
            teclaEnter(static_cast<QKeyEvent *>(evento))) {
            const QModelIndex i = m_grade->currentIndex();
            if (i.isValid())
                m_abrir(i);
            return true;
        }
        return false;
    }

private:
    QAbstractItemView *m_grade;
    std::function<void(const QModelIndex &)> m_abrir;
};

} // namespace

void aoAbrirLinha(QAbstractItemView *grade, std::function<void(const QModelIndex &)> abrir)
{
    new AberturaDeLinha(grade, std::move(abrir));
}
