// The gateway route of the queue sender: the client of Kannel's send interface and the
// listener for its delivery reports, against Debian's Kannel and its fake SMS centre.

#include "Configuracao.h"
#include "Gateway.h"
#include "GatewayFalho.h"
#include "Kannel.h"
#include "Relatorios.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

using namespace Fila;

namespace {

// A port of this machine where nobody listens.
quint16 portaFechada()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Sends `pedido` to the listener and gathers what comes back until `respostas` answers have
// arrived or the server closed the connection.
QByteArray conversar(quint16 porta, const QByteArray &pedido, int respostas = 1)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, porta);
    QByteArray recebido;
    QDeadlineTimer prazo(5000);
    while (socket.state() != QAbstractSocket::ConnectedState && !prazo.hasExpired())
        QTest::qWait(5);
    socket.write(pedido);
    while (!prazo.hasExpired() && socket.state() == QAbstractSocket::ConnectedState &&
           recebido.count("HTTP/1.1 ") < respostas) {
        QTest::qWait(5);
        recebido += socket.readAll();
    }
    QTest::qWait(20);
    return recebido + socket.readAll();
}

} // namespace

class TstGateway : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void lerPedido_data();
    void lerPedido();
    void lerRecebida_data();
    void lerRecebida();
    void lerEnderecoEscuta_data();
    void lerEnderecoEscuta();
    void escutaPorSocket();
    void escutaNuncaEspera();
    void segredoNoArquivo();

    void aceita();
    void aceitaNaFilaSemCentral();
    void recusada_data();
    void recusada();
    void inalcancavel();
    void variasDeUmaVez();
    void variasSemResposta();
    void semResposta_data();
    void semResposta();
    void relatoriosPeloKannel();
    void senhaNuncaAparece();

private:
    std::unique_ptr<Kannel> m_kannel;
    QStringList m_textos; // every text the gateway client gave back
    RespostaGateway enviar(Gateway &g, qint64 id, const QString &discado, const QString &texto)
    {
        const RespostaGateway r = g.enviar(id, discado, texto);
        m_textos << r.motivo << g.erro();
        return r;
    }
    Gateway::Acesso acesso() const
    {
        return {m_kannel->endereco(), m_kannel->usuario(), m_kannel->senha(), QString()};
    }
};

void TstGateway::initTestCase()
{
    m_kannel = std::make_unique<Kannel>();
    QVERIFY2(m_kannel->pronto(), qPrintable(m_kannel->erro()));
}

void TstGateway::cleanupTestCase()
{
    m_kannel.reset();
}

void TstGateway::lerPedido_data()
{
    QTest::addColumn<QByteArray>("cabecalho");
    QTest::addColumn<bool>("valido");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("hora");
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<bool>("manter");

    const QByteArray host = "\r\nHost: 127.0.0.1:9000";
    QTest::newRow("entregue") << "GET /relatorio?id=42&status=1&hora=1797303212&resposta= HTTP/1.1" + host << true
                              << qint64(42) << 1 << qint64(1797303212) << QString() << true;
    QTest::newRow("falha no centro, texto do Kannel")
        << "GET /relatorio?id=7&status=16&hora=1797303213&resposta=NACK%2FAuthorization+failed+for+sendsms HTTP/1.1" +
               host
        << true << qint64(7) << 16 << qint64(1797303213) << QStringLiteral("NACK/Authorization failed for sendsms")
        << true;
    QTest::newRow("não entregue, recibo do centro")
        << QByteArray("GET /relatorio?status=2&id=9&hora=0&resposta=id%3A1+stat%3AUNDELIV HTTP/1.1") << true
        << qint64(9) << 2 << qint64(0) << QStringLiteral("id:1 stat:UNDELIV") << true;
    QTest::newRow("na fila e aceita no centro") << QByteArray("GET /relatorio?id=1&status=4&hora=5 HTTP/1.1") << true
                                                << qint64(1) << 4 << qint64(5) << QString() << true;
    QTest::newRow("resposta em UTF-8") << QByteArray("GET /relatorio?id=1&status=8&hora=5&resposta=n%C3%A3o HTTP/1.1")
                                       << true << qint64(1) << 8 << qint64(5) << QString::fromUtf8("não") << true;
    QTest::newRow("resposta em Windows-1252")
        << QByteArray("GET /relatorio?id=1&status=8&hora=5&resposta=n%E3o HTTP/1.1") << true << qint64(1) << 8
        << qint64(5) << QString::fromUtf8("não") << true;
    QTest::newRow("parâmetro desconhecido é ignorado")
        << QByteArray("GET /relatorio?x=1&id=3&status=1&hora=5&&z HTTP/1.1") << true << qint64(3) << 1 << qint64(5)
        << QString() << true;
    QTest::newRow("HTTP/1.0 fecha") << QByteArray("GET /relatorio?id=3&status=1&hora=5 HTTP/1.0") << true
                                    << qint64(3) << 1 << qint64(5) << QString() << false;
    QTest::newRow("HTTP/1.0 keep-alive")
        << QByteArray("GET /relatorio?id=3&status=1&hora=5 HTTP/1.0\r\nConnection: Keep-Alive") << true << qint64(3)
        << 1 << qint64(5) << QString() << true;
    QTest::newRow("Connection: close") << QByteArray("GET /relatorio?id=3&status=1&hora=5 HTTP/1.1\nConnection: close")
                                       << true << qint64(3) << 1 << qint64(5) << QString() << false;

    const auto invalido = [](const char *nome, const QByteArray &cabecalho) {
        QTest::newRow(nome) << cabecalho << false << qint64(0) << 0 << qint64(0) << QString() << false;
    };
    invalido("vazio", QByteArray());
    invalido("bytes binários", QByteArray("\x00\xff\xfe\r\n", 5));
    invalido("POST", "POST /relatorio?id=1&status=1&hora=5 HTTP/1.1");
    invalido("outro caminho", "GET /dlr?id=1&status=1&hora=5 HTTP/1.1");
    invalido("caminho mais longo", "GET /relatorios?id=1&status=1&hora=5 HTTP/1.1");
    invalido("sem consulta", "GET /relatorio HTTP/1.1");
    invalido("versão desconhecida", "GET /relatorio?id=1&status=1&hora=5 HTTP/2");
    invalido("espaço a mais", "GET  /relatorio?id=1&status=1&hora=5 HTTP/1.1");
    invalido("sem id", "GET /relatorio?status=1&hora=5 HTTP/1.1");
    invalido("id zero", "GET /relatorio?id=0&status=1&hora=5 HTTP/1.1");
    invalido("id negativo", "GET /relatorio?id=-4&status=1&hora=5 HTTP/1.1");
    invalido("id com letra", "GET /relatorio?id=4a&status=1&hora=5 HTTP/1.1");
    invalido("id com sinal", "GET /relatorio?id=%2B4&status=1&hora=5 HTTP/1.1");
    invalido("id grande demais", "GET /relatorio?id=1234567890123456789&status=1&hora=5 HTTP/1.1");
    invalido("id repetido", "GET /relatorio?id=4&id=5&status=1&hora=5 HTTP/1.1");
    invalido("status 3", "GET /relatorio?id=4&status=3&hora=5 HTTP/1.1");
    invalido("status 32", "GET /relatorio?id=4&status=32&hora=5 HTTP/1.1");
    invalido("status vazio", "GET /relatorio?id=4&status=&hora=5 HTTP/1.1");
    invalido("status sem valor", "GET /relatorio?id=4&status&hora=5 HTTP/1.1");
    invalido("escape %d não preenchido", "GET /relatorio?id=4&status=%d&hora=%T HTTP/1.1");
    invalido("sem hora", "GET /relatorio?id=4&status=1 HTTP/1.1");
    invalido("hora com letra", "GET /relatorio?id=4&status=1&hora=12x HTTP/1.1");
    invalido("cabeçalho sem dois-pontos", "GET /relatorio?id=4&status=1&hora=5 HTTP/1.1\r\nHost 127.0.0.1");
    invalido("nome de cabeçalho com espaço", "GET /relatorio?id=4&status=1&hora=5 HTTP/1.1\r\nHo st: x");
    invalido("Content-Length inválido", "GET /relatorio?id=4&status=1&hora=5 HTTP/1.1\r\nContent-Length: 1x");
    invalido("Content-Length enorme", "GET /relatorio?id=4&status=1&hora=5 HTTP/1.1\r\nContent-Length: 99999999");
    invalido("Transfer-Encoding", "GET /relatorio?id=4&status=1&hora=5 HTTP/1.1\r\nTransfer-Encoding: chunked");
    invalido("cabeçalho grande demais", "GET /relatorio?id=4&status=1&hora=5 HTTP/1.1\r\nX: " + QByteArray(9000, 'a'));
}

void TstGateway::lerPedido()
{
    QFETCH(QByteArray, cabecalho);
    QFETCH(bool, valido);
    const Pedido p = Fila::lerPedido(cabecalho);
    QCOMPARE(p.relatorio.has_value(), valido);
    QCOMPARE(p.erro.isEmpty(), valido);
    if (!valido)
        return;
    QTEST(p.relatorio->id, "id");
    QTEST(p.relatorio->status, "status");
    QFETCH(qint64, hora);
    QCOMPARE(p.relatorio->hora, QDateTime::fromSecsSinceEpoch(hora, Qt::UTC));
    QTEST(p.relatorio->resposta, "resposta");
    QTEST(p.manterConexao, "manter");
}

// The sms-service's calls with the SMS that reach the gateway, as the listener reads them.
void TstGateway::lerRecebida_data()
{
    QTest::addColumn<QByteArray>("consulta");
    QTest::addColumn<QString>("de"); // empty: refused
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QDateTime>("hora");

    const QDateTime dez = QDateTime(QDate(2026, 12, 19), QTime(10, 0), Qt::UTC);
    QTest::newRow("as Kannel calls, UTF-8")
        << QByteArray("de=%2B5586991110001&para=5586000000000&texto=S%C3%A1ir&hora=2026-12-19+10%3A00%3A00&token=t")
        << "+5586991110001" << QString::fromUtf8("Sáir") << dez;
    QTest::newRow("Latin-1, blanks as +") << QByteArray("de=5586991110001&texto=Quero+s%E1ir&hora=2026-12-19+10:00:00")
                                          << "5586991110001" << QString::fromUtf8("Quero sáir") << dez;
    QTest::newRow("seconds since 1970") << QByteArray("de=123&texto=ok&hora=") + QByteArray::number(dez.toSecsSinceEpoch())
                                        << "123" << "ok" << dez;
    QTest::newRow("no time, no text") << QByteArray("de=123") << "123" << QString() << QDateTime();
    QTest::newRow("no sender") << QByteArray("texto=SAIR") << QString() << QString() << QDateTime();
    QTest::newRow("sender repeated") << QByteArray("de=1&de=2&texto=SAIR") << QString() << QString() << QDateTime();
    QTest::newRow("text too long") << "de=1&texto=" + QByteArray(2001, 'a') << QString() << QString() << QDateTime();
}

void TstGateway::lerRecebida()
{
    QFETCH(QByteArray, consulta);
    QFETCH(QString, de);
    const Pedido p = Fila::lerPedido("GET /recebida?" + consulta + " HTTP/1.1\r\nHost: x");
    QVERIFY(!p.relatorio);
    QCOMPARE(p.recebida.has_value(), !de.isEmpty());
    QCOMPARE(p.erro.isEmpty(), !de.isEmpty());
    if (de.isEmpty())
        return;
    QCOMPARE(p.recebida->de, de);
    QTEST(p.recebida->texto, "texto");
    QTEST(p.recebida->hora, "hora");
    QVERIFY(p.manterConexao);
}

void TstGateway::lerEnderecoEscuta_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("host"); // empty: refused
    QTest::addColumn<int>("porta");
    QTest::newRow("host e porta") << "192.168.0.10:8088" << "192.168.0.10" << 8088;
    QTest::newRow("só a porta") << "8088" << "127.0.0.1" << 8088;
    QTest::newRow("dois-pontos e porta") << ":8088" << "127.0.0.1" << 8088;
    QTest::newRow("todos os endereços") << "0.0.0.0:80" << "0.0.0.0" << 80;
    QTest::newRow("IPv6") << "[::1]:9000" << "::1" << 9000;
    QTest::newRow("localhost") << "localhost:7000" << "127.0.0.1" << 7000;
    QTest::newRow("IPv6 sem colchetes") << "::1:9000" << "" << 0;
    QTest::newRow("porta zero") << "127.0.0.1:0" << "" << 0;
    QTest::newRow("porta alta demais") << "127.0.0.1:65536" << "" << 0;
    QTest::newRow("porta com sinal") << "+80" << "" << 0;
    QTest::newRow("sem porta") << "127.0.0.1:" << "" << 0;
    QTest::newRow("texto") << "escuta" << "" << 0;
    QTest::newRow("nome de máquina") << "servidor.escola:80" << "" << 0;
    QTest::newRow("vazio") << "" << "" << 0;
}

void TstGateway::lerEnderecoEscuta()
{
    QFETCH(QString, texto);
    QFETCH(QString, host);
    QString erro;
    const std::optional<EnderecoEscuta> e = Fila::lerEnderecoEscuta(texto, &erro);
    QCOMPARE(e.has_value(), !host.isEmpty());
    if (!e) {
        QVERIFY(erro.contains(texto));
        return;
    }
    QCOMPARE(e->host, QHostAddress(host));
    QTEST(int(e->porta), "porta");
}

// The listener on a real socket: malformed requests get 400 and never reach the receptor, two
// reports on one kept connection get two answers, a receptor that could not record gets 503.
void TstGateway::escutaPorSocket()
{
    QList<Relatorio> recebidos;
    bool gravar = true;
    EscutaRelatorios escuta([&](const Relatorio &r) {
        recebidos << r;
        return r.token == "forjado" ? Acolhida::Recusado : gravar ? Acolhida::Gravado : Acolhida::NaoGravado;
    });
    QString erro;
    QVERIFY2(escuta.iniciar(QHostAddress::LocalHost, 0, &erro), qPrintable(erro));
    QCOMPARE(escuta.endereco(), QStringLiteral("http://127.0.0.1:%1/relatorio").arg(escuta.porta()));

    QVERIFY(conversar(escuta.porta(), "GET /relatorio?id=x&status=1&hora=5 HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 400 "));
    QVERIFY(conversar(escuta.porta(), QByteArray(20000, 'A')).startsWith("HTTP/1.1 400 "));
    QVERIFY(conversar(escuta.porta(), QByteArray("\x00\x01\x02\r\n\r\n", 7)).startsWith("HTTP/1.1 400 "));
    QVERIFY(recebidos.isEmpty());

    const QByteArray dois = "GET /relatorio?id=11&status=8&hora=5&resposta=ACK%2F&token=ab%63 HTTP/1.1\r\nHost: x\r\n\r\n"
                            "GET /relatorio?id=11&status=1&hora=6 HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc";
    const QByteArray respostas = conversar(escuta.porta(), dois, 2);
    QCOMPARE(respostas.count("HTTP/1.1 200 OK"), 2);
    QCOMPARE(recebidos.size(), 2);
    QCOMPARE(recebidos[0].status, 8);
    QCOMPARE(recebidos[0].resposta, QStringLiteral("ACK/"));
    QCOMPARE(recebidos[0].token, QByteArray("abc"));
    QCOMPARE(recebidos[1].status, 1);
    QCOMPARE(recebidos[1].id, qint64(11));

    gravar = false;
    QVERIFY(conversar(escuta.porta(), "GET /relatorio?id=12&status=2&hora=7 HTTP/1.0\r\n\r\n")
                .startsWith("HTTP/1.1 503 "));
    QCOMPARE(recebidos.size(), 3);
    QVERIFY(conversar(escuta.porta(), "GET /relatorio?id=12&status=2&hora=7&token=forjado HTTP/1.0\r\n\r\n")
                .startsWith("HTTP/1.1 403 "));
    QCOMPARE(escuta.respostas().value(400), 3);
}

// The listener never waits for one client: ten pipelined reports it refuses, a report held
// until its sent row exists, 260 connections of one peer trickling bytes; a report of the
// gateway on a connection of its own is answered at once all the same. A trickling request
// meets its deadline however often its bytes come.
void TstGateway::escutaNuncaEspera()
{
    QElapsedTimer desdeRetido;
    EscutaRelatorios escuta([&](const Relatorio &r) {
        if (r.token != "certo")
            return Acolhida::Recusado;
        if (r.id == 99) {
            if (!desdeRetido.isValid())
                desdeRetido.start();
            return desdeRetido.hasExpired(300) ? Acolhida::Gravado : Acolhida::Esperar;
        }
        return Acolhida::Gravado;
    });
    escuta.definirPrazos(30000, 1000);
    QString erro;
    QVERIFY2(escuta.iniciar(QHostAddress::LocalHost, 0, &erro), qPrintable(erro));

    // 260 connections from one other address of this machine, each a request begun.
    std::vector<std::unique_ptr<QTcpSocket>> lentos;
    for (int i = 0; i < 260; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        QVERIFY(s->bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        s->connectToHost(QHostAddress::LocalHost, escuta.porta());
        lentos.push_back(std::move(s));
    }
    // Those over the limit of one peer are closed as soon as they are taken.
    QTRY_VERIFY_WITH_TIMEOUT(std::none_of(lentos.begin(), lentos.end(),
                                          [](const auto &s) { return s->state() == QAbstractSocket::ConnectingState; }),
                             5000);
    for (auto &s : lentos)
        s->write("G");
    QTimer gotejar;
    QObject::connect(&gotejar, &QTimer::timeout, [&] {
        for (auto &s : lentos)
            if (s->state() == QAbstractSocket::ConnectedState)
                s->write("E");
    });
    gotejar.start(200);
    QTRY_VERIFY_WITH_TIMEOUT(escuta.conexoes() <= 128, 2000);

    QTcpSocket pipeline, retido;
    pipeline.connectToHost(QHostAddress::LocalHost, escuta.porta());
    retido.connectToHost(QHostAddress::LocalHost, escuta.porta());
    QVERIFY(pipeline.waitForConnected(5000) && retido.waitForConnected(5000));
    QByteArray inventados;
    for (int i = 0; i < 10; ++i)
        inventados += "GET /relatorio?id=" + QByteArray::number(1000 + i) + "&status=1&hora=5&token=x HTTP/1.1\r\n\r\n";
    pipeline.write(inventados);
    // The held report and one behind it on the same connection: answered in their order.
    retido.write("GET /relatorio?id=99&status=1&hora=5&token=certo HTTP/1.1\r\n\r\n"
                 "GET /relatorio?id=98&status=1&hora=5&token=certo HTTP/1.1\r\n\r\n");
    QTest::qWait(20);

    QElapsedTimer relogio;
    relogio.start();
    const QByteArray real = conversar(escuta.porta(), "GET /relatorio?id=7&status=1&hora=5&token=certo HTTP/1.1\r\n\r\n");
    QVERIFY2(real.startsWith("HTTP/1.1 200 "), real.constData());
    QVERIFY2(relogio.elapsed() < 2000, qPrintable(QString::number(relogio.elapsed())));

    QByteArray recusas, retidas;
    QTRY_VERIFY_WITH_TIMEOUT((recusas += pipeline.readAll()).count("HTTP/1.1 403 ") == 10, 2000);
    QTRY_VERIFY_WITH_TIMEOUT((retidas += retido.readAll()).count("HTTP/1.1 200 ") == 2, 3000);
    QVERIFY(desdeRetido.hasExpired(300));

    // The trickling requests reach their deadline (1 s here) though a byte comes every 200 ms.
    QTRY_VERIFY_WITH_TIMEOUT(std::none_of(lentos.begin(), lentos.end(),
                                          [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; }),
                             3000);
    QVERIFY(escuta.respostas().value(408) > 0);
    QVERIFY(escuta.respostas().value(408) <= 128);
}

void TstGateway::aceita()
{
    Gateway g(acesso());
    QVERIFY2(g.erro().isEmpty(), qPrintable(g.erro()));
    const int antes = int(m_kannel->recebidas().size());
    const RespostaGateway r = enviar(g, 1, QStringLiteral("86999123456"), QString::fromUtf8("Reunião amanhã às 19h"));
    QCOMPARE(int(r.tipo), int(RespostaGateway::Tipo::Aceita));
    QCOMPARE(r.motivo, QStringLiteral("0: Accepted for delivery"));
    // A second message on the same client (the kept connection).
    QCOMPARE(int(enviar(g, 2, QStringLiteral("8633334444"), QStringLiteral("Fixo")).tipo),
             int(RespostaGateway::Tipo::Aceita));
    QCOMPARE(g.conexoesAbertas(), 1);
    QCOMPARE(m_kannel->aguardarRecebidas(antes + 2, 10000), antes + 2);
    const QStringList recebidas = m_kannel->recebidas().mid(antes);
    QVERIFY(recebidas.contains(QStringLiteral("varuno 5586999123456 text Reuniao amanha as 19h")));
    QVERIFY(recebidas.contains(QStringLiteral("varuno 558633334444 text Fixo")));
}

void TstGateway::aceitaNaFilaSemCentral()
{
    Kannel::Opcoes opcoes;
    opcoes.comCentral = false;
    Kannel semCentral(opcoes);
    QVERIFY2(semCentral.pronto(), qPrintable(semCentral.erro()));
    Gateway g({semCentral.endereco(), semCentral.usuario(), semCentral.senha(), QString()});
    const RespostaGateway r = enviar(g, 3, QStringLiteral("86999123456"), QStringLiteral("Espera"));
    QCOMPARE(int(r.tipo), int(RespostaGateway::Tipo::Aceita));
    QVERIFY2(r.motivo.startsWith(QLatin1String("3: Queued")), qPrintable(r.motivo));
}

void TstGateway::recusada_data()
{
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<QString>("senha"); // empty: the right one
    QTest::addColumn<QString>("discado");
    QTest::addColumn<QString>("motivo");
    QTest::newRow("senha errada") << "" << "senha-errada-123" << "86999123456" << "HTTP 403): Authorization failed";
    QTest::newRow("endereço que o gateway não tem") << "/cgi-bin/nada" << "" << "86999123456"
                                                     << "HTTP 404): Unknown request.";
    QTest::newRow("número curto") << "" << "" << "869991234" << "10 ou 11 dígitos";
    QTest::newRow("número com máscara") << "" << "" << "(86)99912-3456" << "10 ou 11 dígitos";
}

void TstGateway::recusada()
{
    QFETCH(QString, caminho);
    QFETCH(QString, senha);
    QFETCH(QString, discado);
    QFETCH(QString, motivo);
    Gateway::Acesso a = acesso();
    a.url += caminho;
    if (!senha.isEmpty())
        a.senha = senha;
    Gateway g(a);
    const int antes = int(m_kannel->recebidas().size());
    const RespostaGateway r = enviar(g, 4, discado, QStringLiteral("Nao vai"));
    QCOMPARE(int(r.tipo), int(RespostaGateway::Tipo::Recusada));
    QVERIFY2(r.motivo.contains(motivo), qPrintable(r.motivo));
    if (!senha.isEmpty())
        QVERIFY(!r.motivo.contains(senha));
    QTest::qWait(200);
    QCOMPARE(int(m_kannel->recebidas().size()), antes);
}

void TstGateway::inalcancavel()
{
    Gateway g({QStringLiteral("http://127.0.0.1:%1").arg(portaFechada()), m_kannel->usuario(), m_kannel->senha(),
               QString()});
    RespostaGateway r = enviar(g, 5, QStringLiteral("86999123456"), QStringLiteral("Ninguem"));
    QCOMPARE(int(r.tipo), int(RespostaGateway::Tipo::Inalcancavel));
    QVERIFY2(r.motivo.startsWith(QStringLiteral("O gateway não respondeu:")), qPrintable(r.motivo));

    // A gateway that takes the connection and the request and never answers: the time limit,
    // and the message may have gone.
    QTcpServer mudo;
    QVERIFY(mudo.listen(QHostAddress::LocalHost, 0));
    Gateway lento({QStringLiteral("http://127.0.0.1:%1").arg(mudo.serverPort()), m_kannel->usuario(),
                   m_kannel->senha(), QString()});
    lento.definirLimites(2, 1);
    QElapsedTimer relogio;
    relogio.start();
    r = enviar(lento, 6, QStringLiteral("86999123456"), QStringLiteral("Ninguem"));
    QCOMPARE(int(r.tipo), int(RespostaGateway::Tipo::Incerta));
    QVERIFY2(relogio.elapsed() < 5000, qPrintable(QString::number(relogio.elapsed())));

    // An address that is no gateway's is refused before anything is sent.
    Gateway ruim({QStringLiteral("ftp://127.0.0.1:21"), m_kannel->usuario(), m_kannel->senha(), QString()});
    QVERIFY(!ruim.erro().isEmpty());
    QCOMPARE(int(enviar(ruim, 7, QStringLiteral("86999123456"), QStringLiteral("x")).tipo),
             int(RespostaGateway::Tipo::Inalcancavel));
}

// Several messages in the gateway's hands at once, each on a kept connection of its own: each
// judged on its own (a bad number among them is refused alone), each reaching the SMS centre once,
// and the connections reused by the next ones.
void TstGateway::variasDeUmaVez()
{
    Gateway g(acesso());
    QList<Gateway::Pedido> pedidos;
    for (int i = 0; i < 12; ++i)
        pedidos.append({100 + i,
                        i == 5 ? QStringLiteral("869991234")
                               : QStringLiteral("869990000%1").arg(i, 2, 10, QLatin1Char('0')),
                        QStringLiteral("Varias %1").arg(i), QByteArray()});
    const int antes = int(m_kannel->recebidas().size());
    const QList<RespostaGateway> respostas = g.enviarVarias(pedidos, 4);
    QCOMPARE(respostas.size(), pedidos.size());
    for (int i = 0; i < 12; ++i) {
        m_textos << respostas.at(i).motivo;
        if (i == 5) {
            QCOMPARE(int(respostas.at(i).tipo), int(RespostaGateway::Tipo::Recusada));
            QCOMPARE(respostas.at(i).motivo, Gateway::TextoDiscadoInvalido);
        } else {
            QCOMPARE(int(respostas.at(i).tipo), int(RespostaGateway::Tipo::Aceita));
        }
    }
    const int conexoes = g.conexoesAbertas();
    QVERIFY2(conexoes > 1 && conexoes <= 4, qPrintable(QString::number(conexoes)));
    QCOMPARE(m_kannel->aguardarRecebidas(antes + 11, 10000), antes + 11);
    const QStringList recebidas = m_kannel->recebidas().mid(antes);
    for (int i = 0; i < 12; ++i)
        if (i != 5)
            QCOMPARE(recebidas.count(
                         QStringLiteral("varuno 55%1 text %2").arg(pedidos.at(i).discado, pedidos.at(i).texto)),
                     1);
    // The next ones on the connections kept open.
    const QList<RespostaGateway> depois = g.enviarVarias(pedidos.mid(0, 4), 4);
    for (const RespostaGateway &r : depois)
        QCOMPARE(int(r.tipo), int(RespostaGateway::Tipo::Aceita));
    QCOMPARE(g.conexoesAbertas(), conexoes);
}

// Messages posted at once that the gateway takes whole and closes without an answer: each of
// them uncertain on its own, and each posted once (never again on a fresh connection).
void TstGateway::variasSemResposta()
{
    GatewayFalho falho(QStringLiteral("engolir"));
    QVERIFY(falho.pronto());
    Gateway g({falho.endereco(), m_kannel->usuario(), m_kannel->senha(), QString()});
    // The stand-in closes each connection as soon as it has read the request; the time-out only
    // has to outlast a loaded machine's start of its reading thread (a client that gives up
    // first resets the connection, and the request it wrote is never read).
    g.definirLimites(2, 5);
    QList<Gateway::Pedido> pedidos;
    for (int i = 0; i < 6; ++i)
        pedidos.append({200 + i, QStringLiteral("86999123456"), QStringLiteral("Vai"), QByteArray()});
    const QList<RespostaGateway> respostas = g.enviarVarias(pedidos, 3);
    QCOMPARE(respostas.size(), 6);
    for (const RespostaGateway &r : respostas) {
        m_textos << r.motivo;
        QCOMPARE(int(r.tipo), int(RespostaGateway::Tipo::Incerta));
        QVERIFY2(r.motivo.startsWith(QStringLiteral("O gateway não respondeu:")), qPrintable(r.motivo));
    }
    // The stand-in says each request it read on its output, which may come late on a loaded
    // machine; a request posted twice would show a moment after the count is reached.
    QTRY_COMPARE(falho.pedidos(), 6);
    QTest::qWait(300);
    QCOMPARE(falho.pedidos(), 6);
}

// A gateway that took the whole request and gave no answer in time: uncertain, and the request
// was posted once (libcurl would post it again on a fresh connection when a kept one took it
// and closed).
void TstGateway::semResposta_data()
{
    QTest::addColumn<QString>("modo");
    QTest::addColumn<double>("segundos");
    QTest::addColumn<int>("mensagens");
    QTest::newRow("engole") << "engolir" << 0.0 << 1;
    QTest::newRow("engole o segundo na conexão mantida") << "segundo" << 0.0 << 2;
    QTest::newRow("responde depois do prazo") << "atrasar" << 2.5 << 1;
}

void TstGateway::semResposta()
{
    QFETCH(QString, modo);
    QFETCH(double, segundos);
    QFETCH(int, mensagens);
    GatewayFalho falho(modo, segundos);
    QVERIFY(falho.pronto());
    Gateway g({falho.endereco(), m_kannel->usuario(), m_kannel->senha(), QString()});
    g.definirLimites(2, 1);
    for (int i = 1; i < mensagens; ++i)
        QCOMPARE(int(enviar(g, i, QStringLiteral("86999123456"), QStringLiteral("Vai")).tipo),
                 int(RespostaGateway::Tipo::Aceita));
    const RespostaGateway r = enviar(g, mensagens, QStringLiteral("86999123456"), QStringLiteral("Sem resposta"));
    QCOMPARE(int(r.tipo), int(RespostaGateway::Tipo::Incerta));
    QVERIFY2(r.motivo.startsWith(QStringLiteral("O gateway não respondeu:")), qPrintable(r.motivo));
    // The stand-in says each request it read on its output, which may come late on a loaded
    // machine; a request posted twice would show a moment after the count is reached.
    QTRY_COMPARE(falho.pedidos(), mensagens);
    QTest::qWait(300);
    QCOMPARE(falho.pedidos(), mensagens);
}

// The installation's secret of the report tokens: made once, written into the settings file
// (its other lines kept, the file left to its owner), read back by the next start.
void TstGateway::segredoNoArquivo()
{
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("conf/varuno.conf"));
    QVERIFY(QDir().mkpath(pasta.filePath(QStringLiteral("conf"))));
    QFile arquivo(caminho);
    QVERIFY(arquivo.open(QIODevice::WriteOnly));
    arquivo.write("; banco da escola\n[Banco]\nHost=10.0.0.5\n\n[Gateway]\nUsuario=varuno\n\n[Fila]\nPausa=5\n");
    arquivo.close();
    QVERIFY(arquivo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                   QFileDevice::ReadOther));

    Configuracao cfg(caminho);
    QString aviso;
    const QByteArray segredo = segredoDeRelatorios(cfg, &aviso);
    QVERIFY2(aviso.isEmpty(), qPrintable(aviso));
    QCOMPARE(segredo.size(), 64);
    QVERIFY(QByteArray::fromHex(segredo).toHex() == segredo);
    QCOMPARE(QFileInfo(caminho).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    Configuracao relida(caminho);
    QCOMPARE(relida.valor("Gateway/SegredoRelatorios").toUtf8(), segredo);
    QCOMPARE(relida.valor("Banco/Host"), QStringLiteral("10.0.0.5"));
    QCOMPARE(relida.valor("Gateway/Usuario"), QStringLiteral("varuno"));
    QCOMPARE(relida.valor("Fila/Pausa"), QStringLiteral("5"));
    QVERIFY(arquivo.open(QIODevice::ReadOnly));
    QVERIFY(arquivo.readAll().startsWith("; banco da escola\n"));
    arquivo.close();
    QCOMPARE(segredoDeRelatorios(relida, &aviso), segredo);

    // A file that cannot be written: a secret for this run, and the reason.
    Configuracao semArquivo(QStringLiteral("/proc/varuno/varuno.conf"));
    const QByteArray daVez = segredoDeRelatorios(semArquivo, &aviso);
    QCOMPARE(daVez.size(), 64);
    QVERIFY(daVez != segredo);
    QVERIFY2(aviso.contains(QStringLiteral("Gateway/SegredoRelatorios")), qPrintable(aviso));

    // The token: the same for the same row, another for another id or content.
    const QByteArray t = tokenDoRelatorio(segredo, 5, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    QCOMPARE(t.size(), 64);
    QCOMPARE(tokenDoRelatorio(segredo, 5, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")), t);
    QVERIFY(tokenDoRelatorio(segredo, 6, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")) != t);
    QVERIFY(tokenDoRelatorio(segredo, 5, QStringLiteral("d41d8cd98f00b204e9800998ecf8427f")) != t);
    QVERIFY(tokenDoRelatorio(daVez, 5, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")) != t);
}

// Delivered and not-delivered reports travel from Kannel to the listener: the fake SMS
// centre delivers; numbers of the refusing link come back as an SMS-centre failure.
void TstGateway::relatoriosPeloKannel()
{
    QList<Relatorio> recebidos;
    EscutaRelatorios escuta([&](const Relatorio &r) {
        recebidos << r;
        return Acolhida::Gravado;
    });
    QString erro;
    QVERIFY2(escuta.iniciar(QHostAddress::LocalHost, 0, &erro), qPrintable(erro));
    Gateway::Acesso a = acesso();
    a.conta = QStringLiteral("escola-7");
    Gateway g(a, escuta.endereco());

    const QDateTime inicio = QDateTime::currentDateTimeUtc().addSecs(-2);
    QCOMPARE(int(enviar(g, 41, QStringLiteral("86999120041"), QStringLiteral("Entregue")).tipo),
             int(RespostaGateway::Tipo::Aceita));
    // "5500…": the link whose SMS centre refuses. Kannel accepts first, then reports.
    QCOMPARE(int(enviar(g, 42, QStringLiteral("00999120042"), QStringLiteral("Recusada")).tipo),
             int(RespostaGateway::Tipo::Aceita));
    QTRY_COMPARE_WITH_TIMEOUT(recebidos.size(), 2, 15000);
    QTest::qWait(300); // nothing more comes: only the asked-for types
    QCOMPARE(recebidos.size(), 2);

    const auto de = [&](qint64 id) {
        for (const Relatorio &r : recebidos) {
            if (r.id == id)
                return r;
        }
        return Relatorio{};
    };
    QCOMPARE(de(41).status, StatusRelatorio::Entregue);
    QCOMPARE(de(42).status, StatusRelatorio::FalhaNoCentro);
    QVERIFY2(de(42).resposta.startsWith(QLatin1String("NACK/")), qPrintable(de(42).resposta));
    QVERIFY(de(41).hora >= inicio && de(41).hora <= QDateTime::currentDateTimeUtc().addSecs(2));
    QCOMPARE(escuta.respostas().value(200), 2);
    // The account reaches Kannel's log.
    QVERIFY(m_kannel->registros().contains("[ACT:escola-7]"));
}

// The password never reaches a text of the client, Kannel's logs (at the information level,
// where it names every request it gets) or a command line.
void TstGateway::senhaNuncaAparece()
{
    const QByteArray senha = m_kannel->senha().toUtf8();
    for (const QString &texto : std::as_const(m_textos))
        QVERIFY2(!texto.contains(m_kannel->senha()), qPrintable(texto));
    QVERIFY(!m_textos.isEmpty());
    QVERIFY(!m_kannel->registros().isEmpty());
    QVERIFY(!m_kannel->registros().contains(senha));
    const QStringList linhas = m_kannel->linhasDeComando();
    QCOMPARE(linhas.size(), 3);
    for (const QString &linha : linhas)
        QVERIFY2(!linha.contains(m_kannel->senha()), qPrintable(linha));
    QFile proprio(QStringLiteral("/proc/self/cmdline"));
    QVERIFY(proprio.open(QIODevice::ReadOnly));
    QVERIFY(!proprio.readAll().contains(senha));

    // From the settings: the user and the password come from the file, never from arguments.
    Configuracao cfg(QStringLiteral("/nonexistent/varuno.conf"));
    QVERIFY_THROWS_EXCEPTION(ErroConfiguracao, Gateway::acessoDaConfiguracao(cfg, m_kannel->endereco(), QString()));
    cfg.definir("Gateway/Usuario", m_kannel->usuario());
    cfg.definir("Gateway/Senha", m_kannel->senha());
    const Gateway::Acesso a = Gateway::acessoDaConfiguracao(cfg, m_kannel->endereco(), QStringLiteral("c"));
    QCOMPARE(a.senha, m_kannel->senha());
    QCOMPARE(a.conta, QStringLiteral("c"));
}

QTEST_GUILESS_MAIN(TstGateway)
#include "tst_gateway.moc"
