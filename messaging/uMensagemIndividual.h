#pragma once

#include "Acao.h"
#include "CamposMensagem.h"
#include "ModemSMSClass.h"
#include "PesquisaMensagens.h"
#include "UModelo.h"

#include <QList>
#include <QPointer>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSqlQueryModel;
class QTableView;
class QToolButton;
class TModemSMS;

// What other parts of the system plug into the messaging windows, set by the program at start.
// Left empty (as in tests of a window alone), the window does without them ("btnMembro"
// stays disabled).
struct GanchosMensagens
{
    // The member pick list, modal over `dono`: `escolher` gets the chosen member's mobile
    // number (masked, as stored), city and state.
    using Escolha = std::function<void(const QString &telefone, const QString &cidade, const QString &uf)>;
    std::function<void(QWidget *dono, Escolha escolher)> escolherMembro;
};
GanchosMensagens &ganchosMensagens();

// The sending window of one message to one number, caption "Enviar Mensagem Individual".
// The message goes through the modem or into the queue table, as the session's login
// decides, and is recorded in the history; the number is remembered among the extra numbers.
// The window reaches the modem only through the reference it was given (the main window's).
//
// Controls (objectNames as the members): edtTelefone, btnMembro (opens the member pick
// list, which fills the number, the city and the state), edtCidade, edtUf, edtCodMensagem,
// btnAssinatura (opens the signature pick list), memMensagem, lblContador, rdgBandeja
// (hidden; its buttons rdgBandeja0 "Chip 1" and rdgBandeja1 "Chip 2"), ckbQuebrarMensagem
// (hidden), Label6 (the progress of a sending), btnEnviar, Button1 ("Limpar": empties the
// message), btnSair.
//
// While a message is being sent the window keeps painting (the modem's idle callback lets
// the events through) but takes no input: the buttons and fields are disabled until the
// attempt has ended, and the window cannot be closed.
class TfrmMensagemIndividual : public TfrmModelo
{
    Q_OBJECT
public:
    // `telefone` (may be empty) fills the number: the answer to a reply.
    TfrmMensagemIndividual(QWidget *dono, TModemSMS &modem, const QString &telefone = QString());
    ~TfrmMensagemIndividual() override;

    CampoTelefone *edtTelefone = nullptr;
    QToolButton *btnMembro = nullptr; // the member pick list: number, city and state of a member
    QLineEdit *edtCidade = nullptr;
    QLineEdit *edtUf = nullptr;
    QLineEdit *edtCodMensagem = nullptr;
    QToolButton *btnAssinatura = nullptr;
    MemoMensagem *memMensagem = nullptr;
    QLabel *lblContador = nullptr;
    QCheckBox *chkAcentos = nullptr;
    QGroupBox *rdgBandeja = nullptr;
    QCheckBox *ckbQuebrarMensagem = nullptr;
    QLabel *Label6 = nullptr;
    QPushButton *btnEnviar = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *btnSair = nullptr;

    // Whether a sending is under way.
    bool enviando() const { return m_enviando; }

protected:
    void closeEvent(QCloseEvent *evento) override;

private:
    void Enviar();
    void travarEntradas(bool travar);
    void usarMembro(const QString &telefone, const QString &cidade, const QString &uf);
    void mostrarStatus(const QString &texto);
    TModemSMSSimCard bandejaEscolhida() const;

    TModemSMS &m_modem;
    QButtonGroup *m_bandejas = nullptr;
    bool m_enviando = false;
    EntradasTravadas m_trava; // what a sending disabled, to be enabled again
};

// The template pick list of the individual sending: opens with the filter "Mensagem" (every
// template of the login); "Código" finds the template of exactly that code.
class TfrmPesquisarMensagemIndividual : public TfrmPesquisaMensagemBase
{
    Q_OBJECT
public:
    TfrmPesquisarMensagemIndividual(QWidget *dono, QLineEdit *codigo, QPlainTextEdit *memo);
};

// Set while the window is open (abrirJanela keeps them).
extern TfrmMensagemIndividual *frmMensagemIndividual;
extern TfrmPesquisarMensagemIndividual *frmPesquisarMensagemIndividual;
