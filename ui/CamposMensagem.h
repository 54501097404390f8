#pragma once

#include "CampoMascarado.h"

#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QString>
#include <functional>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;
struct TOpcoesPdu;

// The controls every sending window shares: the phone field, the memo's counter and input
// limit, the template-code field and the signature button.

// A phone number of ten or eleven digits. The field shows the digits typed so far in the mask
// they make (RegrasTexto::TelefoneEmDigitacao): "(86)9912-3456" up to ten digits,
// "(86)99912-3456" with the eleventh. Whatever
// is typed, pasted or dropped keeps its digits, the literals go where the digits put them;
// a twelfth digit is refused, not dropped, and of a paste of twelve or thirteen digits a
// leading 55 (the country code) goes (RegrasTexto::DigitosDoTelefone). Backspace and Delete
// step over the literals to the digit beside them.
//
// The value is the masked form: 13 characters, blanks where no digit was typed, up to ten
// digits, 14 with eleven; an untouched field holds RegrasTexto::TelefoneVazio. A stored value
// that the field cannot make (a number without its area code) is shown and kept as it is
// until the operator changes it.
class CampoTelefone : public CampoMascarado
{
    Q_OBJECT
public:
    explicit CampoTelefone(QWidget *pai = nullptr);

    QString valor() const override;
    void setValor(const QString &texto) override;
    bool preenchido() const override { return completo(); }
    bool vazio() const override;

    // Ten or eleven digits typed (RegrasTexto::TelefoneCompleto).
    bool completo() const;

protected:
    void keyPressEvent(QKeyEvent *evento) override;

private:
    class Validador;
    friend class Validador;
    bool m_definindo = false; // the program sets the text: it is taken as it is
    QString m_textoAntes;     // the text before the edit under way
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

// The same in PDU mode (`opcoes.Pedido()`, the settings Mensagens/Acentos and
// Mensagens/Concatenar): "%d caracteres · %d SMS" in the coding the text would go in (its
// accents kept while `acentos` is checked, else removed as the modem removes them), followed by
// the characters that make it 70-character SMS ("ã, ç, õ: 70 caracteres por SMS"); the check
// box's tool tip shows both costs ("1 SMS sem acentos · 3 SMS com acentos"). Without PDU mode,
// as above, and `acentos` stays hidden. A memo without a box of its own (`acentos` null: a
// template, the birthday tab) counts with the accents as Mensagens/Acentos says.
void ligarContador(QPlainTextEdit *memo, QLabel *rotulo, const TOpcoesPdu &opcoes, QCheckBox *acentos);

// The check box `chkAcentos` "Manter acentos" beside a memo's counter, checked as
// Mensagens/Acentos (`opcoes.Acentos`) says.
QCheckBox *caixaAcentos(QWidget *pai, const TOpcoesPdu &opcoes);

// What the window's "Manter acentos" asks of its sending: in PDU mode (`opcoes.Pedido()`) the
// box's state; without it, nothing (the box is hidden and the accents go as always).
std::optional<bool> acentosEscolhidos(const QCheckBox *acentos, const TOpcoesPdu &opcoes);

// What one message of `texto` costs in SMS when it goes in PDU mode (`opcoes.Pedido()`) with the
// accents the window's "Manter acentos" asks (acentosEscolhidos; `acentos` null: as
// Mensagens/Acentos says): the parts of a concatenated message, else 1 per SMS the text fills.
// Nothing without PDU mode, where every message is one SMS or refused.
std::optional<int> smsDaMensagem(const QString &texto, const TOpcoesPdu &opcoes, const QCheckBox *acentos);

// How many characters (as they leave) a message memo takes: 160, or with concatenation the
// longest text `opcoes.MaximoPartes` parts hold (153 each), within the 1000 a stored text has.
int limiteDoMemo(const TOpcoesPdu &opcoes);

// The template-code field beside a message memo. When the operator leaves the field with a
// code typed, the template of that code is read from cadmensagemsms (narrowed, when asked, to
// the session's organisation) and a found text replaces the memo's (with `preencherDeUmaVez`
// the code field takes the template's code too). An empty field asks nothing and changes
// nothing. When nothing was found the memo keeps its text (with `preencherDeUmaVez` the code
// field empties) and the operator is asked whether to search the list: Yes calls
// `abrirPesquisa` (which opens the window's search dialog; that dialog fills code and memo),
// No leaves everything as it is.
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
