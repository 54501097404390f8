#pragma once

#include "Acao.h"
#include "Destinatarios.h"
#include "ProgressoLote.h"
#include "UModelo.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSqlQueryModel;
class QStatusBar;
class QTableView;
class QToolButton;
class MemoMensagem;
class JanelaDeLote;
class TModemSMS;

// The batch sending window, caption "Criar Arquivos": the mobile numbers of the login's
// members, narrowed by city, state and birthday, get one text. "Enviar" writes the send file
// under <Dados>/Orvale and then queues every number (session on the queue route) or sends the
// file through the modem as one lot. While the lot runs the window keeps painting, shows the
// progress and refuses a second "Enviar" and closing; "Parar" (btnParar) ends a modem lot after
// the SMS in hand. Every lot is recorded in the history, one item per number.
//
// Controls: btnPesquisar, btnSair, dbgLista (columns "Membro", "Telefone"; rows fetched as
// they are scrolled to), lblRegistro, CheckBox2 "Filtrar por Cidade" with DBLookupComboBox2 and
// DBText20, CheckBox1 "Filtrar por UF" with DBLookupComboBox1 and DBText1, CheckBox3 "Filtrar
// por data de aniversário" with dt1 and dt2, edtCodMensagem, btnAssinatura, memMensagemLista,
// lblContador, Button2 "Enviar", Gauge1, ProgressBar1, StatusBar1.
class TfrmCriarArquivo : public TfrmModelo, public IProgressoLote
{
    Q_OBJECT
public:
    TfrmCriarArquivo(QWidget *dono, TModemSMS &modem);
    ~TfrmCriarArquivo() override;

    QPushButton *btnPesquisar = nullptr;
    QPushButton *btnSair = nullptr;
    QTableView *dbgLista = nullptr;
    QLabel *lblRegistro = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QComboBox *DBLookupComboBox2 = nullptr;
    QLabel *DBText20 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QComboBox *DBLookupComboBox1 = nullptr;
    QLabel *DBText1 = nullptr;
    QCheckBox *CheckBox3 = nullptr;
    QDateEdit *dt1 = nullptr;
    QDateEdit *dt2 = nullptr;
    QLineEdit *edtCodMensagem = nullptr;
    QToolButton *btnAssinatura = nullptr;
    MemoMensagem *memMensagemLista = nullptr;
    QLabel *lblContador = nullptr;
    QCheckBox *chkAcentos = nullptr;
    QPushButton *Button2 = nullptr;
    QProgressBar *Gauge1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    // On the queue route: "Agendar para" (chkAgendar) and its date and time (dtAgendar), in
    // the installation's time zone.
    QCheckBox *chkAgendar = nullptr;
    QDateTimeEdit *dtAgendar = nullptr;

    // The filters as the check boxes and lists stand now.
    Destinatarios::Filtro filtro() const;
    // The send file of the last "Enviar" (empty before the first).
    QString ultimoArquivo() const { return m_ultimoArquivo; }
    bool enviando() const;

    void MostrarProgresso(int AAtual, int ATotal) override;

protected:
    void closeEvent(QCloseEvent *evento) override;

private:
    void Pesquisar();
    void Enviar();
    void enviar(const QString &texto, const QDateTime &agendadoPara);
    // The moment "Agendar para" asks for (invalid when unticked); the refusal's text, if any,
    // in `recusa`.
    QDateTime agendadoPara(QString *recusa) const;
    void carregarLista(QComboBox *lista, QLabel *rotulo, bool ligado, const QStringList &valores);

    TModemSMS &m_modem;
    QSqlQueryModel *qryLista = nullptr;
    JanelaDeLote *m_lote = nullptr; // one sending at a time, "Parar" (btnParar) of a modem lot
    QString m_ultimoArquivo;
};

extern TfrmCriarArquivo *frmCriarArquivo;
