// The queue sender's rules, in the test's process: a route that answers as scripted, the
// sender's loop and its claims on the private MariaDB.

#include "Conexao.h"
#include "Remetente.h"
#include "Respostas.h"
#include "RotaRoteirizada.h"
#include "TestDatabase.h"

#include <QThread>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>

namespace {

// A route that groups its writes, as a gateway does, and runs `durante` while it sends row 1.
class RotaQueAgrupa : public RotaRoteirizada
{
public:
    std::function<void()> durante;
    bool agrupaRegistros() const override { return true; }
    Fila::Envio enviar(const Fila::Mensagem &m) override
    {
        if (m.id == 1 && durante)
            durante();
        return RotaRoteirizada::enviar(m);
    }
};

} // namespace

class TstRemetente : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void regras_data();
    void regras();
    void grupoConferidoDeNovo_data();
    void grupoConferidoDeNovo();

private:
    std::unique_ptr<TestDatabase> m_banco;
};

void TstRemetente::init()
{
    m_banco = std::make_unique<TestDatabase>(QStringLiteral("remetente"));
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
}

void TstRemetente::cleanup()
{
    m_banco.reset();
}

void TstRemetente::regras_data()
{
    // The queue rows 1..n, each with the route's answers to its sends (RotaRoteirizada).
    QTest::addColumn<QStringList>("roteiro");
    QTest::addColumn<QString>("primeira"); // row 1 as queued: "", "sem digitos", "longa"
    QTest::addColumn<bool>("repetirIncertas");
    QTest::addColumn<bool>("ativa"); // the route activates
    QTest::addColumn<int>("status");
    // Each row at the end: E in the sent log, F<n> in the failure log after n attempts, Q<n>
    // still queued with n attempts counted.
    QTest::addColumn<QStringList>("desfechos");
    QTest::addColumn<QList<int>>("chamadas"); // sends of each row to the route
    QTest::addColumn<QStringList>("avisos");  // in the sender's log

    const QStringList e3{"E", "E", "E"};
    QTest::newRow("todas enviadas") << QStringList{"E", "E", "E"} << QString() << false << true << 0 << e3
                                    << QList<int>{1, 1, 1} << QStringList{"enviada (referência 1)"};

    // A refusal is the row's once the route sends the next row, or when no row is left.
    QTest::newRow("recusa contada pelo envio seguinte")
        << QStringList{"E", "RE", "E"} << QString() << false << true << 0 << e3 << QList<int>{1, 2, 1}
        << QStringList{"falhou (tentativa 1 de 3; nova em 1 s): resposta R à linha 2"};
    QTest::newRow("recusa da ultima linha") << QStringList{"E", "E", "RE"} << QString() << false << true << 0
                                            << e3 << QList<int>{1, 1, 2} << QStringList{"nova em 1 s"};
    QTest::newRow("duas recusas e um envio") << QStringList{"RE", "RE", "E"} << QString() << false << true
                                             << 0 << e3 << QList<int>{2, 2, 1} << QStringList{"nova em 1 s"};
    QTest::newRow("recusas separadas por um envio")
        << QStringList{"RE", "E", "RE", "RE", "E"} << QString() << false << true << 0
        << QStringList{"E", "E", "E", "E", "E"} << QList<int>{2, 1, 2, 2, 1} << QStringList{"nova em 1 s"};
    // Refusals of Fila/RecusasDoModem rows in a row are the modem's: the claims go back
    // uncounted, and a single run ends.
    QTest::newRow("recusas seguidas culpam o modem")
        << QStringList{"E", "R", "R", "R"} << QString() << false << true << 1
        << QStringList{"E", "Q0", "Q0", "Q0"} << QList<int>{1, 1, 1, 1}
        << QStringList{
               "o modem recusou 3 mensagens seguidas, para destinos diferentes: falha do modem ou do chip "
               "(crédito, bloqueio); 3 reservas liberadas sem contar tentativa"};

    // Attempts against the row, after a pause that doubles, until Fila/Tentativas.
    QTest::newRow("tentativas com pausa crescente")
        << QStringList{"TTT", "E"} << QString() << false << true << 0 << QStringList{"F3", "E"}
        << QList<int>{3, 1}
        << QStringList{"(tentativa 1 de 3; nova em 1 s)", "(tentativa 2 de 3; nova em 2 s)",
                       "falhou de vez (tentativa 3): resposta T à linha 1"};
    QTest::newRow("tentativa e envio")
        << QStringList{"TE", "E"} << QString() << false << true << 0 << QStringList{"E", "E"}
        << QList<int>{2, 1} << QStringList{"nova em 1 s"};
    QTest::newRow("recusa definitiva")
        << QStringList{"D", "E"} << QString() << false << true << 0 << QStringList{"F1", "E"}
        << QList<int>{1, 1} << QStringList{"falhou de vez (tentativa 1): resposta D à linha 1"};
    // Refusals the sender makes before the route: no retry changes them.
    QTest::newRow("numero sem digitos") << QStringList{"", "E"} << QStringLiteral("sem digitos") << false
                                        << true << 0 << QStringList{"F1", "E"} << QList<int>{0, 1}
                                        << QStringList{"O número desta mensagem não tem dígitos."};
    QTest::newRow("texto que a rota recusa")
        << QStringList{"", "E"} << QStringLiteral("longa") << false << true << 0 << QStringList{"F1", "E"}
        << QList<int>{0, 1} << QStringList{"falhou de vez (tentativa 1): texto longo demais"};

    // A text without an answer may have been delivered: decided at once, unless the
    // installation asks for another try.
    QTest::newRow("incerta nao se repete")
        << QStringList{"I", "E"} << QString() << false << true << 0 << QStringList{"F1", "E"}
        << QList<int>{1, 1}
        << QStringList{"resultado incerto: a operadora pode ter entregue (resposta I à linha 1)"};
    QTest::newRow("incerta repetida a pedido")
        << QStringList{"IE", "E"} << QString() << true << true << 0 << QStringList{"E", "E"}
        << QList<int>{2, 1} << QStringList{"falhou (tentativa 1 de 3; nova em 1 s): resultado incerto"};

    // The route does not send: what was sent is recorded, the claims go back uncounted.
    QTest::newRow("rota sem resposta")
        << QStringList{"E", "F", "E"} << QString() << false << true << 1 << QStringList{"E", "Q0", "Q0"}
        << QList<int>{1, 1, 0}
        << QStringList{"resposta F à linha 2", "modem sem resposta: 2 reservas liberadas"};
    QTest::newRow("rota que nao ativa")
        << QStringList{"E", "E"} << QString() << false << false << 1 << QStringList{"Q0", "Q0"}
        << QList<int>{0, 0} << QStringList{"modem: a porta não abre"};
}

void TstRemetente::regras()
{
    QFETCH(QStringList, roteiro);
    QFETCH(QString, primeira);
    QFETCH(bool, repetirIncertas);
    QFETCH(bool, ativa);
    QFETCH(int, status);
    QFETCH(QStringList, desfechos);
    QFETCH(QList<int>, chamadas);
    QFETCH(QStringList, avisos);

    RotaRoteirizada rota;
    rota.ativa = ativa;
    for (int i = 1; i <= roteiro.size(); ++i) {
        QString telefone = QStringLiteral("(86)99000-%1").arg(i, 4, 10, QLatin1Char('0'));
        QString texto = QStringLiteral("Aviso %1").arg(i);
        if (i == 1 && primeira == QLatin1String("sem digitos"))
            telefone = QStringLiteral("(  )    -    ");
        if (i == 1 && primeira == QLatin1String("longa"))
            texto = QString(161, QLatin1Char('x'));
        QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, "
                                                  "CodUsuario, Prioridade) VALUES (?, ?, 'ESCOLA', '7', 0)"),
                                   {telefone, texto}),
                 QString());
        rota.roteiro.insert(i, roteiro.at(i - 1));
    }

    Fila::Ajustes ajustes;
    ajustes.maquina = QStringLiteral("teste");
    ajustes.tentativas = 3;
    ajustes.pausa = 1;
    ajustes.pausaMaxima = 2;
    ajustes.espera = 50;
    ajustes.umaVez = true;
    ajustes.esperaBanco = 5;
    ajustes.repetirIncertas = repetirIncertas;
    QStringList log;
    Fila::Reservas reservas(QStringLiteral("teste:1"), ajustes.maquina);
    Fila::Remetente remetente(rota, ajustes, reservas, [&](const QString &linha) { log << linha; });
    const std::atomic<bool> parar{false};
    QCOMPARE(remetente.executar(parar), status);
    const QString texto = log.join(QLatin1Char('\n'));
    for (const QString &aviso : std::as_const(avisos))
        QVERIFY2(texto.contains(aviso), qPrintable(texto));

    QStringList vistos;
    QList<int> vezes;
    for (int i = 1; i <= roteiro.size(); ++i) {
        vezes << int(rota.chamadas.count(i));
        if (m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensTokenEnviadas WHERE id = ?"), {i})
                .toInt() > 0)
            vistos << QStringLiteral("E");
        else if (const QVariant n = m_banco->valor(
                     QStringLiteral("SELECT Tentativas FROM MensagensTokenFalhas WHERE id = ?"), {i});
                 n.isValid())
            vistos << QStringLiteral("F%1").arg(n.toInt());
        else if (m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensToken WHERE id = ?"), {i})
                     .toInt() > 0)
            vistos << QStringLiteral("Q%1").arg(
                m_banco
                    ->valor(QStringLiteral("SELECT COALESCE(MAX(Tentativas), 0) FROM MensagensTokenReservas "
                                           "WHERE id = ?"),
                            {i})
                    .toInt());
        else
            vistos << QStringLiteral("?");
    }
    QCOMPARE(vistos, desfechos);
    QCOMPARE(vezes, chamadas);
    // No row is left held, and a decided row has left the queue.
    QCOMPARE(
        m_banco
            ->valor(QStringLiteral("SELECT COUNT(*) FROM MensagensTokenReservas WHERE Remetente IS NOT NULL "
                                   "AND Desfecho IS NULL"))
            .toInt(),
        0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")),
             int(desfechos.filter(QRegularExpression("^Q")).size()));
}

void TstRemetente::grupoConferidoDeNovo_data()
{
    QTest::addColumn<QString>("mudanca"); // made while row 1 is sent; %1 is row 3's number
    QTest::addColumn<QString>("falha");   // row 3 in the failure log with this reason (empty: not there)

    QTest::newRow("row 3 deleted") << QStringLiteral("DELETE FROM MensagensToken WHERE id = 3") << QString();
    QTest::newRow("row 3's number leaves the list")
        << QStringLiteral(
               "INSERT INTO caddescadastro (usuario, telefone, desde, rota, motivo) VALUES ('escola', "
               "'%1', NOW(), 'manual', 'teste')")
        << Respostas::MotivoDescadastrado;
}

// A route that groups its writes has the rows next in hand checked with the one it sends, and
// that check holds for a tenth of a second only: a row deleted or a number that left its list
// since is seen before the row would go.
void TstRemetente::grupoConferidoDeNovo()
{
    QFETCH(QString, mudanca);
    QFETCH(QString, falha);
    for (int i = 1; i <= 5; ++i)
        QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, "
                                                  "CodUsuario, Prioridade) VALUES (?, ?, 'ESCOLA', '7', 0)"),
                                   {QStringLiteral("(86)99000-%1").arg(i, 4, 10, QLatin1Char('0')),
                                    QStringLiteral("Aviso %1").arg(i)}),
                 QString());
    RotaQueAgrupa rota;
    rota.durante = [&] {
        QCOMPARE(m_banco->executar(
                     mudanca.arg(Respostas::FormasDoNumero(QStringLiteral("(86)99000-0003")).value(0))),
                 QString());
        QThread::msleep(150);
    };
    Fila::Ajustes ajustes;
    ajustes.maquina = QStringLiteral("teste");
    ajustes.espera = 50;
    ajustes.umaVez = true;
    ajustes.esperaBanco = 5;
    Fila::Reservas reservas(QStringLiteral("teste:1"), ajustes.maquina);
    Fila::Remetente remetente(rota, ajustes, reservas, {});
    const std::atomic<bool> parar{false};
    QCOMPARE(remetente.executar(parar), 0);
    QCOMPARE(rota.chamadas, (QList<int>{1, 2, 4, 5}));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM MensagensTokenEnviadas"))
                 .toString(),
             QStringLiteral("1,2,4,5"));
    QCOMPARE(
        m_banco->valor(QStringLiteral("SELECT UltimoErro FROM MensagensTokenFalhas WHERE id = 3")).toString(),
        falha);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
}

QTEST_GUILESS_MAIN(TstRemetente)
#include "tst_remetente.moc"
