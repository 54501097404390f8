#include "EntradaWindows1252.h"

#include "Windows1252.h"

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QValidator>
#include <functional>
#include <memory>

namespace {

const char *const kMarca = "varunoWindows1252";

bool marcar(QObject *o)
{
    if (o->property(kMarca).toBool())
        return false;
    o->setProperty(kMarca, true);
    return true;
}

// A validator may rewrite what the line edit is about to take; the line edit then keeps the
// rewritten text and only that reaches textChanged.
class ValidadorWindows1252 final : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString &entrada, int &pos) const override
    {
        if (Windows1252::representavel(entrada))
            return Acceptable;
        QString saida;
        int novaPos = 0;
        for (int i = 0; i < entrada.size(); ++i) {
            if (Windows1252::representavel(entrada.at(i))) {
                saida.append(entrada.at(i));
                if (i < pos)
                    ++novaPos;
            }
        }
        entrada = saida;
        pos = novaPos;
        return Acceptable;
    }
};

// Removes from the document every character Windows-1252 lacks. The removal joins the edit
// that brought the characters, so one undo takes both back.
void limparDocumento(QTextDocument *doc)
{
    const QString texto = doc->toPlainText();
    if (Windows1252::representavel(texto))
        return;
    QTextCursor c(doc);
    c.joinPreviousEditBlock();
    // Runs of unwanted characters go at once, from the end so that positions still to visit
    // do not move; a surrogate pair is never cut in half, which the cursor would not allow.
    qsizetype fim = texto.size();
    while (fim > 0) {
        if (Windows1252::representavel(texto.at(fim - 1))) {
            --fim;
            continue;
        }
        qsizetype inicio = fim - 1;
        while (inicio > 0 && !Windows1252::representavel(texto.at(inicio - 1)))
            --inicio;
        c.setPosition(int(inicio));
        c.setPosition(int(fim), QTextCursor::KeepAnchor);
        c.removeSelectedText();
        fim = inicio;
    }
    c.endEditBlock();
}

// Filters what is on its way into a plain-text or rich-text edit: typed keys, input-method
// text (emoji pickers), the paste shortcut and drops. Caught before they arrive, the unwanted
// characters leave no trace in the undo history.
class FiltroEditor final : public QObject
{
public:
    FiltroEditor(QWidget *editor, QWidget *viewport, std::function<bool()> somenteLeitura,
                 std::function<void(const QString &)> inserir)
        : QObject(editor), m_viewport(viewport), m_somenteLeitura(std::move(somenteLeitura)),
          m_inserir(std::move(inserir))
    {
        editor->installEventFilter(this);
        viewport->installEventFilter(this);
    }

    bool eventFilter(QObject *alvo, QEvent *evento) override
    {
        // The type comes first: while the editor is being destroyed its viewport still sends
        // events through here, and the editor may be asked nothing by then.
        const QEvent::Type tipo = evento->type();
        if (tipo != QEvent::KeyPress && tipo != QEvent::InputMethod && tipo != QEvent::Drop)
            return false;
        if (m_reenviando || m_somenteLeitura())
            return false;
        switch (tipo) {
        case QEvent::KeyPress: {
            auto *k = static_cast<QKeyEvent *>(evento);
            if (k == QKeySequence::Paste) {
                if (const QMimeData *dados = QGuiApplication::clipboard()->mimeData();
                    dados && dados->hasText() && !Windows1252::representavel(dados->text())) {
                    m_inserir(Windows1252::filtrar(dados->text()));
                    return true;
                }
                return false;
            }
            if (k->text().isEmpty() || Windows1252::representavel(k->text()))
                return false;
            const QString texto = Windows1252::filtrar(k->text());
            if (!texto.isEmpty()) {
                QKeyEvent copia(k->type(), k->key(), k->modifiers(), texto, k->isAutoRepeat(),
                                ushort(k->count()));
                reenviar(alvo, &copia);
            }
            return true;
        }
        case QEvent::InputMethod: {
            auto *im = static_cast<QInputMethodEvent *>(evento);
            if (Windows1252::representavel(im->commitString()))
                return false;
            QInputMethodEvent copia(im->preeditString(), im->attributes());
            copia.setCommitString(Windows1252::filtrar(im->commitString()), im->replacementStart(),
                                  im->replacementLength());
            reenviar(alvo, &copia);
            return true;
        }
        case QEvent::Drop: {
            if (alvo != m_viewport)
                return false;
            auto *d = static_cast<QDropEvent *>(evento);
            const QMimeData *dados = d->mimeData();
            if (!dados || !dados->hasText() || Windows1252::representavel(dados->text()))
                return false;
            QMimeData limpo;
            limpo.setText(Windows1252::filtrar(dados->text()));
            QDropEvent copia(d->position(), d->possibleActions(), &limpo, d->buttons(), d->modifiers());
            reenviar(alvo, &copia);
            d->setDropAction(copia.dropAction());
            d->setAccepted(copia.isAccepted());
            return true;
        }
        default:
            return false;
        }
    }

private:
    void reenviar(QObject *alvo, QEvent *evento)
    {
        const QScopedValueRollback<bool> guarda(m_reenviando, true);
        QCoreApplication::sendEvent(alvo, evento);
    }

    QWidget *m_viewport;
    std::function<bool()> m_somenteLeitura;
    std::function<void(const QString &)> m_inserir;
    bool m_reenviando = false;
};

// Inserts the text as a paste: through the editor's own paste path, so that an editor that
// limits what is pasted into it (a message memo) limits this text too. The path is a
// protected member; naming it through a derived class is the language's way to reach it.
template <class Editor> void colar(Editor *campo, const QString &texto)
{
    struct Acesso : Editor
    {
        using Editor::insertFromMimeData;
    };
    QMimeData dados;
    dados.setText(texto);
    (campo->*(&Acesso::insertFromMimeData))(&dados);
}

template <class Editor> void restringirDocumento(Editor *campo)
{
    if (!marcar(campo))
        return;
    new FiltroEditor(
        campo, campo->viewport(), [campo] { return campo->isReadOnly(); },
        [campo](const QString &texto) { colar(campo, texto); });
    // Whatever still gets through (a paste from the context menu, the X11 selection, a text
    // set by the program) is cleaned right after.
    auto emCurso = std::make_shared<bool>(false);
    QObject::connect(campo, &Editor::textChanged, campo, [campo, emCurso] {
        // A read-only view shows what it was given; only what an operator enters is limited.
        if (*emCurso || campo->isReadOnly())
            return;
        *emCurso = true;
        limparDocumento(campo->document());
        *emCurso = false;
    });
    if (!campo->isReadOnly())
        limparDocumento(campo->document());
}

} // namespace

void restringirWindows1252(QLineEdit *campo)
{
    if (!campo || campo->validator() || !marcar(campo))
        return;
    campo->setValidator(new ValidadorWindows1252(campo));
    if (!Windows1252::representavel(campo->text()))
        campo->setText(Windows1252::filtrar(campo->text()));
}

void restringirWindows1252(QPlainTextEdit *campo)
{
    if (campo)
        restringirDocumento(campo);
}

void restringirWindows1252(QTextEdit *campo)
{
    if (campo)
        restringirDocumento(campo);
}

void restringirEntradasWindows1252(QWidget *raiz)
{
    if (!raiz)
        return;
    QList<QWidget *> todos = raiz->findChildren<QWidget *>();
    todos.prepend(raiz);
    for (QWidget *w : std::as_const(todos)) {
        if (auto *l = qobject_cast<QLineEdit *>(w))
            restringirWindows1252(l);
        else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
            restringirWindows1252(p);
        else if (auto *t = qobject_cast<QTextEdit *>(w))
            restringirWindows1252(t);
    }
}
