// varuno-modem from a shell's point of view: arguments in, lines and exit status out.

#include "ModemVirtual.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A status of -1 stands for a run that did not end normally, so it cannot be mistaken for the exit
// codes 0 and 1 that the tests expect.
struct Saida
{
    int status = -1;
    QString out;
    QString err;
};

// Runs the program once as a child process on the port of `vm`, with the model, port and a timeout
// of 1000 placed before the test's own arguments. Each call is a new process, so two calls on the
// same `vm` share only what the modem itself keeps.
Saida executar(const ModemVirtual &vm, const QString &modelo, const QStringList &argumentos,
               const QString &localidade = QStringLiteral("C"))
{
    QProcess p;
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    // LC_ALL takes precedence over LANG and the other LC_ variables, so the output does not depend
    // on the locale of the machine that runs the suite.
    ambiente.insert(QStringLiteral("LC_ALL"), localidade);
    p.setProcessEnvironment(ambiente);
    p.start(ModemVirtual::programa(QStringLiteral("varuno-modem")),
            QStringList{QStringLiteral("--model"), modelo, QStringLiteral("--port"), vm.porta(),
                        QStringLiteral("--timeout"), QStringLiteral("1000")} +
                argumentos);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

// QtTest runs each private slot as a test and takes the rows for `info` and `erroVaiParaStderr`
// from the slot of the same name ending in `_data`. Every test builds its own ModemVirtual, so no
// test depends on the order of the slots.
class TestVarunoModem : public QObject
{
    Q_OBJECT

private slots:
    void info_data();
    void info();
    void sendConverteOTexto();
    void lot();
    void listETray();
    void listEmPedacosComOK();
    void erroVaiParaStderr_data();
    void erroVaiParaStderr();
};

void TestVarunoModem::info_data()
{
    QTest::addColumn<QString>("localidade");
    QTest::addColumn<QString>("sinal");
    // The modem's "+CSQ: 17,99" is 17.99 everywhere, shown with the locale's separator.
    QTest::newRow("pt_BR") << "pt_BR.UTF-8"
                           << "Nível de Sinal: 17,99";
    // Under "C" the label keeps its accented Portuguese text in UTF-8; only the decimal separator
    // differs from the row above.
    QTest::newRow("C") << "C"
                       << "Nível de Sinal: 17.99";
}

void TestVarunoModem::info()
{
    QFETCH(QString, localidade);
    QFETCH(QString, sinal);
    // The answer to AT+CREG? is replaced by one whose second number, the registration state, is 2:
    // not registered but searching. That is where "Buscando rede..." in the second line comes
    // from.
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("reply:AT+CREG?:+CREG: 0,2")});
    QVERIFY(vm.pronto());
    const Saida s = executar(vm, QStringLiteral("modGenerico"), {QStringLiteral("info")}, localidade);
    QCOMPARE(s.err, QString());
    QCOMPARE(s.status, 0);
    // The output ends in a line break, which would give an empty last element; skipping empty
    // parts leaves 9 lines, the three compared one by one and the six compared through mid(3).
    const QStringList linhas = s.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(linhas.size(), 9);
    QCOMPARE(linhas[0], QStringLiteral("SMS em linha"));
    QCOMPARE(linhas[1], QStringLiteral("Sincronismo Atual: Buscando rede..."));
    QCOMPARE(linhas[2], sinal);
    QCOMPARE(linhas.mid(3),
             (QStringList{"Operadora: VIVO", "Fabricante: VARUNO", "Modelo modem: MODEM VIRTUAL",
                          "Firmware: VM-1.0", "IMEI: 356938035643809", "IMSI: 724101234567890"}));
}

void TestVarunoModem::sendConverteOTexto()
{
    // The modem is told to number its messages from 42, so the "42" expected on standard output
    // must be the reference that came from the modem.
    ModemVirtual vm({QStringLiteral("--first-reference"), QStringLiteral("42")});
    QVERIFY(vm.pronto());
    const Saida s = executar(
        vm, QStringLiteral("modGenerico"),
        {QStringLiteral("send"), QStringLiteral("1199998888"), QStringLiteral("Atenção: reunião às 19h €")});
    QCOMPARE(s.err, QString());
    QCOMPARE(s.status, 0);
    QCOMPARE(s.out, QStringLiteral("42\n"));
    const auto enviadas = vm.enviadas();
    // QCOMPARE leaves the test when it fails, so the size must be checked before the first element
    // is read.
    QCOMPARE(enviadas.size(), 1);
    // The modem must get one byte per character, as in Windows-1252: ç is E7, ã is E3, à is E0 and
    // € is 80. A hex escape in C++ takes in every hex digit after it; here "o", "s" and a blank
    // end each one, but a letter from a to f would need the literal to be split.
    QCOMPARE(enviadas[0].texto, QByteArray("Aten\xe7\xe3o: reuni\xe3o \xe0s 19h \x80"));
}

void TestVarunoModem::lot()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    const QString arquivo = QDir(vm.pasta()).filePath(QStringLiteral("lote.txt"));
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Three lines, of which the middle one has no bar and must not count: the totals further down
    // say "de 2", not "de 3". The CRLF endings must not end up in the results either.
    f.write("1111111111|Primeira\r\nlinha sem barra\r\n2222222222|Segunda\r\n");
    f.close();
    const Saida s = executar(vm, QStringLiteral("modZTE"), {QStringLiteral("lot"), arquivo});
    // A generic modem refuses the ZTE start command: nothing is sent.
    QCOMPARE(s.status, 1);
    QCOMPARE(s.err, QStringLiteral("Não foi possível inicializar o modem.\n"));
    QVERIFY(vm.enviadas().isEmpty());

    // The same modem and file with the generic model: the refused run before it must leave the
    // modem fit for use, and the count of 2 at the end covers both runs.
    const Saida ok = executar(vm, QStringLiteral("modGenerico"), {QStringLiteral("lot"), arquivo});
    QCOMPARE(ok.err, QString());
    QCOMPARE(ok.status, 0);
    QCOMPARE(ok.out, QStringLiteral("1 de 2\n2 de 2\nEnviadas: 1,2\n"));
    QCOMPARE(vm.enviadas().size(), 2);
}

void TestVarunoModem::listETray()
{
    ModemVirtual vm({QStringLiteral("--personality"), QStringLiteral("daruma")});
    QVERIFY(vm.pronto());
    const Saida tray =
        executar(vm, QStringLiteral("modDaruma"), {QStringLiteral("tray"), QStringLiteral("2")});
    QCOMPARE(tray.err, QString());
    QCOMPARE(tray.status, 0);
    // The modem's answer is passed on with its own CRLF pairs inside, while the program's lines
    // end in a plain line feed.
    QCOMPARE(tray.out, QStringLiteral("Pronto.\n+CIND: 5,99,1,0,0,0\r\n\r\nOK\n"));

    // The listing chooses text mode itself: it works on a modem just switched on, still in
    // PDU mode.
    const QString arquivo = QDir(vm.pasta()).filePath(QStringLiteral("lidas.txt"));
    const QStringList listar = {QStringLiteral("list"), QStringLiteral("lidas"), arquivo};
    const Saida list = executar(vm, QStringLiteral("modDaruma"), listar);
    QCOMPARE(list.err, QString());
    QCOMPARE(list.status, 0);
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray listagem = f.readAll();
    QCOMPARE(listagem.count("+CMGL:"), 2);
    QVERIFY(listagem.endsWith("OK\r\n"));
}

// Looks for a listing cut short at an "OK" that belongs to a message. The first message is nothing
// but "OK", the second has it inside the text, and the answer is set to come in pieces with
// pauses, so a piece may end right after such an "OK".
void TestVarunoModem::listEmPedacosComOK()
{
    QTemporaryDir pasta;
    const QString mensagens = pasta.filePath(QStringLiteral("mensagens.txt"));
    {
        QFile f(mensagens);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("REC UNREAD|+5586999990000|OK\n"
                "REC UNREAD|+5586988880000|Tudo OK? Reuniao as 19h\n"
                "REC READ|+5586977770000|Obrigado\n");
    }
    ModemVirtual vm({QStringLiteral("--messages"), mensagens, QStringLiteral("--fault"),
                     QStringLiteral("split:AT+CMGL:10"), QStringLiteral("--chunk-pause"),
                     QStringLiteral("20")});
    QVERIFY(vm.pronto());
    QCOMPARE(executar(vm, QStringLiteral("modGenerico"),
                      {QStringLiteral("send"), QStringLiteral("1"), QStringLiteral("x")})
                 .status,
             0);
    const QString arquivo = QDir(vm.pasta()).filePath(QStringLiteral("todas.txt"));
    const Saida s = executar(vm, QStringLiteral("modGenerico"),
                             {QStringLiteral("list"), QStringLiteral("todas"), arquivo});
    QCOMPARE(s.err, QString());
    QCOMPARE(s.status, 0);
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray listagem = f.readAll();
    QCOMPARE(listagem.count("+CMGL:"), 3);
    // The text of the first message followed at once by the header of the second: on the wire this
    // "OK" line looks just like a final result, yet the listing must go on after it.
    QVERIFY(listagem.contains("\r\nOK\r\n+CMGL: 2,"));
    QVERIFY(listagem.contains("Tudo OK? Reuniao as 19h\r\n"));
    // The real end: the last text, an empty line, then the final OK.
    QVERIFY(listagem.endsWith("Obrigado\r\n\r\nOK\r\n"));
}

void TestVarunoModem::erroVaiParaStderr_data()
{
    QTest::addColumn<QStringList>("modem");
    QTest::addColumn<QString>("modelo");
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<QString>("erro");
    QTest::addColumn<bool>("nadaChegou"); // not a byte reached the modem
    // With a modem that stays silent, the run ends through the timeout that `executar` passes. A
    // false in the last column only leaves out the check of the commands; it does not assert that
    // something arrived.
    QTest::newRow("mudo") << QStringList{"--fault", "silent:AT"} << "modGenerico"
                          << QStringList{"send", "1", "x"}
                          << "Erro de comunicação 9997: O tempo de espera pela resposta do modem terminou.\n"
                          << false;
    // One character above the limit: 160 is the most that the message allows.
    QTest::newRow("161")
        << QStringList{} << "modGenerico" << QStringList{"send", "1", QString(161, QLatin1Char('x'))}
        << "A quantidade máxima permitida de caracteres por mensagem de texto é de 160 caractes.\n"
        << false;
    QTest::newRow("bandeja") << QStringList{} << "modGenerico" << QStringList{"tray", "2"}
                             << "Dispositivo não possui suporte para a troca de bandejas SimCard.\n"
                             << true;
    QTest::newRow("lote ausente") << QStringList{} << "modGenerico" << QStringList{"lot", "/nao/existe.txt"}
                                  << "Arquivo \"/nao/existe.txt\" não encontrado.\n"
                                  << true;
    // Placed as it is between the quotes of an AT+CMGS command, this value would close the number
    // and add a delete command and a second send. The row expects it to be refused before any
    // command carries it, and quoted unchanged in the error.
    const QString hostil = QStringLiteral("11999998888\";+CMGD=1,4;+CMGS=\"11");
    QTest::newRow("numero hostil") << QStringList{} << "modGenerico" << QStringList{"send", hostil, "oi"}
                                   << QStringLiteral(
                                          "Número de telefone inválido: \"%1\".\r\n"
                                          "Informe somente dígitos, com um \"+\" opcional no início.\n")
                                          .arg(hostil)
                                   << true;
}

void TestVarunoModem::erroVaiParaStderr()
{
    QFETCH(QStringList, modem);
    QFETCH(QString, modelo);
    QFETCH(QStringList, argumentos);
    QFETCH(QString, erro);
    QFETCH(bool, nadaChegou);
    ModemVirtual vm(modem);
    QVERIFY(vm.pronto());
    const Saida s = executar(vm, modelo, argumentos);
    // The error text is compared before the status, so a failing row shows what the program said
    // and not just a number.
    QCOMPARE(s.err, erro);
    QCOMPARE(s.status, 1);
    QCOMPARE(s.out, QString());
    QVERIFY(vm.enviadas().isEmpty());
    // Only the activation reached the modem (it asks for delivery reports).
    if (nadaChegou)
        QCOMPARE(vm.comandos(), (QStringList{"AT+CMGF=1", "AT+CSMP=49,167,0,0", "AT+CNMI=2,1,0,1,0"}));
}

// Starts a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestVarunoModem)
#include "tst_varunomodem.moc"
