#pragma once

#include <QHash>
#include <QMainWindow>
#include <QSqlQuery>

#include "Dialogos.h"

class QAction;
class QLabel;
class QMenu;
class QToolButton;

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

    // Inserts the exit row (tipo "S") of the access log with the current session values.
    void RegistrarSaida();
    // Leaves the application without the exit row ("Menu" > "Sair").
    void SairSemRegistro();
    void Logoff();
    void AtualizarBancoDeDados();

    QSqlQuery QueryLogin;
    QSqlQuery qryLog;
    QSqlQuery qryTables;
    QSqlQuery qryCorrigeEstoque;
    QSqlQuery qryInsert;

    QLabel *Label1 = nullptr;
    QLabel *Label15 = nullptr;
    QList<QLabel *> StatusBar1; // the three panels of the status bar
    QAction *acaoLogoff = nullptr; // "Menu" > "Logoff"
    QToolButton *btnLogoff = nullptr;

    // The top-level entries of the menu bar, in order.
    QList<QMenu *> menusPrincipais() const { return m_menus; }
    QMenu *menuMetodos() const { return m_menus.value(3); }
    QAction *acaoTrocarBandeja() const { return m_trocarBandeja; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void montarAcoes();
    void montarBarraDeFerramentas();
    void montarMenu();
    void montarBarraDeStatus();
    QToolButton *botao(const QString &nome, const QString &texto, QAction *acao = nullptr);

    QList<QMenu *> m_menus;
    QAction *m_trocarBandeja = nullptr;
    bool m_semRegistroDeSaida = false;
};

extern TfrmPincipal *frmPincipal;
