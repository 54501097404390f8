#pragma once

#include <QLineEdit>
#include <QObject>
#include <QString>

#include <functional>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;

// The controls every sending window shares: the phone field, the memo's counter and input
// limit, the template-code field and the signature button.

// A phone number typed in its masked form "(99)9999-9999": two optional area-code digits,
// eight required local digits. The value is always the 13-character masked form, blanks in
// the positions not typed; an untouched field holds RegrasTexto::TelefoneVazio.
// It is also the value a QDataWidgetMapper reads and writes (user property "valor").
class CampoTelefone : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString valor READ valor WRITE setValor USER true)
public:
    explicit CampoTelefone(QWidget *pai = nullptr);

    // text() of a masked line edit drops the blanks; this keeps them.
    QString valor() const;
    // Takes a masked number (or its digits, filled from the first position).
    void setValor(const QString &numero);
};

// The label beside a message memo: "..." until the memo's text first changes, then
// "%d Caracteres Restantes" of 160 minus the text's length (below zero past 160).
void ligarContador(QPlainTextEdit *memo, QLabel *rotulo);

// Keeps the memo at most `limite` characters long: of what is typed or pasted only what
// fits is kept, like a line edit's maximum length.
void limitarTexto(QPlainTextEdit *memo, int limite);

// The template-code field beside a message memo. When the operator leaves the field:
// an empty field becomes "0"; the template of that code is read from cadmensagemsms
// (narrowed, when asked, to the session's organisation); with `preencherDeUmaVez` the code
// field and the memo take the result at once (both empty when nothing was found), otherwise
// only a found text goes into the memo. When nothing was found the operator is asked whether
// to search the list: Yes calls `abrirPesquisa` (which opens the window's search dialog; that
// dialog fills code and memo), No empties the memo.
// Errors of the database reach the operator in the standard error box.
class RegraCodigoMensagem : public QObject
{
    Q_OBJECT
public:
    struct Opcoes
    {
        bool somenteDoUsuario = true;
        bool preencherDeUmaVez = true;
        std::function<void()> abrirPesquisa;
    };

    // Owned by `codigo`.
    RegraCodigoMensagem(QLineEdit *codigo, QPlainTextEdit *memo, Opcoes opcoes);

    // What leaving the field does; also for a window that needs it at another moment.
    void aplicar();

protected:
    bool eventFilter(QObject *alvo, QEvent *evento) override;

private:
    QLineEdit *m_codigo;
    QPlainTextEdit *m_memo;
    Opcoes m_opcoes;
    bool m_emCurso = false;
};

// The signature button: calls `abrirSeletor`, which opens the signature picker modally.
void ligarBotaoAssinatura(QAbstractButton *botao, std::function<void()> abrirSeletor);

// What the picker does with the chosen signature: a blank and the signature at the end of
// the memo's text.
void acrescentarAssinatura(QPlainTextEdit *memo, const QString &assinatura);
