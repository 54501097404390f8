// The driver against the virtual modem, over a real pseudo-terminal.

#include "ModemConectado.h"
#include "ModemSMS.h"
#include "Windows1252.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>
#include <functional>
#include <memory>

// Runs the SMS modem driver against a ModemVirtual and checks two sides at once: what the driver
// returns or throws, and what the other end recorded as commands received and messages accepted.
// The usual path is to build a ModemVirtual with the arguments of the case, check pronto(), take
// an active driver from ativado() with the log already emptied, make the call, and compare. Calls
// expected to fail go through falhaDe(), which turns an exception into a Falha value. Tests about
// activation itself use conectar() or a TModemSMS built by hand, because ativado() would hide
// those commands or could not show the failure. Nothing is shared between tests: each run has its
// own objects.
Q_DECLARE_METATYPE(TModemSMSFiltro)
Q_DECLARE_METATYPE(TFalhaModem)

// What QCOMPARE prints of a failure that differs.
char *toString(const TFalhaModem &f)
{
    // QTest::toString allocates the returned array and Qt Test frees it after printing, so a
    // literal or a pointer into a local must not be returned instead. Stage and kind come out as
    // the numbers of their enums.
    return QTest::toString(QStringLiteral("{etapa %1, tipo %2, codigo %3}")
                               .arg(int(f.Etapa))
                               .arg(int(f.Tipo))
                               .arg(f.Codigo));
}

namespace {

// The modem activated, its log emptied: what a test sees is what came after the activation
// (which asks for delivery reports).
std::unique_ptr<TModemSMS> ativado(const ModemVirtual &vm, TModemSMSModelo modelo = TModemSMSModelo::modGenerico,
                                   int tempo = 1000)
{
    // The tests declare the ModemVirtual before this pointer, so the driver object is destroyed
    // first and the virtual modem outlives it.
    auto modem = conectar(vm, modelo, tempo);
    // Has to come after conectar(), or the activation commands would stay in the log. It empties
    // the log only: the "@n" of a fault still counts from the start, which is why a fault on the
    // first command after activation is written "@4".
    vm.esquecerComandos();
    return modem;
}

// Short limits keep the suite fast; the virtual modem answers at once and, like real
// modems, echoes what it receives unless a test asks otherwise.
constexpr int kTempo = 1000;

// Compared in full by reentradaRecusada, so a change of wording in the driver has to be repeated
// here.
const QString kOcupado =
    QStringLiteral("O modem está ocupado com outra operação. Aguarde o término dela e tente novamente.");

// A default Falha means that nothing was thrown, and tests check success by comparing mensagem
// with an empty string. A codigoSerial of 0 is ambiguous, since it goes with no failure as well as
// with one outside the serial layer; houve tells the two apart.
struct Falha
{
    QString mensagem;
    int codigoSerial = 0; // set for ESerialError
    TFalhaModem falha;    // what the driver said of it
    bool houve = false;
};

// Runs the call at once and keeps what it threw. Exceptions other than these three are not caught
// and go on to the caller.
Falha falhaDe(const std::function<void()> &f)
{
    // Handlers are tried in order, so the two classes that carry a typed failure come before Erro.
    // With Erro first, any exception derived from it would lose its code and its TFalhaModem.
    Falha r;
    try {
        f();
    } catch (const ESerialError &e) {
        // The values fill Falha in the order of its members: a member added or moved there changes
        // the meaning of these three assignments.
        r = {e.mensagem(), e.Codigo(), e.Falha(), true};
    } catch (const EModemSMSException &e) {
        r = {e.mensagem(), 0, e.Falha(), true};
    } catch (const Erro &e) {
        r = {e.mensagem(), 0, {}, true};
    }
    return r;
}

// Gives the bytes expected on the wire, one per character. "Olá" becomes 4F 6C E1, three bytes,
// where UTF-8 would give four; comparing QStrings would not notice the wrong encoding.
QByteArray bytes(const QString &texto)
{
    return Windows1252::paraBytes(texto);
}

// A file that cannot be opened yields "(ausente)" and an empty one yields no bytes, so the two
// never compare equal.
QByteArray conteudoDe(const QString &caminho)
{
    QFile arquivo(caminho);
    return arquivo.open(QIODevice::ReadOnly) ? arquivo.readAll() : QByteArray("(ausente)");
}

// The %1 takes the number exactly as the caller gave it, punctuation included, and the line break
// is part of the message.
const QString kNumeroInvalido = QStringLiteral("Número de telefone inválido: \"%1\".\r\n"
                                               "Informe somente dígitos, com um \"+\" opcional no início.");

} // namespace

// Qt Test calls the private slots in the order declared. A slot named with the suffix _data fills
// a table first, and its partner then runs once for each row. The class has no fields and no init
// or cleanup slot, so a test can be moved or run alone without preparing anything.
class TestModemVirtual : public QObject
{
    Q_OBJECT

private slots:
    void consultas_data();
    void consultas();
    void consultasComFalhas_data();
    void consultasComFalhas();
    void envioDeUmaMensagem();
    void limiteDe160();
    void envioDividido_data();
    void envioDividido();
    void falhasDoEnvio_data();
    void falhasDoEnvio();
    void textoQueImitaRespostas_data();
    void textoQueImitaRespostas();
    void ecoDoComando_data();
    void ecoDoComando();
    void escAoFimDoCMGSSemPrompt_data();
    void escAoFimDoCMGSSemPrompt();
    void promptAtrasadoNaoContaminaOProximoEnvio();
    void numeroRecusadoAntesDeQualquerByte_data();
    void numeroRecusadoAntesDeQualquerByte();
    void loteComProgresso();
    void loteVazio();
    void erroNoMeioDoLote();
    void verificacoesDoComponente();
    void trechosDaResposta_data();
    void trechosDaResposta();
    void modemMudo();
    void linhasNaoSolicitadas_data();
    void linhasNaoSolicitadas();
    void relatoriosSemFimEsgotamOPrazo();
    void trocaDeModelo();
    void reentradaRecusada();
    void bandejaSemSuporte();
    void darumaTroca();
    void darumaTrocaRecusada();
    void darumaListaCurta();
    void darumaSemRede();
    void zteAtivacaoEListagem();
    void zteAtivacaoRecusadaFechaAPorta();
    void listagem_data();
    void listagem();
    void aberturaFalha_data();
    void aberturaFalha();
};

// The rows change only how the replies travel, so one set of expected values serves all three.
void TestModemVirtual::consultas_data()
{
    QTest::addColumn<QStringList>("argumentos");
    QTest::newRow("com eco") << QStringList{};
    QTest::newRow("sem eco") << QStringList{"--no-echo"};
    // Replies arrive in pieces of three bytes with a pause between them, so the driver has to join
    // several reads before it has a complete line.
    QTest::newRow("resposta aos poucos") << QStringList{"--fault", "split:AT:3", "--chunk-pause", "5"};
}

// Asks each query once, in a fixed order, because the log is compared as a whole at the end.
void TestModemVirtual::consultas()
{
    QFETCH(QStringList, argumentos);
    ModemVirtual vm(argumentos);
    QVERIFY(vm.pronto());
    auto modem = ativado(vm);
    QVERIFY(modem->EmLinha());
    QCOMPARE(modem->IMEI(), QStringLiteral("356938035643809"));
    QCOMPARE(modem->IMSI(), QStringLiteral("724101234567890"));
    QCOMPARE(modem->Fabricante(), QStringLiteral("VARUNO"));
    QCOMPARE(modem->ModeloModem(), QStringLiteral("MODEM VIRTUAL"));
    QCOMPARE(modem->Firmware(), QStringLiteral("VM-1.0"));
    QCOMPARE(modem->Operadora(), QStringLiteral("VIVO"));
    // QCOMPARE compares doubles with a relative tolerance, so the computed level need not match
    // 17.99 bit for bit.
    QCOMPARE(modem->NivelSinal(), 17.99);
    QCOMPARE(modem->Sincronismo(), TModemSMSSincronismo::sinSincronizado);
    // This and the checks after it describe the latest exchange, so they must directly follow
    // Sincronismo(); a query added in between would change both the command and the reply.
    QCOMPARE(modem->UltimoComando(), QStringLiteral("AT+CREG?"));
    // What the modem said, without the echo of the command.
    QCOMPARE(modem->UltimaResposta(), QStringLiteral("+CREG: 0,1\r\n\r\nOK"));
    QVERIFY(modem->ATResult());
    // Nine queries, nine commands: none of them asks "AT" first, unlike EnviarMensagem. The lone
    // "AT" comes from EmLinha().
    QCOMPARE(vm.comandos(), (QStringList{"AT", "AT+CGSN", "AT+CIMI", "AT+CGMI", "AT+CGMM", "AT+CGMR",
                                         "AT+COPS?", "AT+CSQ", "AT+CREG?"}));
}

// Each row breaks or replaces one reply. The expected value is text so that strings, numbers and
// enums fit one column. Refused queries do not throw: they give an empty string or 0.
void TestModemVirtual::consultasComFalhas_data()
{
    QTest::addColumn<QString>("falha");
    QTest::addColumn<QString>("consulta");
    QTest::addColumn<QString>("esperado");
    // The second value of +CREG decides: "0,5" gives the enum value 2 and "0,2" gives 3, while the
    // normal "0,1" gives 1.
    QTest::newRow("roaming") << "reply:AT+CREG?:+CREG: 0,5"
                             << "Sincronismo"
                             << "2";
    QTest::newRow("buscando") << "reply:AT+CREG?:+CREG: 0,2"
                              << "Sincronismo"
                              << "3";
    QTest::newRow("creg error") << "error:AT+CREG?"
                                << "Sincronismo"
                                << "0";
    QTest::newRow("imei error") << "error:AT+CGSN"
                                << "IMEI"
                                << "";
    QTest::newRow("imsi cme") << "cms-error:AT+CIMI:10"
                              << "IMSI"
                              << "";
    // The operator name is taken from between quotes; "+COPS: 0" has none, so the result is empty
    // even though the modem answered OK.
    QTest::newRow("operadora sem aspas") << "reply:AT+COPS?:+COPS: 0"
                                         << "Operadora"
                                         << "";
    QTest::newRow("sinal error") << "error:AT+CSQ"
                                 << "NivelSinal"
                                 << "0";
    // A refused "AT" makes EmLinha() return false. The same refusal inside EnviarMensagem becomes
    // an exception, as falhasDoEnvio checks.
    QTest::newRow("em linha error") << "error:AT"
                                    << "EmLinha"
                                    << "0";
}

// Picks the query by the name in the row and turns its result into text for the comparison.
void TestModemVirtual::consultasComFalhas()
{
    QFETCH(QString, falha);
    QFETCH(QString, consulta);
    QFETCH(QString, esperado);
    ModemVirtual vm({QStringLiteral("--fault"), falha});
    QVERIFY(vm.pronto());
    auto modem = ativado(vm);
    // The lambdas hold modem by reference, which is valid because the map is used and destroyed
    // within this function.
    const QMap<QString, std::function<QString()>> consultas = {
        {QStringLiteral("Sincronismo"), [&] { return QString::number(int(modem->Sincronismo())); }},
        {QStringLiteral("IMEI"), [&] { return modem->IMEI(); }},
        {QStringLiteral("IMSI"), [&] { return modem->IMSI(); }},
        {QStringLiteral("Operadora"), [&] { return modem->Operadora(); }},
        {QStringLiteral("NivelSinal"), [&] { return QString::number(modem->NivelSinal()); }},
        {QStringLiteral("EmLinha"), [&] { return QString::number(int(modem->EmLinha())); }},
    };
    // value() gives an empty std::function for a name not in the map, and calling that throws
    // std::bad_function_call; a new row must therefore use a key listed above.
    QCOMPARE(consultas.value(consulta)(), esperado);
}

// The first reference is set to 7 so that the index returned is seen to come from the modem's
// reply, not from a counter that starts at 1.
void TestModemVirtual::envioDeUmaMensagem()
{
    ModemVirtual vm({QStringLiteral("--first-reference"), QStringLiteral("7")});
    QVERIFY(vm.pronto());
    auto modem = ativado(vm);
    QString indice;
    // Blanks around the text go; Ctrl-Z inside it would end the text early and is dropped.
    modem->EnviarMensagem(QStringLiteral("1199998888"), QStringLiteral("  Olá, reunião às 19h\x1a!  "),
                          indice);
    QCOMPARE(indice, QStringLiteral("7"));
    const auto enviadas = vm.enviadas();
    QCOMPARE(enviadas.size(), 1);
    QCOMPARE(enviadas[0].numero, QStringLiteral("1199998888"));
    // The outer blanks and the 0x1A are gone, the inner blanks remain. In the literal sent, "!"
    // ends the hex escape; a digit or a letter from a to f in its place would be absorbed into it.
    QCOMPARE(enviadas[0].texto, bytes(QStringLiteral("Olá, reunião às 19h!")));
    // A single send goes through three commands before its text: the on-line check, text mode,
    // then the recipient in quotes.
    QCOMPARE(vm.comandos().mid(0, 3), (QStringList{"AT", "AT+CMGF=1", "AT+CMGS=\"1199998888\""}));
    QCOMPARE(modem->UltimaResposta(), QStringLiteral("+CMGS: 7\r\n\r\nOK"));
    // ESC is what the driver sends to leave a text entry it gave up on, so it must not show up in
    // a send that got its prompt.
    QVERIFY(!vm.comandos().contains(QStringLiteral("ESC")));
}

// Tests both sides of the limit with message breaking off: 160 characters go as one message, 161
// are refused.
void TestModemVirtual::limiteDe160()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = ativado(vm);
    QString indice;
    const QString texto160(160, QLatin1Char('x'));
    modem->EnviarMensagem(QStringLiteral("1199998888"), texto160, indice);
    QCOMPARE(vm.enviadas().size(), 1);
    QCOMPARE(vm.enviadas()[0].texto, bytes(texto160));

    // The log already holds the first send, so the refused one is judged by what comes after this
    // position.
    const int antes = vm.comandos().size();
    indice = QStringLiteral("sem mudança");
    const Falha f = falhaDe(
        [&] { modem->EnviarMensagem(QStringLiteral("1199998888"), texto160 + QLatin1Char('y'), indice); });
    QCOMPARE(f.mensagem,
             QStringLiteral(
                 "A quantidade máxima permitida de caracteres por mensagem de texto é de 160 caractes."));
    // The length is checked after the on-line check and before text mode, so exactly one command
    // goes out.
    QCOMPARE(vm.comandos().mid(antes), QStringList{QStringLiteral("AT")});
    QCOMPARE(vm.enviadas().size(), 1);
    // The output argument is left as it was when the send is refused.
    QCOMPARE(indice, QStringLiteral("sem mudança"));
}

// Each row gives a text, the messages it must become and the references joined by commas, counted
// from 7.
void TestModemVirtual::envioDividido_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("partes");
    QTest::addColumn<QString>("indice");
    // With no blank to cut at, the text is cut at the limit: 160 characters and then the one left
    // over.
    const QString a161(161, QLatin1Char('a'));
    QTest::newRow("161 sem espaco") << a161 << QStringList{a161.left(160), QStringLiteral("a")} << "7,8";
    // 149 letters, a blank and 50 letters make 200 characters. The cut falls on the blank at
    // position 150, not at 160, and the blank itself is dropped, leaving 149 and 50.
    const QString b(149, QLatin1Char('b'));
    const QString c(50, QLatin1Char('c'));
    QTest::newRow("espaco em 150") << b + QLatin1Char(' ') + c << QStringList{b, c} << "7,8";
    // 20 + 2 + 20 is only 42 characters, well within one message, yet the line break still
    // separates two.
    const QString e(20, QLatin1Char('e'));
    const QString f(20, QLatin1Char('f'));
    QTest::newRow("duas linhas") << e + QStringLiteral("\r\n") + f << QStringList{e, f} << "7,8";
    // 400 characters give 160 + 160 + 80, hence three references.
    QTest::newRow("tres partes") << QString(400, QLatin1Char('g'))
                                 << QStringList{QString(160, QLatin1Char('g')),
                                                QString(160, QLatin1Char('g')), QString(80, QLatin1Char('g'))}
                                 << "7,8,9";
    QTest::newRow("curto") << "Bom dia" << QStringList{"Bom dia"} << "7";
    // An empty text is no error here: nothing is sent and the index comes back empty.
    QTest::newRow("vazio") << QString() << QStringList() << "";
    // No empty SMS: a blank line, a break right at the width, a text of blanks.
    QTest::newRow("linha em branco") << "Bom dia\r\n\r\nAté logo" << QStringList{"Bom dia", "Até logo"}
                                     << "7,8";
    // The first message is already full when the line break is reached; the break must be consumed
    // there and not begin a message of its own.
    const QString h(160, QLatin1Char('h'));
    QTest::newRow("quebra na fronteira") << h + QStringLiteral("\r\nfim") << QStringList{h, "fim"} << "7,8";
    QTest::newRow("só espaços") << QString(200, QLatin1Char(' ')) << QStringList() << "";
}

// Sends each text with breaking on and compares the pieces in order, number included.
void TestModemVirtual::envioDividido()
{
    QFETCH(QString, texto);
    QFETCH(QStringList, partes);
    QFETCH(QString, indice);
    ModemVirtual vm({QStringLiteral("--first-reference"), QStringLiteral("7")});
    QVERIFY(vm.pronto());
    auto modem = ativado(vm);
    // Without this a text over 160 characters is refused, as limiteDe160 shows.
    modem->SetQuebraMensagens(true);
    // The starting value lets the rows that expect an empty index prove that the call cleared it.
    QString obtido = QStringLiteral("antes");
    modem->EnviarMensagem(QStringLiteral("1188887777"), texto, obtido);
    QCOMPARE(obtido, indice);
    const auto enviadas = vm.enviadas();
    // QCOMPARE leaves the function when it fails, so the loop below cannot index past the end of
    // enviadas.
    QCOMPARE(enviadas.size(), partes.size());
    for (int i = 0; i < partes.size(); ++i) {
        QCOMPARE(enviadas[i].texto, bytes(partes[i]));
        QCOMPARE(enviadas[i].numero, QStringLiteral("1188887777"));
    }
    // With nothing to send the on-line check still happens, but neither text mode nor a recipient
    // is set.
    if (partes.isEmpty())
        QCOMPARE(vm.comandos(), QStringList{QStringLiteral("AT")});
}

// The rows follow the send from stage to stage. When the modem refuses, the message is the
// driver's sentence, a line break and the modem's reply; when it stays silent, it is the message
// of the serial layer. A code of -1 means that the reply carried no number.
void TestModemVirtual::falhasDoEnvio_data()
{
    QTest::addColumn<QString>("falha");
    QTest::addColumn<QString>("mensagem");
    // A struct can be a column because of the Q_DECLARE_METATYPE at the top; QFETCH takes it back
    // by the same type.
    QTest::addColumn<TFalhaModem>("tipada"); // the stage, the kind and the code the error says
    QTest::addColumn<int>("enviadas");
    const QString semResposta =
        QStringLiteral("Erro de comunicação 9997: O tempo de espera pela resposta do modem terminou.");
    // The timeout code is the 9997 of the text above, so a silent modem reports the same number in
    // the message and in the typed failure.
    const int tempo = ESerialError::TimeoutOperacao;
    using E = TEtapaEnvio;
    using T = TTipoFalha;
    // The fourth command is the on-line check: the activation sent three.
    QTest::newRow("fora de linha") << "error@4:AT"
                                   << "SMS não está em linha." << TFalhaModem{E::Preparacao, T::Erro, -1} << 0;
    QTest::newRow("mudo ao AT") << "silent@4:AT" << semResposta
                                << TFalhaModem{E::Preparacao, T::TempoEsgotado, tempo} << 0;
    // From here on the fault needs no "@4", because the command it names is refused whenever it
    // comes.
    QTest::newRow("cmgf") << "error:AT+CMGF"
                          << "Não foi possível inicializar o envio da mensagem.\r\nERROR"
                          << TFalhaModem{E::Preparacao, T::Erro, -1} << 0;
    // The number after the last colon is the code to answer with: 304 goes into "+CMS ERROR: 304"
    // and comes back as the kind ErroCMS with code 304.
    QTest::newRow("numero") << "cms-error:AT+CMGS=:304"
                            << "Falha ao definir o número de telefone do destinatário.\r\n+CMS ERROR: 304"
                            << TFalhaModem{E::Destinatario, T::ErroCMS, 304} << 0;
    // Same stage and same sentence as the row before; only the kind tells +CME from +CMS.
    QTest::newRow("numero, cme") << "cme-error:AT+CMGS=:21"
                                 << "Falha ao definir o número de telefone do destinatário.\r\n+CME ERROR: 21"
                                 << TFalhaModem{E::Destinatario, T::ErroCME, 21} << 0;
    QTest::newRow("mudo ao numero") << "silent:AT+CMGS=" << semResposta
                                    << TFalhaModem{E::Destinatario, T::TempoEsgotado, tempo} << 0;
    // "SMS" in a fault names the step after Ctrl-Z, when the text has been delivered to the modem,
    // and not a command.
    QTest::newRow("texto") << "cms-error:SMS:500"
                           << "Não foi possível enviar a mensagem de texto.\r\n+CMS ERROR: 500"
                           << TFalhaModem{E::Texto, T::ErroCMS, 500} << 0;
    QTest::newRow("texto, error") << "error:SMS"
                                  << "Não foi possível enviar a mensagem de texto.\r\nERROR"
                                  << TFalhaModem{E::Texto, T::Erro, -1} << 0;
    // After Ctrl-Z the network may have taken it: the error says the text was handed over.
    QTest::newRow("mudo ao texto") << "silent:SMS" << semResposta
                                   << TFalhaModem{E::Texto, T::TempoEsgotado, tempo} << 0;
    // The modem sent it, but the reply carries no usable reference.
    QTest::newRow("indice invalido")
        << "reply:SMS:+CMGS: x"
        << "Indice retornado inválido, mensagem não foi enviada.\r\n+CMGS: x\r\n\r\nOK"
        << TFalhaModem{E::Texto, T::Resposta, -1} << 1;
}

// Checks the message, the typed failure, what the modem accepted and the state left in the driver.
void TestModemVirtual::falhasDoEnvio()
{
    QFETCH(QString, falha);
    QFETCH(QString, mensagem);
    QFETCH(TFalhaModem, tipada);
    QFETCH(int, enviadas);
    ModemVirtual vm({QStringLiteral("--fault"), falha});
    QVERIFY(vm.pronto());
    auto modem = ativado(vm);
    // The wait after the text has a limit of its own, apart from the one given to ativado(); it is
    // shortened for the row where the modem is silent there.
    modem->SetTextoTimeOut(kTempo);
    QString indice = QStringLiteral("antes");
    const Falha f =
        falhaDe([&] { modem->EnviarMensagem(QStringLiteral("1199998888"), QStringLiteral("Oi"), indice); });
    QCOMPARE(f.mensagem, mensagem);
    QCOMPARE(f.falha, tipada);
    QCOMPARE(vm.enviadas().size(), enviadas);
    // Holds in the last row too, where the modem did accept the message: no index is made up from
    // a reply that has none.
    QCOMPARE(indice, QStringLiteral("antes"));
    // A failed send does not deactivate the modem, so the caller can go on without calling
    // Ativar() again.
    QVERIFY(modem->Ativo());
}

// A modem that echoes repeats the text itself, so words such as OK or ERROR can reach the driver
// before the real answer. The texts here contain such words, whole lines of them included.
void TestModemVirtual::textoQueImitaRespostas_data()
{
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<QString>("texto");
    // The pause comes between the echo and the answer, so the driver gets the echoed text alone
    // and has to decide on it before anything else arrives.
    const QStringList pausa{"--echo-pause", "400"};
    QTest::newRow("OK no texto") << QStringList{} << "Tudo OK? Reunião às 19h";
    QTest::newRow("OK no texto, eco separado") << pausa << "Tudo OK? Reunião às 19h";
    // The hardest case: the echo is the very word that ends a successful reply.
    QTest::newRow("texto que é OK") << pausa << "OK";
    QTest::newRow("sinais e palavras de falha") << QStringList{} << "> ERROR BUSY NO CARRIER +CMS ERROR: 1";
    QTest::newRow("linhas com palavras finais") << pausa << "Linha 1\r\nOK\r\nERROR\r\n> fim";
    // Without an echo there is nothing to discard, and a driver that insisted on one would wait
    // for it or eat part of the answer.
    QTest::newRow("linhas, sem eco") << QStringList{"--no-echo"} << "Linha 1\r\nOK";
    QTest::newRow("aos poucos") << QStringList{"--fault", "split:SMS:2", "--chunk-pause", "20"} << "Tudo OK";
}

// In every row the send succeeds and the text arrives unchanged, line breaks included.
void TestModemVirtual::textoQueImitaRespostas()
{
    QFETCH(QStringList, argumentos);
    QFETCH(QString, texto);
    ModemVirtual vm(argumentos);
    QVERIFY(vm.pronto());
    auto modem = ativado(vm);
    QString indice;
    const Falha f = falhaDe([&] { modem->EnviarMensagem(QStringLiteral("1199998888"), texto, indice); });
    // An empty message means that no exception was thrown.
    QCOMPARE(f.mensagem, QString());
    QCOMPARE(indice, QStringLiteral("1"));
    const auto enviadas = vm.enviadas();
    QCOMPARE(enviadas.size(), 1);
    QCOMPARE(enviadas[0].texto, bytes(texto));
    // Neither the echoed text nor the prompt may remain in the stored reply.
    QCOMPARE(modem->UltimaResposta(), QStringLiteral("+CMGS: 1\r\n\r\nOK"));
}

// Combines an echo with or without its CR, arriving alone or with the answer, and no echo at all.
void TestModemVirtual::ecoDoComando_data()
{
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<QString>("resposta");
    // The echo never stays in the reply, whether it comes alone or with the answer.
    QTest::newRow("eco sozinho") << QStringList{"--echo-bare", "--echo-pause", "400"} << "OK";
    QTest::newRow("eco com CR, sozinho") << QStringList{"--echo-pause", "400"} << "OK";
    QTest::newRow("eco junto da resposta") << QStringList{"--echo-bare"} << "OK";
    QTest::newRow("sem eco") << QStringList{"--no-echo"} << "OK";
    // The fault puts a line "x" before the OK. It must be kept: only the echo goes, not whatever
    // follows it.
    QTest::newRow("valor depois do eco") << QStringList{"--fault", "reply:AT:x"} << "x\r\n\r\nOK";
}

// EmLinha() sends a bare "AT", so the reply has no value line that could mask a leftover of the
// echo.
void TestModemVirtual::ecoDoComando()
{
    QFETCH(QStringList, argumentos);
    QFETCH(QString, resposta);
    ModemVirtual vm(argumentos);
    QVERIFY(vm.pronto());
    auto modem = ativado(vm);
    QVERIFY(modem->EmLinha());
    QCOMPARE(modem->UltimaResposta(), resposta);
}

// In each row the first AT+CMGS gets no usable prompt. The "@1" confines the fault to that
// command, so the second send of the test meets a normal modem.
void TestModemVirtual::escAoFimDoCMGSSemPrompt_data()
{
    QTest::addColumn<QString>("falha");
    QTest::addColumn<QString>("mensagem");
    // Shared by the rows where something was answered; silence is reported by the serial layer
    // without this sentence.
    const QString destinatario = QStringLiteral("Falha ao definir o número de telefone do destinatário.\r\n");
    QTest::newRow("error") << "error@1:AT+CMGS=" << destinatario + "ERROR";
    QTest::newRow("cms error") << "cms-error@1:AT+CMGS=:304" << destinatario + "+CMS ERROR: 304";
    // A call to the SIM: NO CARRIER arrives, and the prompt after it.
    QTest::newRow("no carrier") << "unsolicited@1:AT+CMGS=:NO CARRIER" << destinatario + "NO CARRIER";
    QTest::newRow("silencio")
        << "silent@1:AT+CMGS="
        << "Erro de comunicação 9997: O tempo de espera pela resposta do modem terminou.";
}

// After a failed recipient the driver sends ESC, because the modem may still open a text entry and
// would take the next command as message text.
void TestModemVirtual::escAoFimDoCMGSSemPrompt()
{
    QFETCH(QString, falha);
    QFETCH(QString, mensagem);
    ModemVirtual vm({QStringLiteral("--fault"), falha});
    QVERIFY(vm.pronto());
    // A limit of 400 keeps the silent row short.
    auto modem = ativado(vm, TModemSMSModelo::modGenerico, 400);
    QString indice;
    QCOMPARE(falhaDe([&] {
                 modem->EnviarMensagem(QStringLiteral("1111111111"), QStringLiteral("primeira"), indice);
             }).mensagem,
             mensagem);
    // The log is polled because ESC may be recorded a moment after the call has returned. mid(2)
    // skips "AT" and "AT+CMGF=1".
    QTRY_COMPARE(vm.comandos().mid(2), (QStringList{"AT+CMGS=\"1111111111\"", "ESC"}));
    // The modem is not left in the text entry: the next send goes out alone.
    modem->EnviarMensagem(QStringLiteral("2222222222"), QStringLiteral("segunda"), indice);
    const auto enviadas = vm.enviadas();
    QCOMPARE(enviadas.size(), 1);
    QCOMPARE(enviadas[0].numero, QStringLiteral("2222222222"));
    QCOMPARE(enviadas[0].texto, QByteArray("segunda"));
    // Compared with the reference the virtual modem recorded, so the test does not depend on how
    // many numbers the first attempt used up.
    QCOMPARE(indice, enviadas[0].referencia);
}

// The next send must reach its own recipient with its own text, and nothing of it may be swallowed
// as the text of the attempt given up.
void TestModemVirtual::promptAtrasadoNaoContaminaOProximoEnvio()
{
    // The prompt comes after the time limit: the modem is then waiting for a text.
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("delay@1:AT+CMGS=:1200")});
    QVERIFY(vm.pronto());
    auto modem = ativado(vm, TModemSMSModelo::modGenerico, 400);
    QString indice;
    const Falha f = falhaDe(
        [&] { modem->EnviarMensagem(QStringLiteral("1111111111"), QStringLiteral("primeira"), indice); });
    QCOMPARE(f.codigoSerial, ESerialError::TimeoutOperacao);
    // The first attempt gives up at 400 and its prompt is due at 1200, which falls inside this
    // wait; the second send therefore starts with the late prompt already delivered.
    QTest::qWait(1500); // the operator tries again later
    modem->EnviarMensagem(QStringLiteral("2222222222"), QStringLiteral("segunda"), indice);
    const auto enviadas = vm.enviadas();
    QCOMPARE(enviadas.size(), 1);
    QCOMPARE(enviadas[0].numero, QStringLiteral("2222222222"));
    QCOMPARE(enviadas[0].texto, QByteArray("segunda"));
}

// The numbers here must be refused as they stand, in a single send and in a lot.
void TestModemVirtual::numeroRecusadoAntesDeQualquerByte_data()
{
    QTest::addColumn<QString>("numero");
    QTest::addColumn<bool>("lote");
    // The driver writes the number between quotes. This one closes the quotes and opens them again
    // at its end, so unchecked it would form one well-formed line with three commands.
    const QString hostil = QStringLiteral("11999998888\";+CMGD=1,4;+CMGS=\"11");
    QTest::newRow("comandos no número") << hostil << false;
    QTest::newRow("comandos no número, lote") << hostil << true;
    // Usual phone punctuation is refused and not stripped, so the caller has to clean the number.
    QTest::newRow("máscara") << "(86)9912-3456" << false;
    QTest::newRow("vazio, lote") << "" << true;
}

// Checks that the number is validated before anything is written, through both ways of sending.
void TestModemVirtual::numeroRecusadoAntesDeQualquerByte()
{
    QFETCH(QString, numero);
    QFETCH(bool, lote);
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = ativado(vm);
    QString indice = QStringLiteral("antes");
    Falha f;
    if (lote) {
        // The bad entry is the second: the first must not go either.
        TModemSMSMensagens mensagens;
        TModemSMSMensagem &boa = mensagens.Novo();
        boa.Numero = QStringLiteral("8699123456");
        boa.Mensagem = QStringLiteral("Aviso");
        // The first entry is filled before this call and not touched after it, so its reference is
        // not used once the list has grown.
        TModemSMSMensagem &ruim = mensagens.Novo();
        ruim.Numero = numero;
        ruim.Mensagem = QStringLiteral("Aviso");
        f = falhaDe([&] { modem->EnviarLote(mensagens, indice); });
    } else {
        f = falhaDe([&] { modem->EnviarMensagem(numero, QStringLiteral("Oi"), indice); });
    }
    QCOMPARE(f.mensagem, kNumeroInvalido.arg(numero));
    QCOMPARE(indice, QStringLiteral("antes"));
    // Not even "AT" was sent: the number is checked before the on-line check, while the length is
    // checked after it.
    QVERIFY(vm.comandos().isEmpty());
    QVERIFY(vm.enviadas().isEmpty());
}

// Sends three entries and checks the references, the progress calls and the texts.
void TestModemVirtual::loteComProgresso()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = ativado(vm);
    QList<QPair<int, int>> progresso;
    modem->OnProgresso = [&](int atual, int total) { progresso.append({atual, total}); };
    TModemSMSMensagens lote;
    for (int i = 1; i <= 3; ++i) {
        TModemSMSMensagem &m = lote.Novo();
        m.Numero = QStringLiteral("119999000%1").arg(i);
        // No length check in a lot: 200 characters go as they are.
        m.Mensagem = i == 2 ? QString(200, QLatin1Char('z')) : QStringLiteral("Mensagem %1").arg(i);
    }
    QString indices;
    modem->EnviarLote(lote, indices);
    QCOMPARE(indices, QStringLiteral("1,2,3"));
    // One call for each message, counting from 1, with the same total each time. erroNoMeioDoLote
    // shows that it comes after the message was accepted, not before.
    QCOMPARE(progresso, (QList<QPair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    const auto enviadas = vm.enviadas();
    QCOMPARE(enviadas.size(), 3);
    QCOMPARE(enviadas[0].numero, QStringLiteral("1199990001"));
    QCOMPARE(enviadas[1].texto, QByteArray(200, 'z'));
    QCOMPARE(enviadas[2].texto, QByteArray("Mensagem 3"));
    // A lot asks no "AT" first.
    QCOMPARE(vm.comandos().first(), QStringLiteral("AT+CMGF=1"));
}

// An empty lot is no error: the index is cleared, no progress is reported and the modem is not
// contacted.
void TestModemVirtual::loteVazio()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = ativado(vm);
    int chamadas = 0;
    modem->OnProgresso = [&](int, int) { ++chamadas; };
    TModemSMSMensagens lote;
    QString indices = QStringLiteral("antes");
    modem->EnviarLote(lote, indices);
    QCOMPARE(indices, QString());
    QCOMPARE(chamadas, 0);
    QVERIFY(vm.comandos().isEmpty());
}

// The lot stops at the first failure and the third message is not tried.
void TestModemVirtual::erroNoMeioDoLote()
{
    // Only the second AT+CMGS is refused, so one message is out before the error.
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("error@2:AT+CMGS=")});
    QVERIFY(vm.pronto());
    auto modem = ativado(vm);
    QList<QPair<int, int>> progresso;
    modem->OnProgresso = [&](int atual, int total) { progresso.append({atual, total}); };
    TModemSMSMensagens lote;
    for (int i = 1; i <= 3; ++i) {
        TModemSMSMensagem &m = lote.Novo();
        m.Numero = QString::number(i);
        m.Mensagem = QStringLiteral("texto %1").arg(i);
    }
    QString indices = QStringLiteral("antes");
    const Falha f = falhaDe([&] { modem->EnviarLote(lote, indices); });
    QCOMPARE(f.mensagem, QStringLiteral("Falha ao definir o número de telefone do destinatário.\r\nERROR"));
    // No (2,3): a message that failed is not counted as progress.
    QCOMPARE(progresso, (QList<QPair<int, int>>{{1, 3}}));
    QCOMPARE(vm.enviadas().size(), 1);
    QCOMPARE(vm.enviadas()[0].texto, QByteArray("texto 1"));
    // The reference of the message already sent is not handed back. A caller that must not send it
    // twice can learn from OnProgresso that it went.
    QCOMPARE(indices, QStringLiteral("antes"));
}

// The driver is built by hand because conectar() would give it a model and activate it, and both
// absences are tested here.
void TestModemVirtual::verificacoesDoComponente()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    TModemSMS modem;
    modem.Device().SetPorta(vm.porta());
    // The port is already set, so the missing model is the only reason left for the refusal.
    QCOMPARE(falhaDe([&] { modem.Ativar(); }).mensagem, QStringLiteral("Modelo não definido"));
    QVERIFY(!modem.Ativo());
    const QString inativo = QStringLiteral("Comunicação ainda não foi ativada.");
    QString texto;
    QCOMPARE(falhaDe([&] { modem.EmLinha(); }).mensagem, inativo);
    QCOMPARE(falhaDe([&] { modem.EnviarMensagem(QStringLiteral("1"), QStringLiteral("x"), texto); }).mensagem,
             inativo);
    QCOMPARE(
        falhaDe([&] { modem.ListarMensagens(TModemSMSFiltro::fltTodas, QStringLiteral("/tmp/x")); }).mensagem,
        inativo);
    QCOMPARE(falhaDe([&] { modem.TrocarBandeja(TModemSMSSimCard::simCard2); }).mensagem, inativo);

    // A lot makes no such check: it fails in the serial layer, on the closed port.
    TModemSMSMensagens lote;
    // "1" passes the number check, so the lot gets as far as the port.
    lote.Novo().Numero = QStringLiteral("1");
    const Falha f = falhaDe([&] { modem.EnviarLote(lote, texto); });
    // Only the presence of a code is checked, not its value; the text is held to the prefix common
    // to serial errors.
    QVERIFY(f.codigoSerial != 0);
    QVERIFY(f.mensagem.startsWith(QStringLiteral("Erro de comunicação ")));
    QVERIFY(vm.comandos().isEmpty());
}

// Cuts the reply at different places; the rows differ in the size of the piece, and all of them
// must succeed.
void TestModemVirtual::trechosDaResposta_data()
{
    QTest::addColumn<int>("tamanho");
    QTest::addColumn<bool>("sucesso");
    // "\r\nOK\r\n" a byte at a time: "O" and "K" arrive apart and still make the line OK.
    QTest::newRow("O e K separados") << 1 << true;
    // Counted from the first CR, pieces of two are CR LF, then OK, then CR LF: the word comes
    // whole but before its line end.
    QTest::newRow("OK inteiro") << 2 << true;
    // Pieces of three are CR LF O and K CR LF, so the word itself is cut.
    QTest::newRow("OK cortado no fim de linha") << 3 << true;
}

// The pause between pieces is long enough for the driver to see them as separate reads, and still
// shorter than the limit given by ativado().
void TestModemVirtual::trechosDaResposta()
{
    QFETCH(int, tamanho);
    QFETCH(bool, sucesso);
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("split:AT:%1").arg(tamanho),
                     QStringLiteral("--chunk-pause"), QStringLiteral("150")});
    QVERIFY(vm.pronto());
    auto modem = ativado(vm);
    bool emLinha = false;
    // The result comes out through emLinha because falhaDe() returns only the failure; were
    // something thrown, the check on the message would fail first.
    const Falha f = falhaDe([&] { emLinha = modem->EmLinha(); });
    QCOMPARE(f.mensagem, QString());
    QCOMPARE(emLinha, sucesso);
    QCOMPARE(modem->ATResult(), sucesso);
    QCOMPARE(modem->UltimaResposta(), QStringLiteral("OK"));
}

// A timeout has to end the query without breaking the connection.
void TestModemVirtual::modemMudo()
{
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("silent:AT+CGSN")});
    QVERIFY(vm.pronto());
    auto modem = ativado(vm, TModemSMSModelo::modGenerico, 300);
    const Falha f = falhaDe([&] { modem->IMEI(); });
    // Written as a number here, not through TimeoutOperacao, so a change of the constant would be
    // noticed.
    QCOMPARE(f.codigoSerial, 9997);
    QCOMPARE(f.mensagem,
             QStringLiteral("Erro de comunicação 9997: O tempo de espera pela resposta do modem terminou."));
    QVERIFY(modem->Ativo());
    // The next exchange starts clean.
    QVERIFY(modem->EmLinha());
}

// Lines the modem sends on its own account arrive at different moments, and the expected results
// are the ones obtained without them.
void TestModemVirtual::linhasNaoSolicitadas_data()
{
    QTest::addColumn<QStringList>("falhas");
    QTest::addColumn<QString>("consulta");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("antes do prompt") << QStringList{"unsolicited:AT+CMGS=:RING",
                                                    "unsolicited:AT+CMGS=:+CMTI: \"SM\",3"}
                                     << "envio"
                                     << "1";
    QTest::newRow("antes da resposta") << QStringList{"unsolicited:AT+CGSN:+CMTI: \"SM\",3"} << "IMEI"
                                       << "356938035643809";
    // These lines come after the answer to "AT", so they are already waiting when the next command
    // goes out and must not be read as its reply.
    QTest::newRow("entre as trocas") << QStringList{"unsolicited-after:AT:RING",
                                                    "unsolicited-after:AT:+CSQ: 20,99"}
                                     << "IMEI"
                                     << "356938035643809";
    // Looks like a proper answer, but to another command, and must not be taken for the IMEI.
    QTest::newRow("sinal de outro comando") << QStringList{"unsolicited:AT+CGSN:+CSQ: 20,99"} << "IMEI"
                                            << "356938035643809";
    // A report carries one value and the answer to the query two. Only "+CREG: 0,1" may decide,
    // which gives 1.
    QTest::newRow("registro de um valor") << QStringList{"unsolicited:AT+CREG?:+CREG: 2"} << "Sincronismo"
                                          << "1";
    QTest::newRow("antes do sinal") << QStringList{"unsolicited:AT+CSQ:RING"} << "NivelSinal"
                                    << "17.99";
    QTest::newRow("antes da listagem") << QStringList{"unsolicited:AT+CMGL:+CMTI: \"SM\",4"} << "listagem"
                                       << "3";
}

// Runs the query named in the row with the extra lines in play.
void TestModemVirtual::linhasNaoSolicitadas()
{
    QFETCH(QStringList, falhas);
    QFETCH(QString, consulta);
    QFETCH(QString, esperado);
    QStringList argumentos{QStringLiteral("--chunk-pause"), QStringLiteral("50")};
    // Each fault needs an option of its own. as_const keeps the loop from detaching the Qt list.
    for (const QString &f : std::as_const(falhas))
        argumentos << QStringLiteral("--fault") << f;
    ModemVirtual vm(argumentos);
    QVERIFY(vm.pronto());
    auto modem = ativado(vm);
    // Not just a check: this "AT" sets off the lines of the "entre as trocas" row.
    QVERIFY(modem->EmLinha());
    const QString arquivo = QDir(vm.pasta()).filePath(QStringLiteral("lista.txt"));
    const QMap<QString, std::function<QString()>> consultas = {
        {QStringLiteral("envio"),
         [&] {
             QString indice;
             modem->EnviarMensagem(QStringLiteral("1199998888"), QStringLiteral("Oi"), indice);
             return indice;
         }},
        {QStringLiteral("IMEI"), [&] { return modem->IMEI(); }},
        {QStringLiteral("Sincronismo"), [&] { return QString::number(int(modem->Sincronismo())); }},
        {QStringLiteral("NivelSinal"), [&] { return QString::number(modem->NivelSinal()); }},
        {QStringLiteral("listagem"),
         [&] {
             QString indice;
             // A send begins with AT+CMGF=1, so the modem is in text mode when the listing is
             // asked for.
             modem->EnviarMensagem(QStringLiteral("1"), QStringLiteral("modo texto"), indice);
             modem->ListarMensagens(TModemSMSFiltro::fltTodas, arquivo);
             // Counts the headers in the file, one for each message, so the extra +CMTI line does
             // not add to the total.
             return QString::number(conteudoDe(arquivo).count("+CMGL:"));
         }},
    };
    QString obtido;
    QCOMPARE(falhaDe([&] { obtido = consultas.value(consulta)(); }).mensagem, QString());
    QCOMPARE(obtido, esperado);
}

// A limit on each wait is not enough here, since every report renews it; the exchange as a whole
// must also end.
void TestModemVirtual::relatoriosSemFimEsgotamOPrazo()
{
    // Reports keep coming, well within each wait, and the answer never does.
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("unsolicited-stream:AT+CGSN:RING"),
                     QStringLiteral("--chunk-pause"), QStringLiteral("50")});
    QVERIFY(vm.pronto());
    auto modem = ativado(vm, TModemSMSModelo::modGenerico, 300);
    QElapsedTimer relogio;
    relogio.start();
    const Falha f = falhaDe([&] { modem->IMEI(); });
    const qint64 decorrido = relogio.elapsed();
    QCOMPARE(f.codigoSerial, ESerialError::TimeoutOperacao);
    QCOMPARE(f.mensagem,
             QStringLiteral("Erro de comunicação 9997: O tempo de espera pela resposta do modem terminou."));
    // Four times the time limit, not one, not forever.
    QVERIFY2(decorrido >= 1150 && decorrido < 2500, qPrintable(QString::number(decorrido)));
    // What arrived before the timeout stays readable in the last reply.
    QVERIFY(modem->UltimaResposta().startsWith(QStringLiteral("RING\r\n")));
    QVERIFY(modem->EmLinha());
}

// Checks that the model is fixed while the modem is active, and that changing it later restores
// the settings while activating again does not.
void TestModemVirtual::trocaDeModelo()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = ativado(vm, TModemSMSModelo::modGenerico, 500);
    QCOMPARE(falhaDe([&] { modem->SetModelo(TModemSMSModelo::modZTE); }).mensagem,
             QStringLiteral("Não é possível mudar o Modelo com o Modem Ativo"));
    QCOMPARE(modem->Modelo(), TModemSMSModelo::modGenerico);
    QCOMPARE(modem->ATTimeOut(), 500);

    // Activating again with the same model keeps its settings.
    modem->SetQuebraMensagens(true);
    modem->Desativar();
    modem->Ativar();
    QVERIFY(modem->QuebraMensagens());
    modem->Desativar();

    // The values below all differ from the ones expected after the change, so each comparison
    // proves a reset and not a value that was never altered.
    TSerialDevice &device = modem->Device();
    device.SetBaud(115200);
    device.SetData(7);
    device.SetParity(TSerialParity::pEven);
    device.SetStop(TSerialStop::s2);
    device.SetHardFlow(true);
    device.SetTimeOut(5);
    modem->SetIntervaloEntreMensagens(5000);
    modem->SetRecebeConfirmacao(true);
    // Set last on purpose: anything configured before a change of model is lost, except the port.
    modem->SetModelo(TModemSMSModelo::modDaruma);
    QCOMPARE(modem->ATTimeOut(), 10000);
    QCOMPARE(modem->IntervaloEntreMensagens(), 0);
    QVERIFY(!modem->QuebraMensagens());
    QVERIFY(!modem->RecebeConfirmacao());
    QVERIFY(!modem->ATResult());
    QCOMPARE(modem->UltimaResposta(), QString());
    QCOMPARE(modem->BandejasSimCard(), 2);
    QCOMPARE(device.Baud(), 9600);
    QCOMPARE(device.Data(), 8);
    QCOMPARE(device.Parity(), TSerialParity::pNone);
    QCOMPARE(device.Stop(), TSerialStop::s1);
    QCOMPARE(device.HandShake(), THandShake::hsNenhum);
    QCOMPARE(device.TimeOut(), 10000);
    // The port says which device is connected, not how the model talks, and it survives the
    // change.
    QCOMPARE(device.Porta(), vm.porta());
    modem->SetModelo(TModemSMSModelo::modZTE);
    // The number of trays follows the model: two for modDaruma, one for modZTE.
    QCOMPARE(modem->BandejasSimCard(), 1);
}

// The idle function runs while a query waits for its answer, so it can call the driver in the
// middle of an operation. Such a call must be refused without disturbing the one under way.
void TestModemVirtual::reentradaRecusada()
{
    // The delay makes the wait long enough for the idle function to run more than once.
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("delay:AT+CGSN:200")});
    QVERIFY(vm.pronto());
    auto modem = ativado(vm);
    int chamadas = 0;
    QString recusa;
    modem->DefinirOcioso([&] {
        if (chamadas++ == 0)
            recusa = falhaDe([&] { modem->EmLinha(); }).mensagem;
    });
    QCOMPARE(modem->IMEI(), QStringLiteral("356938035643809"));
    // More than one call shows that the wait went on after the refused attempt.
    QVERIFY(chamadas > 1);
    QCOMPARE(recusa, kOcupado);
    // The inner "AT" never reached the modem, where it would have mixed with the pending reply.
    QCOMPARE(vm.comandos(), QStringList{QStringLiteral("AT+CGSN")});
    // Once the operation is over, the next one runs.
    modem->DefinirOcioso({});
    QVERIFY(modem->EmLinha());
}

// Asking for the tray already in use is accepted even by a model that cannot change trays; only a
// real change is refused. Neither sends a command.
void TestModemVirtual::bandejaSemSuporte()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = ativado(vm);
    modem->TrocarBandeja(TModemSMSSimCard::simCard1);
    QCOMPARE(falhaDe([&] { modem->TrocarBandeja(TModemSMSSimCard::simCard2); }).mensagem,
             QStringLiteral("Dispositivo não possui suporte para a troca de bandejas SimCard."));
    QCOMPARE(modem->SimCard(), TModemSMSSimCard::simCard1);
    QVERIFY(vm.comandos().isEmpty());
}

// A change takes two steps: the command that selects the tray, then a query of the state until the
// modem is ready. Here the first answer is enough.
void TestModemVirtual::darumaTroca()
{
    ModemVirtual vm({QStringLiteral("--personality"), QStringLiteral("daruma")});
    QVERIFY(vm.pronto());
    auto modem = ativado(vm, TModemSMSModelo::modDaruma);
    modem->TrocarBandeja(TModemSMSSimCard::simCard1); // in use already: nothing is sent
    QVERIFY(vm.comandos().isEmpty());
    modem->TrocarBandeja(TModemSMSSimCard::simCard2);
    QCOMPARE(modem->SimCard(), TModemSMSSimCard::simCard2);
    QCOMPARE(vm.comandos(), (QStringList{"ATL2", "AT+CIND?"}));
    QCOMPARE(modem->UltimaResposta(), QStringLiteral("+CIND: 5,99,1,0,0,0\r\n\r\nOK"));
}

// When the selection itself is refused, the tray recorded stays the old one and the modem is not
// queried.
void TestModemVirtual::darumaTrocaRecusada()
{
    ModemVirtual vm({QStringLiteral("--personality"), QStringLiteral("daruma"), QStringLiteral("--fault"),
                     QStringLiteral("error:ATL2")});
    QVERIFY(vm.pronto());
    auto modem = ativado(vm, TModemSMSModelo::modDaruma);
    QCOMPARE(falhaDe([&] { modem->TrocarBandeja(TModemSMSSimCard::simCard2); }).mensagem,
             QStringLiteral("Não foi possível efetuar a troca da bandeja."));
    QCOMPARE(modem->SimCard(), TModemSMSSimCard::simCard1);
}

// The refused query leaves a reply with no list of values, so reading the item at index 2 fails,
// and that error reaches the caller.
void TestModemVirtual::darumaListaCurta()
{
    ModemVirtual vm({QStringLiteral("--personality"), QStringLiteral("daruma"), QStringLiteral("--fault"),
                     QStringLiteral("error:AT+CIND?")});
    QVERIFY(vm.pronto());
    auto modem = ativado(vm, TModemSMSModelo::modDaruma);
    QCOMPARE(falhaDe([&] { modem->TrocarBandeja(TModemSMSSimCard::simCard2); }).mensagem,
             QStringLiteral("Índice fora dos limites da lista (2)"));
    // ATL2 had been accepted by then, so the driver already records tray 2 although the call
    // threw.
    QCOMPARE(modem->SMS().SimCard, TModemSMSSimCard::simCard2);
}

// The virtual modem never reports itself ready, so the driver asks 30 times and then gives up.
void TestModemVirtual::darumaSemRede()
{
    ModemVirtual vm({QStringLiteral("--personality"), QStringLiteral("daruma"),
                     QStringLiteral("--cind-ready-after"), QStringLiteral("0")});
    QVERIFY(vm.pronto());
    auto modem = ativado(vm, TModemSMSModelo::modDaruma);
    QCOMPARE(falhaDe([&] { modem->TrocarBandeja(TModemSMSSimCard::simCard2); }).mensagem,
             QStringLiteral("Não foi possivel sincronizar o SinCard com a operadora de telefonia."));
    QCOMPARE(vm.comandos().count(QStringLiteral("AT+CIND?")), 30);
    // As with the short list, the new tray remains recorded after the failure.
    QCOMPARE(modem->SMS().SimCard, TModemSMSSimCard::simCard2);
}

// Uses conectar() and not ativado(), so the activation commands stay in the log and can be
// compared.
void TestModemVirtual::zteAtivacaoEListagem()
{
    ModemVirtual vm({QStringLiteral("--personality"), QStringLiteral("zte")});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm, TModemSMSModelo::modZTE);
    QVERIFY(modem->Ativo());
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("sim.txt"));
    modem->ListarMensagens(TModemSMSFiltro::fltNaoLidas, arquivo);
    // The first four commands belong to the activation and the last three to the listing, which
    // sets text mode again and selects the storage before it asks. The filter fltNaoLidas becomes
    // "REC UNREAD".
    QCOMPARE(vm.comandos(),
             (QStringList{"AT+ZOPRT=5", "AT+CMGF=1", "AT+CSMP=49,167,0,0", "AT+CNMI=2,1,0,1,0", "AT+CMGF=1", "AT+CPMS=\"MT\"", "AT+CMGL=\"REC UNREAD\""}));
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file receives the reply as it came, final OK included. Only message 2 is unread.
    QCOMPARE(f.readAll(),
             QByteArray("+CMGL: 2,\"REC UNREAD\",\"+5521977776666\",,\"24/05/10,10:00:00-12\"\r\n"
                        "Chego amanha cedo.\r\n\r\nOK\r\n"));
}

// A refused start must release the port, not leave it open behind an inactive modem.
void TestModemVirtual::zteAtivacaoRecusadaFechaAPorta()
{
    ModemVirtual vm; // a generic modem refuses AT+ZOPRT=5
    QVERIFY(vm.pronto());
    TModemSMS modem;
    // The model goes first because SetModelo() restores the default time limit, which would undo
    // the SetATTimeOut() below.
    modem.SetModelo(TModemSMSModelo::modZTE);
    modem.Device().SetPorta(vm.porta());
    modem.SetATTimeOut(kTempo);
    QCOMPARE(falhaDe([&] { modem.Ativar(); }).mensagem,
             QStringLiteral("Não foi possível inicializar o modem."));
    QVERIFY(!modem.Ativo());
    QVERIFY(!modem.Device().Ativo());
    // So another port can be chosen.
    modem.Device().SetPorta(QStringLiteral("COM2"));
    QCOMPARE(modem.Device().Porta(), QStringLiteral("COM2"));
}

// Each row says what the file must hold afterwards: the new listing on success, the earlier
// contents on failure.
void TestModemVirtual::listagem_data()
{
    QTest::addColumn<TModemSMSFiltro>("filtro");
    QTest::addColumn<QStringList>("argumentos"); // MENSAGENS stands for the messages file below
    QTest::addColumn<QByteArray>("conteudo");
    QTest::addColumn<QString>("erro");
    // Must equal what listagem() writes to the file beforehand.
    const QByteArray antigo("conteudo anterior");
    const QString ler = QStringLiteral("Não foi possível ler as mensagens do SimCard.\r\n");
    // Two of the bodies are a lone OK and a lone ERROR. The true end is the OK after a blank line;
    // stopping at the first one would lose two messages.
    const QByteArray comOK("+CMGL: 1,\"REC UNREAD\",\"+5586999990000\",,\"24/05/10,10:00:00-12\"\r\n"
                           "OK\r\n"
                           "+CMGL: 2,\"REC READ\",\"+5586988880000\",,\"24/05/10,10:00:00-12\"\r\n"
                           "Tudo OK? Reuniao as 19h\r\n"
                           "+CMGL: 3,\"REC UNREAD\",\"+5586977770000\",,\"24/05/10,10:00:00-12\"\r\n"
                           "ERROR\r\n\r\nOK\r\n");
    QTest::newRow("todas") << TModemSMSFiltro::fltTodas << QStringList{}
                           << QByteArray(
                                  "+CMGL: 1,\"REC READ\",\"+5511988887777\",,\"24/05/10,10:00:00-12\"\r\n"
                                  "Reuniao confirmada para sexta.\r\n"
                                  "+CMGL: 2,\"REC UNREAD\",\"+5521977776666\",,\"24/05/10,10:00:00-12\"\r\n"
                                  "Chego amanha cedo.\r\n"
                                  "+CMGL: 3,\"REC READ\",\"+5531966665555\",,\"24/05/10,10:00:00-12\"\r\n"
                                  "Obrigado pelo aviso.\r\n\r\nOK\r\n")
                           << QString();
    QTest::newRow("lidas") << TModemSMSFiltro::fltLidas << QStringList{}
                           << QByteArray(
                                  "+CMGL: 1,\"REC READ\",\"+5511988887777\",,\"24/05/10,10:00:00-12\"\r\n"
                                  "Reuniao confirmada para sexta.\r\n"
                                  "+CMGL: 3,\"REC READ\",\"+5531966665555\",,\"24/05/10,10:00:00-12\"\r\n"
                                  "Obrigado pelo aviso.\r\n\r\nOK\r\n")
                           << QString();
    QTest::newRow("OK nas mensagens")
        << TModemSMSFiltro::fltTodas << QStringList{"--messages", "MENSAGENS"} << comOK << QString();
    // Pieces of 16 bytes cut headers and bodies at arbitrary points, and the result must equal
    // that of the row before.
    QTest::newRow("OK nas mensagens, aos poucos")
        << TModemSMSFiltro::fltTodas
        << QStringList{"--messages", "MENSAGENS", "--fault", "split:AT+CMGL:16", "--chunk-pause", "20"}
        << comOK << QString();
    QTest::newRow("recusada deixa o arquivo")
        << TModemSMSFiltro::fltTodas << QStringList{"--fault", "error:AT+CMGL"} << antigo << ler + "ERROR";
    // The rest of the listing comes after the time limit: the part read is not written.
    QTest::newRow("cortada deixa o arquivo")
        << TModemSMSFiltro::fltTodas
        << QStringList{"--messages", "MENSAGENS", "--fault", "split:AT+CMGL:70", "--chunk-pause", "1500"}
        << antigo << ler + "+CMGL: 1,\"REC UNREAD\",\"+5586999990000\",,\"24/05/10,10:00:00-12\"\r\nOK";
}

// Prepares the messages and an old file, asks for the listing and compares the error and the file.
void TestModemVirtual::listagem()
{
    QFETCH(TModemSMSFiltro, filtro);
    QFETCH(QStringList, argumentos);
    QFETCH(QByteArray, conteudo);
    QFETCH(QString, erro);
    QTemporaryDir pasta;
    const QString mensagens = pasta.filePath(QStringLiteral("mensagens.txt"));
    {
        // The block closes the file, and so flushes it, before the virtual modem is started with
        // its path.
        QFile f(mensagens);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("REC UNREAD|+5586999990000|OK\n"
                "REC READ|+5586988880000|Tudo OK? Reuniao as 19h\n"
                "REC UNREAD|+5586977770000|ERROR\n");
    }
    // Rows without the placeholder are left alone and use the messages built into the virtual
    // modem.
    argumentos.replaceInStrings(QStringLiteral("MENSAGENS"), mensagens);
    ModemVirtual vm(argumentos);
    QVERIFY(vm.pronto());
    auto modem = ativado(vm);
    QString indice;
    modem->EnviarMensagem(QStringLiteral("1"), QStringLiteral("modo texto"), indice);
    const QString arquivo = QDir(vm.pasta()).filePath(QStringLiteral("lista.txt"));
    {
        // Old contents show whether a failed listing left the file untouched or emptied it.
        QFile f(arquivo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("conteudo anterior");
    }
    const Falha f = falhaDe([&] { modem->ListarMensagens(filtro, arquivo); });
    QCOMPARE(f.mensagem, erro);
    // In the cut row the first piece is 70 bytes: CR LF, a header line of 64 and "OK" with its
    // line end. It thus stops right after something that looks like the end of the reply, and must
    // still not be written.
    QCOMPARE(conteudoDe(arquivo), conteudo);
}

// A code of 0 marks a refusal by the driver itself; 2 is the system's error for a path that does
// not exist.
void TestModemVirtual::aberturaFalha_data()
{
    QTest::addColumn<QString>("porta");    // PASTA stands for a folder of the test
    QTest::addColumn<QByteArray>("antes"); // contents of the port path first; "-" for nothing
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QString>("mensagem");
    QTest::newRow("sem porta") << "" << QByteArray("-") << 0 << "Porta não definida.";
    QTest::newRow("dispositivo ausente") << "/dev/ttyVARUNO-nao-existe" << QByteArray("-") << 2 << QString();
    // The link of a virtual modem that is not running.
    QTest::newRow("link ausente") << "PASTA/modem" << QByteArray("-") << 2 << QString();
    // The path exists but is no device, so it is refused by name instead of being opened and
    // written to.
    QTest::newRow("arquivo comum") << "PASTA/modem.txt" << QByteArray("AT\r\n") << 0
                                   << "A porta \"PASTA/modem.txt\" não é um dispositivo serial.";
}

// No virtual modem is needed, since the activation must fail at the port.
void TestModemVirtual::aberturaFalha()
{
    QFETCH(QString, porta);
    QFETCH(QByteArray, antes);
    QFETCH(int, codigo);
    QFETCH(QString, mensagem);
    QTemporaryDir pasta;
    porta.replace(QStringLiteral("PASTA"), pasta.path());
    mensagem.replace(QStringLiteral("PASTA"), pasta.path());
    // The "-" means that the path must not exist, and an empty QByteArray could not say so without
    // being confused with an empty file.
    if (antes != "-") {
        QFile f(porta);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(antes);
    }
    TModemSMS modem;
    modem.SetModelo(TModemSMSModelo::modGenerico);
    modem.Device().SetPorta(porta);
    const Falha f = falhaDe([&] { modem.Ativar(); });
    // Checked first because a code of 0 is also what a call without failure gives.
    QVERIFY(f.houve);
    QCOMPARE(f.codigoSerial, codigo);
    // After the prefix comes a text that may vary with the system, so it is not compared.
    if (codigo == 2)
        QVERIFY(f.mensagem.startsWith(QStringLiteral("Erro de comunicação 2: ")));
    else
        QCOMPARE(f.mensagem, mensagem);
    QVERIFY(!modem.Ativo());
    QVERIFY(!modem.Device().Ativo());
    // A failed opening must neither create the path nor add a byte to a file already there. The
    // empty port names no file to read.
    if (!porta.isEmpty())
        QCOMPARE(conteudoDe(porta), antes == "-" ? QByteArray("(ausente)") : antes);
}

// Creates a QCoreApplication, which gives the tests an event loop without needing a display. The
// .moc below is included because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestModemVirtual)
#include "tst_modemvirtual.moc"
