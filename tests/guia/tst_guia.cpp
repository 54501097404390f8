// The pictures of the operator's guide (docs/guia): each window opened from the main window as
// the operator opens it, on the demonstration data, and saved as the picture the guide names.
// VARUNO_CAPTURAS names the folder to write (scripts/capturas: docs/guia/capturas); without it
// the pictures go to a temporary folder and are only checked. Every picture a page of the guide
// names must be made here, be no blank image, and be in docs/guia/capturas. F1 in each window,
// and "Ajuda ▸ Guia do operador", open the window's page of the guide (the desktop's browser
// replaced by a handler that keeps the address).

#include "Ajuda.h"
#include "AmbienteDeJanela.h"
#include "Configuracao.h"
#include "Historico.h"
#include "ModemConectado.h"
#include "Sessao.h"
#include "uPrincipal.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

// Qt Test runs the private slots in the order declared, and oGuiaSoNomeiaImagensFeitas() depends
// on it: it compares the guide with m_feitas, which entrar(), modemLigado() and janelas() fill
// through salvar(). Run alone, it finds that set empty. abrirEndereco() is a public slot so that
// it is not run as a test.
class TstGuia : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void entrar();
    void modemLigado();
    void janelas_data();
    void janelas();
    void oGuiaSoNomeiaImagensFeitas();
    void menuAjudaAbreAPaginaDaPrincipal();

public slots:
    // Takes the place of the desktop's browser.
    void abrirEndereco(const QUrl &endereco) { m_enderecos << endereco; }

private:
    // Saves `janela` as `arquivo` and checks that the picture shows something.
    void salvar(QWidget *janela, const QString &arquivo);

    // Prepared by init() and undone by cleanup() around each test function and each row of
    // janelas(). Its script of dialogs also tells janelas() whether a message box was shown.
    AmbienteDeJanela m_ambiente;
    QTemporaryDir m_temporaria;
    QString m_pasta;
    // Names of the pictures saved in this run. A name goes in after its size, colours and saving
    // have been checked, so a failed picture also counts as not made.
    QSet<QString> m_feitas;
    // Addresses caught in place of the browser. Tests clear it before acting, then expect exactly
    // one entry.
    QList<QUrl> m_enderecos;
};

namespace {

// The guide's sources, not the built pages that F1 opens. Without VARUNO_SOURCE_DIR the path
// becomes "/docs/guia".
QString pastaDoGuia()
{
    return qEnvironmentVariable("VARUNO_SOURCE_DIR") + QStringLiteral("/docs/guia");
}

// Runs `acao` on the first modal window other than `exceto` once it has been shown for a
// moment (its grids filled, its first paint done).
void quandoModalAbrir(QWidget *exceto, std::function<void(QWidget *)> acao)
{
    // Must be armed before the window is opened: a modal window holds its caller, and the timer
    // goes on ticking inside the window's own event loop.
    auto *espera = new QTimer(QCoreApplication::instance());
    espera->setInterval(50);
    // Shared, because the lambda holds its captures as constants and the count has to survive from
    // one tick to the next.
    auto vezes = std::make_shared<int>(0);
    QObject::connect(espera, &QTimer::timeout, espera, [espera, exceto, acao, vezes] {
        QWidget *janela = QApplication::activeModalWidget();
        if (!janela || janela == exceto || !janela->isVisible())
            return;
        // The first five ticks that find the window visible are let go; the sixth acts, about 300
        // ms after the window came up.
        if (++*vezes < 6)
            return;
        // Stopped before the action, which may run the event loop itself (janelas() waits 300 ms
        // in it). A timer still ticking would start the action again on the same window.
        espera->stop();
        espera->deleteLater();
        acao(janela);
    });
    espera->start();
}

// A lot to the demonstration's members through the virtual modem, with the network's reports:
// one number is reported not delivered, the others delivered.
bool enviarLoteDeDemonstracao()
{
    // The number given to --report-fail is that of the fourth member below.
    ModemVirtual vm({QStringLiteral("--report-delay"), QStringLiteral("100"), QStringLiteral("--report-fail"),
                     QStringLiteral("86981234567")});
    if (!vm.pronto())
        return false;
    auto modem = conectar(vm, TModemSMSModelo::modGenerico, 1500);
    // Each member's number as written, then its digits alone: (86)99912-3456 and 86999123456.
    const QList<Historico::Destinatario> membros = {
        {QStringLiteral("(86)99912-3456"), QStringLiteral("86999123456"), {}},
        {QStringLiteral("(86)99100-2233"), QStringLiteral("86991002233"), {}},
        {QStringLiteral("(86)99977-5544"), QStringLiteral("86999775544"), {}},
        {QStringLiteral("(86)98123-4567"), QStringLiteral("86981234567"), {}},
    };
    const auto lote = Historico::AbrirLote(
        QStringLiteral("Reuniao de pais e mestres na sexta-feira, 19h. Secretaria da Escola Modelo"),
        membros);
    Historico::EnviarLote(*modem, lote);
    QElapsedTimer relogio;
    relogio.start();
    int entregues = 0;
    // Each pass adds the reports just read, the failed delivery among them, so four members need a
    // total of 4. After 10 s the loop gives up and the function returns false.
    while (entregues < membros.size() && relogio.elapsed() < 10000) {
        QTest::qWait(100);
        entregues += Historico::LerRelatorios(*modem);
    }
    return entregues == membros.size();
}

} // namespace

void TstGuia::initTestCase()
{
    m_pasta = qEnvironmentVariable("VARUNO_CAPTURAS");
    if (m_pasta.isEmpty()) {
        QVERIFY(m_temporaria.isValid());
        m_pasta = m_temporaria.path();
    }
    QVERIFY(QDir().mkpath(m_pasta));
    // Takes over addresses of the "file" scheme. The slot is found by its name at run time, so
    // renaming abrirEndereco() would break this without a compile error.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "abrirEndereco");
    // The F1 presses in janelas() depend on this being installed first.
    Ajuda::instalarTeclaF1();
}

// Runs before each test function and before each data row, so a lot sent for one picture is not
// carried into the next window by the test itself.
void TstGuia::init()
{
    m_ambiente.preparar(QStringLiteral("guia"), TestDatabase::Conteudo::Demo, AmbienteDeJanela::PastaDeDados);
    QVERIFY2(m_ambiente.ok(), qPrintable(m_ambiente.erro()));
    sessao().UsaToken = QStringLiteral("S");
}

void TstGuia::cleanup()
{
    m_ambiente.desfazer();
}

// A failed QVERIFY here returns from salvar() alone: the test is marked as failed, but the caller
// carries on, and a modal window still gets closed.
void TstGuia::salvar(QWidget *janela, const QString &arquivo)
{
    // grab() paints the widget and its children into an image, without the desktop's window frame.
    const QImage imagem = janela->grab().toImage();
    QVERIFY2(imagem.width() >= 200 && imagem.height() >= 100, qPrintable(arquivo));
    // A blank picture has one colour, or a few of a frame around nothing.
    QSet<QRgb> cores;
    // One pixel in three each way is enough to count colours: a 1280x800 window gives 427 x 267 =
    // 114009 samples.
    for (int y = 0; y < imagem.height(); y += 3)
        for (int x = 0; x < imagem.width(); x += 3)
            cores.insert(imagem.pixel(x, y));
    QVERIFY2(cores.size() >= 16, qPrintable(QStringLiteral("%1: %2 cores").arg(arquivo).arg(cores.size())));
    QVERIFY2(imagem.save(m_pasta + QLatin1Char('/') + arquivo), qPrintable(arquivo));
    m_feitas.insert(arquivo);
}

void TstGuia::entrar()
{
    TfrmPincipal principal;
    bool salva = false;
    // Armed before MostrarLogin(), which does not return until the login window is rejected. The
    // flag then proves that the window really appeared.
    quandoModalAbrir(nullptr, [&](QWidget *login) {
        salvar(login, QStringLiteral("entrar.png"));
        salva = true;
        static_cast<QDialog *>(login)->reject();
    });
    principal.MostrarLogin();
    QVERIFY(salva);
}

void TstGuia::modemLigado()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    // Set before the main window is built, because the virtual modem's port has to be in cbxPorta
    // for findText() to find it.
    configuracao().definir("Modem/PortasExtras", vm.porta());
    TfrmPincipal principal;
    principal.resize(1280, 800);
    principal.show();
    QVERIFY(QTest::qWaitForWindowExposed(&principal));
    auto *modelo = principal.findChild<QComboBox *>(QStringLiteral("cbxModelo"));
    auto *porta = principal.findChild<QComboBox *>(QStringLiteral("cbxPorta"));
    auto *ativar = principal.findChild<QPushButton *>(QStringLiteral("btnAtivar"));
    QVERIFY(modelo && porta && ativar);
    modelo->setCurrentIndex(modelo->findText(QStringLiteral("modGenerico")));
    porta->setCurrentIndex(porta->findText(vm.porta()));
    ativar->click();
    QTRY_COMPARE(ativar->text(), QStringLiteral("Desativar"));
    QTest::qWait(300);
    salvar(&principal, QStringLiteral("modem-ligado.png"));
    // Disconnected while the virtual modem still exists. Being declared after vm, the window is
    // also destroyed before it.
    ativar->click();
    QTRY_COMPARE(ativar->text(), QStringLiteral("Ativar"));
    configuracao().definir("Modem/PortasExtras", QString());
}

// "entrada" is the object name of the button or menu action that opens the window; empty stands
// for the main window itself. Several windows may share one page of the guide.
void TstGuia::janelas_data()
{
    QTest::addColumn<QString>("entrada");
    QTest::addColumn<QString>("arquivo");
    QTest::addColumn<QString>("pagina");
    QTest::addColumn<bool>("administrador");
    const struct
    {
        const char *entrada, *arquivo, *pagina;
        bool administrador;
    } linhas[] = {
        {"", "principal.png", "entrar-e-ligar-o-modem.html", false},
        {"AdvGlowButton4", "mensagem-individual.png", "enviar-uma-mensagem.html", false},
        {"btnContatos", "criar-arquivos.png", "enviar-em-lote.html", false},
        {"mnuEnviarEmLote", "enviar-mensagem.png", "enviar-em-lote.html", false},
        {"AdvGlowButton5", "mensagens-enviadas.png", "enviadas-e-entregas.html", false},
        {"AdvGlowButton1", "modelos.png", "modelos-e-assinaturas.html", false},
        {"AdvGlowButton7", "assinaturas.png", "modelos-e-assinaturas.html", false},
        {"btnCadCli", "membros.png", "membros.html", false},
        {"AdvGlowButton10", "emails.png", "e-mails.html", false},
        {"CadUsuario", "usuarios.png", "usuarios-e-perfis.html", true},
        {"CadPefil", "perfis.png", "usuarios-e-perfis.html", true},
    };
    // The picture's name is also the row's name, so one picture can be made alone, as in
    // janelas:modelos.png.
    for (const auto &l : linhas)
        QTest::newRow(l.arquivo) << QString::fromLatin1(l.entrada) << QString::fromLatin1(l.arquivo)
                                 << QString::fromLatin1(l.pagina) << l.administrador;
}

// Each window as the operator opens it: its picture, and F1 pressed in it opens its page of the
// guide built beside the program.
void TstGuia::janelas()
{
    QFETCH(QString, entrada);
    QFETCH(QString, arquivo);
    QFETCH(QString, pagina);
    QFETCH(bool, administrador);
    // The session is filled before the main window is built, for the two rows about users and
    // profiles.
    if (administrador) {
        sessao().UsuarioLogado = QStringLiteral("ADMIN");
        sessao().CodUsuarioLogado = QStringLiteral("1");
        sessao().CodigoDoLogin = QStringLiteral("1");
    }
    m_enderecos.clear();
    // F1 goes to the widget with the focus, as a real key press would, and to the window itself
    // when none has it.
    const auto ajuda = [](QWidget *janela) {
        QTest::keyClick(janela->focusWidget() ? janela->focusWidget() : janela, Qt::Key_F1);
    };
    TfrmPincipal principal;
    principal.resize(1280, 800);
    principal.show();
    QVERIFY(QTest::qWaitForWindowExposed(&principal));
    if (entrada.isEmpty()) {
        QTest::qWait(300);
        salvar(&principal, arquivo);
        ajuda(&principal);
    } else {
        const bool comHistorico = arquivo == QLatin1String("mensagens-enviadas.png");
        // Sent before the window of sent messages opens, so the lot is already there when its grid
        // is filled.
        if (comHistorico)
            QVERIFY(enviarLoteDeDemonstracao());
        bool salva = false;
        quandoModalAbrir(&principal, [&](QWidget *janela) {
            if (comHistorico) {
                // The lot chosen, its items below with their states.
                auto *lotes = janela->findChild<QTableView *>(QStringLiteral("dbgMensagem"));
                QVERIFY(lotes && lotes->model()->rowCount() == 1);
                const QModelIndex primeiro = lotes->model()->index(0, 1);
                // The click goes to the viewport, which is where an item view receives the mouse
                // and what visualRect() is measured in.
                QTest::mouseClick(lotes->viewport(), Qt::LeftButton, {},
                                  lotes->visualRect(primeiro).center());
                QTest::qWait(300);
            }
            salvar(janela, arquivo);
            salva = true;
            // F1 comes after the picture and before close(), which ends the modal loop and lets
            // the click or trigger below return.
            ajuda(janela);
            janela->close();
        });
        // A name that is not a tool button is looked up as a menu action. Either call blocks until
        // the handler above closes the window.
        if (auto *botao = principal.findChild<QToolButton *>(entrada))
            botao->click();
        else
            principal.findChild<QAction *>(entrada)->trigger();
        // If no window was pictured, the failure shows the texts of the message boxes, which may
        // tell what stopped it.
        QVERIFY2(salva, qPrintable(m_ambiente.roteiro().textos().join(QLatin1Char('\n'))));
    }
    QCOMPARE(m_enderecos.size(), 1);
    QCOMPARE(m_enderecos[0].fileName(), pagina);
    // The page must exist on disk: a right name alone would pass with a guide that was never
    // built.
    QVERIFY2(QFileInfo::exists(m_enderecos[0].toLocalFile()), qPrintable(m_enderecos[0].toLocalFile()));
    QVERIFY2(m_ambiente.roteiro().registros.isEmpty(), qPrintable(m_ambiente.roteiro().ultimoTexto()));
}

void TstGuia::oGuiaSoNomeiaImagensFeitas()
{
    const QDir guia(pastaDoGuia());
    const QStringList paginas = guia.entryList({QStringLiteral("*.md")}, QDir::Files);
    QVERIFY(!paginas.isEmpty());
    // Matches the target of a Markdown image or link: "](capturas/entrar.png)" gives "entrar.png".
    const QRegularExpression imagem(QStringLiteral(R"(\]\(capturas/([^)]+\.png)\))"));
    QSet<QString> nomeadas;
    for (const QString &pagina : paginas) {
        QFile arquivo(guia.filePath(pagina));
        QVERIFY(arquivo.open(QIODevice::ReadOnly));
        const QString texto = QString::fromUtf8(arquivo.readAll());
        for (auto m = imagem.globalMatch(texto); m.hasNext();) {
            const QString nome = m.next().captured(1);
            nomeadas.insert(nome);
            // Two separate conditions: the picture was made in this run, and a copy of it stands
            // in the guide's own folder.
            QVERIFY2(m_feitas.contains(nome),
                     qPrintable(pagina + QStringLiteral(": ") + nome + QStringLiteral(" não é feita aqui")));
            QVERIFY2(QFileInfo::exists(guia.filePath(QStringLiteral("capturas/") + nome)),
                     qPrintable(pagina + QStringLiteral(": falta capturas/") + nome));
        }
    }
    // Guards against passing for nothing, should the pages change to a form the expression no
    // longer matches.
    QVERIFY(!nomeadas.isEmpty());
}

void TstGuia::menuAjudaAbreAPaginaDaPrincipal()
{
    m_enderecos.clear();
    TfrmPincipal principal;
    auto *guia = principal.findChild<QAction *>(QStringLiteral("mnuGuia"));
    QVERIFY(guia);
    QCOMPARE(guia->text(), QStringLiteral("Guia do operador"));
    guia->trigger();
    QCOMPARE(m_enderecos.size(), 1);
    QCOMPARE(m_enderecos[0].fileName(), QStringLiteral("entrar-e-ligar-o-modem.html"));
    // The folder is that of the built guide given by Ajuda, not the source folder returned by the
    // pastaDoGuia() of this test.
    QCOMPARE(QFileInfo(m_enderecos[0].toLocalFile()).absolutePath(), Ajuda::pastaDoGuia());
}

QTEST_MAIN(TstGuia)
#include "tst_guia.moc"
