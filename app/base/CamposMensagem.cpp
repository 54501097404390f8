/*
 * Behaviour shared by the windows that send messages, attached to their controls through signals
 * and event filters. The counter and the limit both react to every change of the memo's text. The
 * code field runs its lookup when the focus leaves it: it reads the code, queries the template,
 * fills the controls and, when nothing was found, asks the operator. Lookup and signature picker
 * both run through executarAcao, so their errors end in a box.
 */
#include "CamposMensagem.h"

#include "Acao.h"
#include "Conexao.h"
#include "Dialogos.h"
#include "RegrasTexto.h"
#include "Sessao.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextCursor>

#include <stdexcept>

CampoTelefone::CampoTelefone(QWidget *pai)
    : QLineEdit(pai)
{
    // Qt's '0' is an optional digit and '9' a required one. The blank is a space so that the
    // untouched field reads as the empty number.
    setInputMask(QStringLiteral("(00)9999-9999; "));
}

QString CampoTelefone::valor() const
{
    // With an input mask, text() leaves out the blank positions; displayText() keeps them and the
    // punctuation, so the length stays constant.
    return displayText();
}

void CampoTelefone::setValor(const QString &numero)
{
    setText(numero);
}

void ligarContador(QPlainTextEdit *memo, QLabel *rotulo)
{
    // The signal reports only later changes, so the label is given its first text here, even if
    // the memo already holds something.
    rotulo->setText(RegrasTexto::ContadorInicial);
    QObject::connect(memo, &QPlainTextEdit::textChanged, rotulo, [memo, rotulo] {
        rotulo->setText(RegrasTexto::CaracteresRestantes(int(memo->toPlainText().size())));
    });
}

void limitarTexto(QPlainTextEdit *memo, int limite)
{
    // Removing the excess fires textChanged again; that nested call finds no excess and returns,
    // which ends the recursion.
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, limite] {
        const int excesso = int(memo->toPlainText().size()) - limite;
        if (excesso <= 0)
            return;
        // What just arrived ends at the cursor; its tail is what does not fit.
        QTextCursor c = memo->textCursor();
        // With a limit of 160, a text of 165 and the cursor at 100, positions 95 to 100 are
        // removed. With the cursor at 3 there are not five characters before it, so the cut falls
        // on the end of the text, 160 to 165.
        const int fim = c.position() >= excesso ? c.position() : int(memo->toPlainText().size());
        // Joins the removal to the edit that caused it, so one undo takes back both.
        c.joinPreviousEditBlock();
        c.setPosition(fim - excesso);
        c.setPosition(fim, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        c.endEditBlock();
    });
}

RegraCodigoMensagem::RegraCodigoMensagem(QLineEdit *codigo, QPlainTextEdit *memo, Opcoes opcoes)
    : QObject(codigo)
    , m_codigo(codigo)
    , m_memo(memo)
    , m_opcoes(std::move(opcoes))
{
    codigo->installEventFilter(this);
}

bool RegraCodigoMensagem::eventFilter(QObject *alvo, QEvent *evento)
{
    if (alvo == m_codigo && evento->type() == QEvent::FocusOut) {
        // Leaving the field means moving to another control of the window; the window losing
        // the focus to another window or to a menu is no exit.
        const Qt::FocusReason motivo = static_cast<QFocusEvent *>(evento)->reason();
        if (motivo != Qt::ActiveWindowFocusReason && motivo != Qt::PopupFocusReason
            && motivo != Qt::MenuBarFocusReason)
            aplicar();
    }
    // The event is only observed: the field must still receive it to finish its own loss of focus.
    return false;
}

void RegraCodigoMensagem::aplicar()
{
    // The question and the search window can move the focus while this runs; a second call
    // arriving then does nothing. The guard is reset even when the lookup throws.
    if (m_emCurso)
        return;
    const QScopedValueRollback<bool> guarda(m_emCurso, true);
    executarAcao(m_codigo->window(), [this] {
        if (m_codigo->text().isEmpty())
            m_codigo->setText(QStringLiteral("0"));

        // A code that is no number names no template; it is never handed to the server.
        bool numero = false;
        // "12a" leaves numero false, skips the query and goes straight to the not-found question;
        // " 12 " is looked up as 12.
        const qlonglong codigo = m_codigo->text().trimmed().toLongLong(&numero);
        bool achou = false;
        QString codigoAchado;
        QString texto;
        if (numero) {
            QSqlQuery qry(Conexao::banco());
            QString sql = QStringLiteral("SELECT codmensagem, mensagem FROM cadmensagemsms WHERE codmensagem = ?");
            if (m_opcoes.somenteDoUsuario)
                sql += QStringLiteral(" AND Usuario = ?");
            // The values are bound in the order of the question marks, so the second one is added
            // under the same condition as its clause.
            qry.prepare(sql);
            qry.addBindValue(codigo);
            if (m_opcoes.somenteDoUsuario)
                qry.addBindValue(sessao().UsuarioLogado);
            // Throwing leaves the function before the memo is touched; executarAcao shows the
            // driver's text.
            if (!qry.exec())
                throw std::runtime_error(qry.lastError().text().toStdString());
            if (qry.next()) {
                achou = true;
                codigoAchado = qry.value(0).toString();
                texto = qry.value(1).toString();
            }
        }

        // Without a result both strings are still empty, so this branch clears code and memo
        // before the question is asked. The other branch leaves the typed code and the old text in
        // place.
        if (m_opcoes.preencherDeUmaVez) {
            m_codigo->setText(codigoAchado);
            m_memo->setPlainText(texto);
        } else if (achou) {
            m_memo->setPlainText(texto);
        }
        if (achou)
            return;

        const auto resposta = dialogos().perguntar(
            m_codigo->window(),
            QStringLiteral("Não foi encontrada essa mensagem em nossos registros. Deseja procurar em uma lista?"),
            QStringLiteral("Atenção"), Dialogos::Icone::Pergunta, {Dialogos::Botao::Sim, Dialogos::Botao::Nao});
        if (resposta == Dialogos::Botao::Sim) {
            if (m_opcoes.abrirPesquisa)
                m_opcoes.abrirPesquisa();
        } else {
            m_memo->clear();
        }
    });
}

void ligarBotaoAssinatura(QAbstractButton *botao, std::function<void()> abrirSeletor)
{
    QObject::connect(botao, &QAbstractButton::clicked, botao, [botao, abrirSeletor = std::move(abrirSeletor)] {
        executarAcao(botao->window(), abrirSeletor);
    });
}

void acrescentarAssinatura(QPlainTextEdit *memo, const QString &assinatura)
{
    // A separate cursor puts the text at the end wherever the operator's cursor stands, and
    // without replacing a selection. An empty memo also gets the leading blank.
    QTextCursor c(memo->document());
    c.movePosition(QTextCursor::End);
    c.insertText(QLatin1Char(' ') + assinatura);
}
