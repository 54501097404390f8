// The reading rules of the modem driver and the serial device's own rules, without a modem.

#include "ModemSMS.h"
#include "SerialDevice.h"
#include "Windows1252.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace ModemSMSRespostas;

// Registering the enums with Qt's meta-type system lets addColumn store them in a row and QFETCH
// read them back. The macro specialises a Qt template, so it has to stay at global scope, outside
// the unnamed namespace below.
Q_DECLARE_METATYPE(TEstadoResposta)
Q_DECLARE_METATYPE(TTipoFalha)
Q_DECLARE_METATYPE(TModemSMSSincronismo)

namespace {

// Runs f and turns a thrown Erro into its message. An empty result stands for "nothing was
// thrown", which is how the tests check that a call is accepted. An exception that is not an Erro
// passes through and fails the test.
template <typename F> QString erroDe(F &&f)
{
    try {
        f();
    } catch (const Erro &e) {
        return e.mensagem();
    }
    return QString();
}

// QVERIFY returns from the function it stands in, so this helper must return void, and a failed
// open leaves only the helper, not the calling test. The file is not opened in text mode, so CR,
// LF and bytes above 0x7F reach the disk as given. The QFile destructor flushes and closes before
// the caller goes on.
void gravar(const QString &caminho, const QByteArray &conteudo)
{
    QFile arquivo(caminho);
    QVERIFY(arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate));
    arquivo.write(conteudo);
}

QByteArray conteudoDe(const QString &caminho)
{
    QFile arquivo(caminho);
    // The marker keeps a file that cannot be opened apart from one that is there but empty.
    return arquivo.open(QIODevice::ReadOnly) ? arquivo.readAll() : QByteArray("(ausente)");
}

// A pseudo-terminal of its own: a character device that the port opens like a modem's.
class Pty
{
public:
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    Pty() : m_mestre(::posix_openpt(O_RDWR | O_NOCTTY))
    {
        // grantpt and unlockpt must both succeed before the slave side can be opened. If a step
        // fails, the chain stops and the path stays empty, which the test checks before using it.
        if (m_mestre >= 0 && ::grantpt(m_mestre) == 0 && ::unlockpt(m_mestre) == 0)
            m_escravo = QString::fromLocal8Bit(::ptsname(m_mestre));
    }
    // The master stays open for the life of the object, because closing it hangs up the slave that
    // the port has open.
    ~Pty()
    {
        // posix_openpt returns -1 on failure, and then there is no descriptor to close.
        if (m_mestre >= 0)
            ::close(m_mestre);
    }
    // The object owns its descriptor; a copy would close the same number a second time.
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;
    const QString &caminho() const { return m_escravo; }

private:
    int m_mestre;
    QString m_escravo;
};

} // namespace

// Qt Test calls the private slots in order of declaration. A slot whose name ends in _data only
// fills a table, and the slot of the same name without the suffix then runs once per row. There is
// no common setup, so each test builds its own objects; two settings outlive a test, the default
// locale and the list of extra ports, and the tests that change them put them back at their end.
class TestModemRegras : public QObject
{
    Q_OBJECT

private slots:
    void troca_data();
    void troca();
    void consultas_data();
    void consultas();
    void nivelSinalComAVirgulaDoModem();
    void indice_data();
    void indice();
    void resultadoFinal_data();
    void resultadoFinal();
    void listagemPerdeOsControles();
    void indicadorDeRede_data();
    void indicadorDeRede();
    void partesDaMensagem_data();
    void partesDaMensagem();
    void carregarArquivo();
    void carregarArquivoInexistente();
    void telefone_data();
    void telefone();
    void nomeDaPorta_data();
    void nomeDaPorta();
    void limitesDaLinha();
    void portaNaoMudaComDispositivoAtivo();
    void aberturaFalhaFechada();
    void portaQueNaoESerial_data();
    void portaQueNaoESerial();
    void listarPortas();
    void modeloPorNome();
};

void TestModemRegras::troca_data()
{
    // A row gives what was sent, then what came back, then the four things the exchange must
    // report. The columns valores and naoSolicitadas split the received lines between answer and
    // report, while resposta is the whole trimmed text without the echo, with the unsolicited
    // lines and the final line still in it.
    QTest::addColumn<QString>("enviado");
    QTest::addColumn<QStringList>("trechos"); // as the reads return them
    QTest::addColumn<TEstadoResposta>("estado");
    QTest::addColumn<QStringList>("valores");
    QTest::addColumn<QStringList>("naoSolicitadas");
    QTest::addColumn<QString>("resposta");
    const auto ok = TEstadoResposta::Sucesso;
    const auto falha = TEstadoResposta::Falha;
    const auto continua = TEstadoResposta::Continua;
    const QString imei = QStringLiteral("356938035643809");
    const QString cabecalho1 =
        QStringLiteral("+CMGL: 1,\"REC UNREAD\",\"+5586999990000\",,\"24/05/10,10:00:00-12\"");
    const QString cabecalho2 =
        QStringLiteral("+CMGL: 2,\"REC READ\",\"+5586988880000\",,\"24/05/10,10:00:00-12\"");

    // Echo off and on: the value never carries the echoed command.
    QTest::newRow("sem eco") << "AT+CGSN" << QStringList{"\r\n" + imei + "\r\n\r\nOK\r\n"} << ok
                             << QStringList{imei} << QStringList{} << imei + "\r\n\r\nOK";
    // The modem echoes the command with its CR, and its own answer opens with CR LF, hence the two
    // CRs in a row. Cutting the echo must leave the same values and text as the row without echo.
    QTest::newRow("com eco") << "AT+CGSN" << QStringList{"AT+CGSN\r\r\n" + imei + "\r\n\r\nOK\r\n"} << ok
                             << QStringList{imei} << QStringList{} << imei + "\r\n\r\nOK";
    QTest::newRow("eco sozinho, sem CR")
        << "AT" << QStringList{"AT", "\r\nOK\r\n"} << ok << QStringList{} << QStringList{} << "OK";
    // The echo is recognised whatever its case, although the final words further down are not.
    QTest::newRow("eco em minúsculas") << "AT+CGMR" << QStringList{"at+cgmr\r\r\nVM-1.0\r\n\r\nOK\r\n"} << ok
                                       << QStringList{"VM-1.0"} << QStringList{} << "VM-1.0\r\n\r\nOK";
    // Pieces: a final word is judged on the whole line, whatever the reads.
    QTest::newRow("O e K separados") << "AT" << QStringList{"AT\r\r\nO", "K", "\r\n"} << ok << QStringList{}
                                     << QStringList{} << "OK";
    // A line counts only once its end has arrived: the text already shows OK, but the state is
    // still Continua and there is no value, since more characters could follow on the same line.
    QTest::newRow("OK ainda sem fim de linha")
        << "AT" << QStringList{"AT\r\r\nOK"} << continua << QStringList{} << QStringList{} << "OK";
    // Splitting on an empty separator yields an empty string, then the characters one by one, then
    // another empty string. The exchange therefore also meets empty reads at both ends, and they
    // must change nothing.
    QTest::newRow("byte a byte") << "AT+CSQ"
                                 << QString("AT+CSQ\r\r\n+CSQ: 17,99\r\n\r\nOK\r\n").split(QString()) << ok
                                 << QStringList{"+CSQ: 17,99"} << QStringList{} << "+CSQ: 17,99\r\n\r\nOK";
    // Words inside a line end nothing.
    QTest::newRow("OK dentro do valor") << "AT+CGMI" << QStringList{"\r\nNOKIA\r\n\r\nOK\r\n"} << ok
                                        << QStringList{"NOKIA"} << QStringList{} << "NOKIA\r\n\r\nOK";
    // The line starts with a failure word but goes on, so it is a value and the exchange runs on
    // to the OK.
    QTest::newRow("ERROR dentro do valor")
        << "AT+CGMM" << QStringList{"\r\nERROR FREE 3G\r\n\r\nOK\r\n"} << ok << QStringList{"ERROR FREE 3G"}
        << QStringList{} << "ERROR FREE 3G\r\n\r\nOK";
    // Every failure word, as a line of its own.
    for (const char *palavra :
         {"ERROR", "+CMS ERROR: 500", "+CME ERROR: 10", "NO CARRIER", "BUSY", "NO DIALTONE", "NO ANSWER"})
        QTest::newRow(palavra) << "AT+CIMI" << QStringList{QStringLiteral("AT+CIMI\r\r\n%1\r\n").arg(palavra)}
                               << falha << QStringList{} << QStringList{} << QString::fromLatin1(palavra);
    // Final words are matched with their case, so this line becomes an ordinary value and the
    // exchange goes on waiting.
    QTest::newRow("ok em minúsculas não termina")
        << "AT" << QStringList{"\r\nok\r\n"} << continua << QStringList{"ok"} << QStringList{} << "ok";
    // Unsolicited lines before, inside and after the answer.
    QTest::newRow("RING antes do eco")
        << "AT+CGSN" << QStringList{"\r\nRING\r\n", "AT+CGSN\r\r\n" + imei + "\r\n\r\nOK\r\n"} << ok
        << QStringList{imei} << QStringList{"RING"} << "RING\r\n\r\n" + imei + "\r\n\r\nOK";
    // The report goes to naoSolicitadas and leaves valores with the IMEI alone, yet it keeps its
    // place in the full text.
    QTest::newRow("CMTI no meio") << "AT+CGSN"
                                  << QStringList{"\r\n" + imei + "\r\n\r\n+CMTI: \"SM\",3\r\n\r\nOK\r\n"}
                                  << ok << QStringList{imei} << QStringList{"+CMTI: \"SM\",3"}
                                  << imei + "\r\n\r\n+CMTI: \"SM\",3\r\n\r\nOK";
    // The first final line closes the exchange. RING came in the same read, but it shows up
    // neither in the text nor among the reports.
    QTest::newRow("depois do fim, ignorada")
        << "AT" << QStringList{"\r\nOK\r\n\r\nRING\r\n"} << ok << QStringList{} << QStringList{} << "OK";
    // What counts as unsolicited depends on the command sent: +CSQ is a value after AT+CSQ, as in
    // the byte by byte row, but a foreign line after AT+CGSN.
    QTest::newRow("CSQ de outro comando")
        << "AT+CGSN" << QStringList{"\r\n+CSQ: 20,99\r\n\r\n" + imei + "\r\n\r\nOK\r\n"} << ok
        << QStringList{imei} << QStringList{"+CSQ: 20,99"} << "+CSQ: 20,99\r\n\r\n" + imei + "\r\n\r\nOK";
    // Both lines carry the prefix that was asked for, and the number of values tells them apart:
    // "1" alone is a report of a network change, while "0,1" answers the query.
    QTest::newRow("CREG de um valor")
        << "AT+CREG?" << QStringList{"\r\n+CREG: 1\r\n\r\n+CREG: 0,1\r\n\r\nOK\r\n"} << ok
        << QStringList{"+CREG: 0,1"} << QStringList{"+CREG: 1"} << "+CREG: 1\r\n\r\n+CREG: 0,1\r\n\r\nOK";
    // Reports do not end the exchange, and equal ones are kept separately rather than merged.
    QTest::newRow("só relatórios") << "AT+CGSN" << QStringList{"\r\nRING\r\n", "\r\nRING\r\n"} << continua
                                   << QStringList{} << QStringList{"RING", "RING"} << "RING\r\n\r\nRING";
    // The AT+CMGS step ends at the prompt, which has no line end.
    QTest::newRow("prompt com eco") << "AT+CMGS=\"1199\"" << QStringList{"AT+CMGS=\"1199\"\r", "\r\n> "} << ok
                                    << QStringList{} << QStringList{} << ">";
    QTest::newRow("prompt sem eco") << "AT+CMGS=\"1199\"" << QStringList{"\r\n> "} << ok << QStringList{}
                                    << QStringList{} << ">";
    // The failure line settles the exchange before the prompt arrives, so the later prompt cannot
    // turn it into a success and is not added to the text.
    QTest::newRow("NO CARRIER antes do prompt")
        << "AT+CMGS=\"1199\"" << QStringList{"\r\nNO CARRIER\r\n", "\r\n> "} << falha << QStringList{}
        << QStringList{} << "NO CARRIER";
    // The same characters that complete AT+CMGS mean nothing to another command: the state stays
    // Continua and Prompt() is false.
    QTest::newRow("prompt só no AT+CMGS")
        << "AT" << QStringList{"\r\n> "} << continua << QStringList{} << QStringList{} << ">";
    // The text step: the echo of the text is no answer, whatever it says.
    QTest::newRow("texto com OK, com eco")
        << "Tudo OK? Reuni\u00e3o \u00e0s 19h\x1a"
        << QStringList{"Tudo OK? Reuni\u00e3o \u00e0s 19h", "\r\n+CMGS: 5\r\n\r\nOK\r\n"} << ok
        << QStringList{"+CMGS: 5"} << QStringList{} << "+CMGS: 5\r\n\r\nOK";
    // The harshest case of the echo: the text is exactly the success word. Judged as an answer it
    // would end the exchange before +CMGS: 6 arrived, and the message index would be lost.
    QTest::newRow("texto que é OK, com eco")
        << "OK\x1a" << QStringList{"OK", "\r\n+CMGS: 6\r\n\r\nOK\r\n"} << ok << QStringList{"+CMGS: 6"}
        << QStringList{} << "+CMGS: 6\r\n\r\nOK";
    // The modem writes "> " after a line of the text, so the echo comes back with prompts woven
    // in, cut across reads. The text also has a ">" of its own, so simply dropping that character
    // from both sides is not a general way to match them.
    QTest::newRow("texto em linhas, eco com novos prompts")
        << "Linha 1\r\nOK\r\nBUSY > x\x1a"
        << QStringList{"Linha 1\r\n> \nOK\r", "\n> \nBUSY > x", "\r\n+CMGS: 7\r\n\r\nOK\r\n"} << ok
        << QStringList{"+CMGS: 7"} << QStringList{} << "+CMGS: 7\r\n\r\nOK";
    QTest::newRow("texto com Ctrl-Z ecoado")
        << "Oi\x1a" << QStringList{"Oi\x1a\r\n+CMGS: 3\r\n\r\nOK\r\n"} << ok << QStringList{"+CMGS: 3"}
        << QStringList{} << "+CMGS: 3\r\n\r\nOK";
    QTest::newRow("texto sem eco") << "Tudo OK\x1a" << QStringList{"\r\n+CMGS: 8\r\n\r\nOK\r\n"} << ok
                                   << QStringList{"+CMGS: 8"} << QStringList{} << "+CMGS: 8\r\n\r\nOK";
    // With the echo off, the prompts for further lines still arrive. They belong neither to the
    // values nor to the text, and they do not complete this step as they would complete AT+CMGS.
    QTest::newRow("texto sem eco, prompts das linhas")
        << "a\r\nb\x1a" << QStringList{"\r\n> ", "\r\n+CMGS: 9\r\n\r\nOK\r\n"} << ok
        << QStringList{"+CMGS: 9"} << QStringList{} << "+CMGS: 9\r\n\r\nOK";
    // The answer shares the beginning "+CMGS: " with the sent text and differs only at the number.
    // A partial match must not be removed as echo, or the index 4 would be lost.
    QTest::newRow("texto que começa como a resposta, sem eco")
        << "+CMGS: 99\x1a" << QStringList{"\r\n+CMGS: 4\r\n\r\nOK\r\n"} << ok << QStringList{"+CMGS: 4"}
        << QStringList{} << "+CMGS: 4\r\n\r\nOK";
    QTest::newRow("texto recusado") << "Oi\x1a" << QStringList{"Oi", "\r\n+CMS ERROR: 500\r\n"} << falha
                                    << QStringList{} << QStringList{} << "+CMS ERROR: 500";
    // A listing ends only at its final line; the text after a header is text.
    QTest::newRow("listagem com OK nas mensagens")
        << "AT+CMGL=\"ALL\""
        << QStringList{"AT+CMGL=\"ALL\"\r\r\n" + cabecalho1 + "\r\nOK\r", "\n" + cabecalho2 + "\r\nTudo O",
                       "K\r\n\r\nOK\r\n"}
        << ok << QStringList{cabecalho1, "OK", cabecalho2, "Tudo OK"} << QStringList{}
        << cabecalho1 + "\r\nOK\r\n" + cabecalho2 + "\r\nTudo OK\r\n\r\nOK";
    // Two blank lines follow the header: the first is the empty message and yields the value "",
    // the second is the gap before the final OK. Skipping blank lines here would leave a header
    // without its text.
    QTest::newRow("listagem com mensagem vazia")
        << "AT+CMGL=\"ALL\"" << QStringList{"\r\n" + cabecalho1 + "\r\n\r\n\r\nOK\r\n"} << ok
        << QStringList{cabecalho1, ""} << QStringList{} << cabecalho1 + "\r\n\r\n\r\nOK";
    QTest::newRow("listagem recusada") << "AT+CMGL=\"ALL\"" << QStringList{"\r\nERROR\r\n"} << falha
                                       << QStringList{} << QStringList{} << "ERROR";
    // Without a final line the state stays Continua, but the header and text received so far can
    // already be read.
    QTest::newRow("listagem cortada")
        << "AT+CMGL=\"ALL\"" << QStringList{"\r\n" + cabecalho1 + "\r\nOi\r\n"} << continua
        << QStringList{cabecalho1, "Oi"} << QStringList{} << cabecalho1 + "\r\nOi";
}

void TestModemRegras::troca()
{
    QFETCH(QString, enviado);
    QFETCH(QStringList, trechos);
    QFETCH(TEstadoResposta, estado);
    QFETCH(QStringList, valores);
    QFETCH(QStringList, naoSolicitadas);
    QFETCH(QString, resposta);
    TRespostaAT troca(enviado);
    for (const QString &trecho : std::as_const(trechos))
        troca.Receber(trecho);
    QCOMPARE(troca.Estado(), estado);
    QCOMPARE(troca.Valores(), valores);
    QCOMPARE(troca.NaoSolicitadas(), naoSolicitadas);
    QCOMPARE(troca.Resposta(), resposta);
    // The prompt flag needs both conditions: a ">" received for a command other than AT+CMGS
    // leaves the state at Continua, and a success that ends in OK has a longer text or none of the
    // prompt.
    QCOMPARE(troca.Prompt(), estado == TEstadoResposta::Sucesso && resposta == QLatin1String(">"));

    // However the reads cut the same bytes, the judgement is the same.
    const QString tudo = trechos.join(QString());
    // Both ends are included, so an empty first or second read is tried too. The row "sem eco" has
    // 25 characters, which gives 26 ways to cut it, among them between CR and LF and inside the
    // OK.
    for (qsizetype corte = 0; corte <= tudo.size(); ++corte) {
        TRespostaAT emDois(enviado);
        emDois.Receber(tudo.left(corte));
        emDois.Receber(tudo.mid(corte));
        QCOMPARE(emDois.Estado(), estado);
        QCOMPARE(emDois.Valores(), valores);
        QCOMPARE(emDois.Resposta(), resposta);
    }
}

void TestModemRegras::consultas_data()
{
    QTest::addColumn<QString>("valor");
    QTest::addColumn<QString>("operadora");
    QTest::addColumn<TModemSMSSincronismo>("sincronismo");
    // The two extractors get the same line in each row, so a row also checks that the one it does
    // not concern gives its neutral result: an empty name, or sinNaoSincronizado.
    QTest::newRow("cops") << "+COPS: 0,0,\"VIVO\""
                          << "VIVO" << TModemSMSSincronismo::sinNaoSincronizado;
    QTest::newRow("cops sem aspas") << "+COPS: 0"
                                    << "" << TModemSMSSincronismo::sinNaoSincronizado;
    // The name is taken only from between a pair of quotes; with the closing one missing the
    // result is empty, not the rest of the line.
    QTest::newRow("cops uma aspa") << "+COPS: 0,0,\"VIVO"
                                   << "" << TModemSMSSincronismo::sinNaoSincronizado;
    QTest::newRow("creg 0,1") << "+CREG: 0,1"
                              << "" << TModemSMSSincronismo::sinSincronizado;
    QTest::newRow("creg 0,2") << "+CREG: 0,2"
                              << "" << TModemSMSSincronismo::sinBuscandoRede;
    // Registered while roaming, state 5, is reported as not synchronised; only 1 and 2 lead to
    // another result in these rows.
    QTest::newRow("creg roaming") << "+CREG: 0,5"
                                  << "" << TModemSMSSincronismo::sinNaoSincronizado;
    // The second value is the same 1 as in the synchronised row, but the first is 1 instead of 0,
    // and that is enough to change the result.
    QTest::newRow("creg 1,1") << "+CREG: 1,1"
                              << "" << TModemSMSSincronismo::sinNaoSincronizado;
}

void TestModemRegras::consultas()
{
    QFETCH(QString, valor);
    QFETCH(QString, operadora);
    QFETCH(TModemSMSSincronismo, sincronismo);
    QCOMPARE(ExtrairOperadora(valor), operadora);
    QCOMPARE(ExtrairSincronismo(valor), sincronismo);
}

void TestModemRegras::nivelSinalComAVirgulaDoModem()
{
    const QLocale virgula(QLocale::Portuguese, QLocale::Brazil);
    // The two locales give comma and point opposite roles, so a reading that leaned on the default
    // locale would fail in one of the passes.
    const QLocale ponto(QLocale::English, QLocale::UnitedStates);
    // The modem's comma is its decimal separator on every system.
    for (const QLocale &local : {virgula, ponto}) {
        QLocale::setDefault(local);
        QCOMPARE(ExtrairNivelSinal(QStringLiteral("+CSQ: 17,99")), 17.99);
        QCOMPARE(ExtrairNivelSinal(QStringLiteral("+CSQ: 21")), 21.0);
        // A grouping point is refused and gives 0, even under the Brazilian default, where the
        // text would be a valid 1799.5. QCOMPARE on doubles is a relative comparison, so against
        // 0.0 only zero itself passes.
        QCOMPARE(ExtrairNivelSinal(QStringLiteral("+CSQ: 1.799,5")), 0.0);
        QCOMPARE(ExtrairNivelSinal(QString()), 0.0);
    }
    // The default locale belongs to the whole process; the tests that follow run with the C
    // locale.
    QLocale::setDefault(QLocale::c());
    // Shown with the operator's separator.
    QCOMPARE(ModemSMSTexto::NivelSinal(17.99, virgula), QStringLiteral("17,99"));
    QCOMPARE(ModemSMSTexto::NivelSinal(17.99, ponto), QStringLiteral("17.99"));
}

void TestModemRegras::indice_data()
{
    QTest::addColumn<QStringList>("valores");
    QTest::addColumn<QString>("indice");
    QTest::newRow("57") << QStringList{"+CMGS: 57"} << "57";
    // The index is a string but passes through a number, so leading zeros go and "007" becomes
    // "7".
    QTest::newRow("zeros") << QStringList{"+CMGS: 007"} << "7";
    QTest::newRow("com data do centro") << QStringList{"+CMGS: 12,\"24/05/10,10:00:00-12\""} << "12";
    // Lines without the +CMGS prefix are skipped, even when they are numeric. If no line yields a
    // number, the result is "-1".
    QTest::newRow("outra linha antes") << QStringList{"12345", "+CMGS: 3"} << "3";
    QTest::newRow("sem CMGS") << QStringList{"12345"} << "-1";
    QTest::newRow("nada") << QStringList{} << "-1";
    QTest::newRow("nao numero") << QStringList{"+CMGS: abc"} << "-1";
}

void TestModemRegras::indice()
{
    QFETCH(QStringList, valores);
    QFETCH(QString, indice);
    QCOMPARE(ExtrairIndice(valores), indice);
}

void TestModemRegras::resultadoFinal_data()
{
    QTest::addColumn<QString>("linha");
    QTest::addColumn<TEstadoResposta>("estado");
    QTest::addColumn<TTipoFalha>("tipo"); // of a Falha
    QTest::addColumn<int>("codigo");
    const auto continua = TEstadoResposta::Continua;
    const auto falha = TEstadoResposta::Falha;
    // Type and code are compared only for a Falha; in the other rows they merely fill the columns.
    QTest::newRow("ok") << "OK" << TEstadoResposta::Sucesso << TTipoFalha::Componente << -1;
    QTest::newRow("ok entre brancos") << "\r\n OK \r\n" << TEstadoResposta::Sucesso << TTipoFalha::Componente << -1;
    QTest::newRow("error") << "ERROR" << falha << TTipoFalha::Erro << -1;
    QTest::newRow("cms") << "+CMS ERROR: 500" << falha << TTipoFalha::ErroCMS << 500;
    QTest::newRow("cms sem espaco") << "+CMS ERROR:28" << falha << TTipoFalha::ErroCMS << 28;
    // The code -1 stands for "no numeric cause": the modem may spell the cause out or leave it
    // empty, and the type still tells CMS from CME.
    QTest::newRow("cms por extenso") << "+CMS ERROR: unknown error" << falha << TTipoFalha::ErroCMS << -1;
    QTest::newRow("cms sem causa") << "+CMS ERROR:" << falha << TTipoFalha::ErroCMS << -1;
    QTest::newRow("cme") << "+CME ERROR: 10" << falha << TTipoFalha::ErroCME << 10;
    QTest::newRow("cme por extenso") << "+CME ERROR: SIM not inserted" << falha << TTipoFalha::ErroCME << -1;
    // A negative cause is reported as -1, not as -3, so it cannot pass for a real code.
    QTest::newRow("cme causa negativa") << "+CME ERROR: -3" << falha << TTipoFalha::ErroCME << -1;
    QTest::newRow("no carrier") << "NO CARRIER" << falha << TTipoFalha::Chamada << -1;
    QTest::newRow("busy") << "BUSY" << falha << TTipoFalha::Chamada << -1;
    QTest::newRow("no dialtone") << "NO DIALTONE" << falha << TTipoFalha::Chamada << -1;
    QTest::newRow("no answer") << "NO ANSWER" << falha << TTipoFalha::Chamada << -1;
    // Only a whole line ends an exchange: a text or a value that holds the words does not.
    QTest::newRow("ok no meio") << "OK, obrigado" << continua << TTipoFalha::Componente << -1;
    QTest::newRow("error no meio") << "SEM ERROR" << continua << TTipoFalha::Componente << -1;
    QTest::newRow("minusculas") << "error" << continua << TTipoFalha::Componente << -1;
    QTest::newRow("valor") << "+CMGS: 12" << continua << TTipoFalha::Componente << -1;
    QTest::newRow("vazia") << "" << continua << TTipoFalha::Componente << -1;
}

void TestModemRegras::resultadoFinal()
{
    QFETCH(QString, linha);
    QFETCH(TEstadoResposta, estado);
    QFETCH(TTipoFalha, tipo);
    QFETCH(int, codigo);
    const TResultadoFinal r = LerResultadoFinal(linha);
    QCOMPARE(r.Estado, estado);
    // The short form must agree with the full reading for the same line.
    QCOMPARE(ResultadoFinal(linha), estado);
    if (estado == TEstadoResposta::Falha) {
        QCOMPARE(r.Tipo, tipo);
        QCOMPARE(r.Codigo, codigo);
    }
}

void TestModemRegras::listagemPerdeOsControles()
{
    // The arg call puts a null character after the accented letter, so the text holds four control
    // characters: 0x05, 0x0C, 0x00 and 0x18.
    const QString bruto =
        QStringLiteral("  \x05+CMGL: 1,\"REC READ\"\r\nOl\x0c\xe1%1\x18\r\n\r\nOK\r\n").arg(QChar(0));
    // The controls go, but the CR and LF inside stay, because they separate the header, the text
    // and the final line. The accented letter stays as well, and the blanks at both ends are
    // trimmed.
    QCOMPARE(LimparListagem(bruto), QStringLiteral("+CMGL: 1,\"REC READ\"\r\nOl\xe1\r\n\r\nOK"));
}

void TestModemRegras::indicadorDeRede_data()
{
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<QString>("valor");
    QTest::addColumn<QString>("erro");
    // The indicator is the third value of the list: 5,99,1 gives "1".
    QTest::newRow("registrado") << "+CIND: 5,99,1,0,0,0"
                                << "1"
                                << "";
    QTest::newRow("sem rede") << "+CIND: 5,99,0,0,0,0"
                              << "0"
                              << "";
    QTest::newRow("recusado, sem valores") << ""
                                           << ""
                                           << "Índice fora dos limites da lista (2)";
    // The number in the message is the zero-based position asked for: two values occupy 0 and 1,
    // so position 2 is out of range. An empty answer fails in the same way instead of passing for
    // "no network".
    QTest::newRow("dois valores") << "+CIND: 5,99"
                                  << ""
                                  << "Índice fora dos limites da lista (2)";
}

void TestModemRegras::indicadorDeRede()
{
    QFETCH(QString, resposta);
    QFETCH(QString, valor);
    QFETCH(QString, erro);
    QString lido;
    // When the call throws, the assignment never happens and lido stays empty, which is what the
    // error rows expect in valor.
    QCOMPARE(erroDe([&] { lido = IndicadorDeRede(resposta); }), erro);
    QCOMPARE(lido, valor);
}

void TestModemRegras::partesDaMensagem_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("partes");
    const QString a161(161, QLatin1Char('a'));
    QTest::newRow("vazio") << QString() << QStringList();
    QTest::newRow("curto com espaco") << "Bom dia" << QStringList{"Bom dia"};
    QTest::newRow("160") << QString(160, QLatin1Char('x')) << QStringList{QString(160, QLatin1Char('x'))};
    // With no space to break at, the word is cut at the width: 161 letters become 160 and 1.
    QTest::newRow("161 sem espaco") << a161 << QStringList{a161.left(160), QStringLiteral("a")};
    // This makes 149 letters, a space and 50 letters, 200 characters in all. The break falls after
    // the space, so the first part has 150 characters and keeps the space at its end, while the
    // second starts at its first letter.
    QString duzentos = QString(149, QLatin1Char('b')) + QLatin1Char(' ') + QString(50, QLatin1Char('c'));
    QTest::newRow("espaco em 150") << duzentos
                                   << QStringList{duzentos.left(150), QString(50, QLatin1Char('c'))};
    // The character after the window is a space: the break falls right at the width.
    const QString exato = QString(160, QLatin1Char('d')) + QStringLiteral("   fim");
    QTest::newRow("espaco logo depois")
        << exato << QStringList{QString(160, QLatin1Char('d')), QStringLiteral("fim")};
    // The 42 characters would fit in one part, but a line break always separates parts and is not
    // sent with either of them.
    QTest::newRow("duas linhas") << QString(20, QLatin1Char('e')) + QStringLiteral("\r\n") +
                                        QString(20, QLatin1Char('f'))
                                 << QStringList{QString(20, QLatin1Char('e')), QString(20, QLatin1Char('f'))};
    QTest::newRow("lf sozinho") << "um\ndois" << QStringList{"um", "dois"};
    // No part is blank: each would go out as an empty SMS.
    QTest::newRow("linha em branco") << "Bom dia\r\n\r\nAté logo" << QStringList{"Bom dia", "Até logo"};
    QTest::newRow("linha de espaços") << "a\r\n   \r\nb" << QStringList{"a", "b"};
    // The width and the line break fall on the same spot; taking them as two separate breaks would
    // put a blank part between the texts.
    QTest::newRow("quebra na fronteira")
        << QString(160, QLatin1Char('h')) + QStringLiteral("\r\nfim")
        << QStringList{QString(160, QLatin1Char('h')), QStringLiteral("fim")};
    QTest::newRow("só espaços") << QString(5, QLatin1Char(' ')) << QStringList();
    // More blanks than one window holds, so dropping blanks must work across windows too.
    QTest::newRow("mais de 160 espaços") << QString(170, QLatin1Char(' ')) << QStringList();
}

void TestModemRegras::partesDaMensagem()
{
    QFETCH(QString, texto);
    QFETCH(QStringList, partes);
    const QStringList obtidas = ModemSMSTexto::PartesDaMensagem(texto);
    QCOMPARE(obtidas, partes);
    // Checks the limit on the result itself, apart from the lists written by hand above.
    for (const QString &p : obtidas)
        QVERIFY(p.size() <= 160);
}

void TestModemRegras::carregarArquivo()
{
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("lote.txt"));
    // Of seven lines, three make a message: the first, the one without a number and the last,
    // which has no line end. No bar, two bars, nothing after the bar or an empty line makes the
    // loader skip the line. The byte 0xE1 is an accented a in Windows-1252 and would not be valid
    // UTF-8 in this place.
    gravar(caminho, QByteArray("1199998888|Ol\xe1 turma\r\n"
                               "sem barra\r\n"
                               "1188887777|texto|com barra\r\n"
                               "1177776666|\r\n"
                               "|sem numero\r\n"
                               "\r\n"
                               "1166665555|fim sem quebra"));
    TModemSMSMensagens lote;
    // An entry from before the load; the count of 3 below shows that loading replaces the list and
    // does not append to it.
    lote.Novo().Numero = QStringLiteral("antigo");
    lote.CarregarArquivo(caminho);
    QCOMPARE(lote.Count(), 3);
    QCOMPARE(lote.Items(0).Numero, QStringLiteral("1199998888"));
    QCOMPARE(lote.Items(0).Mensagem, QStringLiteral("Olá turma"));
    QCOMPARE(lote.Items(1).Numero, QString());
    QCOMPARE(lote.Items(1).Mensagem, QStringLiteral("sem numero"));
    QCOMPARE(lote.Items(2).Mensagem, QStringLiteral("fim sem quebra"));
    // Valid positions run from 0 to Count() - 1, so the count itself is the first one refused.
    QCOMPARE(erroDe([&] { lote.Items(3); }), QStringLiteral("Índice fora dos limites da lista (3)"));
}

void TestModemRegras::carregarArquivoInexistente()
{
    TModemSMSMensagens lote;
    lote.Novo();
    const QString nome = QStringLiteral("/nao/existe/lote.txt");
    QCOMPARE(erroDe([&] { lote.CarregarArquivo(nome); }),
             QStringLiteral("Arquivo \"/nao/existe/lote.txt\" não encontrado."));
    // A failed load leaves the list as it was, so the old entry must not be cleared before the
    // file is known to exist.
    QCOMPARE(lote.Count(), 1);
}

void TestModemRegras::telefone_data()
{
    QTest::addColumn<QString>("numero");
    QTest::addColumn<bool>("aceito");
    QTest::newRow("dígitos") << "8699123456" << true;
    QTest::newRow("internacional") << "+5586999123456" << true;
    QTest::newRow("vazio") << "" << false;
    QTest::newRow("só o mais") << "+" << false;
    QTest::newRow("dois mais") << "++5586" << false;
    QTest::newRow("mais no meio") << "55+86" << false;
    QTest::newRow("máscara") << "(86)9912-3456" << false;
    QTest::newRow("espaço") << "86 99123456" << false;
    // The number goes between quotes in AT+CMGS, so a quote inside it would end the number early
    // and the semicolons would chain further commands, here one that deletes messages.
    QTest::newRow("aspas e comandos") << "11999998888\";+CMGD=1,4;+CMGS=\"11" << false;
    // A CR ends a command line, so what follows it would be read by the modem as a command of its
    // own.
    QTest::newRow("quebra de linha") << "8699\r\nAT+CMGD=1,4" << false;
    // These are Arabic-Indic digits, which QChar::isDigit accepts; the check has to be limited to
    // 0 to 9.
    QTest::newRow("dígitos de outra escrita") << QStringLiteral("\u0668\u0666\u0669\u0669") << false;
}

void TestModemRegras::telefone()
{
    QFETCH(QString, numero);
    QFETCH(bool, aceito);
    const QString erro = erroDe([&] { TModemSMSClass::ValidarTelefone(numero); });
    if (aceito)
        QCOMPARE(erro, QString());
    else
        QCOMPARE(erro, QStringLiteral("Número de telefone inválido: \"%1\".\r\n"
                                      "Informe somente dígitos, com um \"+\" opcional no início.")
                           .arg(numero));
}

void TestModemRegras::nomeDaPorta_data()
{
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("guardado");
    QTest::addColumn<QString>("sistema");
    // COM names count from 1 and the ttyS devices from 0, so COM3 maps to /dev/ttyS2 and COM12 to
    // /dev/ttyS11. The name is stored in capitals, and the system path is worked out from the
    // stored name.
    QTest::newRow("com3") << "com3"
                          << "COM3"
                          << "/dev/ttyS2";
    QTest::newRow("lpt1") << "lpt1"
                          << "LPT1"
                          << "LPT1";
    // A name that is no COM or LPT port keeps its case, and the system path leaves it unchanged.
    QTest::newRow("arquivo windows") << "C:\\Saida.txt"
                                     << "C:\\Saida.txt"
                                     << "C:\\Saida.txt";
    QTest::newRow("device windows") << "\\\\.\\COM12"
                                    << "\\\\.\\COM12"
                                    << "/dev/ttyS11";
    // The Windows device prefix stays in the stored name but is removed for the system path, where
    // a plain device name gets /dev/ in front.
    QTest::newRow("device windows nome") << "\\\\.\\ttyUSB0"
                                         << "\\\\.\\ttyUSB0"
                                         << "/dev/ttyUSB0";
    QTest::newRow("linux") << "/dev/ttyUSB0"
                           << "/dev/ttyUSB0"
                           << "/dev/ttyUSB0";
}

void TestModemRegras::nomeDaPorta()
{
    QFETCH(QString, nome);
    QFETCH(QString, guardado);
    QFETCH(QString, sistema);
    TSerialDevice device;
    device.SetPorta(nome);
    QCOMPARE(device.Porta(), guardado);
    QCOMPARE(TSerialDevice::CaminhoSistema(device.Porta()), sistema);
}

void TestModemRegras::limitesDaLinha()
{
    TSerialDevice device;
    QCOMPARE(device.Baud(), 9600);
    QCOMPARE(device.Data(), 8);
    QCOMPARE(device.TimeOut(), 3);
    const QString erroBaud = QStringLiteral("Valor deve estar na faixa de 50 a 4000000.\n"
                                            "Normalmente os equipamentos Seriais utilizam: 9600");
    // The limits are inclusive: 49 and 4000001 are refused, 50 and 4000000 accepted. A refused
    // value throws before anything is stored, so the 9600 stays.
    QCOMPARE(erroDe([&] { device.SetBaud(49); }), erroBaud);
    QCOMPARE(erroDe([&] { device.SetBaud(4000001); }), erroBaud);
    QCOMPARE(device.Baud(), 9600);
    device.SetBaud(50);
    QCOMPARE(device.Baud(), 50);
    device.SetBaud(4000000);
    QCOMPARE(device.Baud(), 4000000);

    const QString erroData = QStringLiteral("Valor deve estar na faixa de 5 a 8.\n"
                                            "Normalmente os equipamentos Seriais utilizam: 7 ou 8");
    QCOMPARE(erroDe([&] { device.SetData(4); }), erroData);
    QCOMPARE(erroDe([&] { device.SetData(9); }), erroData);
    device.SetData(5);
    QCOMPARE(device.Data(), 5);

    // Unlike the speed and the data bits, a timeout that is too low does not throw; it is raised
    // to 1.
    device.SetTimeOut(0);
    QCOMPARE(device.TimeOut(), 1);
    device.SetTimeOut(-5);
    QCOMPARE(device.TimeOut(), 1);

    // The two flow switches are views of a single HandShake value. Turning one on replaces the
    // other, and turning one off has an effect only if it is the one in use.
    device.SetHardFlow(true);
    QCOMPARE(device.HandShake(), THandShake::hsRTS_CTS);
    device.SetSoftFlow(false); // not the flow in use: nothing changes
    QCOMPARE(device.HandShake(), THandShake::hsRTS_CTS);
    device.SetSoftFlow(true);
    QCOMPARE(device.HandShake(), THandShake::hsXON_XOFF);
    QVERIFY(!device.HardFlow());
    device.SetSoftFlow(false);
    QCOMPARE(device.HandShake(), THandShake::hsNenhum);

    // With the speed at 4000000 and the data bits at 5 from the steps above, the four settings
    // compared below all differ from their defaults before the reset.
    device.SetParity(TSerialParity::pEven);
    device.SetStop(TSerialStop::s2);
    device.RestaurarPadroes();
    QCOMPARE(device.Baud(), 9600);
    QCOMPARE(device.Data(), 8);
    QCOMPARE(device.Parity(), TSerialParity::pNone);
    QCOMPARE(device.Stop(), TSerialStop::s1);
}

void TestModemRegras::portaNaoMudaComDispositivoAtivo()
{
    // Declared before the device, so it is destroyed after it and the terminal is still there when
    // the device goes away.
    Pty pty;
    QVERIFY(!pty.caminho().isEmpty());
    TSerialDevice device;
    const QString arquivo = pty.caminho();
    device.SetPorta(arquivo);
    device.Ativar();
    QVERIFY(device.Ativo());
    // Setting the name the port already has is accepted while the device is active; only a real
    // change is refused, and it leaves the name as it was.
    QCOMPARE(erroDe([&] { device.SetPorta(arquivo); }), QString());
    QCOMPARE(erroDe([&] { device.SetPorta(QStringLiteral("COM2")); }),
             QStringLiteral("Não é possível mudar a Porta com o Dispositivo Ativo"));
    QCOMPARE(device.Porta(), arquivo);
    device.Desativar();
    device.SetPorta(QStringLiteral("COM2"));
    QCOMPARE(device.Porta(), QStringLiteral("COM2"));

    TSerialDevice semPorta;
    QCOMPARE(erroDe([&] { semPorta.Ativar(); }), QStringLiteral("Porta não definida"));
}

void TestModemRegras::aberturaFalhaFechada()
{
    TSerialDevice device;
    device.SetPorta(QStringLiteral("/dev/varuno-porta-que-nao-existe"));
    // Zero stands for "nothing thrown", so an activation that succeeded would fail at the
    // comparison below. The expected 2 is ENOENT, the system's code for a path that does not
    // exist.
    int codigo = 0;
    QString mensagem;
    TFalhaModem falha;
    try {
        device.Ativar();
    } catch (const ESerialError &e) {
        codigo = e.Codigo();
        mensagem = e.mensagem();
        falha = e.Falha();
    }
    QCOMPARE(codigo, 2);
    // The port's error is a failure of the driver like any other, of the kind "port".
    QVERIFY(falha == (TFalhaModem{TEtapaEnvio::Nenhuma, TTipoFalha::Porta, 2}));
    QVERIFY2(mensagem.startsWith(QStringLiteral("Erro de comunicação 2: ")), qPrintable(mensagem));
    // A failed activation has to leave both levels closed, the device's own state and the port
    // beneath it.
    QVERIFY(!device.Ativo());
    QVERIFY(!device.Serial().Aberta());
}

void TestModemRegras::portaQueNaoESerial_data()
{
    QTest::addColumn<QString>("nome");     // inside a folder of the test
    QTest::addColumn<QByteArray>("antes"); // what is there first; "-" for nothing
    QTest::addColumn<int>("codigo");       // of the serial error; 0 for the refusal
    // An existing regular file is refused with the driver's own message, whatever its extension,
    // while a path that does not exist gives the system's error 2. The refusal must come without
    // writing to the file or truncating it.
    QTest::newRow("texto existente") << "LOG.TXT" << QByteArray("conteudo antigo") << 0;
    QTest::newRow("arquivo existente") << "saida.prn" << QByteArray("dados") << 0;
    QTest::newRow("texto ausente") << "LOG.TXT" << QByteArray("-") << 2;
    QTest::newRow("ausente") << "modem" << QByteArray("-") << 2;
    // The value "/" asks the test to create a folder at that path; a folder is refused in the same
    // way as a file.
    QTest::newRow("pasta") << "pasta" << QByteArray("/") << 0;
}

void TestModemRegras::portaQueNaoESerial()
{
    QFETCH(QString, nome);
    QFETCH(QByteArray, antes);
    QFETCH(int, codigo);
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(nome);
    if (antes == "/")
        QVERIFY(QDir().mkpath(caminho));
    else if (antes != "-")
        gravar(caminho, antes);

    TSerialDevice device;
    device.SetPorta(caminho);
    // The start value matches neither expected code, so an activation that throws nothing fails
    // the comparison.
    int obtido = -1;
    QString mensagem;
    // The serial error is caught first because it carries a code; a handler for a more general
    // type placed ahead of it would take the error and lose that code. An Erro of another kind is
    // counted as the refusal, 0.
    try {
        device.Ativar();
    } catch (const ESerialError &e) {
        obtido = e.Codigo();
        mensagem = e.mensagem();
    } catch (const Erro &e) {
        obtido = 0;
        mensagem = e.mensagem();
    }
    QCOMPARE(obtido, codigo);
    if (codigo == 0)
        QCOMPARE(mensagem, QStringLiteral("A porta \"%1\" não é um dispositivo serial.").arg(caminho));
    QVERIFY(!device.Ativo());
    // Nothing was created, emptied or removed.
    if (antes == "-")
        QVERIFY(!QFileInfo::exists(caminho));
    else if (antes != "/")
        QCOMPARE(conteudoDe(caminho), antes);
}

void TestModemRegras::listarPortas()
{
    QTemporaryDir pasta;
    const QString extra = pasta.filePath(QStringLiteral("modem"));
    // A link to /dev/null gives a character device under a path of the test's own, so the test
    // needs no serial port on the machine.
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), extra));
    // The extra ports are static and shared by the whole process, which is why they are emptied at
    // the end. The second path does not exist and must be left out of the listing.
    TSerialDevice::DefinirPortasExtras({extra, pasta.filePath(QStringLiteral("ausente"))});

    QStringList lista{QStringLiteral("lixo")};
    // The list is cleared even when the limit is zero, and then the extra port is not listed
    // either.
    TSerialDevice::ListarPortas(lista, 0);
    QVERIFY(lista.isEmpty());

    TSerialDevice::ListarPortas(lista, 64);
    QVERIFY(lista.contains(extra));
    QVERIFY(!lista.contains(pasta.filePath(QStringLiteral("ausente"))));
    QCOMPARE(lista.count(extra), 1);
    for (const QString &porta : lista)
        QVERIFY2(porta == extra || porta.startsWith(QStringLiteral("/dev/tty")), qPrintable(porta));

    // With a limit of 1 the extra port still comes through, in last place: the list is either the
    // extra alone or one /dev/tty port followed by it.
    TSerialDevice::ListarPortas(lista, 1);
    QVERIFY(lista.size() <= 2);
    QCOMPARE(lista.last(), extra);
    TSerialDevice::DefinirPortasExtras({});
}

void TestModemRegras::modeloPorNome()
{
    // Name and model must convert back and forth without loss. That includes modNenhum, which is a
    // valid result and not the same as the empty one an unknown name gives.
    for (auto modelo : {TModemSMSModelo::modNenhum, TModemSMSModelo::modDaruma, TModemSMSModelo::modZTE,
                        TModemSMSModelo::modGenerico})
        QCOMPARE(TModemSMS::ModeloPorNome(TModemSMS::NomeModelo(modelo)), modelo);
    QCOMPARE(TModemSMS::NomeModelo(TModemSMSModelo::modZTE), QStringLiteral("modZTE"));
    // Names are matched with their case.
    QVERIFY(!TModemSMS::ModeloPorNome(QStringLiteral("modzte")));
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc output has to be
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestModemRegras)
#include "tst_modemregras.moc"
