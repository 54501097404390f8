/*
 * Drives the map window through its fields and buttons and through scripts run in its web page, on
 * small pages written for each case and on the built-in page. A local Python process stands in for
 * the tile, address search and route services; its address goes into the settings before a window
 * is built. Page loads and scripts answer asynchronously, so abrir() hands over a window whose
 * load has finished and avaliar() waits for a script's answer. Scripts run in order, so that
 * answer also shows that earlier scripts have run.
 */
#include "Configuracao.h"
#include "Dialogos.h"
#include "Inicio.h"
#include "MapaGoogle.h"
#include "QuandoAbrir.h"
#include "UCadClientes.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>
#include <algorithm>
#include <memory>

namespace {

// A page that records what calcRoute receives, with several inputs of the id "inputTotal":
// the last one's value property is set by the script and differs from its attribute.
const QString kPaginaDeRegistro = QStringLiteral(R"(<!DOCTYPE html>
<html><head><title>registro</title></head><body>
<input id="inputTotal" value="1,0">
<span id="inputTotal">8,8</span>
<input id="outro" value="6,6">
<input id="inputTotal" value="2,0">
<script>
var chamadas = [];
function calcRoute(origem, destino) { chamadas.push([origem, destino]); }
var campos = document.querySelectorAll('input#inputTotal');
campos[campos.length - 1].value = '7,5';
</script>
</body></html>)");

// Waits for the answer of a script run in the page.
QVariant avaliar(TfrmMain &janela, const QString &script)
{
    bool pronto = false;
    QVariant resultado;
    // The answer comes back through the event loop, so the function cannot simply return it; the
    // wait below keeps events running until the callback has set the flag.
    janela.pagina()->runJavaScript(script, [&](const QVariant &v) {
        resultado = v;
        pronto = true;
    });
    // After 10 s without an answer the result stays an invalid QVariant, and the warning names the
    // script that got none.
    if (!QTest::qWaitFor([&] { return pronto; }, 10000))
        qWarning("the page did not answer: %s", qPrintable(script));
    return resultado;
}

} // namespace

// The temporary folder, the service process and its address are shared by the tests; each test
// builds its own window.
class TstMapa : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void okComEnderecoEmBrancoAvisa_data();
    void okComEnderecoEmBrancoAvisa();
    void enderecosChegamInteiros();
    void totalAoCarregar_data();
    void totalAoCarregar();
    void totalLidoDepois();
    void progresso_data();
    void progresso();
    void barraSobreOSegundoPainel();
    void paginaDaInstalacao();
    void paginaPropria_data();
    void paginaPropria();
    void abertaPeloCadastroDeMembros();

private:
    QTemporaryDir m_pasta;
    QNetworkAccessManager m_rede;
    QProcess m_servicos;
    // Holds no final slash: the paths added to it begin with one.
    QString m_servicosUrl;

    // The name matters beyond telling files apart: its extension decides whether the page loads as
    // HTML or, as with figura.svg, as another kind of document. Writing the same name again
    // replaces the content. The file is closed on return, so the content is on disk before the
    // address is loaded.
    QUrl escrever(const QString &nome, const QString &conteudo)
    {
        QFile f(m_pasta.filePath(nome));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(conteudo.toUtf8());
        return QUrl::fromLocalFile(f.fileName());
    }
    // What the stand-in services were asked since the last call.
    QJsonArray pedidos()
    {
        QNetworkReply *r = m_rede.get(QNetworkRequest(QUrl(m_servicosUrl + QStringLiteral("/pedidos"))));
        // Created before the event loop runs again, so the end of the request cannot be missed.
        QSignalSpy pronto(r, &QNetworkReply::finished);
        pronto.wait(10000);
        // The reply is deleted once control is back in the event loop, so reading it on the next
        // line is still valid.
        r->deleteLater();
        return QJsonDocument::fromJson(r->readAll()).array();
    }
    // The window shown on `pagina` (empty: the installation's page), its load finished.
    std::unique_ptr<TfrmMain> abrir(const QUrl &pagina, const QString &origem = QString(),
                                    const QString &destino = QString())
    {
        auto janela = std::make_unique<TfrmMain>(nullptr, origem, destino, pagina);
        // Watching starts before show() and before events are processed, so a quick load is not
        // missed.
        QSignalSpy carregada(janela->pagina(), &QWebEnginePage::loadFinished);
        janela->show();
        // A load that fails or takes over 20 s gives a null pointer, which the callers check
        // before using the window.
        if (!carregada.wait(20000) || !carregada.first().first().toBool())
            return {};
        return janela;
    }
};

void TstMapa::initTestCase()
{
    QVERIFY(m_pasta.isValid());
    m_servicos.start(QStringLiteral("/usr/bin/python3"),
                     {qEnvironmentVariable("VARUNO_SOURCE_DIR") + QStringLiteral("/tools/servicos/mapa.py")});
    QVERIFY(m_servicos.waitForReadyRead(10000));
    // The first line the process prints is the port it listens on. Text that is not a number
    // becomes 0 and fails the next check.
    const int porta = m_servicos.readLine().trimmed().toInt();
    QVERIFY(porta > 0);
    m_servicosUrl = QStringLiteral("http://127.0.0.1:%1").arg(porta);
    // The braces are left for the page's map library to fill with zoom, column and row, giving
    // paths such as /azulejos/3/2/5.png.
    configuracao().definir("Mapa/Azulejos", m_servicosUrl + QStringLiteral("/azulejos/{z}/{x}/{y}.png"));
    configuracao().definir("Mapa/Geocodificacao", m_servicosUrl + QStringLiteral("/search"));
    configuracao().definir("Mapa/Rotas", m_servicosUrl + QStringLiteral("/route/v1/driving"));
}

void TstMapa::cleanupTestCase()
{
    m_servicos.kill();
    // Waiting lets the process end before its QProcess is destroyed.
    m_servicos.waitForFinished();
}

// Blank covers empty text, spaces, and a tab with a space; in each row the other address is filled
// in, so the box has one field to name.
void TstMapa::okComEnderecoEmBrancoAvisa_data()
{
    QTest::addColumn<QString>("origem");
    QTest::addColumn<QString>("destino");
    QTest::addColumn<QString>("campo"); // the one the box names
    QTest::newRow("origem vazia") << QString() << QStringLiteral("Rua B") << QStringLiteral("De");
    QTest::newRow("origem de brancos") << QStringLiteral("   ") << QStringLiteral("Rua B") << QStringLiteral("De");
    QTest::newRow("destino de tab e branco")
        << QStringLiteral("Rua A") << QStringLiteral("\t ") << QStringLiteral("Até");
}

void TstMapa::okComEnderecoEmBrancoAvisa()
{
    QFETCH(QString, origem);
    QFETCH(QString, destino);
    QFETCH(QString, campo);
    // In place before the button is pressed: it records the warning box instead of leaving it
    // waiting for an operator.
    DialogosRoteirizados roteiro;
    auto janela = abrir(escrever(QStringLiteral("registro.html"), kPaginaDeRegistro), origem, destino);
    QVERIFY(janela);
    QTest::mouseClick(janela->btnOk, Qt::LeftButton);
    // The operator is told which address is missing, and the field gets the focus.
    QCOMPARE(roteiro.textos(),
             QStringList{QStringLiteral("Informe o endereço em \"%1\" para traçar a rota.").arg(campo)});
    QCOMPARE(roteiro.registros.first().icone, Dialogos::Icone::Aviso);
    // Asks for the window's own focus widget, which does not depend on the desktop having made the
    // window active.
    QCOMPARE(janela->focusWidget(),
             static_cast<QWidget *>(campo == QLatin1String("De") ? janela->edtOrigem : janela->edtDestino));
    janela->edtOrigem->setText(QStringLiteral("Rua A"));
    janela->edtDestino->setText(QStringLiteral("Rua B"));
    QTest::mouseClick(janela->btnOk, Qt::LeftButton);
    // Scripts run in the order given: only the second press reached the page.
    QCOMPARE(avaliar(*janela, QStringLiteral("JSON.stringify(chamadas)")).toString(),
             QStringLiteral(R"([["Rua A","Rua B"]])"));
}

void TstMapa::enderecosChegamInteiros()
{
    // Quotes, a backslash, a line break and a closing script tag would each end or change a script
    // text into which the address was pasted unescaped. The destination adds outer spaces and a CR
    // LF, which must not be trimmed away.
    const QString origem = QStringLiteral("Rua \"Aspas\" \\ barra\nlinha 2 'simples' </script> São João");
    const QString destino = QStringLiteral("  Av. Frei Serafim , 10 , Teresina , PI\r\n");
    auto janela = abrir(escrever(QStringLiteral("registro.html"), kPaginaDeRegistro), origem, destino);
    QVERIFY(janela);
    QTest::mouseClick(janela->btnOk, Qt::LeftButton);
    // The page returns its calls as JSON text; parsing it undoes the escapes, so the comparison is
    // with the very characters given.
    const QJsonArray chamadas =
        QJsonDocument::fromJson(
            avaliar(*janela, QStringLiteral("JSON.stringify(chamadas)")).toString().toUtf8())
            .array();
    QCOMPARE(chamadas.size(), 1);
    QCOMPARE(chamadas.at(0).toArray().at(0).toString(), origem);
    QCOMPARE(chamadas.at(0).toArray().at(1).toString(), destino);
}

// In registro.html the first input holds 1,0, the span and the input "outro" do not count, and the
// last input, marked 2,0, was set to 7,5 by the script: hence "7,5 Km". An HTML page without such
// an input leaves the bare unit " Km", while a document that is not HTML leaves the field
// untouched.
void TstMapa::totalAoCarregar_data()
{
    QTest::addColumn<QString>("arquivo");
    QTest::addColumn<QString>("conteudo");
    QTest::addColumn<QString>("distancia");
    QTest::newRow("o último inputTotal, pelo valor que o script deu")
        << QStringLiteral("registro.html") << kPaginaDeRegistro << QStringLiteral("7,5 Km");
    QTest::newRow("o valor da marcação quando nenhum script o mudou")
        << QStringLiteral("atributo.html")
        << QStringLiteral("<html><body><input id=\"inputTotal\" value=\"3,2\">") << QStringLiteral("3,2 Km");
    QTest::newRow("sem input inputTotal")
        << QStringLiteral("sem.html")
        << QStringLiteral("<html><body><div id=\"inputTotal\">5</div><input id=\"outro\" value=\"9\">")
        << QStringLiteral(" Km");
    QTest::newRow("documento que não é HTML") << QStringLiteral("figura.svg")
                                              << QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\">"
                                                                "<text id=\"inputTotal\">4</text></svg>")
                                              << QStringLiteral("antes");
}

void TstMapa::totalAoCarregar()
{
    QFETCH(QString, arquivo);
    QFETCH(QString, conteudo);
    QFETCH(QString, distancia);
    const QUrl pagina = escrever(arquivo, conteudo);
    // Built here rather than by abrir(), because the field needs its "antes" before the page
    // loads; that text shows whether the reading wrote to it.
    auto janela = std::make_unique<TfrmMain>(nullptr, QString(), QString(), pagina);
    janela->edtDistancia->setText(QStringLiteral("antes"));
    QSignalSpy carregada(janela->pagina(), &QWebEnginePage::loadFinished);
    janela->show();
    QVERIFY(carregada.wait(20000));
    QCOMPARE(janela->pnlStatus1->text(), QStringLiteral("Concluído"));
    // The reading asked for at the end of the load answers before this script does.
    avaliar(*janela, QStringLiteral("1"));
    QCOMPARE(janela->edtDistancia->text(), distancia);
}

void TstMapa::totalLidoDepois()
{
    auto janela = abrir(escrever(QStringLiteral("registro.html"), kPaginaDeRegistro));
    QVERIFY(janela);
    // The total is read by a script, whose answer may come after the load has finished, hence the
    // retry.
    QTRY_COMPARE(janela->edtDistancia->text(), QStringLiteral("7,5 Km"));
    // A page that writes a new total and changes its title gets it read at once.
    avaliar(*janela, QStringLiteral("var c = document.querySelectorAll('input#inputTotal');"
                                    "c[c.length - 1].value = '4,4'; document.title = 'novo total';"));
    QTRY_COMPARE(janela->edtDistancia->text(), QStringLiteral("4,4 Km"));
    // Without a new title the button reads it.
    avaliar(*janela, QStringLiteral("var c = document.querySelectorAll('input#inputTotal');"
                                    "c[c.length - 1].value = '9,9';"));
    // Time for an unwanted reading to arrive. Comparing at once would pass even if the window were
    // about to update the field.
    QTest::qWait(200);
    QCOMPARE(janela->edtDistancia->text(), QStringLiteral("4,4 Km"));
    QTest::mouseClick(janela->btnPegaTotal, Qt::LeftButton);
    QTRY_COMPARE(janela->edtDistancia->text(), QStringLiteral("9,9 Km"));
}

// The position is the whole percentage: 2 of 3 gives 200 / 3 = 66, and 2000000 of 4000000 gives
// 50. Progress of zero or less, or a maximum of 1 or 0, hides the bar and puts it back at 1.
void TstMapa::progresso_data()
{
    QTest::addColumn<int>("progresso");
    QTest::addColumn<int>("maximo");
    QTest::addColumn<bool>("visivel");
    QTest::addColumn<int>("posicao");
    QTest::newRow("zero") << 0 << 100 << false << 1;
    QTest::newRow("negativo") << -1 << 100 << false << 1;
    QTest::newRow("metade") << 50 << 100 << true << 50;
    QTest::newRow("fim") << 100 << 100 << true << 100;
    QTest::newRow("máximo 1") << 5 << 1 << false << 1;
    QTest::newRow("máximo 0") << 5 << 0 << false << 1;
    QTest::newRow("fração descartada") << 2 << 3 << true << 66;
    QTest::newRow("sem estouro") << 2000000 << 4000000 << true << 50;
}

void TstMapa::progresso()
{
    QFETCH(int, progresso);
    QFETCH(int, maximo);
    QFETCH(bool, visivel);
    QFETCH(int, posicao);
    TfrmMain janela(nullptr, QString(), QString(), QUrl(QStringLiteral("about:blank")));
    // Leaves the bar shown at 30, so the rows that expect it hidden at 1 prove that the second
    // call changed both.
    janela.progresso(30, 100);
    janela.progresso(progresso, maximo);
    // The window is never shown, so isVisible() would be false in every row; isHidden() tells
    // whether the bar itself was hidden.
    QCOMPARE(!janela.ProgressBar1->isHidden(), visivel);
    QCOMPARE(janela.ProgressBar1->value(), posicao);
}

void TstMapa::barraSobreOSegundoPainel()
{
    auto janela = abrir(escrever(QStringLiteral("vazia.html"), QStringLiteral("<html><body></body></html>")));
    QVERIFY(janela);
    QCOMPARE(janela->windowTitle(), QStringLiteral("Mapa"));
    janela->resize(1200, 700);
    // The bar covers the second panel except for 5 pixels at its right: a panel 400 wide gives a
    // bar 395 wide. It is a function so that each retry measures the panel again after the resize.
    const auto esperada = [&] {
        const QRect p = janela->pnlStatus2->geometry();
        return QRect(p.left(), p.top(), p.width() - 5, p.height());
    };
    QTRY_COMPARE(janela->ProgressBar1->geometry(), esperada());
    QCOMPARE(janela->ProgressBar1->parentWidget(), janela->StatusBar1);
    // Without this, a panel not yet laid out could match a bar that is just as empty.
    QVERIFY(esperada().width() > 0);
}

void TstMapa::paginaDaInstalacao()
{
    const QString instalada = QCoreApplication::applicationDirPath() + QStringLiteral("/google.html");
    // Checked before anything is written, so a file already there is neither overwritten nor
    // removed by this test.
    QVERIFY2(!QFile::exists(instalada), "a google.html left beside the test program");
    QCOMPARE(TfrmMain::paginaPadrao(), QUrl(QStringLiteral("qrc:/mapa/google.html")));
    QFile f(instalada);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Removes the file on a failed check too, since QVERIFY returns early. Left behind, it would
    // replace the built-in page that paginaPropria() expects.
    auto remover = qScopeGuard([&] { QFile::remove(instalada); });
    f.write("<html><body><input id=\"inputTotal\" value=\"da instalação\"></body></html>");
    f.close();
    // paginaPadrao() looks for the file at each call: the same call gave the built-in page a few
    // lines above.
    QCOMPARE(TfrmMain::paginaPadrao(), QUrl::fromLocalFile(instalada));
    auto janela = abrir(QUrl());
    QVERIFY(janela);
    QTRY_COMPARE(janela->edtDistancia->text(), QStringLiteral("da instalação Km"));
}

void TstMapa::paginaPropria_data()
{
    QTest::addColumn<QString>("destino");
    QTest::addColumn<QString>("distancia");
    QTest::addColumn<QString>("aviso");
    QTest::newRow("rota") << QStringLiteral("Rua das Flores , 12 , Teresina , PI")
                          << QStringLiteral("12,3 Km") << QString();
    QTest::newRow("endereço que o serviço não acha")
        << QStringLiteral("Rua Desconhecido , 1 , Teresina , PI") << QStringLiteral(" Km")
        << QStringLiteral("Endereço não encontrado: Rua Desconhecido , 1 , Teresina , PI");
}

// The built-in page on the stand-in services, which answer every route with 12345.6 m.
void TstMapa::paginaPropria()
{
    QFETCH(QString, destino);
    QFETCH(QString, distancia);
    QFETCH(QString, aviso);
    // Empties the list of requests, so the one read at the end belongs to this row.
    pedidos();
    auto janela = abrir(QUrl(), QStringLiteral("Avenida Frei Serafim , 2280 , Teresina , PI"), destino);
    QVERIFY(janela);
    QCOMPARE(janela->pagina()->url(), QUrl(QStringLiteral("qrc:/mapa/google.html")));
    // Shows that the map library itself was loaded, not just the page around it.
    QCOMPARE(avaliar(*janela, QStringLiteral("typeof L.map")).toString(), QStringLiteral("function"));
    // The empty total has been read before the button is pressed, so a distance seen later comes
    // from the route.
    QTRY_COMPARE(janela->edtDistancia->text(), QStringLiteral(" Km"));
    QTest::mouseClick(janela->btnOk, Qt::LeftButton);
    const QString lerAviso = QStringLiteral("document.getElementById('aviso').textContent");
    if (aviso.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(janela->edtDistancia->text(), distancia, 20000);
        QCOMPARE(avaliar(*janela, lerAviso).toString(), QString());
        // Both markers and the line.
        QCOMPARE(avaliar(*janela, QStringLiteral("desenho.getLayers().length")).toInt(), 3);
    } else {
        // The address search has to answer first, so the script is run again at each retry until
        // the notice appears.
        QTRY_COMPARE_WITH_TIMEOUT(avaliar(*janela, lerAviso).toString(), aviso, 20000);
        QTRY_COMPARE(avaliar(*janela, QStringLiteral("document.title")).toString(),
                     QStringLiteral("Mapa: sem rota"));
        QTRY_COMPARE(janela->edtDistancia->text(), distancia);
    }

    // The page asked the services of the settings, under the program's own name.
    const QJsonArray lista = pedidos();
    QStringList caminhos;
    for (const QJsonValue &p : lista) {
        caminhos << p[QLatin1String("caminho")].toString();
        QVERIFY2(p[QLatin1String("agente")].toString().startsWith(QLatin1String("Varuno/")),
                 qPrintable(p[QLatin1String("agente")].toString()));
    }
    // At least two searches, one for each address, also in the row where the destination is not
    // found.
    QVERIFY(caminhos.filter(QRegularExpression(QStringLiteral("^/search\\?.*format=jsonv2"))).size() >= 2);
    QVERIFY(
        !caminhos.filter(QRegularExpression(QStringLiteral("^/azulejos/\\d+/\\d+/\\d+\\.png$"))).isEmpty());
    // A route is asked for exactly when no notice is expected: for an unknown address the list
    // must hold no such request.
    QCOMPARE(caminhos.filter(QStringLiteral("/route/v1/driving/")).isEmpty(), !aviso.isEmpty());
}

// The program plugs the window into the member register: modal, with the two addresses in
// their boxes, and gone when it closes.
void TstMapa::abertaPeloCadastroDeMembros()
{
    // Cleared first, so the check below proves that ligarGanchos() sets the hook and not that
    // something had set it before.
    ganchosMembros().tracarMapa = nullptr;
    Inicio::ligarGanchos();
    QVERIFY(ganchosMembros().tracarMapa);
    QStringList vistos;
    // Armed before the call, which returns only after the window closes; reject() is what ends it.
    // The texts are copied while the window still exists.
    quandoAbrir<TfrmMain>(frmMain, [&](TfrmMain *j) {
        vistos << j->edtOrigem->text() << j->edtDestino->text() << (j->isModal() ? "modal" : "não modal");
        j->reject();
    });
    ganchosMembros().tracarMapa(nullptr, QStringLiteral("Origem , 1 , Teresina , PI"),
                                QStringLiteral("Destino , 2 , Teresina , PI"));
    QCOMPARE(vistos, (QStringList{"Origem , 1 , Teresina , PI", "Destino , 2 , Teresina , PI", "modal"}));
    // The global pointer must be null again, and the search below shows that the window was
    // destroyed and not merely hidden.
    QCOMPARE(frmMain, nullptr);
    const auto janelas = QApplication::topLevelWidgets();
    QVERIFY(
        std::none_of(janelas.begin(), janelas.end(), [](QWidget *w) { return qobject_cast<TfrmMain *>(w); }));
}

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// meta-object code of a Q_OBJECT class declared in a .cpp file.
QTEST_MAIN(TstMapa)
#include "tst_mapa.moc"
