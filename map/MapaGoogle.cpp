#include "MapaGoogle.h"

#include "Configuracao.h"
#include "Dialogos.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

TfrmMain *frmMain = nullptr;

namespace {

const QString kConcluido = QStringLiteral("Concluído");
const QString kSufixoKm = QStringLiteral(" Km");

// A text as a JavaScript string literal, quotes included. JSON's string syntax is a subset
// of JavaScript's, so quotes, backslashes, line breaks and every other character arrive as
// they were typed.
QString literalJavaScript(const QString &texto)
{
    const QByteArray json = QJsonDocument(QJsonArray{texto}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// The value property (what the page's scripts wrote, not the attribute of the markup) of
// the last input of the body whose id is "inputTotal"; "" when there is none; null when
// the document is no HTML document or has no body, which leaves the distance box alone.
const QString kLerTotal = QStringLiteral(R"((function () {
  if (!(document instanceof HTMLDocument) || !document.body) return null;
  var total = '';
  var campos = document.body.getElementsByTagName('INPUT');
  for (var i = 0; i < campos.length; ++i)
    if (campos[i].id === 'inputTotal') total = String(campos[i].value);
  return total;
})())");

// The settings of the built-in page, as the object window.configuracaoMapa.
QString scriptDeConfiguracao()
{
    const Configuracao &c = configuracao();
    const QJsonObject objeto{
        {QStringLiteral("azulejos"), c.valor("Mapa/Azulejos")},
        {QStringLiteral("geocodificacao"), c.valor("Mapa/Geocodificacao")},
        {QStringLiteral("rotas"), c.valor("Mapa/Rotas")},
    };
    return QStringLiteral("window.configuracaoMapa = %1;")
        .arg(QString::fromUtf8(QJsonDocument(objeto).toJson(QJsonDocument::Compact)));
}

} // namespace

TfrmMain::TfrmMain(QWidget *dono, const QString &origem, const QString &destino, const QUrl &pagina)
    : QDialog(dono), m_endereco(pagina.isEmpty() ? paginaPadrao() : pagina)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Mapa"));
    montar();
    prepararPagina();
    edtOrigem->setText(origem);
    edtDestino->setText(destino);
    resize(975, 681);
}

TfrmMain::~TfrmMain()
{
    // A page must go before its profile, and the view before its page.
    delete WebBrowser1;
    delete m_pagina;
    delete m_perfil;
}

QUrl TfrmMain::paginaPadrao()
{
    const QString instalada = QCoreApplication::applicationDirPath() + QStringLiteral("/google.html");
    if (QFileInfo::exists(instalada))
        return QUrl::fromLocalFile(instalada);
    return QUrl(QStringLiteral("qrc:/mapa/google.html"));
}

void TfrmMain::montar()
{
    auto *principal = new QVBoxLayout(this);
    principal->setContentsMargins(0, 0, 0, 0);
    principal->setSpacing(0);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *topo = new QGridLayout(Panel1);
    topo->setContentsMargins(8, 4, 8, 6);
    auto rotulo = [this](const char *nome, const QString &texto) {
        auto *l = new QLabel(texto, Panel1);
        l->setObjectName(QLatin1String(nome));
        return l;
    };
    auto campo = [this](const char *nome) {
        auto *e = new QLineEdit(Panel1);
        e->setObjectName(QLatin1String(nome));
        return e;
    };
    auto botao = [this](const char *nome, const QString &texto) {
        auto *b = new QPushButton(texto, Panel1);
        b->setObjectName(QLatin1String(nome));
        b->setAutoDefault(false);
        return b;
    };
    lblDe = rotulo("lblDe", QStringLiteral("De"));
    edtOrigem = campo("edtOrigem");
    lblAte = rotulo("lblAte", QStringLiteral("Até"));
    edtDestino = campo("edtDestino");
    btnOk = botao("btnOk", QStringLiteral("ok"));
    lblDistancia = rotulo("lblDistancia", QStringLiteral("Distância Total:"));
    edtDistancia = campo("edtDistancia");
    btnPegaTotal = botao("btnPegaTotal", QStringLiteral("Pega total"));
    topo->addWidget(lblDe, 0, 0);
    topo->addWidget(edtOrigem, 1, 0);
    topo->addWidget(lblAte, 2, 0);
    topo->addWidget(edtDestino, 3, 0);
    topo->addWidget(btnOk, 3, 1);
    topo->addWidget(lblDistancia, 2, 2);
    topo->addWidget(edtDistancia, 3, 2);
    topo->addWidget(btnPegaTotal, 3, 3);
    topo->setColumnStretch(0, 1);
    principal->addWidget(Panel1);

    WebBrowser1 = new QWebEngineView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    principal->addWidget(WebBrowser1, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    QLabel **paineis[] = {&pnlStatus1, &pnlStatus2, &pnlStatus3, &pnlStatus4};
    const int larguras[] = {500, 100, 50, 50};
    for (int i = 0; i < 4; ++i) {
        auto *p = new QLabel(StatusBar1);
        p->setObjectName(QStringLiteral("pnlStatus%1").arg(i + 1));
        p->setFixedWidth(larguras[i]);
        StatusBar1->addWidget(p);
        *paineis[i] = p;
    }
    ProgressBar1 = new QProgressBar(StatusBar1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(1);
    ProgressBar1->hide();
    // The status bar places its panels in its own layout pass, after the window's resize.
    pnlStatus2->installEventFilter(this);
    principal->addWidget(StatusBar1);

    connect(btnOk, &QPushButton::clicked, this, &TfrmMain::TracarRota);
    connect(btnPegaTotal, &QPushButton::clicked, this, &TfrmMain::PegarTotal);
}

void TfrmMain::prepararPagina()
{
    // A profile of its own, kept in memory: the identifying user agent that the public map
    // services ask for goes with this window's requests only.
    m_perfil = new QWebEngineProfile();
    m_perfil->setHttpUserAgent(
        QStringLiteral("Varuno/" VARUNO_VERSAO " (gerenciador de SMS; mapa de rotas)"));
    m_pagina = new QWebEnginePage(m_perfil);
    // The built-in page needs only the CORS answers the map services give; an installation's
    // page from the disk may also reach services that send none, as the embedded browser of
    // old let local pages do.
    m_pagina->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);

    QWebEngineScript configuracaoDaPagina;
    configuracaoDaPagina.setName(QStringLiteral("configuracaoMapa"));
    configuracaoDaPagina.setInjectionPoint(QWebEngineScript::DocumentCreation);
    configuracaoDaPagina.setWorldId(QWebEngineScript::MainWorld);
    configuracaoDaPagina.setRunsOnSubFrames(false);
    configuracaoDaPagina.setSourceCode(scriptDeConfiguracao());
    m_pagina->scripts().insert(configuracaoDaPagina);

    WebBrowser1->setPage(m_pagina);

    connect(m_pagina, &QWebEnginePage::loadStarted, this, [this] {
        m_carregada = false;
        pnlStatus1->setText(QStringLiteral("Abrindo página..."));
    });
    connect(m_pagina, &QWebEnginePage::loadProgress, this, [this](int p) { progresso(p, 100); });
    connect(m_pagina, &QWebEnginePage::loadFinished, this, &TfrmMain::cargaConcluida);
    connect(m_pagina, &QWebEnginePage::linkHovered, this, [this](const QString &link) {
        pnlStatus1->setText(link.isEmpty() && m_carregada ? kConcluido : link);
    });
    // The page changes its title when it has written a new total.
    connect(m_pagina, &QWebEnginePage::titleChanged, this, [this] {
        if (m_carregada)
            PegarTotal();
    });
}

void TfrmMain::showEvent(QShowEvent *evento)
{
    QDialog::showEvent(evento);
    if (m_pagina->url().isEmpty())
        m_pagina->load(m_endereco);
    posicionarBarra();
}

void TfrmMain::cargaConcluida(bool ok)
{
    progresso(0, 100);
    if (!ok) {
        pnlStatus1->setText(QStringLiteral("Não foi possível abrir a página do mapa."));
        return;
    }
    m_carregada = true;
    pnlStatus1->setText(kConcluido);
    PegarTotal();
}

void TfrmMain::TracarRota()
{
    const QString origem = edtOrigem->text();
    const QString destino = edtDestino->text();
    // An address missing is said, and the operator is put where it goes.
    for (const auto &[campo, nome] : {std::pair{edtOrigem, "De"}, std::pair{edtDestino, "Até"}}) {
        if (campo->text().trimmed().isEmpty()) {
            dialogos().mensagem(this,
                                QStringLiteral("Informe o endereço em \"%1\" para traçar a rota.")
                                    .arg(QString::fromUtf8(nome)),
                                QStringLiteral("Atenção"), Dialogos::Icone::Aviso);
            campo->setFocus();
            return;
        }
    }
    m_pagina->runJavaScript(
        QStringLiteral("calcRoute(%1,%2)").arg(literalJavaScript(origem), literalJavaScript(destino)));
}

void TfrmMain::PegarTotal()
{
    QPointer<TfrmMain> janela(this);
    m_pagina->runJavaScript(kLerTotal, [janela](const QVariant &total) {
        if (!janela || total.typeId() != QMetaType::QString)
            return;
        janela->edtDistancia->setText(total.toString() + kSufixoKm);
    });
}

void TfrmMain::progresso(int progresso, int maximo)
{
    if (progresso < 1 || maximo <= 1) {
        ProgressBar1->setValue(1);
        ProgressBar1->hide();
        return;
    }
    ProgressBar1->setValue(int(qint64(progresso) * 100 / maximo));
    ProgressBar1->show();
}

void TfrmMain::resizeEvent(QResizeEvent *evento)
{
    QDialog::resizeEvent(evento);
    posicionarBarra();
}

bool TfrmMain::eventFilter(QObject *objeto, QEvent *evento)
{
    if (objeto == pnlStatus2 && (evento->type() == QEvent::Resize || evento->type() == QEvent::Move))
        posicionarBarra();
    return QDialog::eventFilter(objeto, evento);
}

void TfrmMain::posicionarBarra()
{
    const QRect painel = pnlStatus2->geometry();
    ProgressBar1->setGeometry(painel.left(), painel.top(), painel.width() - 5, painel.height());
}
