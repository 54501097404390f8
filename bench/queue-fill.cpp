// queue-fill: how long the batch window takes to put a lot into the queue table.
//
// Starts a private MariaDB and measures two things, each against LOAD DATA LOCAL INFILE of the
// same queue rows into an empty copy of the table, the fastest way the server offers:
//  - the whole lot of "Criar Arquivos" on the queue route (LoteDeArquivo::EnviarPelaFila) for
//    N members of one login: the recipients read again, the send file, the queue rows and the
//    history (a header, an item per number, its link to the queue row);
//  - the queue alone: N recipients queued into MensagensToken through the project's own code
//    (Despacho::EnfileirarLote: loads from memory on an InnoDB queue, multi-row statements
//    under LOCK TABLES on any other engine).
// Prints "ratio do lote inteiro: X" for the first, with its floor beside it ("ratio do lote
// inteiro ao piso": the same work by a plain client, the recipient query, the send file by a
// plain loop and LOAD DATA of the queue rows and of the history items), and last "ratio: X" for
// the queue alone (project time / LOAD DATA time).
//
// --motor InnoDB|MyISAM sets the queue's engine for the queue alone (and its LOAD DATA copy):
// an InnoDB queue takes its lots in transactions without a table lock, any other engine under
// LOCK TABLES.
//
//   queue-fill [--count N] [--motor MOTOR]

#include "Conexao.h"
#include "Despacho.h"
#include "Destinatarios.h"
#include "Esquema.h"
#include "LoteDeArquivo.h"
#include "Sessao.h"
#include "Bancada.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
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

// Loads `linhas` (tab-separated, one a line) into `tabela` (columns `colunas`) on `db`; returns ms.
double carregar(QSqlDatabase &db, const QString &pasta, const QString &tabela, const QString &colunas,
                const QByteArray &linhas)
{
    const QString arquivo = QDir(pasta).filePath(tabela + QStringLiteral(".tsv"));
    QFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly) || f.write(linhas) != linhas.size())
        falhar(f.errorString());
    f.close();
    QSqlQuery q(db);
    QElapsedTimer relogio;
    relogio.start();
    executar(q, QStringLiteral("LOAD DATA LOCAL INFILE '%1' INTO TABLE %2 CHARACTER SET latin1 (%3)")
                    .arg(arquivo, tabela, colunas));
    return double(relogio.nsecsElapsed()) / 1e6;
}

// The floor of the whole lot: the same work done by a plain client on a connection of its own
// (the recipient query, the send file written by a plain loop, LOAD DATA of the queue rows and of
// the history items into empty copies of their tables); the tab-separated files are written
// outside the time, as for the LOAD DATA baseline. Returns ms.
double pisoDoLote(const TestDatabase &banco, int quantos)
{
    QTemporaryDir pasta;
    QSqlDatabase db = QSqlDatabase::cloneDatabase(banco.db(), QStringLiteral("piso"));
    if (!db.open())
        falhar(db.lastError().text());
    double tempo = 0;
    {
        QSqlQuery q(db);
        executar(q, QStringLiteral("CREATE TABLE MensagensToken_piso LIKE MensagensToken"));
        executar(q, QStringLiteral("CREATE TABLE cadhistoricomensagemitens_piso LIKE cadhistoricomensagemitens"));

        QElapsedTimer relogio;
        relogio.start();
        const Destinatarios::Consulta c = Destinatarios::consulta({});
        q.setForwardOnly(true);
        q.prepare(c.sql);
        for (const QVariant &v : c.valores)
            q.addBindValue(v);
        if (!q.exec())
            falhar(q.lastError().text());
        QList<QByteArray> telefones;
        telefones.reserve(quantos);
        while (q.next())
            telefones << q.value(1).toString().toLatin1();
        const QByteArray texto = kTexto.toLatin1();
        QByteArray arquivo;
        for (const QByteArray &t : std::as_const(telefones)) {
            for (char ch : t)
                if (ch >= '0' && ch <= '9')
                    arquivo += ch;
            arquivo += '|' + texto + "\r\n";
        }
        QFile f(pasta.filePath(QStringLiteral("mensagens.txt")));
        if (!f.open(QIODevice::WriteOnly) || f.write(arquivo) != arquivo.size())
            falhar(f.errorString());
        f.close();
        tempo += double(relogio.nsecsElapsed()) / 1e6;
        if (telefones.size() != quantos)
            falhar(QStringLiteral("piso: %1 destinatários").arg(telefones.size()));

        QByteArray fila;
        QByteArray itens;
        for (const QByteArray &t : std::as_const(telefones)) {
            fila += t + '\t' + texto + "\tESCOLA\t7\t1\n";
            itens += "1\t" + texto + '\t' + t + "\t12:00:00\tNa fila\n";
        }
        tempo += carregar(db, pasta.path(), QStringLiteral("MensagensToken_piso"),
                          QStringLiteral("telefone, Mensagem, Usuario, CodUsuario, Prioridade"), fila);
        tempo += carregar(db, pasta.path(), QStringLiteral("cadhistoricomensagemitens_piso"),
                          QStringLiteral("codmensagem, mensagem, telefone, hora, status"), itens);
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("piso"));
    return tempo;
}

struct LoteMedido
{
    double projeto = 0;
    double carga = 0; // LOAD DATA of the queue rows
    double piso = 0;
};

// The whole lot of the batch window on the queue route for `quantos` members of one login, in a
// database of its own; returns the project's time, the baseline's and the floor's, in ms.
LoteMedido loteInteiro(const ServidorPrivado &servidor, int quantos)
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
                                     "AND t.telefone = i.telefone AND e.conteudofila = %2 WHERE "
                                     "i.codmensagem = %1 AND i.status = 'Na fila'")
                          .arg(r.cabecalho)
                          .arg(Esquema::conteudoDaFila(QStringLiteral("t."))));
    if (ligados != quantos)
        falhar(QStringLiteral("lote inteiro: %1 itens do histórico ligados à fila").arg(ligados));
    const double carga = cargaDaFila(banco, quantos);
    return {projeto, carga, pisoDoLote(banco, quantos)};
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
    const LoteMedido lote = loteInteiro(servidor, quantos);

    std::printf("linhas: %d\n", quantos);
    std::printf(
        "lote inteiro (LoteDeArquivo::EnviarPelaFila: destinatários, arquivo, fila, histórico): %.1f ms\n",
        lote.projeto);
    std::printf("base do lote inteiro (LOAD DATA LOCAL INFILE das mesmas linhas da fila): %.1f ms\n",
                lote.carga);
    std::printf("piso do lote inteiro (cliente simples: consulta, arquivo, LOAD DATA da fila e dos itens): "
                "%.1f ms\n",
                lote.piso);
    std::printf("ratio do lote inteiro: %.2f\n", lote.projeto / lote.carga);
    std::printf("ratio do lote inteiro ao piso: %.2f\n", lote.projeto / lote.piso);
    std::printf("projeto (EnfileirarLote, fila %s: %d linhas por carga, %d por comando): %.1f ms\n",
                qPrintable(motorDaFila), Despacho::LinhasPorCarga, Despacho::LinhasPorComando, projeto);
    std::printf("base (LOAD DATA LOCAL INFILE): %.1f ms\n", base);
    std::printf("ratio: %.2f\n", projeto / base);
    return 0;
}
