#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

// The route window, caption "Mapa": the road route between two addresses on a web map and
// its total distance.
//
// The map is a page with a script function calcRoute(origem, destino) that draws the route
// and writes the kilometres into the `value` of an input whose id is "inputTotal". The page
// is "google.html" beside the executable when an installation brings one, else the
// program's own (Leaflet, with the tile, geocoding and routing services of the settings
// Mapa/Azulejos, Mapa/Geocodificacao and Mapa/Rotas). The page gets those settings as the
// object window.configuracaoMapa before its own scripts run; it reports a new total by
// changing document.title, which makes the window read it.
//
// Controls (objectNames as the members): Panel1 (the top panel) with lblDe, edtOrigem,
// lblAte, edtDestino, btnOk, lblDistancia, edtDistancia and btnPegaTotal; WebBrowser1 fills
// the rest; StatusBar1 holds the panels pnlStatus1..pnlStatus4 (500, 100, 50 and 50 px) and
// ProgressBar1 lies over pnlStatus2.
//
// The caller shows it modally and frees it (abrirJanela).
class TfrmMain : public QDialog
{
    Q_OBJECT
public:
    // `pagina` empty: the page of the installation (paginaPadrao).
    TfrmMain(QWidget *dono, const QString &origem, const QString &destino, const QUrl &pagina = QUrl());
    ~TfrmMain() override;

    // "google.html" in the executable's folder when it is there, else the built-in page.
    static QUrl paginaPadrao();

    // "ok": runs calcRoute with the two addresses, unless either is blank.
    void TracarRota();
    // Reads the total from the page into the distance box (" Km" after it). The page answers
    // later: the box changes when it does, and not at all when the page has no body or the
    // script fails.
    void PegarTotal();
    // A progress report of the page: below 1, or with a maximum of 1 or less, the bar goes
    // back to 1 and hides; otherwise it shows progresso * 100 / maximo, the fraction dropped.
    void progresso(int progresso, int maximo);

    QWebEnginePage *pagina() const { return m_pagina; }

    QWidget *Panel1 = nullptr;
    QLabel *lblDe = nullptr;
    QLineEdit *edtOrigem = nullptr;
    QLabel *lblAte = nullptr;
    QLineEdit *edtDestino = nullptr;
    QPushButton *btnOk = nullptr;
    QLabel *lblDistancia = nullptr;
    QLineEdit *edtDistancia = nullptr;
    QPushButton *btnPegaTotal = nullptr;
    QWebEngineView *WebBrowser1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *pnlStatus1 = nullptr; // the browser's status text
    QLabel *pnlStatus2 = nullptr;
    QLabel *pnlStatus3 = nullptr;
    QLabel *pnlStatus4 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;

protected:
    void showEvent(QShowEvent *evento) override;
    void resizeEvent(QResizeEvent *evento) override;
    bool eventFilter(QObject *objeto, QEvent *evento) override;

private:
    void montar();
    void prepararPagina();
    void posicionarBarra();
    void cargaConcluida(bool ok);

    QUrl m_endereco;
    QWebEngineProfile *m_perfil = nullptr;
    QWebEnginePage *m_pagina = nullptr;
    bool m_carregada = false;
};

// The route window while it is open.
extern TfrmMain *frmMain;
