#pragma once

#include "CampoMascarado.h"

#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QString>
#include <functional>

class QAbstractButton;
class QLabel;

// The controls every sending window shares: the phone field, the memo's counter and input
// limit, the template-code field and the signature button.

// A phone number typed in its masked form "(99)9999-9999": two optional area-code digits,
// eight required local digits. The value is always the 13-character masked form, blanks in
// the positions not typed; an untouched field holds RegrasTexto::TelefoneVazio.
class CampoTelefone : public CampoMascarado
{
    Q_OBJECT
public:
    explicit CampoTelefone(QWidget *pai = nullptr);

    // All eight local digits typed (RegrasTexto::TelefoneCompleto); the area code may be blank.
    bool completo() const;
};

// A memo's text as it leaves the system: every line break as CR LF (the editor keeps LF).
// Everything that takes a message out of a memo takes it through here.
QString textoDoMemo(const QPlainTextEdit *memo);

// A message memo whose input is limited. What the operator types, pastes (keyboard, context
// menu, selection) or drops goes in only as far as the text stays within the limit, counted
// as the text leaves the system (a line break counts two); of a paste that does not fit, its
// head goes in where the cursor stands. Text the program puts in (a template, a signature)
// stays whole even past the limit: the operator may then still delete or replace, but the
// text never grows by the operator's hand.
class MemoMensagem : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit MemoMensagem(QWidget *pai = nullptr);

    // 0 (the initial value) sets no limit.
    void setLimite(int limite);
    int limite() const { return m_limite; }

protected:
    void keyPressEvent(QKeyEvent *evento) override;
    void inputMethodEvent(QInputMethodEvent *evento) override;
    void insertFromMimeData(const QMimeData *origem) override;

private:
    // How much, as it leaves, an input may bring in at the cursor now.
    int espacoLivre() const;
    template <class Entrada> void doOperador(Entrada &&entrada);
    void conterExcesso(const QString &antes);

    int m_limite = 0;
    bool m_emEntrada = false; // a paste runs inside a key press
};

// The label beside a message memo: "..." until the memo's text first changes, then
// "%d Caracteres Restantes" of 160 minus the length of the text as it leaves (below zero
// past 160).
void ligarContador(QPlainTextEdit *memo, QLabel *rotulo);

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
