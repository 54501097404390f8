// queue-fill: how long the batch window takes to put a lot into the queue table.
//
// Starts a private MariaDB, queues N recipients into MensagensToken through the project's own
// code (Despacho::EnfileirarLote: multi-row statements, each with the table locked), then loads
// the same rows into a copy of the table with LOAD DATA LOCAL INFILE, the fastest way the server
// offers. The last line is "ratio: X" (project time / LOAD DATA time).
//
//   queue-fill [--count N]

#include "Conexao.h"
#include "Despacho.h"
#include "Sessao.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void falhar(const QString &texto)
{
    std::fprintf(stderr, "queue-fill: %s\n", qPrintable(texto));
    std::exit(2);
}

void executar(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql))
        falhar(sql + QStringLiteral(": ") + q.lastError().text());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int quantos = 100000;
    const QStringList args = app.arguments();
    const qsizetype i = args.indexOf(QStringLiteral("--count"));
    if (i >= 0 && i + 1 < args.size())
        quantos = args.at(i + 1).toInt();
    if (qEnvironmentVariableIsEmpty("VARUNO_SOURCE_DIR"))
        qputenv("VARUNO_SOURCE_DIR", VARUNO_SOURCE_DIR_PADRAO);

    ServidorPrivado servidor;
    if (!servidor.ok())
        falhar(servidor.erro());
    TestDatabase banco(QStringLiteral("bench_fila"), TestDatabase::Conteudo::Esquema, &servidor);
    if (!banco.ok())
        falhar(banco.erro());
    sessao().UsuarioLogado = QStringLiteral("ESCOLA");
    sessao().CodUsuarioLogado = QStringLiteral("7");

    const QString texto =
        QStringLiteral("Reunião de pais e mestres na sexta-feira às 19h. Contamos com a sua presença!");
    QStringList numeros;
    numeros.reserve(quantos);
    for (int n = 0; n < quantos; ++n)
        numeros << QStringLiteral("(86)9%1-%2")
                       .arg(n / 10000, 3, 10, QLatin1Char('0'))
                       .arg(n % 10000, 4, 10, QLatin1Char('0'));

    QElapsedTimer relogio;
    relogio.start();
    const Despacho::ResultadoFila r = Despacho::EnfileirarLote(numeros, texto, Despacho::PrioridadeArquivo);
    const double projeto = double(relogio.nsecsElapsed()) / 1e6;
    if (r.inseridas != quantos || r.falhas != 0)
        falhar(QStringLiteral("%1 inseridas, %2 falhas").arg(r.inseridas).arg(r.falhas));

    // The same rows as a tab-separated file, loaded by the server into a copy of the table.
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("fila.tsv"));
    {
        QFile f(arquivo);
        if (!f.open(QIODevice::WriteOnly))
            falhar(f.errorString());
        QSqlQuery q(banco.db());
        executar(q, QStringLiteral(
                        "SELECT telefone, Mensagem, Usuario, CodUsuario, Prioridade FROM MensagensToken "
                        "ORDER BY id"));
        QByteArray linhas;
        while (q.next()) {
            for (int c = 0; c < 5; ++c) {
                linhas += q.value(c).toString().toLatin1();
                linhas += c < 4 ? '\t' : '\n';
            }
        }
        f.write(linhas);
    }
    QSqlDatabase carga = QSqlDatabase::cloneDatabase(banco.db(), QStringLiteral("carga"));
    if (!carga.open())
        falhar(carga.lastError().text());
    double base = 0;
    {
        QSqlQuery q(carga);
        executar(q, QStringLiteral("CREATE TABLE MensagensToken_copia LIKE MensagensToken"));
        relogio.restart();
        executar(q,
                 QStringLiteral("LOAD DATA LOCAL INFILE '%1' INTO TABLE MensagensToken_copia "
                                "CHARACTER SET latin1 (telefone, Mensagem, Usuario, CodUsuario, Prioridade)")
                     .arg(arquivo));
        base = double(relogio.nsecsElapsed()) / 1e6;
        executar(q, QStringLiteral("SELECT COUNT(*) FROM MensagensToken_copia"));
        if (!q.next() || q.value(0).toInt() != quantos)
            falhar(QStringLiteral("LOAD DATA não carregou todas as linhas"));
    }
    carga.close();

    std::printf("linhas: %d\n", quantos);
    std::printf("projeto (EnfileirarLote, %d linhas por comando): %.1f ms\n", Despacho::LinhasPorComando,
                projeto);
    std::printf("base (LOAD DATA LOCAL INFILE): %.1f ms\n", base);
    std::printf("ratio: %.2f\n", projeto / base);
    return 0;
}
