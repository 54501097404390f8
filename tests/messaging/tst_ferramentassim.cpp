// The SIM card tools, "Lista de mensagens" and "Trocar a bandeja", driven through their
// controls against the virtual modem.

#include "Configuracao.h"
#include "Dialogos.h"
#include "ModemConectado.h"
#include "ModemSMS.h"
#include "Permissoes.h"
#include "uListaMensagem.h"
#include "uTrocarBandeja.h"

#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

// Lets the enum travel as a test data column, since addColumn and QFETCH store values through the
// Qt meta-type system. The macro has to stay at global scope, so it cannot move into the anonymous
// namespace below.
Q_DECLARE_METATYPE(TModemSMSSimCard)

namespace {

const QString kNaoAtivada = QStringLiteral("Comunicação ainda não foi ativada.");
// Compared only as a prefix, so the window may add detail after it; the other texts here take part
// in exact comparisons.
const QString kNaoLeu = QStringLiteral("Não foi possível ler as mensagens do SimCard.");
const QString kUmaBandeja = QStringLiteral("Este modelo possui somente uma bandeja de SimCard.");
const QString kPronto = QStringLiteral("Pronto.\r\n\r\nÚltima resposta:\r\n");

// Builds the virtual modem's argument list, with extra switches after the personality: "daruma"
// plus {"--fault", "error:ATL2"} gives --personality daruma --fault error:ATL2.
QStringList personalidade(const QString &nome, const QStringList &mais = {})
{
    return QStringList{QStringLiteral("--personality"), nome} + mais;
}

// The modem as the main window keeps it: the windows go on painting while it answers. It is
// left as switched on (PDU mode): every model chooses text mode for its listing.
std::unique_ptr<TModemSMS> conectarComJanela(const ModemVirtual &vm, TModemSMSModelo modelo)
{
    auto modem = conectar(vm, modelo, 1500);
    // Running the event loop from inside a modem exchange is what lets a QTimer fire while a
    // button's click() has not yet returned; listagemEmCursoNaoRepeteNemFecha depends on it.
    modem->DefinirOcioso([] { QCoreApplication::processEvents(); });
    return modem;
}

// Searches the window's whole child tree by object name and returns null when nothing matches, so
// the strings passed in must equal the names the windows give their controls.
QAbstractButton *botao(QWidget *janela, const QString &nome)
{
    return janela->findChild<QAbstractButton *>(nome);
}

// Reads one column from top to bottom in the tree's current order, so a comparison with the result
// checks the order of rows as well as their content. Nested items are not visited.
QStringList linhas(QTreeWidget *lista, int coluna)
{
    QStringList valores;
    for (int i = 0; i < lista->topLevelItemCount(); ++i)
        valores << lista->topLevelItem(i)->text(coluna);
    return valores;
}

} // namespace

// Qt Test runs each private slot as a test, repeats it for each row of its _data partner, and
// wraps each run in init() and cleanup(). A test therefore starts with a fresh dialog script and
// no window, while the temporary folder is shared by the whole run.
class TstFerramentasSim : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void listagem_data();
    void listagem();
    void listagemQueFalhaDeixaAListaVazia_data();
    void listagemQueFalhaDeixaAListaVazia();
    void listagemComModemInativo();
    void abreNaBandejaEmUso();
    void umaBandeja();
    void listagemEmCursoNaoRepeteNemFecha();
    void trocaDeBandeja_data();
    void trocaDeBandeja();

private:
    // Kept out of the slots section because it is a helper, not a test, and a template cannot be a
    // slot.
    template <class T> T *abrir(TModemSMS &modem);

    QTemporaryDir m_pasta;
    std::unique_ptr<DialogosRoteirizados> m_roteiro;
    // Guarded pointer to the window opened last. It turns null when a test deletes the window
    // itself, so cleanup() cannot delete it twice.
    QPointer<QWidget> m_janela;
};

void TstFerramentasSim::init()
{
    QVERIFY(m_pasta.isValid());
    // The folder outlives the single test, so a listing written by an earlier one would still be
    // there, and listagemComModemInativo asserts that no listing exists. A missing file just makes
    // remove() return false, which does not matter here.
    QFile::remove(m_pasta.filePath(QStringLiteral("mensagens.txt")));
    configuracao().definir("Pastas/PastaListagem", m_pasta.path());
    m_roteiro = std::make_unique<DialogosRoteirizados>();
}

// Runs even when a test stopped early at a failed check, so the window is released here and tests
// need no deletion on each exit path. The window goes before the dialog script.
void TstFerramentasSim::cleanup()
{
    delete m_janela.data();
    m_roteiro.reset();
}

template <class T> T *TstFerramentasSim::abrir(TModemSMS &modem)
{
    auto *janela = new T(nullptr, modem);
    // Recorded before the window is shown, so cleanup() still frees it when the exposure wait
    // fails and the caller gets null.
    m_janela = janela;
    janela->show();
    return QTest::qWaitForWindowExposed(janela) ? janela : nullptr;
}

// filtro and bandeja are the indexes that end the radio button names, so bandeja 1 clicks
// rdgBandeja1 and expects simCard2. comandos is the complete sequence the click must send, and
// numeros the senders expected in the list, in order.
void TstFerramentasSim::listagem_data()
{
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<QString>("modelo");
    QTest::addColumn<int>("filtro");
    QTest::addColumn<int>("bandeja");
    QTest::addColumn<QStringList>("comandos");
    QTest::addColumn<QStringList>("numeros");

    const QString todas = QStringLiteral("AT+CMGL=\"ALL\"");
    // Generic and Daruma listings choose text mode first, as ZTE does.
    const QString cmgf = QStringLiteral("AT+CMGF=1");
    // The first and third messages are the read ones and the second is unread, which is why the
    // filtered rows expect tres.at(0) with tres.at(2), or tres.at(1) alone.
    const QStringList tres{QStringLiteral("+5511988887777"), QStringLiteral("+5521977776666"),
                           QStringLiteral("+5531966665555")};
    QTest::newRow("Todas") << personalidade(QStringLiteral("generic")) << QStringLiteral("modGenerico") << 0
                           << 0 << QStringList{cmgf, todas} << tres;
    QTest::newRow("Somente lidas") << personalidade(QStringLiteral("generic"))
                                   << QStringLiteral("modGenerico") << 1 << 0
                                   << QStringList{cmgf, QStringLiteral("AT+CMGL=\"REC READ\"")}
                                   << QStringList{tres.at(0), tres.at(2)};
    QTest::newRow("Somente não lidas")
        << personalidade(QStringLiteral("generic")) << QStringLiteral("modGenerico") << 2 << 0
        << QStringList{cmgf, QStringLiteral("AT+CMGL=\"REC UNREAD\"")} << QStringList{tres.at(1)};
    QTest::newRow("ZTE: modo texto e memória antes")
        << personalidade(QStringLiteral("zte")) << QStringLiteral("modZTE") << 0 << 0
        << QStringList{QStringLiteral("AT+CMGF=1"), QStringLiteral("AT+CPMS=\"MT\""), todas} << tres;
    // The tray change must come before the listing: ATL2 and AT+CIND? go out first, and only then
    // text mode and AT+CMGL, so the messages come from the newly chosen tray.
    QTest::newRow("Daruma: troca para a bandeja 2 antes")
        << personalidade(QStringLiteral("daruma")) << QStringLiteral("modDaruma") << 0 << 1
        << QStringList{QStringLiteral("ATL2"), QStringLiteral("AT+CIND?"), cmgf, todas} << tres;
    // Tray index 0 is already in use after connecting, so the expected commands hold no ATL at
    // all.
    QTest::newRow("Daruma: bandeja em uso, nenhuma troca")
        << personalidade(QStringLiteral("daruma")) << QStringLiteral("modDaruma") << 2 << 0
        << QStringList{cmgf, QStringLiteral("AT+CMGL=\"REC UNREAD\"")} << QStringList{tres.at(1)};
}

void TstFerramentasSim::listagem()
{
    QFETCH(QStringList, argumentos);
    QFETCH(QString, modelo);
    QFETCH(int, filtro);
    QFETCH(int, bandeja);
    QFETCH(QStringList, comandos);
    QFETCH(QStringList, numeros);
    ModemVirtual vm(argumentos);
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm, *TModemSMS::ModeloPorNome(modelo));
    auto *janela = abrir<TfrmListaMensagem>(*modem);
    QVERIFY(janela);
    botao(janela, QStringLiteral("rdgFiltro%1").arg(filtro))->click();
    botao(janela, QStringLiteral("rdgBandeja%1").arg(bandeja))->click();
    // Connecting has already sent commands of its own. Counting them here lets mid(antes) keep
    // only what the click on the list button causes.
    const qsizetype antes = vm.comandos().size();

    // click() returns only once the listing has ended, so the checks below need no waiting.
    botao(janela, QStringLiteral("btnListarMensagens"))->click();

    QVERIFY2(m_roteiro->registros.isEmpty(), qPrintable(m_roteiro->ultimoTexto()));
    // An exact comparison: an extra, missing or reordered command fails the row.
    QCOMPARE(vm.comandos().mid(antes), comandos);
    auto *lista = janela->findChild<QTreeWidget *>(QStringLiteral("ListView1"));
    QCOMPARE(linhas(lista, 1), numeros);
    // Taking the first element needs a non-empty list, which the comparison of numeros just above
    // ensures, as each row expects at least one number.
    QCOMPARE(linhas(lista, 0).constFirst(), QStringLiteral("10/05/2024 10:00:00"));
    QFile arquivo(TfrmListaMensagem::ArquivoListagem());
    QVERIFY(arquivo.open(QIODevice::ReadOnly));
    const QByteArray conteudo = arquivo.readAll();
    // The saved file holds the modem's raw answer, from the first +CMGL: header to the final OK
    // line, with nothing in front of it.
    QVERIFY(conteudo.startsWith("+CMGL: "));
    QVERIFY(conteudo.endsWith("OK\r\n"));
    // Mode 600 means that only the file's owner can read and write it, as the listing contains
    // private messages.
    QCOMPARE(modoDoArquivo(arquivo.fileName()), QStringLiteral("600"));
    QCOMPARE(modem->SimCard(), bandeja == 1 ? TModemSMSSimCard::simCard2 : TModemSMSSimCard::simCard1);
}

// Both faults carry @2 and leave the first AT+CMGL alone: the test needs one good listing before
// the one that fails.
void TstFerramentasSim::listagemQueFalhaDeixaAListaVazia_data()
{
    QTest::addColumn<QStringList>("argumentos");
    QTest::newRow("recusada") << QStringList{QStringLiteral("--fault"), QStringLiteral("error@2:AT+CMGL")};
    QTest::newRow("cortada") << QStringList{QStringLiteral("--fault"), QStringLiteral("split@2:AT+CMGL:40"),
                                            QStringLiteral("--chunk-pause"), QStringLiteral("2500")};
}

void TstFerramentasSim::listagemQueFalhaDeixaAListaVazia()
{
    QFETCH(QStringList, argumentos);
    ModemVirtual vm(argumentos);
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm, TModemSMSModelo::modGenerico);
    auto *janela = abrir<TfrmListaMensagem>(*modem);
    QVERIFY(janela);
    auto *lista = janela->findChild<QTreeWidget *>(QStringLiteral("ListView1"));
    botao(janela, QStringLiteral("btnListarMensagens"))->click();
    // The list must be filled first. Otherwise the count of 0 at the end would also hold for a
    // window that never clears its old rows.
    QCOMPARE(lista->topLevelItemCount(), 3);
    // No dialog so far, so the single record checked further down can only come from the second
    // click.
    QVERIFY(m_roteiro->registros.isEmpty());

    botao(janela, QStringLiteral("btnListarMensagens"))->click();

    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros.constFirst().tipo, DialogosRoteirizados::Registro::Tipo::Erro);
    QVERIFY2(m_roteiro->ultimoTexto().startsWith(kNaoLeu), qPrintable(m_roteiro->ultimoTexto()));
    QCOMPARE(lista->topLevelItemCount(), 0);
    QVERIFY(janela->isVisible());
    // The button has to be enabled again after a failure, so that the user can retry in the same
    // window.
    QVERIFY(botao(janela, QStringLiteral("btnListarMensagens"))->isEnabled());
}

void TstFerramentasSim::listagemComModemInativo()
{
    // This modem is given a model but is never connected, so the window must refuse with an error
    // before it creates the listing file or adds a row.
    TModemSMS modem;
    modem.SetModelo(TModemSMSModelo::modGenerico);
    auto *janela = abrir<TfrmListaMensagem>(modem);
    QVERIFY(janela);
    botao(janela, QStringLiteral("btnListarMensagens"))->click();
    QCOMPARE(m_roteiro->textos(), QStringList{kNaoAtivada});
    QCOMPARE(m_roteiro->registros.constFirst().tipo, DialogosRoteirizados::Registro::Tipo::Erro);
    QVERIFY(!QFile::exists(TfrmListaMensagem::ArquivoListagem()));
    QCOMPARE(janela->findChild<QTreeWidget *>(QStringLiteral("ListView1"))->topLevelItemCount(), 0);
}

void TstFerramentasSim::abreNaBandejaEmUso()
{
    ModemVirtual vm(personalidade(QStringLiteral("daruma")));
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm, TModemSMSModelo::modDaruma);
    // Changed before the window is built, because the test is about which tray the window picks
    // when it opens.
    modem->TrocarBandeja(TModemSMSSimCard::simCard2);

    auto *lista = abrir<TfrmListaMensagem>(*modem);
    QVERIFY(lista);
    QCOMPARE(lista->windowTitle(), QStringLiteral("Lista de mensagens"));
    QVERIFY(lista->findChild<QGroupBox *>(QStringLiteral("rdgBandeja"))->isEnabled());
    QVERIFY(botao(lista, QStringLiteral("rdgBandeja1"))->isChecked());
    QCOMPARE(botao(lista, QStringLiteral("rdgBandeja1"))->text(), QStringLiteral("Sincard 2"));
    QVERIFY(botao(lista, QStringLiteral("rdgFiltro0"))->isChecked());
    // m_janela follows one window at a time. Deleting this one before abrir() replaces the pointer
    // keeps it from being left without cleanup.
    delete lista;

    // The switch window starts at "Sincard 1" whatever tray is in use.
    auto *troca = abrir<TfrmTrocarBandeja>(*modem);
    QVERIFY(troca);
    QCOMPARE(troca->windowTitle(), QStringLiteral("Trocar a bandeja"));
    QVERIFY(botao(troca, QStringLiteral("rdgBandeja0"))->isChecked());
    QCOMPARE(botao(troca, QStringLiteral("rdgBandeja0"))->text(), QStringLiteral("Sincard 1"));
}

void TstFerramentasSim::umaBandeja()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm, TModemSMSModelo::modGenerico);
    auto *lista = abrir<TfrmListaMensagem>(*modem);
    QVERIFY(lista);
    QVERIFY(!lista->findChild<QGroupBox *>(QStringLiteral("rdgBandeja"))->isEnabled());
    botao(lista, QStringLiteral("btnListarMensagens"))->click();
    // Checked again because a listing disables controls and enables them afterwards; that step
    // must not switch on the tray group for a model with one tray.
    QVERIFY(!lista->findChild<QGroupBox *>(QStringLiteral("rdgBandeja"))->isEnabled());
    delete lista;

    auto *troca = abrir<TfrmTrocarBandeja>(*modem);
    QVERIFY(troca);
    botao(troca, QStringLiteral("rdgBandeja1"))->click();
    botao(troca, QStringLiteral("btnTrocarChip"))->click();
    QCOMPARE(m_roteiro->textos(), QStringList{kUmaBandeja});
    QCOMPARE(m_roteiro->registros.constFirst().tipo, DialogosRoteirizados::Registro::Tipo::Erro);
    QVERIFY(troca->isVisible());
    // Goes through the complete log since the connection, not just the commands after the click,
    // so neither window may have sent a tray command at any moment.
    for (const QString &c : vm.comandos())
        QVERIFY2(!c.startsWith(QLatin1String("ATL")) && c != QLatin1String("AT+CIND?"), qPrintable(c));
}

// The answer to AT+CMGL is held back by 800 ms and the timer fires at 300 ms, so the lambda acts
// in the middle of the listing, from within the outer click().
void TstFerramentasSim::listagemEmCursoNaoRepeteNemFecha()
{
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("delay:AT+CMGL:800")});
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm, TModemSMSModelo::modGenerico);
    auto *janela = abrir<TfrmListaMensagem>(*modem);
    QVERIFY(janela);
    auto *listar = botao(janela, QStringLiteral("btnListarMensagens"));
    // Proves that the lambda ran. Without this flag the test would pass with none of the checks
    // inside it executed.
    bool tentou = false;
    // Capturing by reference works because the lambda runs while listar->click() below is still on
    // the stack. A QVERIFY that fails in here records the failure but returns only from the
    // lambda, not from the test.
    QTimer::singleShot(300, janela, [&] {
        tentou = true;
        QVERIFY(janela->listando());
        QVERIFY(!listar->isEnabled());
        QVERIFY(!janela->findChild<QGroupBox *>(QStringLiteral("rdgFiltro"))->isEnabled());
        listar->click();
        // close() returns false when the window ignores the close event, which it must do while
        // listing. Escape is tried separately, as it is another way to dismiss a dialog.
        QVERIFY(!janela->close());
        QTest::keyClick(janela, Qt::Key_Escape);
        QVERIFY(janela->isVisible());
    });
    listar->click();
    QVERIFY(tentou);
    QVERIFY(janela->isVisible());
    QVERIFY(listar->isEnabled());
    // One AT+CMGL in the whole log shows that the second click sent nothing, and the three rows
    // below show that the attempts did not disturb the listing in progress.
    QCOMPARE(vm.comandos().filter(QStringLiteral("AT+CMGL")).size(), 1);
    QCOMPARE(janela->findChild<QTreeWidget *>(QStringLiteral("ListView1"))->topLevelItemCount(), 3);
    QVERIFY(m_roteiro->registros.isEmpty());
}

void TstFerramentasSim::trocaDeBandeja_data()
{
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<int>("bandeja");
    QTest::addColumn<QStringList>("comandos");
    QTest::addColumn<QString>("mensagem");
    QTest::addColumn<bool>("erro");
    QTest::addColumn<TModemSMSSimCard>("simCard");

    // The text shown ends with the answer to AT+CIND?, the last command of the exchange, and not
    // with the one to ATL2.
    QTest::newRow("para a 2") << personalidade(QStringLiteral("daruma")) << 1
                              << QStringList{QStringLiteral("ATL2"), QStringLiteral("AT+CIND?")}
                              << kPronto + QStringLiteral("+CIND: 5,99,1,0,0,0\r\n\r\nOK") << false
                              << TModemSMSSimCard::simCard2;
    // Nothing is sent for the tray in use: the last answer is that of the exchange before.
    QTest::newRow("a 1, já em uso") << personalidade(QStringLiteral("daruma")) << 0 << QStringList{}
                                    << kPronto + QStringLiteral("OK") << false << TModemSMSSimCard::simCard1;
    // When ATL2 is refused, AT+CIND? must not follow and the modem object must still report
    // simCard1.
    QTest::newRow("recusada") << personalidade(QStringLiteral("daruma"),
                                               {QStringLiteral("--fault"), QStringLiteral("error:ATL2")})
                              << 1 << QStringList{QStringLiteral("ATL2")}
                              << QStringLiteral("Não foi possível efetuar a troca da bandeja.") << true
                              << TModemSMSSimCard::simCard1;
}

void TstFerramentasSim::trocaDeBandeja()
{
    QFETCH(QStringList, argumentos);
    QFETCH(int, bandeja);
    QFETCH(QStringList, comandos);
    QFETCH(QString, mensagem);
    QFETCH(bool, erro);
    QFETCH(TModemSMSSimCard, simCard);
    ModemVirtual vm(argumentos);
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm, TModemSMSModelo::modDaruma);
    // Has to come before antes is taken, so that its command stays out of the comparison. The row
    // for the tray already in use expects this "OK" as the last answer.
    modem->EmLinha(); // a last exchange answered "OK"
    auto *janela = abrir<TfrmTrocarBandeja>(*modem);
    QVERIFY(janela);
    botao(janela, QStringLiteral("rdgBandeja%1").arg(bandeja))->click();
    const qsizetype antes = vm.comandos().size();

    botao(janela, QStringLiteral("btnTrocarChip"))->click();

    QCOMPARE(vm.comandos().mid(antes), comandos);
    // Exactly one box per click, for success and failure alike; erro only selects which type it
    // must have.
    QCOMPARE(m_roteiro->registros.size(), 1);
    const DialogosRoteirizados::Registro &caixa = m_roteiro->registros.constFirst();
    QCOMPARE(caixa.tipo, erro ? DialogosRoteirizados::Registro::Tipo::Erro
                              : DialogosRoteirizados::Registro::Tipo::Mensagem);
    QCOMPARE(caixa.texto, mensagem);
    QCOMPARE(modem->SimCard(), simCard);
    QVERIFY(janela->isVisible()); // the window stays open

    botao(janela, QStringLiteral("btnCancelar"))->click();
    QVERIFY(!janela->isVisible());
}

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstFerramentasSim)
#include "tst_ferramentassim.moc"
