#pragma once

#include "Acao.h"
#include "CamposMensagem.h"
#include "LoteDeArquivo.h"
#include "PesquisaMensagens.h"
#include "ProgressoLote.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSqlQueryModel;
class QStatusBar;
class QTabWidget;
class QTableView;
class QToolButton;
class JanelaDeLote;
class TModemSMS;

// The batch window, caption "Enviar Mensagem": one text to many numbers, always through the
// modem as one lot. A plain dialog (not the form base): Enter moves to the next control, Esc
// presses "Sair".
//
// Tab "Lista Completa" (tsListaCompleta): the persons responsible for the login's members
// enrolled in the period of the setting Escola/PeriodoLista, one row each, ordered by name.
// "Criar .txt" writes the send file of the row range typed in Edit1 and Edit2 and offers to
// send a file; "Enviar" (Button7) sends a file chosen on disk.
// Controls: dbgLista, lblRegistro, edtCodMensagem, btnAssinatura, BitBtn1 ("Criar .txt"),
// Edit1, Edit2, Button7, memMensagemLista (160), lblContador, btnEnviar (always disabled),
// btn1 ("Limpar"), btnCancelar ("Sair").
//
// Tab "Aniversariantes" (tsAniversariantes, shown first): the login's members enrolled in the
// period of Escola/PeriodoAniversariantes whose birthday is today by the server's date.
// Controls: dbgAniversariantes, lblRegistroNiver, edtCodCliNiver, memMensagemNiver (200 typed,
// counted from 160), lblContadorNiver, Button1 ("Enviar"), Button2 ("Limpar"), Button3 ("Sair").
//
// Below the tabs: Gauge1 (writing a file), ProgressBar1 and StatusBar1 with its panel
// StatusBar1_0 (the lot: "%d de %d"), and the hidden rdgBandeja and ckbQuebrarMensagem.
//
// While a lot is sent the window keeps painting and shows its progress, but takes no input
// and cannot be closed; it is the batch progress window (frmProgressoLote) while it is open.
class TfrmEnviarMensagem : public QDialog, public IProgressoLote
{
    Q_OBJECT
public:
    TfrmEnviarMensagem(QWidget *dono, TModemSMS &modem);
    ~TfrmEnviarMensagem() override;

    QTabWidget *PageControl1 = nullptr;
    QWidget *tsListaCompleta = nullptr;
    QWidget *tsAniversariantes = nullptr;

    QTableView *dbgLista = nullptr;
    QLabel *lblRegistro = nullptr;
    QLineEdit *edtCodMensagem = nullptr;
    QToolButton *btnAssinatura = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QPushButton *Button7 = nullptr;
    MemoMensagem *memMensagemLista = nullptr;
    QLabel *lblContador = nullptr;
    QCheckBox *chkAcentos = nullptr;
    QPushButton *btnEnviar = nullptr;
    QPushButton *btn1 = nullptr;
    QPushButton *btnCancelar = nullptr;

    QTableView *dbgAniversariantes = nullptr;
    QLabel *lblRegistroNiver = nullptr;
    QLineEdit *edtCodCliNiver = nullptr;
    MemoMensagem *memMensagemNiver = nullptr;
    QLabel *lblContadorNiver = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button3 = nullptr;

    QProgressBar *Gauge1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *pnlStatus = nullptr; // the status bar's one panel, "StatusBar1_0"
    QGroupBox *rdgBandeja = nullptr;
    QCheckBox *ckbQuebrarMensagem = nullptr;

    // Whether a file or a lot is under way.
    bool enviando() const;

    void MostrarProgresso(int AAtual, int ATotal) override;

public slots:
    void reject() override;

private:
    void abrirLista();
    void abrirAniversariantes();
    void CriarTxt();
    void EnviarArquivo();
    void EnviarAniversariantes();
    void enviarArquivo(const QString &caminho);
    // Records the lot in the history and sends it; "Parar" may end it.
    void enviarLote(const LoteDeArquivo::LoteDoModem &lote);
    std::optional<QString> escolherArquivo(const QString &pasta);

    TModemSMS &m_modem;
    QSqlQueryModel *qryLista = nullptr;
    QSqlQueryModel *qryAniversariantes = nullptr;
    QButtonGroup *m_bandejas = nullptr;
    JanelaDeLote *m_lote = nullptr; // one sending at a time, "Parar" of a modem lot
};

// The template pick list of the birthday tab, caption "Pesquisar Mensagens": opens listing
// every template of the login with no filter chosen; with a filter chosen each change of the
// search text searches ("Código" the code equal to it, "Título" and "Mensagem" those that
// begin with it). A double click or Enter on a row puts its text into the birthday memo and
// its code into the birthday code field. "Sair" (and Esc) closes it.
class TfrmPesquisaMensagemNiver : public TfrmPesquisaMensagemBase
{
    Q_OBJECT
public:
    TfrmPesquisaMensagemNiver(QWidget *dono, QLineEdit *codigo, QPlainTextEdit *memo);
};

// Set while the window is open (abrirJanela keeps them).
extern TfrmEnviarMensagem *frmEnviarMensagem;
extern TfrmPesquisaMensagemNiver *frmPesquisaMensagemNiver;
