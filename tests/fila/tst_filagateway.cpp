// varuno-fila on the gateway route: real processes against Debian's Kannel (with its fake SMS
// centre) and the private MariaDB.

#include "GatewayFalho.h"
#include "Kannel.h"
#include "ModemSMS.h"
#include "Relatorios.h"
#include "RemetenteFila.h"
#include "TestDatabase.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <vector>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QtTest>
#include <memory>

namespace {

// The number of row `i`: (86)9XXX-XXXX, or (00)9XXX-XXXX for a row the SMS centre refuses
// (its international form begins with Kannel::prefixoRecusado()).
QString numero(int i, bool recusado = false)
{
    return QStringLiteral("(%1)9%2-%3")
        .arg(recusado ? QStringLiteral("00") : QStringLiteral("86"))
        .arg(i / 10000, 3, 10, QLatin1Char('0'))
        .arg(i % 10000, 4, 10, QLatin1Char('0'));
}

// A free port of this machine.
quint16 portaLivre()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// The secret of the report tokens that the tests give the senders.
const QByteArray kSegredo = "9f2c4e6a8b0d1f3e5a7c9e1b3d5f7a9c0e2b4d6f8a1c3e5b7d9f0a2c4e6b8d0f";

// One request to the listener at `porta` and its answer (empty after `ms` without one).
QByteArray pedir(quint16 porta, const QByteArray &pedido, int ms = 5000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, porta);
    if (!socket.waitForConnected(ms))
        return QByteArray();
    socket.write(pedido);
    QByteArray resposta;
    QDeadlineTimer prazo(ms);
    while (!prazo.hasExpired() && !resposta.contains("\r\n\r\n")) {
        QTest::qWait(5);
        resposta += socket.readAll();
    }
    return resposta;
}

QByteArray relatorio(qint64 id, const QByteArray &token)
{
    return "GET /relatorio?id=" + QByteArray::number(id) + "&status=1&hora=1797303212&resposta=x" +
           (token.isNull() ? QByteArray() : "&token=" + token) + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

} // namespace

class TstFilaGateway : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void drenaComRelatorios();
    void doisRemetentes();
    void gatewayRecusa();
    void gatewayInalcancavel();
    void escutaSoAtendeOGateway();
    void gatewaySemResposta_data();
    void gatewaySemResposta();
    void senhaEmNenhumaSaida_data();
    void senhaEmNenhumaSaida();
    void usoDasOpcoes_data();
    void usoDasOpcoes();
    void textoComAcentos_data();
    void textoComAcentos();
    void recebidasDoGateway();

private:
    // Queues `n` rows; every `cadaRecusado`-th one (0: none) to a number the centre refuses.
    void enfileirar(int n, int cadaRecusado = 0);
    std::unique_ptr<RemetenteFila> remetente(const QString &url, const QString &senha = QString(),
                                             QStringList opcoes = {}, const QHash<QString, QString> &mais = {});

    std::unique_ptr<TestDatabase> m_banco;
    std::unique_ptr<Kannel> m_kannel;
    int m_jaRecebidas = 0; // messages the SMS centre had before the test
};

void TstFilaGateway::initTestCase()
{
    m_kannel = std::make_unique<Kannel>();
    QVERIFY2(m_kannel->pronto(), qPrintable(m_kannel->erro()));
}

void TstFilaGateway::init()
{
    m_banco.reset();
    m_banco = std::make_unique<TestDatabase>(QStringLiteral("filagateway"));
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
    m_jaRecebidas = int(m_kannel->recebidas().size());
}

void TstFilaGateway::cleanupTestCase()
{
    m_banco.reset();
    m_kannel.reset();
}

void TstFilaGateway::enfileirar(int n, int cadaRecusado)
{
    QStringList linhas;
    QVariantList valores;
    for (int i = 1; i <= n; ++i) {
        linhas << QStringLiteral("(?, ?, 'ESCOLA', '7', 0)");
        valores << numero(i, cadaRecusado > 0 && i % cadaRecusado == 0) << QStringLiteral("Aviso %1").arg(i);
    }
    const QString erro = m_banco->executar(
        QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, CodUsuario, Prioridade) VALUES ") +
            linhas.join(QLatin1Char(',')),
        valores);
    QVERIFY2(erro.isEmpty(), qPrintable(erro));
}

std::unique_ptr<RemetenteFila> TstFilaGateway::remetente(const QString &url, const QString &senha, QStringList opcoes,
                                                         const QHash<QString, QString> &mais)
{
    QHash<QString, QString> ajustes{
        {QStringLiteral("VARUNO_GATEWAY_USUARIO"), m_kannel->usuario()},
        {QStringLiteral("VARUNO_GATEWAY_SENHA"), senha.isEmpty() ? m_kannel->senha() : senha},
        {QStringLiteral("VARUNO_FILA_TENTATIVAS"), QStringLiteral("2")}};
    ajustes.insert(mais);
    return std::make_unique<RemetenteFila>(
        *m_banco,
        QStringList{QStringLiteral("--gateway"), url, QStringLiteral("--escuta"),
                    QStringLiteral("127.0.0.1:%1").arg(portaLivre()), QStringLiteral("--uma-vez")} +
            opcoes,
        ajustes);
}

// Kannel's sms-service calls the sender's listener with each SMS that reaches it: a "Sáir"
// from a number the queue sent to lands on the owner's list with the gateway as its evidence,
// is answered once through Kannel (Respostas/ConfirmarSaida), and brought again is kept once.
// A call without the installation's token changes nothing, and no text is in the output.
void TstFilaGateway::recebidasDoGateway()
{
    const QByteArray token = "d1e2a3b4c5f6a7b8c9d0e1f2";
    const quint16 porta = portaLivre();
    Kannel::Opcoes opcoes;
    opcoes.urlRecebidas = QStringLiteral("http://127.0.0.1:%1/recebida?de=%p&para=%P&texto=%a&hora=%t&token=%2")
                              .arg(porta)
                              .arg(QString::fromLatin1(token));
    Kannel kannel(opcoes);
    QVERIFY2(kannel.pronto(), qPrintable(kannel.erro()));
    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO MensagensTokenEnviadas (id, Conteudo, telefone, Mensagem, "
                                              "Usuario, Prioridade, EnviadaEm, Remetente) VALUES (1, MD5('1'), "
                                              "'(86)99111-0001', 'Aviso', 'ESCOLA', 0, UTC_TIMESTAMP(3) - INTERVAL 1 "
                                              "DAY, 'gateway')")),
             QString());
    const QString confirmacao = QStringLiteral("Pronto: você não receberá mais mensagens.");
    RemetenteFila r(*m_banco,
                    {QStringLiteral("--gateway"), kannel.endereco(), QStringLiteral("--escuta"),
                     QStringLiteral("127.0.0.1:%1").arg(porta)},
                    {{QStringLiteral("VARUNO_GATEWAY_USUARIO"), kannel.usuario()},
                     {QStringLiteral("VARUNO_GATEWAY_SENHA"), kannel.senha()},
                     {QStringLiteral("VARUNO_GATEWAY_TOKENRECEBIDAS"), QString::fromLatin1(token)},
                     {QStringLiteral("VARUNO_RESPOSTAS_CONFIRMARSAIDA"), confirmacao}});
    QTRY_VERIFY2_WITH_TIMEOUT(r.saida().contains(QStringLiteral("varuno-fila ")), qPrintable(r.saida()), 20000);

    const QString sair = QString::fromUtf8("Sáir");
    QCOMPARE(kannel.entregar(QStringLiteral("+5586991110001"), QStringLiteral("5586000000000"), sair),
             QByteArray("Sent."));
    QTRY_COMPARE_WITH_TIMEOUT(m_banco->contar(QStringLiteral("cadmensagemrecebida")), 1, 20000);
    QCOMPARE(m_banco
                 ->valor(QStringLiteral("SELECT CONCAT(usuario, ' ', telefone, ' ', rota, ' ', texto, ' ', "
                                        "ABS(TIMESTAMPDIFF(MINUTE, recebidaem, NOW())) < 5) FROM cadmensagemrecebida"))
                 .toString(),
             QStringLiteral("ESCOLA (86)99111-0001 gateway %1 1").arg(sair));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT CONCAT(usuario, ' ', rota) FROM caddescadastro WHERE ate IS NULL"))
                 .toString(),
             QStringLiteral("ESCOLA gateway"));
    // The answer goes back through Kannel to the number, once.
    QCOMPARE(kannel.aguardarRecebidas(1, 20000), 1);
    QVERIFY2(kannel.recebidas().at(0).contains(QStringLiteral("5586991110001")), qPrintable(kannel.recebidas().at(0)));

    // Forged calls: no token, a wrong one, the right one's prefix.
    const auto chamada = [](const QByteArray &tokenDaChamada) {
        return "GET /recebida?de=%2B5586991110001&texto=SAIR&hora=2026-12-19+10%3A00%3A00" +
               (tokenDaChamada.isNull() ? QByteArray() : "&token=" + tokenDaChamada) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    };
    for (const QByteArray &forjado : {QByteArray(), QByteArray("errado-errado-errado-errado"), token.left(20)}) {
        const QByteArray resposta = pedir(porta, chamada(forjado));
        QVERIFY2(resposta.startsWith("HTTP/1.1 403 "), resposta.constData());
    }
    QCOMPARE(m_banco->contar(QStringLiteral("cadmensagemrecebida")), 1);
    // The installation's own call, brought twice, is kept once; a second SAIR gets no second answer.
    QVERIFY(pedir(porta, chamada(token)).startsWith("HTTP/1.1 200 "));
    QVERIFY(pedir(porta, chamada(token)).startsWith("HTTP/1.1 200 "));
    QCOMPARE(m_banco->contar(QStringLiteral("cadmensagemrecebida")), 2);
    QCOMPARE(kannel.aguardarRecebidas(2, 1000), 1);

    r.processo().terminate();
    QCOMPARE(r.terminar(), 0);
    const QString saida = r.saida();
    QVERIFY2(!saida.contains(sair) && !saida.contains(QStringLiteral("SAIR")) && !saida.contains(confirmacao),
             qPrintable(saida));
}

// 300 rows, each reaches the SMS centre once, and each row's report is in the sent log:
// delivered, or the SMS centre's failure (16) for the numbers it refuses. The password is in
// neither the output nor the command line.
void TstFilaGateway::drenaComRelatorios()
{
    const int n = 300;
    enfileirar(n, 25);
    auto r = remetente(m_kannel->endereco());
    QCOMPARE(r->terminar(170000), 0);
    const QString saida = r->saida();
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenEnviadas")), n);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenFalhas")), 0);

    // What reached the SMS centre: every accepted number once (the refused ones never get there).
    const int aceitas = n - n / 25;
    QCOMPARE(m_kannel->aguardarRecebidas(m_jaRecebidas + aceitas, 20000), m_jaRecebidas + aceitas);
    const QStringList recebidas = m_kannel->recebidas().mid(m_jaRecebidas);
    QSet<QString> destinos;
    for (const QString &linha : recebidas)
        destinos << linha.section(QLatin1Char(' '), 1, 1);
    QCOMPARE(recebidas.size(), aceitas);
    QCOMPARE(destinos.size(), aceitas);
    QVERIFY(destinos.contains(QStringLiteral("558690000001")));

    // Every report applied: 1 for the delivered, 16 for the refused, with the gateway's time.
    QVERIFY2(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensTokenEnviadas WHERE Relatorio = 1 AND "
                                           "RelatorioEm IS NOT NULL AND telefone LIKE '(86)%'"))
                     .toInt() == aceitas,
             qPrintable(QStringLiteral("sem relatório: ") +
                        m_banco->valor(QStringLiteral("SELECT GROUP_CONCAT(id) FROM MensagensTokenEnviadas WHERE "
                                                      "Relatorio IS NULL"))
                            .toString()));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensTokenEnviadas WHERE Relatorio = 16 AND "
                                           "RelatorioResposta LIKE 'NACK%' AND telefone LIKE '(00)%'"))
                 .toInt(),
             n / 25);
    QVERIFY2(saida.contains(QStringLiteral("relatório: Não entregue")), qPrintable(saida.right(2000)));

    QVERIFY(!saida.contains(m_kannel->senha()));
    QVERIFY(!r->processo().arguments().join(QLatin1Char(' ')).contains(m_kannel->senha()));
}

// Two senders at once: each row reaches the SMS centre once.
void TstFilaGateway::doisRemetentes()
{
    const int n = 400;
    enfileirar(n);
    auto a = remetente(m_kannel->endereco(), QString(), {QStringLiteral("--lote"), QStringLiteral("20")});
    auto b = remetente(m_kannel->endereco(), QString(), {QStringLiteral("--lote"), QStringLiteral("20")});
    QCOMPARE(a->terminar(170000), 0);
    QCOMPARE(b->terminar(170000), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenEnviadas")), n);
    QCOMPARE(m_kannel->aguardarRecebidas(m_jaRecebidas + n, 20000), m_jaRecebidas + n);
    QSet<QString> destinos;
    for (const QString &linha : m_kannel->recebidas().mid(m_jaRecebidas))
        destinos << linha.section(QLatin1Char(' '), 1, 1);
    QCOMPARE(destinos.size(), n);
    // Both took part.
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(DISTINCT Remetente) FROM MensagensTokenEnviadas")).toInt(), 2);
    const int entregues =
        m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensTokenEnviadas WHERE Relatorio = 1")).toInt();
    QVERIFY2(entregues == n, qPrintable(QStringLiteral("%1 de %2\n").arg(entregues).arg(n) +
                                          (a->saida() + b->saida()).split(QLatin1Char('\n')).filter(QStringLiteral("relatório: ")).filter(QRegularExpression(QStringLiteral("ainda|banco"))).join(QLatin1Char('\n')) + a->saida().right(600)));
}

// A gateway that refuses (a wrong password): refused attempts with the gateway's words, then
// the failure log; nothing reaches the SMS centre.
void TstFilaGateway::gatewayRecusa()
{
    enfileirar(3);
    const QString errada = QStringLiteral("senha-errada-123");
    auto r = remetente(m_kannel->endereco(), errada);
    QCOMPARE(r->terminar(60000), 0);
    const QString saida = r->saida();
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenEnviadas")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenFalhas")), 3);
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensTokenFalhas WHERE Tentativas = 2 AND "
                                           "UltimoErro LIKE 'O gateway recusou a mensagem (HTTP 403)%'"))
                 .toInt(),
             3);
    QVERIFY2(saida.contains(QStringLiteral("falhou (tentativa 1 de 2; nova em")), qPrintable(saida));
    QVERIFY(!saida.contains(errada));
    QCOMPARE(int(m_kannel->recebidas().size()), m_jaRecebidas);
}

// No gateway at the address: the claims go back to the queue without an attempt counted.
void TstFilaGateway::gatewayInalcancavel()
{
    enfileirar(5);
    auto r = remetente(QStringLiteral("http://127.0.0.1:%1").arg(portaLivre()));
    QCOMPARE(r->terminar(60000), 1);
    const QString saida = r->saida();
    QVERIFY2(saida.contains(QStringLiteral("gateway sem resposta: ")), qPrintable(saida));
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 5);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenEnviadas")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenFalhas")), 0);
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensTokenReservas WHERE Remetente IS NOT NULL "
                                           "OR Tentativas > 0"))
                 .toInt(),
             0);
}

// The listener of a running sender: a report without the token of its message, with a wrong
// one or with another message's is refused (403) and changes nothing; ten pipelined reports
// of made-up ids and 260 connections trickling bytes from one peer do not hold back the
// gateway's report, which is recorded at once; SIGTERM under that load ends the sender soon.
void TstFilaGateway::escutaSoAtendeOGateway()
{
    // Without an SMS centre Kannel queues the messages and reports nothing: the test brings
    // the reports.
    Kannel::Opcoes opcoes;
    opcoes.comCentral = false;
    Kannel semCentral(opcoes);
    QVERIFY2(semCentral.pronto(), qPrintable(semCentral.erro()));
    enfileirar(2);
    const quint16 porta = portaLivre();
    RemetenteFila r(*m_banco,
                    {QStringLiteral("--gateway"), semCentral.endereco(), QStringLiteral("--escuta"),
                     QStringLiteral("127.0.0.1:%1").arg(porta)},
                    {{QStringLiteral("VARUNO_GATEWAY_USUARIO"), semCentral.usuario()},
                     {QStringLiteral("VARUNO_GATEWAY_SENHA"), semCentral.senha()},
                     {QStringLiteral("VARUNO_GATEWAY_SEGREDORELATORIOS"), QString::fromLatin1(kSegredo)}});
    QTRY_COMPARE_WITH_TIMEOUT(m_banco->contar(QStringLiteral("MensagensTokenEnviadas")), 2, 30000);
    const QString conteudo1 =
        m_banco->valor(QStringLiteral("SELECT Conteudo FROM MensagensTokenEnviadas WHERE id = 1")).toString();
    const QString conteudo2 =
        m_banco->valor(QStringLiteral("SELECT Conteudo FROM MensagensTokenEnviadas WHERE id = 2")).toString();
    QVERIFY(!conteudo1.isEmpty());
    const auto estado = [&] {
        return m_banco->valor(QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS(':', id, IFNULL(Relatorio, '-'), "
                                             "IFNULL(RelatorioEm, '-'), IFNULL(RelatorioResposta, '-')) ORDER BY id) "
                                             "FROM MensagensTokenEnviadas"))
            .toString();
    };
    const QString antes = estado();

    const QList<QPair<const char *, QByteArray>> forjados{
        {"sem token", QByteArray()},
        {"token vazio", QByteArray("")},
        {"token errado", QByteArray(64, 'a')},
        {"token de outra mensagem", Fila::tokenDoRelatorio(kSegredo, 1, conteudo1)},
        {"token de outro segredo", Fila::tokenDoRelatorio("outro", 2, conteudo2)},
    };
    for (const auto &[nome, token] : forjados) {
        const QByteArray resposta = pedir(porta, relatorio(2, token));
        QVERIFY2(resposta.startsWith("HTTP/1.1 403 "), qPrintable(QString::fromUtf8(nome) + ": " + resposta));
    }
    QCOMPARE(estado(), antes);

    // The load: ten made-up ids on one connection, 260 connections from 127.0.0.2 that each
    // send a byte every 200 ms.
    QTcpSocket pipeline;
    pipeline.connectToHost(QHostAddress::LocalHost, porta);
    QVERIFY(pipeline.waitForConnected(5000));
    QByteArray inventados;
    for (int i = 0; i < 10; ++i)
        inventados += relatorio(5000 + i, QByteArray(64, 'b'));
    pipeline.write(inventados);
    std::vector<std::unique_ptr<QTcpSocket>> lentos;
    for (int i = 0; i < 260; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        QVERIFY(s->bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        s->connectToHost(QHostAddress::LocalHost, porta);
        lentos.push_back(std::move(s));
    }
    QTimer gotejar;
    QObject::connect(&gotejar, &QTimer::timeout, [&] {
        for (auto &s : lentos)
            if (s->state() == QAbstractSocket::ConnectedState)
                s->write("G");
    });
    gotejar.start(200);
    QTest::qWait(500);

    QElapsedTimer relogio;
    relogio.start();
    const QByteArray real = pedir(porta, relatorio(2, Fila::tokenDoRelatorio(kSegredo, 2, conteudo2)));
    QVERIFY2(real.startsWith("HTTP/1.1 200 "), real.constData());
    QVERIFY2(relogio.elapsed() < 2000, qPrintable(QString::number(relogio.elapsed())));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT Relatorio FROM MensagensTokenEnviadas WHERE id = 2")).toInt(), 1);
    QVERIFY(m_banco->valor(QStringLiteral("SELECT Relatorio FROM MensagensTokenEnviadas WHERE id = 1")).isNull());
    QByteArray recusas;
    QTRY_VERIFY_WITH_TIMEOUT((recusas += pipeline.readAll()).count("HTTP/1.1 403 ") == 10, 3000);

    // Reports that come at once, each on a connection of its own, are recorded together and
    // each gets its own answer: row 1's, one of row 1 with row 2's token, a made-up id.
    const QList<QPair<QByteArray, QByteArray>> juntos{
        {relatorio(1, Fila::tokenDoRelatorio(kSegredo, 1, conteudo1)), "HTTP/1.1 200 "},
        {relatorio(1, Fila::tokenDoRelatorio(kSegredo, 2, conteudo2)), "HTTP/1.1 403 "},
        {relatorio(5100, QByteArray(64, 'c')), "HTTP/1.1 403 "},
    };
    std::vector<std::unique_ptr<QTcpSocket>> deUmaVez;
    for (qsizetype i = 0; i < juntos.size(); ++i) {
        deUmaVez.push_back(std::make_unique<QTcpSocket>());
        deUmaVez.back()->connectToHost(QHostAddress::LocalHost, porta);
        QVERIFY(deUmaVez.back()->waitForConnected(5000));
    }
    for (qsizetype i = 0; i < juntos.size(); ++i)
        deUmaVez[i]->write(juntos[i].first);
    for (qsizetype i = 0; i < juntos.size(); ++i) {
        QByteArray resposta;
        QTRY_VERIFY_WITH_TIMEOUT((resposta += deUmaVez[i]->readAll()).contains("\r\n\r\n"), 5000);
        QVERIFY2(resposta.startsWith(juntos[i].second), resposta.constData());
    }
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT Relatorio FROM MensagensTokenEnviadas WHERE id = 1")).toInt(), 1);

    relogio.restart();
    r.processo().terminate();
    QCOMPARE(r.terminar(10000), 0);
    QVERIFY2(relogio.elapsed() < 10000, qPrintable(QString::number(relogio.elapsed())));
    const QString saida = r.saida();
    QVERIFY2(saida.contains(QStringLiteral("relatório: recusado: sem o token desta mensagem")), qPrintable(saida));
    QVERIFY2(saida.contains(QStringLiteral("Resumo: 2 enviadas")), qPrintable(saida));
}

// A gateway that took the whole request and gave no answer: the message is uncertain, posted
// once (each of those posted at once, too); with Fila/RepetirIncertas it is a failed attempt,
// posted again only as an attempt.
void TstFilaGateway::gatewaySemResposta_data()
{
    QTest::addColumn<QString>("modo");
    QTest::addColumn<int>("linhas");
    QTest::addColumn<QString>("repetir");
    QTest::addColumn<int>("pedidos");
    QTest::addColumn<int>("enviadas");
    QTest::newRow("engole") << "engolir" << 1 << "N" << 1 << 0;
    QTest::newRow("engole o segundo na conexão mantida") << "segundo" << 2 << "N" << 2 << 1;
    QTest::newRow("engole, repetindo as incertas") << "engolir" << 1 << "S" << 2 << 0;
    QTest::newRow("engole vários postados de uma vez") << "engolir" << 3 << "N" << 3 << 0;
}

void TstFilaGateway::gatewaySemResposta()
{
    QFETCH(QString, modo);
    QFETCH(int, linhas);
    QFETCH(QString, repetir);
    QFETCH(int, pedidos);
    QFETCH(int, enviadas);
    GatewayFalho falho(modo);
    QVERIFY(falho.pronto());
    enfileirar(linhas);
    RemetenteFila r(*m_banco,
                    {QStringLiteral("--gateway"), falho.endereco(), QStringLiteral("--escuta"),
                     QStringLiteral("127.0.0.1:%1").arg(portaLivre())},
                    {{QStringLiteral("VARUNO_GATEWAY_USUARIO"), m_kannel->usuario()},
                     {QStringLiteral("VARUNO_GATEWAY_SENHA"), m_kannel->senha()},
                     {QStringLiteral("VARUNO_FILA_TENTATIVAS"), QStringLiteral("2")},
                     {QStringLiteral("VARUNO_FILA_REPETIRINCERTAS"), repetir},
                     // One at a time: the second row goes on the connection the first kept.
                     {QStringLiteral("VARUNO_GATEWAY_SIMULTANEAS"), QStringLiteral("1")}});
    QTRY_COMPARE_WITH_TIMEOUT(m_banco->contar(QStringLiteral("MensagensToken")), 0, 30000);
    QTest::qWait(500);
    r.processo().terminate();
    QCOMPARE(r.terminar(10000), 0);
    const QString saida = r.saida();
    QCOMPARE(falho.pedidos(), pedidos);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenEnviadas")), enviadas);
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensTokenFalhas WHERE UltimoErro LIKE "
                                           "'resultado incerto: %O gateway não respondeu%'"))
                 .toInt(),
             linhas - enviadas);
    QVERIFY2(!saida.contains(QStringLiteral("gateway sem resposta")), qPrintable(saida));
}

// The gateway password in every form an answer may echo it never reaches the sender's
// output nor its failure log.
void TstFilaGateway::senhaEmNenhumaSaida_data()
{
    QTest::addColumn<QString>("forma");
    for (const char *forma : {"simples", "porcento", "mais", "minusculas", "aspas", "misto"})
        QTest::newRow(forma) << QString::fromLatin1(forma);
}

void TstFilaGateway::senhaEmNenhumaSaida()
{
    QFETCH(QString, forma);
    const QString senha = QString::fromUtf8("s3nh4 \"d0\" g4t\\w4y/+é 2");
    const QString porcento = QString::fromLatin1(QUrl::toPercentEncoding(senha));
    QString mais = porcento;
    mais.replace(QStringLiteral("%20"), QStringLiteral("+"));
    QString minusculas = porcento;
    for (qsizetype i = minusculas.indexOf(QLatin1Char('%')); i >= 0; i = minusculas.indexOf(QLatin1Char('%'), i + 1))
        minusculas.replace(i + 1, 2, minusculas.mid(i + 1, 2).toLower());
    QString aspas = senha;
    aspas.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QStringLiteral("\""), QStringLiteral("\\\""));
    QString misto = senha;
    misto.replace(QStringLiteral(" "), QStringLiteral("%20"));
    const QStringList formas{senha, porcento, mais, minusculas, aspas, misto};

    GatewayFalho falho(QStringLiteral("ecoar"));
    QVERIFY(falho.pronto());
    enfileirar(1);
    RemetenteFila r(*m_banco,
                    {QStringLiteral("--gateway"), falho.endereco(QStringLiteral("/eco/") + forma),
                     QStringLiteral("--escuta"), QStringLiteral("127.0.0.1:%1").arg(portaLivre()),
                     QStringLiteral("--uma-vez")},
                    {{QStringLiteral("VARUNO_GATEWAY_USUARIO"), m_kannel->usuario()},
                     {QStringLiteral("VARUNO_GATEWAY_SENHA"), senha},
                     {QStringLiteral("VARUNO_FILA_TENTATIVAS"), QStringLiteral("2")}});
    QCOMPARE(r.terminar(60000), 0);
    QCOMPARE(falho.pedidos(), 2);
    const QString saida = r.saida();
    const QString falha = m_banco->valor(QStringLiteral("SELECT UltimoErro FROM MensagensTokenFalhas")).toString();
    // The echo came, with the password taken out.
    const QRegularExpression eco(QStringLiteral("Authorization failed for password \"?\\*\\*\\*\"?(\\s|$)"));
    QVERIFY2(falha.contains(eco), qPrintable(falha));
    QVERIFY2(saida.contains(eco), qPrintable(saida));
    for (const QString &f : formas) {
        QVERIFY2(!saida.contains(f, Qt::CaseInsensitive), qPrintable(f + QStringLiteral(" em: ") + saida));
        QVERIFY2(!falha.contains(f, Qt::CaseInsensitive), qPrintable(f + QStringLiteral(" em: ") + falha));
    }
}

void TstFilaGateway::usoDasOpcoes_data()
{
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<QString>("erro");
    QTest::newRow("both routes") << QStringList{QStringLiteral("--gateway"), QStringLiteral("http://127.0.0.1:1"),
                                                QStringLiteral("--model"), QStringLiteral("modGenerico"),
                                                QStringLiteral("--port"), QStringLiteral("/dev/null")}
                                 << QStringLiteral("não os dois");
    QTest::newRow("neither") << QStringList{QStringLiteral("--uma-vez")} << QStringLiteral("Informe --gateway");
    QTest::newRow("bad listener") << QStringList{QStringLiteral("--gateway"), QStringLiteral("http://127.0.0.1:1"),
                                                 QStringLiteral("--escuta"), QStringLiteral("localhost:x")}
                                  << QStringLiteral("--escuta");
}

void TstFilaGateway::usoDasOpcoes()
{
    QFETCH(QStringList, argumentos);
    QFETCH(QString, erro);
    RemetenteFila r(*m_banco, argumentos, {});
    QCOMPARE(r.terminar(20000), 2);
    const QString saida = r.saida();
    QVERIFY2(saida.contains(erro), qPrintable(saida));
    QVERIFY(saida.contains(QStringLiteral("Uso: varuno-fila")));
}

// With the accents kept a text outside the GSM alphabet reaches the SMS centre as UCS-2; with
// concatenation a long one is the gateway's to split, into parts with a concatenation header
// that join into the text; a text too long for the settings never leaves the queue for the
// gateway.
void TstFilaGateway::textoComAcentos_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("concatenar");
    QTest::addColumn<QString>("maximo");
    QTest::addColumn<int>("partes");
    QTest::addColumn<QString>("falha");

    const QString aviso = QString::fromUtf8("Reunião às 19h na sede: traga o caderno, a ficha de inscrição e "
                                            "a autorização assinada. Não há estacionamento; chegue às 18h45.");
    QTest::newRow("one UCS-2 SMS") << QString::fromUtf8("Reunião às 19h") << "N" << "6" << 1 << "";
    QTest::newRow("UCS-2 over 70 alone")
        << QString::fromUtf8("ã").repeated(71) << "N" << "6" << 0 << ModemSMSTexto::TextoAcentuadoLongoDemais;
    QTest::newRow("concatenated by the gateway") << aviso << "S" << "6" << 2 << "";
    QTest::newRow("more parts than allowed")
        << aviso + aviso << "S" << "2" << 0
        << QStringLiteral("A mensagem precisaria de 4 SMS; o máximo permitido é de 2 partes por mensagem.");
}

void TstFilaGateway::textoComAcentos()
{
    QFETCH(QString, texto);
    QFETCH(QString, concatenar);
    QFETCH(QString, maximo);
    QFETCH(int, partes);
    QFETCH(QString, falha);

    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, CodUsuario, "
                                              "Prioridade) VALUES (?, ?, 'ESCOLA', '7', 0)"),
                               {numero(1), texto}),
             QString());
    auto r = remetente(m_kannel->endereco(), QString(), {},
                       {{QStringLiteral("VARUNO_MENSAGENS_ACENTOS"), QStringLiteral("S")},
                        {QStringLiteral("VARUNO_MENSAGENS_CONCATENAR"), concatenar},
                        {QStringLiteral("VARUNO_MENSAGENS_MAXIMOPARTES"), maximo}});
    QVERIFY2(r->terminar(60000) == 0, qPrintable(r->saida()));
    if (!falha.isEmpty()) {
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT UltimoErro FROM MensagensTokenFalhas")).toString(), falha);
        QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenEnviadas")), 0);
        return;
    }
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensTokenEnviadas")), 1);
    QCOMPARE(m_kannel->aguardarRecebidas(m_jaRecebidas + partes, 20000), m_jaRecebidas + partes);
    // "SENDER RECEIVER ucs-2 DATA" or "SENDER RECEIVER udh UDH DATA", the bytes URL-encoded
    // (a blank byte as "+").
    QString junto;
    QSet<QByteArray> referencias;
    const QStringList recebidas = m_kannel->recebidas().mid(m_jaRecebidas);
    for (const QString &linha : recebidas) {
        const QStringList campos = linha.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QVERIFY2(campos.size() >= 4, qPrintable(linha));
        QCOMPARE(campos.at(2), partes > 1 ? QStringLiteral("udh") : QStringLiteral("ucs-2"));
        if (partes > 1) {
            // IEI 00 or 08, its reference, the total and the part's number.
            const QByteArray udh = QByteArray::fromPercentEncoding(campos.at(3).toLatin1().replace('+', "%20"));
            QVERIFY2(udh.size() >= 6, udh.toHex().constData());
            QCOMPARE(int(quint8(udh.at(udh.size() - 2))), partes);
            referencias << udh.mid(3, udh.size() - 5);
        }
        const QByteArray ucs2 = QByteArray::fromPercentEncoding(campos.last().toLatin1().replace('+', "%20"));
        QString parte;
        for (qsizetype i = 0; i + 1 < ucs2.size(); i += 2)
            parte += QChar(char16_t((quint8(ucs2.at(i)) << 8) | quint8(ucs2.at(i + 1))));
        junto += parte;
    }
    QCOMPARE(recebidas.size(), partes);
    QCOMPARE(junto, texto);
    if (partes > 1)
        QCOMPARE(referencias.size(), 1);
    // The row keeps how many SMS the gateway made of it; this gateway reports the message once,
    // and that report is the row's.
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT CONCAT(Partes, '/', Relatorio) FROM MensagensTokenEnviadas"))
                 .toString(),
             QStringLiteral("%1/1").arg(partes));
    QCOMPARE(m_banco->contar(QStringLiteral("PartesMensagensTokenEnviadas")), 1);
}

QTEST_GUILESS_MAIN(TstFilaGateway)
#include "tst_filagateway.moc"
