// The reading rules of the modem driver and the serial device's own rules, without a modem.

#include "ModemSMS.h"
#include "SerialDevice.h"
#include "Windows1252.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace ModemSMSRespostas;

Q_DECLARE_METATYPE(TFimTrecho)
Q_DECLARE_METATYPE(TModemSMSSincronismo)
Q_DECLARE_METATYPE(TTipoPorta)

namespace {

template<typename F>
QString erroDe(F &&f)
{
    try {
        f();
    } catch (const EErro &e) {
        return e.Mensagem();
    }
    return QString();
}

void gravar(const QString &caminho, const QByteArray &conteudo)
{
    QFile arquivo(caminho);
    QVERIFY(arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate));
    arquivo.write(conteudo);
}

} // namespace

class TestModemRegras : public QObject
{
    Q_OBJECT

private slots:
    void classificarTrecho_data();
    void classificarTrecho();
    void consultas_data();
    void consultas();
    void nivelSinalSegueOSeparadorDoSistema();
    void indice_data();
    void indice();
    void listagemPerdeOsControles();
    void indicadorDeRede_data();
    void indicadorDeRede();
    void partesDaMensagem_data();
    void partesDaMensagem();
    void carregarArquivo();
    void carregarArquivoInexistente();
    void nomeDaPorta_data();
    void nomeDaPorta();
    void tipoDePorta_data();
    void tipoDePorta();
    void limitesDaLinha();
    void portaNaoMudaComDispositivoAtivo();
    void aberturaFalhaFechada();
    void portaArquivoTextoRecriadaVazia();
    void listarPortas();
    void modeloPorNome();
};

void TestModemRegras::classificarTrecho_data()
{
    QTest::addColumn<QString>("trecho");
    QTest::addColumn<TFimTrecho>("fim");
    QTest::newRow("ok") << "\r\nOK\r\n" << TFimTrecho::Sucesso;
    QTest::newRow("prompt") << "\r\n> " << TFimTrecho::Sucesso;
    QTest::newRow("connect no inicio") << "CONNECT 9600" << TFimTrecho::Sucesso;
    QTest::newRow("connect no meio") << "\r\nCONNECT" << TFimTrecho::Continua;
    QTest::newRow("error") << "\r\nERROR\r\n" << TFimTrecho::Falha;
    QTest::newRow("cms error") << "\r\n+CMS ERROR: 500\r\n" << TFimTrecho::Falha;
    QTest::newRow("cme error") << "+CME ERROR: 10" << TFimTrecho::Falha;
    QTest::newRow("no carrier") << "NO CARRIER" << TFimTrecho::Falha;
    QTest::newRow("busy") << "BUSY" << TFimTrecho::Falha;
    QTest::newRow("no dialtone") << "NO DIALTONE" << TFimTrecho::Falha;
    QTest::newRow("so O") << "\r\nO" << TFimTrecho::Continua;
    QTest::newRow("so K") << "K\r\n" << TFimTrecho::Continua;
    QTest::newRow("ring") << "\r\nRING\r\n" << TFimTrecho::Continua;
    QTest::newRow("sucesso antes da falha") << "ERROR OK" << TFimTrecho::Sucesso;
    QTest::newRow("minusculas") << "ok" << TFimTrecho::Continua;
}

void TestModemRegras::classificarTrecho()
{
    QFETCH(QString, trecho);
    QFETCH(TFimTrecho, fim);
    QCOMPARE(ClassificarTrecho(trecho), fim);
}

void TestModemRegras::consultas_data()
{
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<QString>("valor");
    QTest::addColumn<QString>("operadora");
    QTest::addColumn<TModemSMSSincronismo>("sincronismo");
    QTest::newRow("imei") << "356938035643809\r\n\r\nOK" << "356938035643809" << "" << TModemSMSSincronismo::sinNaoSincronizado;
    QTest::newRow("com eco") << "AT+CGSN\r\r\n356938035643809\r\n\r\nOK" << "AT+CGSN\r\r\n356938035643809" << ""
                             << TModemSMSSincronismo::sinNaoSincronizado;
    QTest::newRow("sem OK") << "356938035643809" << "" << "" << TModemSMSSincronismo::sinNaoSincronizado;
    QTest::newRow("cops") << "+COPS: 0,0,\"VIVO\"\r\n\r\nOK" << "+COPS: 0,0,\"VIVO\"" << "VIVO"
                          << TModemSMSSincronismo::sinNaoSincronizado;
    QTest::newRow("cops sem aspas") << "+COPS: 0\r\n\r\nOK" << "+COPS: 0" << "" << TModemSMSSincronismo::sinNaoSincronizado;
    QTest::newRow("cops uma aspa") << "+COPS: 0,0,\"VIVO\r\nOK" << "+COPS: 0,0,\"VIVO" << ""
                                   << TModemSMSSincronismo::sinNaoSincronizado;
    QTest::newRow("creg 0,1") << "+CREG: 0,1\r\n\r\nOK" << "+CREG: 0,1" << "" << TModemSMSSincronismo::sinSincronizado;
    QTest::newRow("creg 0,2") << "+CREG: 0,2\r\n\r\nOK" << "+CREG: 0,2" << "" << TModemSMSSincronismo::sinBuscandoRede;
    QTest::newRow("creg roaming") << "+CREG: 0,5\r\n\r\nOK" << "+CREG: 0,5" << "" << TModemSMSSincronismo::sinNaoSincronizado;
    QTest::newRow("creg 1,1") << "+CREG: 1,1\r\n\r\nOK" << "+CREG: 1,1" << "" << TModemSMSSincronismo::sinNaoSincronizado;
}

void TestModemRegras::consultas()
{
    QFETCH(QString, resposta);
    QFETCH(QString, valor);
    QFETCH(QString, operadora);
    QFETCH(TModemSMSSincronismo, sincronismo);
    QCOMPARE(AntesDoPrimeiroOK(resposta), valor);
    QCOMPARE(ExtrairOperadora(resposta), operadora);
    QCOMPARE(ExtrairSincronismo(resposta), sincronismo);
}

void TestModemRegras::nivelSinalSegueOSeparadorDoSistema()
{
    const QString resposta = QStringLiteral("+csq: 17,99\r\n\r\nOK");
    const QLocale virgula(QLocale::Portuguese, QLocale::Brazil);
    const QLocale ponto(QLocale::English, QLocale::UnitedStates);
    QCOMPARE(ExtrairNivelSinal(resposta, virgula), 17.99);
    QCOMPARE(ExtrairNivelSinal(resposta, ponto), 0.0);
    // A point is a thousands separator in Portuguese; it must not turn 17.99 into 1799.
    QCOMPARE(ExtrairNivelSinal(QStringLiteral("+CSQ: 17.99\r\nOK"), virgula), 0.0);
    QCOMPARE(ExtrairNivelSinal(QStringLiteral("+CSQ: 21\r\nOK"), ponto), 21.0);
    QCOMPARE(ExtrairNivelSinal(QStringLiteral("+CSQ: 21"), ponto), 0.0);
}

void TestModemRegras::indice_data()
{
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<QString>("indice");
    QTest::newRow("57") << "+CMGS: 57\r\n\r\nOK" << "57";
    QTest::newRow("zeros") << "+CMGS: 007\r\n\r\nOK" << "7";
    QTest::newRow("com texto antes") << "Teste\x1a\r\n+CMGS: 12\r\n\r\nOK" << "12";
    QTest::newRow("sem CMGS") << "12345\r\nOK" << "5";
    QTest::newRow("sem OK") << "+CMGS: 57" << "-1";
    QTest::newRow("eco do texto") << "Tudo OK\x1a" << "-1";
    QTest::newRow("nao numero") << "+CMGS: abc\r\nOK" << "-1";
}

void TestModemRegras::indice()
{
    QFETCH(QString, resposta);
    QFETCH(QString, indice);
    QCOMPARE(ExtrairIndice(resposta), indice);
}

void TestModemRegras::listagemPerdeOsControles()
{
    const QString bruto = QStringLiteral("  \x05+CMGL: 1,\"REC READ\"\r\nOl\x0c\xe1%1\x18\r\n\r\nOK\r\n").arg(QChar(0));
    QCOMPARE(LimparListagem(bruto), QStringLiteral("+CMGL: 1,\"REC READ\"\r\nOl\xe1\r\n\r\nOK"));
}

void TestModemRegras::indicadorDeRede_data()
{
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<QString>("valor");
    QTest::addColumn<QString>("erro");
    QTest::newRow("registrado") << "+CIND: 5,99,1,0,0,0\r\n\r\nOK" << "1" << "";
    QTest::newRow("sem rede") << "+CIND: 5,99,0,0,0,0\r\n\r\nOK" << "0" << "";
    QTest::newRow("error") << "ERROR" << "" << "List index out of bounds (2)";
    QTest::newRow("dois valores") << "+CIND: 5,99\r\n\r\nOK" << "" << "List index out of bounds (2)";
}

void TestModemRegras::indicadorDeRede()
{
    QFETCH(QString, resposta);
    QFETCH(QString, valor);
    QFETCH(QString, erro);
    QString lido;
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
    QTest::newRow("161 sem espaco") << a161 << QStringList{a161.left(160), QStringLiteral("a")};
    QString duzentos = QString(149, QLatin1Char('b')) + QLatin1Char(' ') + QString(50, QLatin1Char('c'));
    QTest::newRow("espaco em 150") << duzentos << QStringList{duzentos.left(150), QString(50, QLatin1Char('c'))};
    // The character after the window is a space: the break falls right at the width.
    const QString exato = QString(160, QLatin1Char('d')) + QStringLiteral("   fim");
    QTest::newRow("espaco logo depois") << exato << QStringList{QString(160, QLatin1Char('d')), QStringLiteral("fim")};
    QTest::newRow("duas linhas") << QString(20, QLatin1Char('e')) + QStringLiteral("\r\n") + QString(20, QLatin1Char('f'))
                                 << QStringList{QString(20, QLatin1Char('e')), QString(20, QLatin1Char('f'))};
    QTest::newRow("lf sozinho") << "um\ndois" << QStringList{"um", "dois"};
}

void TestModemRegras::partesDaMensagem()
{
    QFETCH(QString, texto);
    QFETCH(QStringList, partes);
    const QStringList obtidas = ModemSMSTexto::PartesDaMensagem(texto);
    QCOMPARE(obtidas, partes);
    for (const QString &p : obtidas)
        QVERIFY(p.size() <= 160);
}

void TestModemRegras::carregarArquivo()
{
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("lote.txt"));
    gravar(caminho, QByteArray("1199998888|Ol\xe1 turma\r\n"
                               "sem barra\r\n"
                               "1188887777|texto|com barra\r\n"
                               "1177776666|\r\n"
                               "|sem numero\r\n"
                               "\r\n"
                               "1166665555|fim sem quebra"));
    TModemSMSMensagens lote;
    lote.Novo().Numero = QStringLiteral("antigo");
    lote.CarregarArquivo(caminho);
    QCOMPARE(lote.Count(), 3);
    QCOMPARE(lote.Items(0).Numero, QStringLiteral("1199998888"));
    QCOMPARE(lote.Items(0).Mensagem, QStringLiteral("Olá turma"));
    QCOMPARE(lote.Items(1).Numero, QString());
    QCOMPARE(lote.Items(1).Mensagem, QStringLiteral("sem numero"));
    QCOMPARE(lote.Items(2).Mensagem, QStringLiteral("fim sem quebra"));
    QCOMPARE(erroDe([&] { lote.Items(3); }), QStringLiteral("List index out of bounds (3)"));
}

void TestModemRegras::carregarArquivoInexistente()
{
    TModemSMSMensagens lote;
    lote.Novo();
    const QString nome = QStringLiteral("/nao/existe/lote.txt");
    QCOMPARE(erroDe([&] { lote.CarregarArquivo(nome); }),
             QStringLiteral("Arquivo \"/nao/existe/lote.txt\" não encontrado."));
    QCOMPARE(lote.Count(), 1);
}

void TestModemRegras::nomeDaPorta_data()
{
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("guardado");
    QTest::addColumn<QString>("sistema");
    QTest::newRow("com3") << "com3" << "COM3" << "/dev/ttyS2";
    QTest::newRow("lpt1") << "lpt1" << "LPT1" << "LPT1";
    QTest::newRow("arquivo windows") << "C:\\Saida.txt" << "C:\\Saida.txt" << "C:\\Saida.txt";
    QTest::newRow("device windows") << "\\\\.\\COM12" << "\\\\.\\COM12" << "/dev/ttyS11";
    QTest::newRow("device windows nome") << "\\\\.\\ttyUSB0" << "\\\\.\\ttyUSB0" << "/dev/ttyUSB0";
    QTest::newRow("linux") << "/dev/ttyUSB0" << "/dev/ttyUSB0" << "/dev/ttyUSB0";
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

void TestModemRegras::tipoDePorta_data()
{
    QTest::addColumn<QString>("nome");
    QTest::addColumn<TTipoPorta>("tipo");
    QTest::newRow("COM1") << "COM1" << TTipoPorta::Serial;
    QTest::newRow("device windows") << "\\\\.\\COM10" << TTipoPorta::Serial;
    QTest::newRow("dev") << "/dev/ttyACM0" << TTipoPorta::Serial;
    QTest::newRow("pty por caminho") << "/dev/null" << TTipoPorta::Serial;
    QTest::newRow("usb") << "usb001" << TTipoPorta::Passagem;
    QTest::newRow("dll") << "DLLIMP" << TTipoPorta::Passagem;
    QTest::newRow("txt") << "C:\\LOG.TXT" << TTipoPorta::ArquivoTexto;
    QTest::newRow("txt linux") << "/tmp/saida.txt" << TTipoPorta::ArquivoTexto;
    QTest::newRow("impressora") << "LPT1" << TTipoPorta::Arquivo;
    QTest::newRow("arquivo") << "/tmp/saida.prn" << TTipoPorta::Arquivo;
}

void TestModemRegras::tipoDePorta()
{
    QFETCH(QString, nome);
    QFETCH(TTipoPorta, tipo);
    QCOMPARE(TSerialDevice::TipoPorta(nome), tipo);
}

void TestModemRegras::limitesDaLinha()
{
    TSerialDevice device;
    QCOMPARE(device.Baud(), 9600);
    QCOMPARE(device.Data(), 8);
    QCOMPARE(device.TimeOut(), 3);
    const QString erroBaud = QStringLiteral("Valor deve estar na faixa de 50 a 4000000.\n"
                                            "Normalmente os equipamentos Seriais utilizam: 9600");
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

    device.SetTimeOut(0);
    QCOMPARE(device.TimeOut(), 1);
    device.SetTimeOut(-5);
    QCOMPARE(device.TimeOut(), 1);

    device.SetHardFlow(true);
    QCOMPARE(device.HandShake(), THandShake::hsRTS_CTS);
    device.SetSoftFlow(false); // not the flow in use: nothing changes
    QCOMPARE(device.HandShake(), THandShake::hsRTS_CTS);
    device.SetSoftFlow(true);
    QCOMPARE(device.HandShake(), THandShake::hsXON_XOFF);
    QVERIFY(!device.HardFlow());
    device.SetSoftFlow(false);
    QCOMPARE(device.HandShake(), THandShake::hsNenhum);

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
    QTemporaryDir pasta;
    TSerialDevice device;
    const QString arquivo = pasta.filePath(QStringLiteral("saida.prn"));
    device.SetPorta(arquivo);
    device.Ativar();
    QVERIFY(device.Ativo());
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
    int codigo = 0;
    QString mensagem;
    try {
        device.Ativar();
    } catch (const ESerialError &e) {
        codigo = e.Codigo();
        mensagem = e.Mensagem();
    }
    QCOMPARE(codigo, 2);
    QVERIFY2(mensagem.startsWith(QStringLiteral("Communication error 2: ")), qPrintable(mensagem));
    QVERIFY(!device.Ativo());
    QVERIFY(!device.Serial().Aberta());
}

void TestModemRegras::portaArquivoTextoRecriadaVazia()
{
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("LOG.TXT"));
    gravar(caminho, "conteudo antigo");
    TSerialDevice device;
    device.SetPorta(caminho);
    device.Ativar();
    QVERIFY(QFile::exists(caminho));
    QCOMPARE(QFileInfo(caminho).size(), 0);
    // Writes to a text-file port are appended.
    device.EscreverArquivo("AT\r\n");
    device.EscreverArquivo("ATE0\r\n");
    QFile arquivo(caminho);
    QVERIFY(arquivo.open(QIODevice::ReadOnly));
    QCOMPARE(arquivo.readAll(), QByteArray("AT\r\nATE0\r\n"));
}

void TestModemRegras::listarPortas()
{
    QTemporaryDir pasta;
    const QString extra = pasta.filePath(QStringLiteral("modem"));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), extra));
    // A link to a terminal device outside /dev/ is a serial port too (the virtual modem's).
    QCOMPARE(TSerialDevice::TipoPorta(extra), TTipoPorta::Serial);
    TSerialDevice::DefinirPortasExtras({extra, pasta.filePath(QStringLiteral("ausente"))});

    QStringList lista{QStringLiteral("lixo")};
    TSerialDevice::ListarPortas(lista, 0);
    QVERIFY(lista.isEmpty());

    TSerialDevice::ListarPortas(lista, 64);
    QVERIFY(lista.contains(extra));
    QVERIFY(!lista.contains(pasta.filePath(QStringLiteral("ausente"))));
    QCOMPARE(lista.count(extra), 1);
    for (const QString &porta : lista)
        QVERIFY2(porta == extra || porta.startsWith(QStringLiteral("/dev/tty")), qPrintable(porta));

    TSerialDevice::ListarPortas(lista, 1);
    QVERIFY(lista.size() <= 2);
    QCOMPARE(lista.last(), extra);
    TSerialDevice::DefinirPortasExtras({});
}

void TestModemRegras::modeloPorNome()
{
    for (auto modelo : {TModemSMSModelo::modNenhum, TModemSMSModelo::modDaruma, TModemSMSModelo::modZTE,
                        TModemSMSModelo::modGenerico})
        QCOMPARE(TModemSMS::ModeloPorNome(TModemSMS::NomeModelo(modelo)), modelo);
    QCOMPARE(TModemSMS::NomeModelo(TModemSMSModelo::modZTE), QStringLiteral("modZTE"));
    QVERIFY(!TModemSMS::ModeloPorNome(QStringLiteral("modzte")));
}

QTEST_GUILESS_MAIN(TestModemRegras)
#include "tst_modemregras.moc"
