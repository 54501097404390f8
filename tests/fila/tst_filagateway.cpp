// varuno-fila on the gateway route: real processes against Debian's Kannel (with its fake SMS
// centre) and the private MariaDB.

#include "Kannel.h"
#include "RemetenteFila.h"
#include "TestDatabase.h"

#include <QDeadlineTimer>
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
    void usoDasOpcoes_data();
    void usoDasOpcoes();

private:
    // Queues `n` rows; every `cadaRecusado`-th one (0: none) to a number the centre refuses.
    void enfileirar(int n, int cadaRecusado = 0);
    std::unique_ptr<RemetenteFila> remetente(const QString &url, const QString &senha = QString(),
                                             QStringList opcoes = {});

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

std::unique_ptr<RemetenteFila> TstFilaGateway::remetente(const QString &url, const QString &senha, QStringList opcoes)
{
    const QHash<QString, QString> ajustes{
        {QStringLiteral("VARUNO_GATEWAY_USUARIO"), m_kannel->usuario()},
        {QStringLiteral("VARUNO_GATEWAY_SENHA"), senha.isEmpty() ? m_kannel->senha() : senha},
        {QStringLiteral("VARUNO_FILA_TENTATIVAS"), QStringLiteral("2")}};
    return std::make_unique<RemetenteFila>(
        *m_banco,
        QStringList{QStringLiteral("--gateway"), url, QStringLiteral("--escuta"),
                    QStringLiteral("127.0.0.1:%1").arg(portaLivre()), QStringLiteral("--uma-vez")} +
            opcoes,
        ajustes);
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

QTEST_GUILESS_MAIN(TstFilaGateway)
#include "tst_filagateway.moc"
