// The driver against the virtual modem, over a real pseudo-terminal.

#include "ModemSMS.h"
#include "ModemConectado.h"
#include "Windows1252.h"

#include <QFile>
#include <QtTest>

#include <functional>
#include <memory>

Q_DECLARE_METATYPE(TModemSMSFiltro)

namespace {

// Short limits keep the suite fast; the virtual modem answers at once. Where a test needs
// two pieces of a reply to arrive as separate chunks, the modem pauses 400 ms between them,
// well beyond the driver's 100 ms sleep before each read.
constexpr int kTempo = 1000;

const QString kOcupado =
    QStringLiteral("O modem está ocupado com outra operação. Aguarde o término dela e tente novamente.");

struct Falha
{
    QString mensagem;
    int codigoSerial = 0; // set for ESerialError
    bool houve = false;
};

Falha falhaDe(const std::function<void()> &f)
{
    Falha r;
    try {
        f();
    } catch (const ESerialError &e) {
        r = {e.Mensagem(), e.Codigo(), true};
    } catch (const EErro &e) {
        r = {e.Mensagem(), 0, true};
    }
    return r;
}

QByteArray bytes(const QString &texto)
{
    return Windows1252::paraBytes(texto);
}

} // namespace

class TestModemVirtual : public QObject
{
    Q_OBJECT

private slots:
    void consultas();
    void consultasComFalhas_data();
    void consultasComFalhas();
    void envioDeUmaMensagem();
    void limiteDe160();
    void envioDividido_data();
    void envioDividido();
    void falhasDoEnvio_data();
    void falhasDoEnvio();
    void textoComOKNumModemQueEcoa();
    void ecoDoComando_data();
    void ecoDoComando();
    void promptAtrasadoNaoContaminaOProximoEnvio();
    void loteComProgresso();
    void loteVazio();
    void erroNoMeioDoLote();
    void verificacoesDoComponente();
    void trechosDaResposta_data();
    void trechosDaResposta();
    void modemMudo();
    void linhasNaoSolicitadas();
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
    void aberturaFalha();
};

void TestModemVirtual::consultas()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    QVERIFY(modem->EmLinha());
    QCOMPARE(modem->IMEI(), QStringLiteral("356938035643809"));
    QCOMPARE(modem->IMSI(), QStringLiteral("724101234567890"));
    QCOMPARE(modem->Fabricante(), QStringLiteral("VARUNO"));
    QCOMPARE(modem->ModeloModem(), QStringLiteral("MODEM VIRTUAL"));
    QCOMPARE(modem->Firmware(), QStringLiteral("VM-1.0"));
    QCOMPARE(modem->Operadora(), QStringLiteral("VIVO"));
    QCOMPARE(modem->Sincronismo(), TModemSMSSincronismo::sinSincronizado);
    QCOMPARE(modem->UltimoComando(), QStringLiteral("AT+CREG?"));
    QCOMPARE(modem->UltimaResposta(), QStringLiteral("+CREG: 0,1\r\n\r\nOK"));
    QVERIFY(modem->ATResult());
    QCOMPARE(vm.comandos(), (QStringList{"AT", "AT+CGSN", "AT+CIMI", "AT+CGMI", "AT+CGMM", "AT+CGMR", "AT+COPS?",
                                         "AT+CREG?"}));
}

void TestModemVirtual::consultasComFalhas_data()
{
    QTest::addColumn<QString>("falha");
    QTest::addColumn<QString>("consulta");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("roaming") << "reply:AT+CREG?:+CREG: 0,5" << "Sincronismo" << "2";
    QTest::newRow("buscando") << "reply:AT+CREG?:+CREG: 0,2" << "Sincronismo" << "3";
    QTest::newRow("creg error") << "error:AT+CREG?" << "Sincronismo" << "0";
    QTest::newRow("imei error") << "error:AT+CGSN" << "IMEI" << "";
    QTest::newRow("imsi cme") << "cms-error:AT+CIMI:10" << "IMSI" << "";
    QTest::newRow("operadora sem aspas") << "reply:AT+COPS?:+COPS: 0" << "Operadora" << "";
    QTest::newRow("sinal error") << "error:AT+CSQ" << "NivelSinal" << "0";
    QTest::newRow("em linha error") << "error:AT" << "EmLinha" << "0";
}

void TestModemVirtual::consultasComFalhas()
{
    QFETCH(QString, falha);
    QFETCH(QString, consulta);
    QFETCH(QString, esperado);
    ModemVirtual vm({QStringLiteral("--fault"), falha});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    const QMap<QString, std::function<QString()>> consultas = {
        {QStringLiteral("Sincronismo"), [&] { return QString::number(int(modem->Sincronismo())); }},
        {QStringLiteral("IMEI"), [&] { return modem->IMEI(); }},
        {QStringLiteral("IMSI"), [&] { return modem->IMSI(); }},
        {QStringLiteral("Operadora"), [&] { return modem->Operadora(); }},
        {QStringLiteral("NivelSinal"), [&] { return QString::number(modem->NivelSinal()); }},
        {QStringLiteral("EmLinha"), [&] { return QString::number(int(modem->EmLinha())); }},
    };
    QCOMPARE(consultas.value(consulta)(), esperado);
}

void TestModemVirtual::envioDeUmaMensagem()
{
    ModemVirtual vm({QStringLiteral("--first-reference"), QStringLiteral("7")});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    QString indice;
    // Blanks around the text go; Ctrl-Z inside it would end the text early and is dropped.
    modem->EnviarMensagem(QStringLiteral("1199998888"), QStringLiteral("  Olá, reunião às 19h\x1a!  "), indice);
    QCOMPARE(indice, QStringLiteral("7"));
    const auto enviadas = vm.enviadas();
    QCOMPARE(enviadas.size(), 1);
    QCOMPARE(enviadas[0].numero, QStringLiteral("1199998888"));
    QCOMPARE(enviadas[0].texto, bytes(QStringLiteral("Olá, reunião às 19h!")));
    QCOMPARE(vm.comandos().mid(0, 3),
             (QStringList{"AT", "AT+CMGF=1", "AT+CMGS=\"1199998888\""}));
    QCOMPARE(modem->UltimaResposta(), QStringLiteral("+CMGS: 7\r\n\r\nOK"));
}

void TestModemVirtual::limiteDe160()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    QString indice;
    const QString texto160(160, QLatin1Char('x'));
    modem->EnviarMensagem(QStringLiteral("1199998888"), texto160, indice);
    QCOMPARE(vm.enviadas().size(), 1);
    QCOMPARE(vm.enviadas()[0].texto, bytes(texto160));

    const int antes = vm.comandos().size();
    indice = QStringLiteral("sem mudança");
    const Falha f = falhaDe([&] { modem->EnviarMensagem(QStringLiteral("1199998888"), texto160 + QLatin1Char('y'), indice); });
    QCOMPARE(f.mensagem,
             QStringLiteral("A quantidade máxima permitida de caracteres por mensagem de texto é de 160 caractes."));
    QCOMPARE(vm.comandos().mid(antes), QStringList{QStringLiteral("AT")});
    QCOMPARE(vm.enviadas().size(), 1);
    QCOMPARE(indice, QStringLiteral("sem mudança"));
}

void TestModemVirtual::envioDividido_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("partes");
    QTest::addColumn<QString>("indice");
    const QString a161(161, QLatin1Char('a'));
    QTest::newRow("161 sem espaco") << a161 << QStringList{a161.left(160), QStringLiteral("a")} << "7,8";
    const QString b(149, QLatin1Char('b'));
    const QString c(50, QLatin1Char('c'));
    QTest::newRow("espaco em 150") << b + QLatin1Char(' ') + c << QStringList{b, c} << "7,8";
    const QString e(20, QLatin1Char('e'));
    const QString f(20, QLatin1Char('f'));
    QTest::newRow("duas linhas") << e + QStringLiteral("\r\n") + f << QStringList{e, f} << "7,8";
    QTest::newRow("tres partes") << QString(400, QLatin1Char('g'))
                                 << QStringList{QString(160, QLatin1Char('g')), QString(160, QLatin1Char('g')),
                                                QString(80, QLatin1Char('g'))}
                                 << "7,8,9";
    QTest::newRow("curto") << "Bom dia" << QStringList{"Bom dia"} << "7";
    QTest::newRow("vazio") << QString() << QStringList() << "";
}

void TestModemVirtual::envioDividido()
{
    QFETCH(QString, texto);
    QFETCH(QStringList, partes);
    QFETCH(QString, indice);
    ModemVirtual vm({QStringLiteral("--first-reference"), QStringLiteral("7")});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    modem->SetQuebraMensagens(true);
    QString obtido = QStringLiteral("antes");
    modem->EnviarMensagem(QStringLiteral("1188887777"), texto, obtido);
    QCOMPARE(obtido, indice);
    const auto enviadas = vm.enviadas();
    QCOMPARE(enviadas.size(), partes.size());
    for (int i = 0; i < partes.size(); ++i) {
        QCOMPARE(enviadas[i].texto, bytes(partes[i]));
        QCOMPARE(enviadas[i].numero, QStringLiteral("1188887777"));
    }
    if (partes.isEmpty())
        QCOMPARE(vm.comandos(), QStringList{QStringLiteral("AT")});
}

void TestModemVirtual::falhasDoEnvio_data()
{
    QTest::addColumn<QString>("falha");
    QTest::addColumn<QString>("mensagem");
    QTest::addColumn<int>("enviadas");
    QTest::newRow("fora de linha") << "error@1:AT" << "SMS não está em linha." << 0;
    QTest::newRow("cmgf") << "error:AT+CMGF" << "Não foi possível inicializar o envio da mensagem.\r\nERROR" << 0;
    QTest::newRow("numero") << "cms-error:AT+CMGS=:304"
                            << "Falha ao definir o número de telefone do destinatário.\r\n+CMS ERROR: 304" << 0;
    QTest::newRow("texto") << "cms-error:SMS:500" << "Não foi possível enviar a mensagem de texto.\r\n+CMS ERROR: 500"
                           << 0;
    // The modem sent it, but the reply carries no usable reference.
    QTest::newRow("indice invalido") << "reply:SMS:+CMGS: x"
                                     << "Indice retornado inválido, mensagem não foi enviada.\r\n+CMGS: x\r\n\r\nOK" << 1;
}

void TestModemVirtual::falhasDoEnvio()
{
    QFETCH(QString, falha);
    QFETCH(QString, mensagem);
    QFETCH(int, enviadas);
    ModemVirtual vm({QStringLiteral("--fault"), falha});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    QString indice = QStringLiteral("antes");
    const Falha f = falhaDe([&] { modem->EnviarMensagem(QStringLiteral("1199998888"), QStringLiteral("Oi"), indice); });
    QCOMPARE(f.mensagem, mensagem);
    QCOMPARE(vm.enviadas().size(), enviadas);
    QCOMPARE(indice, QStringLiteral("antes"));
    QVERIFY(modem->Ativo());
}

void TestModemVirtual::textoComOKNumModemQueEcoa()
{
    ModemVirtual vm({QStringLiteral("--echo"), QStringLiteral("--echo-pause"), QStringLiteral("400")});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    QString indice;
    const Falha f = falhaDe([&] { modem->EnviarMensagem(QStringLiteral("1199998888"), QStringLiteral("Tudo OK"), indice); });
    QCOMPARE(f.mensagem, QStringLiteral("Indice retornado inválido, mensagem não foi enviada.\r\nTudo OK"));
    // ... although the modem goes on and sends it.
    QTRY_COMPARE(vm.enviadas().size(), 1);
}

void TestModemVirtual::ecoDoComando_data()
{
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<QString>("resposta");
    QTest::newRow("eco sozinho descartado") << QStringList{"--echo", "--echo-bare", "--echo-pause", "400"} << "OK";
    QTest::newRow("eco com CR fica") << QStringList{"--echo", "--echo-pause", "400"} << "AT\r\r\nOK";
    QTest::newRow("eco junto da resposta fica") << QStringList{"--echo", "--echo-bare"} << "AT\r\nOK";
}

void TestModemVirtual::ecoDoComando()
{
    QFETCH(QStringList, argumentos);
    QFETCH(QString, resposta);
    ModemVirtual vm(argumentos);
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    QVERIFY(modem->EmLinha());
    QCOMPARE(modem->UltimaResposta(), resposta);
}

void TestModemVirtual::promptAtrasadoNaoContaminaOProximoEnvio()
{
    // The prompt comes after the time limit: the modem is then waiting for a text.
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("delay@1:AT+CMGS=:1200")});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm, TModemSMSModelo::modGenerico, 400);
    QString indice;
    const Falha f = falhaDe([&] { modem->EnviarMensagem(QStringLiteral("1111111111"), QStringLiteral("primeira"), indice); });
    QCOMPARE(f.codigoSerial, ESerialError::TimeoutOperacao);
    QTest::qWait(1500); // the operator tries again later
    modem->EnviarMensagem(QStringLiteral("2222222222"), QStringLiteral("segunda"), indice);
    const auto enviadas = vm.enviadas();
    QCOMPARE(enviadas.size(), 1);
    QCOMPARE(enviadas[0].numero, QStringLiteral("2222222222"));
    QCOMPARE(enviadas[0].texto, QByteArray("segunda"));
}

void TestModemVirtual::loteComProgresso()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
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
    QCOMPARE(progresso, (QList<QPair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    const auto enviadas = vm.enviadas();
    QCOMPARE(enviadas.size(), 3);
    QCOMPARE(enviadas[0].numero, QStringLiteral("1199990001"));
    QCOMPARE(enviadas[1].texto, QByteArray(200, 'z'));
    QCOMPARE(enviadas[2].texto, QByteArray("Mensagem 3"));
    // A lot asks no "AT" first.
    QCOMPARE(vm.comandos().first(), QStringLiteral("AT+CMGF=1"));
}

void TestModemVirtual::loteVazio()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    int chamadas = 0;
    modem->OnProgresso = [&](int, int) { ++chamadas; };
    TModemSMSMensagens lote;
    QString indices = QStringLiteral("antes");
    modem->EnviarLote(lote, indices);
    QCOMPARE(indices, QString());
    QCOMPARE(chamadas, 0);
    QVERIFY(vm.comandos().isEmpty());
}

void TestModemVirtual::erroNoMeioDoLote()
{
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("error@2:AT+CMGS=")});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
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
    QCOMPARE(progresso, (QList<QPair<int, int>>{{1, 3}}));
    QCOMPARE(vm.enviadas().size(), 1);
    QCOMPARE(vm.enviadas()[0].texto, QByteArray("texto 1"));
    QCOMPARE(indices, QStringLiteral("antes"));
}

void TestModemVirtual::verificacoesDoComponente()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    TModemSMS modem;
    modem.Device().SetPorta(vm.porta());
    QCOMPARE(falhaDe([&] { modem.Ativar(); }).mensagem, QStringLiteral("Modelo não definido"));
    QVERIFY(!modem.Ativo());
    const QString inativo = QStringLiteral("Comunicação ainda não foi ativada.");
    QString texto;
    QCOMPARE(falhaDe([&] { modem.EmLinha(); }).mensagem, inativo);
    QCOMPARE(falhaDe([&] { modem.EnviarMensagem(QStringLiteral("1"), QStringLiteral("x"), texto); }).mensagem, inativo);
    QCOMPARE(falhaDe([&] { modem.ListarMensagens(TModemSMSFiltro::fltTodas, QStringLiteral("/tmp/x")); }).mensagem,
             inativo);
    QCOMPARE(falhaDe([&] { modem.TrocarBandeja(TModemSMSSimCard::simCard2); }).mensagem, inativo);

    // A lot makes no such check: it fails in the serial layer, on the closed port.
    TModemSMSMensagens lote;
    lote.Novo().Numero = QStringLiteral("1");
    const Falha f = falhaDe([&] { modem.EnviarLote(lote, texto); });
    QVERIFY(f.codigoSerial != 0);
    QVERIFY(f.mensagem.startsWith(QStringLiteral("Communication error ")));
    QVERIFY(vm.comandos().isEmpty());
}

void TestModemVirtual::trechosDaResposta_data()
{
    QTest::addColumn<int>("tamanho");
    QTest::addColumn<bool>("sucesso");
    // "\r\nOK\r\n" a byte at a time: "O" and then "K" never hold "OK" in one chunk.
    QTest::newRow("O e K separados") << 1 << false;
    QTest::newRow("OK inteiro") << 2 << true;
}

void TestModemVirtual::trechosDaResposta()
{
    QFETCH(int, tamanho);
    QFETCH(bool, sucesso);
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("split:AT:%1").arg(tamanho), QStringLiteral("--chunk-pause"),
                     QStringLiteral("400")});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    bool emLinha = false;
    const Falha f = falhaDe([&] { emLinha = modem->EmLinha(); });
    QCOMPARE(emLinha, sucesso);
    QCOMPARE(f.houve, !sucesso);
    if (!sucesso) {
        QCOMPARE(f.codigoSerial, ESerialError::TimeoutOperacao);
        QCOMPARE(f.mensagem, QStringLiteral("Communication error 9997: Timeout during operation"));
        // What had been gathered stays, untrimmed.
        QCOMPARE(modem->UltimaResposta(), QStringLiteral("\r\nOK\r\n"));
        QVERIFY(!modem->ATResult());
    } else {
        QCOMPARE(modem->UltimaResposta(), QStringLiteral("OK"));
    }
}

void TestModemVirtual::modemMudo()
{
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("silent:AT+CGSN")});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm, TModemSMSModelo::modGenerico, 300);
    const Falha f = falhaDe([&] { modem->IMEI(); });
    QCOMPARE(f.codigoSerial, 9997);
    QCOMPARE(f.mensagem, QStringLiteral("Communication error 9997: Timeout during operation"));
    QVERIFY(modem->Ativo());
    // The next exchange starts clean.
    QVERIFY(modem->EmLinha());
}

void TestModemVirtual::linhasNaoSolicitadas()
{
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("unsolicited:AT+CMGS=:RING"), QStringLiteral("--fault"),
                     QStringLiteral("unsolicited:AT+CMGS=:+CMTI: \"SM\",3")});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    QString indice;
    modem->EnviarMensagem(QStringLiteral("1199998888"), QStringLiteral("Oi"), indice);
    QCOMPARE(indice, QStringLiteral("1"));
    QCOMPARE(vm.enviadas().size(), 1);

    ModemVirtual vm2({QStringLiteral("--fault"), QStringLiteral("unsolicited:AT:RING")});
    QVERIFY(vm2.pronto());
    auto modem2 = conectar(vm2);
    QVERIFY(modem2->EmLinha());
    QCOMPARE(modem2->UltimaResposta(), QStringLiteral("RING\r\n\r\nOK"));
}

void TestModemVirtual::trocaDeModelo()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm, TModemSMSModelo::modGenerico, 500);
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

    TSerialDevice &device = modem->Device();
    device.SetBaud(115200);
    device.SetData(7);
    device.SetParity(TSerialParity::pEven);
    device.SetStop(TSerialStop::s2);
    device.SetHardFlow(true);
    device.SetTimeOut(5);
    modem->SetIntervaloEntreMensagens(5000);
    modem->SetRecebeConfirmacao(true);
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
    QCOMPARE(device.Porta(), vm.porta());
    modem->SetModelo(TModemSMSModelo::modZTE);
    QCOMPARE(modem->BandejasSimCard(), 1);
}

void TestModemVirtual::reentradaRecusada()
{
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("delay:AT+CGSN:200")});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    int chamadas = 0;
    QString recusa;
    modem->DefinirOcioso([&] {
        if (chamadas++ == 0)
            recusa = falhaDe([&] { modem->EmLinha(); }).mensagem;
    });
    QCOMPARE(modem->IMEI(), QStringLiteral("356938035643809"));
    QVERIFY(chamadas > 1);
    QCOMPARE(recusa, kOcupado);
    QCOMPARE(vm.comandos(), QStringList{QStringLiteral("AT+CGSN")});
    // Once the operation is over, the next one runs.
    modem->DefinirOcioso({});
    QVERIFY(modem->EmLinha());
}

void TestModemVirtual::bandejaSemSuporte()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    modem->TrocarBandeja(TModemSMSSimCard::simCard1);
    QCOMPARE(falhaDe([&] { modem->TrocarBandeja(TModemSMSSimCard::simCard2); }).mensagem,
             QStringLiteral("Dispositivo não possui suporte para a troca de bandejas SimCard."));
    QCOMPARE(modem->SimCard(), TModemSMSSimCard::simCard1);
    QVERIFY(vm.comandos().isEmpty());
}

void TestModemVirtual::darumaTroca()
{
    ModemVirtual vm({QStringLiteral("--personality"), QStringLiteral("daruma")});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm, TModemSMSModelo::modDaruma);
    modem->TrocarBandeja(TModemSMSSimCard::simCard1); // in use already: nothing is sent
    QVERIFY(vm.comandos().isEmpty());
    modem->TrocarBandeja(TModemSMSSimCard::simCard2);
    QCOMPARE(modem->SimCard(), TModemSMSSimCard::simCard2);
    QCOMPARE(vm.comandos(), (QStringList{"ATL2", "AT+CIND?"}));
    QCOMPARE(modem->UltimaResposta(), QStringLiteral("+CIND: 5,99,1,0,0,0\r\n\r\nOK"));
}

void TestModemVirtual::darumaTrocaRecusada()
{
    ModemVirtual vm({QStringLiteral("--personality"), QStringLiteral("daruma"), QStringLiteral("--fault"),
                     QStringLiteral("error:ATL2")});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm, TModemSMSModelo::modDaruma);
    QCOMPARE(falhaDe([&] { modem->TrocarBandeja(TModemSMSSimCard::simCard2); }).mensagem,
             QStringLiteral("Não foi possível efetuar a troca da bandeja."));
    QCOMPARE(modem->SimCard(), TModemSMSSimCard::simCard1);
}

void TestModemVirtual::darumaListaCurta()
{
    ModemVirtual vm({QStringLiteral("--personality"), QStringLiteral("daruma"), QStringLiteral("--fault"),
                     QStringLiteral("error:AT+CIND?")});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm, TModemSMSModelo::modDaruma);
    QCOMPARE(falhaDe([&] { modem->TrocarBandeja(TModemSMSSimCard::simCard2); }).mensagem,
             QStringLiteral("List index out of bounds (2)"));
    QCOMPARE(modem->SMS().SimCard, TModemSMSSimCard::simCard2);
}

void TestModemVirtual::darumaSemRede()
{
    ModemVirtual vm({QStringLiteral("--personality"), QStringLiteral("daruma"), QStringLiteral("--cind-ready-after"),
                     QStringLiteral("0")});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm, TModemSMSModelo::modDaruma);
    QCOMPARE(falhaDe([&] { modem->TrocarBandeja(TModemSMSSimCard::simCard2); }).mensagem,
             QStringLiteral("Não foi possivel sincronizar o SinCard com a operadora de telefonia."));
    QCOMPARE(vm.comandos().count(QStringLiteral("AT+CIND?")), 30);
    QCOMPARE(modem->SMS().SimCard, TModemSMSSimCard::simCard2);
}

void TestModemVirtual::zteAtivacaoEListagem()
{
    ModemVirtual vm({QStringLiteral("--personality"), QStringLiteral("zte")});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm, TModemSMSModelo::modZTE);
    QVERIFY(modem->Ativo());
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("sim.txt"));
    modem->ListarMensagens(TModemSMSFiltro::fltNaoLidas, arquivo);
    QCOMPARE(vm.comandos(), (QStringList{"AT+ZOPRT=5", "AT+CMGF=1", "AT+CPMS=\"MT\"", "AT+CMGL=\"REC UNREAD\""}));
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("+CMGL: 2,\"REC UNREAD\",\"+5521977776666\",,\"24/05/10,10:00:00-12\"\r\n"
                                     "Chego amanha cedo.\r\n\r\nOK\r\n"));
}

void TestModemVirtual::zteAtivacaoRecusadaFechaAPorta()
{
    ModemVirtual vm; // a generic modem refuses AT+ZOPRT=5
    QVERIFY(vm.pronto());
    TModemSMS modem;
    modem.SetModelo(TModemSMSModelo::modZTE);
    modem.Device().SetPorta(vm.porta());
    modem.SetATTimeOut(kTempo);
    QCOMPARE(falhaDe([&] { modem.Ativar(); }).mensagem, QStringLiteral("Não foi possível inicializar o modem."));
    QVERIFY(!modem.Ativo());
    QVERIFY(!modem.Device().Ativo());
    // So another port can be chosen.
    modem.Device().SetPorta(QStringLiteral("COM2"));
    QCOMPARE(modem.Device().Porta(), QStringLiteral("COM2"));
}

void TestModemVirtual::listagem_data()
{
    QTest::addColumn<TModemSMSFiltro>("filtro");
    QTest::addColumn<QString>("falha");
    QTest::addColumn<QByteArray>("conteudo");
    const QByteArray antigo("conteudo anterior");
    QTest::newRow("todas") << TModemSMSFiltro::fltTodas << QString()
                           << QByteArray("+CMGL: 1,\"REC READ\",\"+5511988887777\",,\"24/05/10,10:00:00-12\"\r\n"
                                         "Reuniao confirmada para sexta.\r\n"
                                         "+CMGL: 2,\"REC UNREAD\",\"+5521977776666\",,\"24/05/10,10:00:00-12\"\r\n"
                                         "Chego amanha cedo.\r\n"
                                         "+CMGL: 3,\"REC READ\",\"+5531966665555\",,\"24/05/10,10:00:00-12\"\r\n"
                                         "Obrigado pelo aviso.\r\n\r\nOK\r\n");
    QTest::newRow("lidas") << TModemSMSFiltro::fltLidas << QString()
                           << QByteArray("+CMGL: 1,\"REC READ\",\"+5511988887777\",,\"24/05/10,10:00:00-12\"\r\n"
                                         "Reuniao confirmada para sexta.\r\n"
                                         "+CMGL: 3,\"REC READ\",\"+5531966665555\",,\"24/05/10,10:00:00-12\"\r\n"
                                         "Obrigado pelo aviso.\r\n\r\nOK\r\n");
    QTest::newRow("error deixa o arquivo") << TModemSMSFiltro::fltTodas << "error:AT+CMGL" << antigo;
}

void TestModemVirtual::listagem()
{
    QFETCH(TModemSMSFiltro, filtro);
    QFETCH(QString, falha);
    QFETCH(QByteArray, conteudo);
    ModemVirtual vm(falha.isEmpty() ? QStringList{} : QStringList{QStringLiteral("--fault"), falha});
    QVERIFY(vm.pronto());
    auto modem = conectar(vm);
    QString indice;
    modem->EnviarMensagem(QStringLiteral("1"), QStringLiteral("modo texto"), indice);
    const QString arquivo = QDir(vm.pasta()).filePath(QStringLiteral("lista.txt"));
    {
        QFile f(arquivo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("conteudo anterior");
    }
    modem->ListarMensagens(filtro, arquivo);
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), conteudo);
}

void TestModemVirtual::aberturaFalha()
{
    QTemporaryDir pasta;
    TModemSMS modem;
    modem.SetModelo(TModemSMSModelo::modGenerico);
    modem.Device().SetPorta(QStringLiteral("/dev/ttyVARUNO-nao-existe"));
    const Falha f = falhaDe([&] { modem.Ativar(); });
    QCOMPARE(f.codigoSerial, 2);
    QVERIFY(f.mensagem.startsWith(QStringLiteral("Communication error 2: ")));
    QVERIFY(!modem.Ativo());
    QVERIFY(!modem.Device().Ativo());
}

QTEST_GUILESS_MAIN(TestModemVirtual)
#include "tst_modemvirtual.moc"
