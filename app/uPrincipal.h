#pragma once

#include "Dialogos.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QSqlQuery>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class TModemSMS;
class EModemSMSException;
class Erro;

// The main window: owner of the connection's queries for the session, the toolbar and menus
// that open every other window, the access log's exit row and the database update.
class TfrmPincipal final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmPincipal)

public:
    static inline const QString Caption = TituloAplicacao + QStringLiteral(" - v 40.5.7");

    explicit TfrmPincipal(QWidget *parent = nullptr);
    ~TfrmPincipal() override;

    // Inserts a row of the access log with the current session values: "E" at login, "S" at
    // logoff or exit.
    void RegistrarAcesso(const QString &tipo);
    void RegistrarSaida() { RegistrarAcesso(QStringLiteral("S")); }
    // Shows the login window; false when the operator cancelled it (the exit row is written)
    // or pressed Esc: the application then ends.
    bool MostrarLogin();
    // Leaves the application without the exit row ("Menu" > "Sair").
    void SairSemRegistro();
    void Logoff();
    void AtualizarBancoDeDados();
    // codusur of the login row of the session; empty before a login.
    QString usuarioDaSessao() const;
    // The session's user is the administrator (codusur 1).
    bool administrador() const;

    // Modem panel
    std::unique_ptr<TModemSMS> ModemSMS1;
    QComboBox *cbxModelo = nullptr;
    QComboBox *cbxPorta = nullptr;
    QComboBox *cbxVelocidade = nullptr;
    QPushButton *btnAtivar = nullptr;
    // "Conectando ao modem…" while an activation waits; after the port failed under the
    // active modem, why the modem was switched off and what to do, until the next activation.
    QLabel *lblEstadoModem = nullptr;
    // The activation toggle; errors go to the caller. An activation that fails (also when
    // the port opens but no modem answers) leaves the panel inactive, its values cleared.
    void AtivarDesativar();
    // The operator's words for an activation that failed on `porta`: which port did not
    // answer and what to check; other errors keep their own text.
    static QString FalhaNaAtivacao(const QString &porta, const Erro &erro);
    // The port failed under the active modem (pulled out, closed): the panel switches it off
    // and says why and what to do.
    void PortaPerdida(const EModemSMSException &erro);
    void AtualizarInformacoes();
    void MostrarInformacao(int item); // the items of "Informações", 1 to 9
    void ModemSMS1Progresso(int AAtual, int ATotal);
    // Closes the lots this workstation left running when the program last ended, offering
    // each for resume.
    void OferecerLotesInterrompidos();
    static QString ArquivoIni();

    QSqlQuery QueryLogin;
    QSqlQuery qryLog;
    QSqlQuery qryTables;
    QSqlQuery qryCorrigeEstoque;
    QSqlQuery qryInsert;

    QLabel *Label1 = nullptr;
    QLabel *Label15 = nullptr;
    QList<QLabel *> StatusBar1;    // the three panels of the status bar
    QAction *acaoLogoff = nullptr; // "Menu" > "Logoff"
    QToolButton *btnLogoff = nullptr;

    // The top-level entries of the menu bar, in order.
    QList<QMenu *> menusPrincipais() const { return m_menus; }
    // Those that ask the modem ("Informações", "Métodos"): enabled only while it is active.
    // The others ("Cadastros", "Menu") are usable whatever its state.
    QList<QMenu *> menusDoModem() const { return m_menusDoModem; }
    QMenu *menuMetodos() const { return m_menus.value(3); }
    QAction *acaoTrocarBandeja() const { return m_trocarBandeja; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    // The caption of "Recebidas" with the organisation's unread replies: "Recebidas (3)".
    void MostrarRecebidas();

private:
    void montarAcoes();
    void montarBarraDeFerramentas();
    void montarMenu();
    void montarBarraDeStatus();
    QToolButton *botao(const QString &nome, const QString &texto, QAction *acao = nullptr);
    void ligarJanelas();
    QWidget *montarPainelModem();
    void prepararPainelModem();
    void mostrarEstadoModem(bool ativo);

    QHash<QString, QLabel *> m_rotulosInfo;
    QList<QLabel *> m_valoresVisiveis;

    QList<QMenu *> m_menus;
    QList<QMenu *> m_menusDoModem;
    QAction *m_trocarBandeja = nullptr;
    bool m_semRegistroDeSaida = false;
    bool m_lotesVerificados = false; // the lots cut by the last end were looked for
    bool m_conectando = false; // an activation waits for the modem
    QElapsedTimer m_leituraDoSim; // the last reading of the SMS that arrived (invalid: none yet)
};

extern TfrmPincipal *frmPincipal;
