// queue-fill: how long the batch window takes to put a lot into the queue table.
//
// Starts a private MariaDB and measures two things, each against LOAD DATA LOCAL INFILE of the
// same queue rows into an empty copy of the table, the fastest way the server offers:
//  - the whole lot of "Criar Arquivos" on the queue route (LoteDeArquivo::EnviarPelaFila) for
//    N members of one login: the recipients read again, the send file, the queue rows and the
//    history (a header, an item per number, its link to the queue row);
//  - the queue alone: N recipients queued into MensagensToken through the project's own code
//    (Despacho::EnfileirarLote: multi-row statements, each with the table locked).
// Prints "ratio do lote inteiro: X" for the first, and last "ratio: X" for the queue alone
// (project time / LOAD DATA time).
//
// --motor InnoDB|MyISAM sets the queue's engine for the queue alone (and its LOAD DATA copy):
// an InnoDB queue takes its lots in transactions without a table lock, any other engine under
// LOCK TABLES.
//
//   queue-fill [--count N] [--motor MOTOR]

#include "Conexao.h"
#include "Despacho.h"
#include "LoteDeArquivo.h"
#include "Sessao.h"
#include "Bancada.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>

using Bancada::exigir;
using Bancada::falhar;

namespace {

void executar(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql))
        falhar(sql + QStringLiteral(": ") + q.lastError().text());
}

// Writes the rows of MensagensToken (in id order) to a tab-separated file and times LOAD DATA
// LOCAL INFILE of that file into an empty copy of the table, on a connection of its own.
double cargaDaFila(const TestDatabase &banco, int quantos)
{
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
    double base = 0;
    {
        QSqlDatabase carga = QSqlDatabase::cloneDatabase(banco.db(), QStringLiteral("carga"));
        if (!carga.open())
            falhar(carga.lastError().text());
        QSqlQuery q(carga);
        executar(q, QStringLiteral("CREATE TABLE MensagensToken_copia LIKE MensagensToken"));
        QElapsedTimer relogio;
        relogio.start();
        executar(q,
                 QStringLiteral("LOAD DATA LOCAL INFILE '%1' INTO TABLE MensagensToken_copia "
                                "CHARACTER SET latin1 (telefone, Mensagem, Usuario, CodUsuario, Prioridade)")
                     .arg(arquivo));
        base = double(relogio.nsecsElapsed()) / 1e6;
        executar(q, QStringLiteral("SELECT COUNT(*) FROM MensagensToken_copia"));
        if (!q.next() || q.value(0).toInt() != quantos)
            falhar(QStringLiteral("LOAD DATA não carregou todas as linhas"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("carga"));
    return base;
}

int contar(const TestDatabase &banco, const QString &sql)
{
    QSqlQuery q(banco.db());
    executar(q, sql);
    return q.next() ? q.value(0).toInt() : -1;
}

const QString kTexto =
    QStringLiteral("Reunião de pais e mestres na sexta-feira às 19h. Contamos com a sua presença!");

// The whole lot of the batch window on the queue route for `quantos` members of one login, in a
// database of its own; returns the project's time and the baseline's, in ms.
QPair<double, double> loteInteiro(const ServidorPrivado &servidor, int quantos)
{
    TestDatabase banco(QStringLiteral("bench_lote"), TestDatabase::Conteudo::Esquema, &servidor);
    exigir(banco);
    sessao().UsuarioLogado = QStringLiteral("ESCOLA");
    sessao().CodUsuarioLogado = QStringLiteral("7");
    sessao().UsaToken = QStringLiteral("N");
    {
        // Members of the login, each with one mobile; a fixed line and the empty number, which
        // the search leaves out, in the other columns; and as many members of another login.
        QSqlQuery q(banco.db());
        executar(q, QStringLiteral(
                        "INSERT INTO cadcliente (cliente, tel1, tel2, tel3, cidade, uf, usuario, "
                        "codusuario) "
                        "SELECT CONCAT('Membro ', seq), CONCAT('(86)99', LPAD(seq DIV 10000, 3, '0'), "
                        "'-', LPAD(seq MOD 10000, 4, '0')), CONCAT('(86)3', LPAD(seq MOD 1000, 3, '0'), "
                        "'-', LPAD(seq MOD 10000, 4, '0')), '(  )    -    ', 'TERESINA', 'PI', "
                        "IF(seq MOD 2 = 0, 'ESCOLA', 'OUTRA'), '7' FROM seq_1_to_%1")
                        .arg(2 * quantos));
        executar(q, QStringLiteral("ANALYZE TABLE cadcliente"));
    }
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("Orvale/mensagens.txt"));

    QElapsedTimer relogio;
    relogio.start();
    const LoteDeArquivo::ResultadoNaFila r = LoteDeArquivo::EnviarPelaFila({}, kTexto, caminho);
    const double projeto = double(relogio.nsecsElapsed()) / 1e6;
    if (r.linhas != quantos || r.inseridas != quantos || r.falhas != 0)
        falhar(QStringLiteral("lote inteiro: %1 linhas, %2 inseridas, %3 falhas")
                   .arg(r.linhas)
                   .arg(r.inseridas)
                   .arg(r.falhas));
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly) || arquivo.readAll().count('\n') != quantos)
        falhar(QStringLiteral("o arquivo de envio não tem uma linha por membro"));
    const int ligados =
        contar(banco, QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagemitens i JOIN "
                                     "cadhistoricomensagemenvio e ON e.codmensagemitem = "
                                     "i.codmensagemitem JOIN MensagensToken t ON t.id = e.idfila "
                                     "AND t.telefone = i.telefone WHERE i.codmensagem = %1 AND "
                                     "i.status = 'Na fila'")
                          .arg(r.cabecalho));
    if (ligados != quantos)
        falhar(QStringLiteral("lote inteiro: %1 itens do histórico ligados à fila").arg(ligados));
    return {projeto, cargaDaFila(banco, quantos)};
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
    const qsizetype m = args.indexOf(QStringLiteral("--motor"));
    const QString motor = m >= 0 && m + 1 < args.size() ? args.at(m + 1) : QString();
    if (qEnvironmentVariableIsEmpty("VARUNO_SOURCE_DIR"))
        qputenv("VARUNO_SOURCE_DIR", VARUNO_SOURCE_DIR_PADRAO);

    ServidorPrivado servidor;
    exigir(servidor);
    TestDatabase banco(QStringLiteral("bench_fila"), TestDatabase::Conteudo::Esquema, &servidor);
    exigir(banco);
    sessao().UsuarioLogado = QStringLiteral("ESCOLA");
    sessao().CodUsuarioLogado = QStringLiteral("7");
    if (!motor.isEmpty()) {
        if (motor.compare(QLatin1String("InnoDB"), Qt::CaseInsensitive) != 0 &&
            motor.compare(QLatin1String("MyISAM"), Qt::CaseInsensitive) != 0)
            falhar(QStringLiteral("--motor: InnoDB ou MyISAM"));
        QSqlQuery q(banco.db());
        executar(q, QStringLiteral("ALTER TABLE MensagensToken ENGINE = ") + motor);
    }
    QSqlQuery q(banco.db());
    executar(q, QStringLiteral("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                               "AND TABLE_NAME = 'MensagensToken'"));
    const QString motorDaFila = q.next() ? q.value(0).toString() : QString();

    const QString texto = kTexto;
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

    const double base = cargaDaFila(banco, quantos);
    const QPair<double, double> lote = loteInteiro(servidor, quantos);

    std::printf("linhas: %d\n", quantos);
    std::printf(
        "lote inteiro (LoteDeArquivo::EnviarPelaFila: destinatários, arquivo, fila, histórico): %.1f ms\n",
        lote.first);
    std::printf("base do lote inteiro (LOAD DATA LOCAL INFILE das mesmas linhas da fila): %.1f ms\n",
                lote.second);
    std::printf("ratio do lote inteiro: %.2f\n", lote.first / lote.second);
    std::printf("projeto (EnfileirarLote, %d linhas por comando, fila %s): %.1f ms\n",
                Despacho::LinhasPorComando, qPrintable(motorDaFila), projeto);
    std::printf("base (LOAD DATA LOCAL INFILE): %.1f ms\n", base);
    std::printf("ratio: %.2f\n", projeto / base);
    return 0;
}
