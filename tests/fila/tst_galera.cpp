// The system on a three-node MariaDB Galera cluster started on this machine
// (scripts/galera-private): a lot queued through one node, one varuno-fila on each node draining
// it through virtual modems, and a node killed in the middle.

#include "Conexao.h"
#include "Despacho.h"
#include "Historico.h"
#include "ModemVirtual.h"
#include "RemetenteFila.h"
#include "Sessao.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <memory>

namespace {

const QString kBiblioteca = QStringLiteral("/usr/lib/galera/libgalera_smm.so");
constexpr int kNos = 3;

QString numero(int i)
{
    return QStringLiteral("(86)99%1-%2").arg(i / 10000, 3, 10, QLatin1Char('0')).arg(i % 10000, 4, 10, QLatin1Char('0'));
}

// The first column of the first row of `sql` on node `porta`, on a connection of its own.
QVariant valorNoNo(int porta, const QString &banco, const QString &sql)
{
    const QString nome = QStringLiteral("no-%1").arg(porta);
    QVariant v;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), nome);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(porta);
        db.setUserName(QStringLiteral("root"));
        db.setDatabaseName(banco);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                v = q.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(nome);
    return v;
}

} // namespace

class TstGalera : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void loteDrenadoPelosTresNos_data();
    void loteDrenadoPelosTresNos();

private:
    bool script(const QStringList &argumentos, int ms, int *status = nullptr);
    int porta(int no) const;

    QString m_pasta;
    QString m_saida;
};

bool TstGalera::script(const QStringList &argumentos, int ms, int *status)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(qEnvironmentVariable("VARUNO_SOURCE_DIR") + QStringLiteral("/scripts/galera-private"), argumentos);
    const bool fim = p.waitForFinished(ms);
    m_saida = QString::fromUtf8(p.readAll());
    if (status)
        *status = fim && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return fim && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

int TstGalera::porta(int no) const
{
    QFile f(QStringLiteral("%1/no%2/port").arg(m_pasta).arg(no));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
}

void TstGalera::initTestCase()
{
    if (!QFile::exists(kBiblioteca))
        QSKIP("o pacote galera-4 não está instalado (falta /usr/lib/galera/libgalera_smm.so): o teste do "
              "cluster Galera de três nós não roda");
    // A folder of this run under the build's, removed at the end.
    m_pasta = QDir(QCoreApplication::applicationDirPath())
                  .absoluteFilePath(QStringLiteral("../test-galera-%1").arg(QCoreApplication::applicationPid()));
    int status = 0;
    const bool ok = script({QStringLiteral("start"), m_pasta, QString::number(kNos)}, 300000, &status);
    if (status == 77)
        QSKIP(qPrintable(m_saida));
    QVERIFY2(ok, qPrintable(m_saida));
    for (int no = 1; no <= kNos; ++no)
        QVERIFY(porta(no) > 0);
}

void TstGalera::cleanupTestCase()
{
    if (m_pasta.isEmpty())
        return;
    script({QStringLiteral("stop"), m_pasta}, 60000);
    QDir(m_pasta).removeRecursively();
}

void TstGalera::loteDrenadoPelosTresNos_data()
{
    QTest::addColumn<bool>("matarNo"); // node 3 dies while the lot is drained
    QTest::newRow("três nós") << false;
    QTest::newRow("um nó morre no meio") << true;
}

// Every row goes out once (a node's death may repeat only the SMS its sender had in hand),
// every history item ends sent, and every surviving node holds the same record.
void TstGalera::loteDrenadoPelosTresNos()
{
    QFETCH(bool, matarNo);
    const int linhas = 240;
    TestDatabase banco(QStringLiteral("galera"), TestDatabase::Conteudo::Esquema, porta(1));
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    // The cluster steps each node's ids apart: the lot must not take its ids for consecutive.
    QCOMPARE(banco.valor(QStringLiteral("SELECT @@auto_increment_increment")).toInt(), kNos);
    // Galera replicates InnoDB rows only: the schema leaves no other table on a cluster.
    QCOMPARE(banco.valor(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                        "DATABASE() AND ENGINE <> 'InnoDB'"))
                 .toInt(),
             0);

    sessao() = Sessao{QStringLiteral("FILA"), QStringLiteral("3"), QStringLiteral("N"), QStringLiteral("estacao"), {}};
    QStringList telefones;
    for (int i = 1; i <= linhas; ++i)
        telefones << numero(i);
    const LotePreparado lote = Despacho::PrepararLote(telefones, QStringLiteral("Aviso do cluster"));
    const Despacho::ResultadoFila fila = Despacho::EnfileirarLote(lote, Despacho::PrioridadeArquivo);
    QCOMPARE(fila.inseridas, linhas);
    const int cabecalho = Historico::RegistrarLoteNaFila(lote, fila.ids, fila.conteudos);

    // Short leases, so that the rows a dead sender held go to the others soon; a sender whose
    // node died gives up after a few seconds.
    const QHash<QString, QString> curta{{QStringLiteral("VARUNO_FILA_RESERVA"), QStringLiteral("8")},
                                        {QStringLiteral("VARUNO_FILA_ESPERATEXTO"), QStringLiteral("1")},
                                        {QStringLiteral("VARUNO_FILA_ESPERABANCO"), QStringLiteral("5")}};
    std::vector<std::unique_ptr<ModemVirtual>> modems;
    std::vector<std::unique_ptr<RemetenteFila>> remetentes;
    for (int no = 1; no <= kNos; ++no) {
        modems.push_back(std::make_unique<ModemVirtual>(
            QStringList{QStringLiteral("--no-echo"), QStringLiteral("--fault"), QStringLiteral("delay:SMS:20")}));
        QVERIFY(modems.back()->pronto());
        QHash<QString, QString> ajustes = curta;
        ajustes.insert(QStringLiteral("VARUNO_BANCO_PORTA"), QString::number(porta(no)));
        remetentes.push_back(std::make_unique<RemetenteFila>(banco, *modems.back(),
                                                             QStringList{QStringLiteral("--uma-vez"), QStringLiteral("--lote"), QStringLiteral("10")},
                                                             ajustes));
    }
    if (matarNo) {
        QDeadlineTimer prazo(60000);
        while (modems.at(2)->enviadas().size() < 10 && !prazo.hasExpired())
            QTest::qWait(10);
        QVERIFY2(modems.at(2)->enviadas().size() >= 10, qPrintable(remetentes.at(2)->saida()));
        QVERIFY2(script({QStringLiteral("kill"), m_pasta, QString::number(kNos)}, 30000), qPrintable(m_saida));
    }
    for (int no = 1; no <= kNos; ++no) {
        const int status = remetentes.at(no - 1)->terminar(240000);
        if (!matarNo || no < kNos)
            QVERIFY2(status == 0, qPrintable(remetentes.at(no - 1)->saida()));
    }

    QHash<QString, int> porNumero;
    for (int i = 1; i <= linhas; ++i)
        porNumero.insert(QString(numero(i)).remove(QRegularExpression(QStringLiteral("[^0-9]"))), i);
    QHash<int, int> vezes;
    for (const auto &m : modems)
        for (const ModemVirtual::Sms &sms : m->enviadas())
            ++vezes[porNumero.value(sms.numero, -1)];
    QCOMPARE(vezes.size(), linhas);
    int duplicadas = 0;
    for (auto it = vezes.cbegin(); it != vezes.cend(); ++it) {
        QVERIFY2(it.key() > 0 && it.value() <= 2, qPrintable(QStringLiteral("linha %1: %2 vezes").arg(it.key()).arg(it.value())));
        if (it.value() == 2) {
            ++duplicadas;
            // Only the SMS the dead node's sender had in hand may go twice.
            QVERIFY(matarNo);
            QCOMPARE(porNumero.value(modems.at(2)->enviadas().last().numero), it.key());
        }
    }
    QVERIFY(duplicadas <= 1);

    // Both surviving nodes: the queue and the claims empty, a sent row for every queue row,
    // and every item of the lot sent.
    // (the modem's delivery report may have come already)
    const QString itens = QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagemitens WHERE codmensagem = %1 AND "
                                         "status IN ('%2', '%3')")
                              .arg(cabecalho)
                              .arg(Historico::Texto(Historico::EstadoItem::Enviado),
                                   Historico::Texto(Historico::EstadoItem::Entregue));
    for (int no = 1; no <= (matarNo ? kNos - 1 : kNos); ++no) {
        QCOMPARE(valorNoNo(porta(no), banco.nome(), QStringLiteral("SELECT COUNT(*) FROM MensagensToken")).toInt(), 0);
        QCOMPARE(valorNoNo(porta(no), banco.nome(), QStringLiteral("SELECT COUNT(*) FROM MensagensTokenReservas")).toInt(), 0);
        QCOMPARE(valorNoNo(porta(no), banco.nome(), QStringLiteral("SELECT COUNT(DISTINCT id) FROM MensagensTokenEnviadas")).toInt(),
                 linhas);
        QCOMPARE(valorNoNo(porta(no), banco.nome(), itens).toInt(), linhas);
    }
}

QTEST_GUILESS_MAIN(TstGalera)
#include "tst_galera.moc"
