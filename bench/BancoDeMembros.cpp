/*
 * Fills a table of made-up members to a requested size on a private MariaDB server and measures
 * statements against it. preparar must run first: it starts the server, records the folder,
 * database and port that the rest reads, opens the program's own connection and generates the rows
 * unless a matching set is already there. The two lookups then query through that connection,
 * while timings and plans come from the mariadb command-line client, which gets a generated script
 * on its standard input. A failed step ends the process instead of returning an error.
 */
#include "BancoDeMembros.h"

#include "Conexao.h"
#include "Configuracao.h"
#include "Esquema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace BancoDeMembros {

namespace {

// These three are set by preparar and read by socket() and cliente(); until then they are empty
// and neither can reach the server.
QString g_pasta;
QString g_banco;
QString g_porta;

// std::exit does not unwind the stack, so local objects of the callers, such as a running
// QProcess, are not destroyed on this path.
[[noreturn]] void falhar(const QString &texto)
{
    std::fprintf(stderr, "%s\n", qPrintable(texto));
    std::exit(2);
}

void executar(QSqlQuery &q, const QString &sql)
{
    // The two-argument arg() fills both places in one pass, so the % signs of the SQL are not
    // taken for place markers. The cut at 300 characters keeps the long INSERT from burying the
    // server's message.
    if (!q.exec(sql))
        falhar(QStringLiteral("%1\n%2").arg(sql.left(300), q.lastError().text()));
}

// Gives 'ANA','BRUNO',... for use as SQL arguments. Nothing is escaped, so the items must hold no
// quote or backslash.
QString lista(const QStringList &itens)
{
    QStringList q;
    for (const QString &i : itens)
        q << QLatin1Char('\'') + i + QLatin1Char('\'');
    return q.join(QLatin1Char(','));
}

// One of `itens`, spread by a hash of the sequence number (a prime modulus first, so that the
// members of one login, every fifth number, still get every item).
QString escolha(const QStringList &itens, int multiplicador, int primo)
{
    // ELT counts from 1, hence the leading 1 +. With multiplier 7919, prime 1009 and 20 names, seq
    // 1 gives 7926 % 1009 = 863, then 863 % 20 = 3, so ELT picks the fourth name, DANIEL. The
    // result depends on seq alone, so every run generates the same members.
    return QStringLiteral("ELT(1 + ((seq * %1 + 7) %% %2) %% %3, %4)")
        .arg(multiplicador)
        .arg(primo)
        .arg(itens.size())
        .arg(lista(itens))
        .replace(QStringLiteral("%%"), QStringLiteral("%"));
}

// Expects an empty cadcliente that the migrations have already created. One INSERT ... SELECT over
// MariaDB's sequence table seq_1_to_N makes all the rows on the server, so none of them pass
// through this process.
void gerar(QSqlQuery &q, int membros, int parteDoGrande)
{
    const QStringList nomes = {"ANA",    "BRUNO",  "CARLA", "DANIEL", "EDUARDO", "FERNANDA", "GABRIEL",
                               "HELENA", "ISABEL", "JOAO",  "JOSE",   "JULIA",   "LUCAS",    "MARIA",
                               "MARCOS", "PAULO",  "PEDRO", "RAFAEL", "SOFIA",   "TIAGO"};
    const QStringList sobrenomes = {"ALVES",   "ARAUJO",  "BARROS",  "CARVALHO", "COSTA", "DIAS",  "FERREIRA",
                                    "GOMES",   "LIMA",    "MARTINS", "MELO",     "MOURA", "NUNES", "OLIVEIRA",
                                    "PEREIRA", "RIBEIRO", "ROCHA",   "SANTOS",   "SILVA", "SOUSA"};
    const QStringList cidades = {"ALTOS",    "BARRAS",      "BATALHA",  "CAMPO MAIOR",     "CAXIAS",
                                 "CODO",     "ESPERANTINA", "FLORIANO", "JOSE DE FREITAS", "LUZILANDIA",
                                 "OEIRAS",   "PARNAIBA",    "PEDRO II", "PICOS",           "PIRIPIRI",
                                 "SAO LUIS", "TERESINA",    "TIMON",    "UNIAO",           "VALENCA"};
    const QStringList logradouros = {"RUA", "AVENIDA", "TRAVESSA", "PRACA", "ALAMEDA"};
    // Ten hex digits of the MD5 become a decimal number, reduced to at most 11 digits and padded
    // with zeros. The INSERT repeats this expression for each of the four pieces of the formatted
    // number; they fit together because it gives the same digits each time for one seq.
    const QString cpf = QStringLiteral("LPAD(CONV(SUBSTR(MD5(seq), 1, 10), 16, 10) % 100000000000, 11, '0')");
    // Keep the space after each SQL modulo sign: written as %1000, it would be read by arg() as
    // place marker %10. The first arg() call fills %1 to %8, the next two %9 and %10. Every
    // parteDoGrande-th member goes to LoginGrande and the others are spread over LOGIN00 to
    // LOGIN48, so a million members with a part of 5 give the large login 200000.
    const QString sql =
        QStringLiteral(
            "INSERT INTO cadcliente (cliente, fantasia, cnpj, rg, endereco, numero, bairro, cidade, uf, cep, "
            "tel1, tel2, tel3, dtnascimento, usuario, codusuario, dtcadastro) "
            "SELECT CONCAT(%1, ' ', %2, ' ', seq), CONCAT(%3, ' ', seq % 1000), "
            "CONCAT(SUBSTR(%4, 1, 3), '.', SUBSTR(%4, 4, 3), '.', SUBSTR(%4, 7, 3), '-', SUBSTR(%4, 10, 2)), "
            "CONCAT(ELT(1 + seq % 4, 'MG', 'SP', 'PI', 'MA'), (seq * 31) % 100000), "
            "CONCAT(%5, ' ', %6, ', ', seq % 2000), seq % 3000, 'CENTRO', %7, 'PI', '64.000-000', "
            "CONCAT('(', 86 + seq % 3, ')9', LPAD((seq * 7) % 1000, 3, '0'), '-', LPAD(seq % 10000, 4, "
            "'0')), "
            "IF(seq % 2 = 0, CONCAT('(86)3', LPAD((seq * 11) % 1000, 3, '0'), '-', LPAD((seq * 3) % 10000, "
            "4, "
            "'0')), '(  )    -    '), '(  )    -    ', DATE_ADD('1950-01-01', INTERVAL seq % 20000 DAY), "
            "IF(seq % %10 = 0, '%8', CONCAT('LOGIN', LPAD(seq % 49, 2, '0'))), '1', '2024-01-01' "
            "FROM seq_1_to_%9")
            .arg(escolha(nomes, 7919, 1009), escolha(sobrenomes, 104729, 1013), escolha(sobrenomes, 31, 997),
                 cpf, escolha(logradouros, 17, 991), escolha(sobrenomes, 53, 983), escolha(cidades, 13, 977),
                 LoginGrande)
            .arg(membros)
            .arg(parteDoGrande);
    // Where the storage engine supports it, this puts off the upkeep of the non-unique indexes
    // during the INSERT, and ENABLE KEYS then builds them in one go.
    executar(q, QStringLiteral("ALTER TABLE cadcliente DISABLE KEYS"));
    executar(q, sql);
    executar(q, QStringLiteral("ALTER TABLE cadcliente ENABLE KEYS"));
    // Refreshes the index statistics, so that the optimizer chooses its plans from the rows just
    // loaded.
    executar(q, QStringLiteral("ANALYZE TABLE cadcliente"));
}

QString socket()
{
    return g_pasta + QStringLiteral("/mysqld.sock");
}

QString literal(const QVariant &v)
{
    // Integers stay bare because explain() puts them straight into the statement, where LIMIT '10'
    // would be a syntax error. Values of other types are written as quoted text.
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
        return v.toString();
    QString s = v.toString();
    // Backslashes are doubled first; in the other order, the backslash added before a quote would
    // itself be doubled and the quote would end the literal.
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// Writes the script that prepares `sql`, sets one user variable per value and runs `comando` on
// it. For the values "X" and 20 it ends with SET @v0 = 'X'; SET @v1 = 20; EXECUTE s USING @v0,
// @v1; and the next statement can reuse the names s and @v0, since each PREPARE and SET replaces
// the former one.
QString prepararNoCliente(const QString &sql, const QVariantList &valores, const QString &comando)
{
    // The statement becomes the content of a quoted string after PREPARE ... FROM, so its own
    // quotes and backslashes need escaping once more.
    QString texto = sql;
    texto.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\''), QStringLiteral("\\'"));
    QString script = QStringLiteral("PREPARE s FROM '%1';\n").arg(texto);
    QStringList usando;
    for (int i = 0; i < valores.size(); ++i) {
        // The literal goes in last: a %1 inside a value would otherwise be replaced by the index.
        script += QStringLiteral("SET @v%1 = %2;\n").arg(i).arg(literal(valores.at(i)));
        usando << QStringLiteral("@v%1").arg(i);
    }
    script += comando +
              (usando.isEmpty() ? QString() : QStringLiteral(" USING ") + usando.join(QStringLiteral(", "))) +
              QStringLiteral(";\n");
    return script;
}

// Runs the client on `script`; with `guardar` it keeps only the lines of its output that
// match, read as they come.
QByteArray cliente(const QStringList &opcoes, const QString &script,
                   const QRegularExpression &guardar = QRegularExpression())
{
    QProcess p;
    // The same road as the program's connection: TCP to 127.0.0.1 with the client's
    // compression on (the program's connection always compresses).
    p.start(QStringLiteral("mariadb"),
            QStringList{QStringLiteral("--no-defaults"), QStringLiteral("-uroot"), QStringLiteral("-h"),
                        QStringLiteral("127.0.0.1"), QStringLiteral("-P"), g_porta,
                        QStringLiteral("--compress"), QStringLiteral("-D"), g_banco} +
                opcoes);
    p.write(script.toUtf8());
    // The end of its input is what makes the client finish after the last statement.
    p.closeWriteChannel();
    // Without a pattern the whole output is kept and returned; the wait is limited to ten minutes.
    if (!guardar.isValid() || guardar.pattern().isEmpty()) {
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            falhar(QStringLiteral("mariadb: %1").arg(QString::fromLocal8Bit(p.readAllStandardError())));
        return p.readAllStandardOutput();
    }
    QByteArray guardadas;
    QElapsedTimer prazo;
    prazo.start();
    // Takes complete lines only, so the pattern is never tried on half a line. Result rows that do
    // not match are dropped as they arrive and do not pile up in this process, whose peak memory
    // picoDeMemoriaMB() reports.
    const auto lerLinhas = [&] {
        while (p.canReadLine()) {
            const QByteArray linha = p.readLine();
            if (guardar.match(QString::fromUtf8(linha)).hasMatch())
                guardadas += linha;
        }
    };
    while (p.state() != QProcess::NotRunning && prazo.elapsed() < 600000) {
        // The short wait lets the loop look at the deadline again even when the client prints
        // nothing for a long time.
        p.waitForReadyRead(100);
        lerLinhas();
    }
    p.waitForFinished(1000);
    // Collects the lines that came in after the loop's last read.
    lerLinhas();
    // A client still running here has passed the deadline, which counts as a failure like a
    // non-zero exit code.
    if (p.state() != QProcess::NotRunning || p.exitCode() != 0)
        falhar(QStringLiteral("mariadb: %1").arg(QString::fromLocal8Bit(p.readAllStandardError())));
    return guardadas;
}

} // namespace

void preparar(const QString &pasta, const QString &banco, int membros, int parteDoGrande)
{
    // Made absolute so that the socket and port paths do not depend on the current directory.
    g_pasta = QDir(pasta).absolutePath();
    g_banco = banco;
    QString erro;
    QProcess script;
    script.start(QStringLiteral(VARUNO_SOURCE_DIR "/scripts/mariadb-private"),
                 {QStringLiteral("start"), g_pasta});
    if (!script.waitForFinished(600000) || script.exitCode() != 0)
        falhar(
            QStringLiteral("mariadb-private: %1").arg(QString::fromLocal8Bit(script.readAllStandardError())));
    // The port is known only once the script has finished, from the file found in the server's
    // folder.
    QFile arquivoPorta(g_pasta + QStringLiteral("/port"));
    if (!arquivoPorta.open(QIODevice::ReadOnly))
        falhar(QStringLiteral("no port file in %1").arg(g_pasta));
    const QString porta = QString::fromLatin1(arquivoPorta.readAll()).trimmed();
    g_porta = porta;

    Configuracao cfg(QStringLiteral("/nonexistent/varuno.conf"));
    cfg.definir("Banco/Host", QStringLiteral("127.0.0.1"));
    cfg.definir("Banco/Porta", porta);
    cfg.definir("Banco/Usuario", QStringLiteral("root"));
    cfg.definir("Banco/Senha", QString());
    cfg.definir("Banco/Nome", QString());
    definirConfiguracao(cfg);
    // This first connection serves to create the database, which may not exist yet; the second is
    // opened once its name is in the configuration.
    if (!Conexao::abrir(cfg, &erro))
        falhar(erro);
    QSqlQuery q(Conexao::banco());
    executar(q, QStringLiteral("CREATE DATABASE IF NOT EXISTS ") + Esquema::identificador(banco));
    executar(q, QStringLiteral("USE ") + Esquema::identificador(banco));
    cfg.definir("Banco/Nome", banco);
    definirConfiguracao(cfg);
    if (!Conexao::abrir(cfg, &erro))
        falhar(erro);

    // Building the indexes of a million rows outlasts the program's read time-out: the
    // set-up has a connection of its own, without one. The schema's migrations run every
    // time, so a database generated before gets the indexes added since.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("geracao"));
        db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + socket());
        db.setUserName(QStringLiteral("root"));
        db.setDatabaseName(banco);
        if (!db.open())
            falhar(db.lastError().text());
        QSqlQuery g(db);
        // Uses exec directly, not executar(): on a new database the table is missing, and that
        // failure means "generate", not "stop".
        const bool existe = g.exec(QStringLiteral("SELECT COUNT(*) FROM cadcliente")) && g.next();
        bool pronto = existe && g.value(0).toInt() == membros;
        g.finish();
        if (pronto) {
            // The total alone would accept rows generated with another share for the large login.
            // The integer division matches the modulo in gerar(): 1003 members with a part of 5
            // give 200 in both.
            pronto = g.exec(QStringLiteral("SELECT COUNT(*) FROM cadcliente WHERE usuario = '%1'")
                                .arg(LoginGrande)) &&
                     g.next() && g.value(0).toInt() == membros / parteDoGrande;
            g.finish();
        }
        // Without the members table the migrations start again from the first, which makes it.
        if (!pronto)
            executar(g, QStringLiteral("DROP TABLE IF EXISTS cadcliente, VersaoEsquema"));
        // Started before the migrations, so the time printed at the end includes them.
        QElapsedTimer t;
        t.start();
        try {
            Esquema::atualizar(QStringLiteral("geracao"));
        } catch (const Conexao::ErroBanco &e) {
            falhar(e.mensagem());
        }
        if (!pronto) {
            std::printf("generating %d members...\n", membros);
            // Shows the line before the long INSERT even when the output is buffered, as it is
            // into a pipe.
            std::fflush(stdout);
            gerar(g, membros, parteDoGrande);
            std::printf("generated in %.1f s\n", t.elapsed() / 1000.0);
        }
    }
    // Must stay outside the block above: Qt requires that no QSqlDatabase or QSqlQuery of a
    // connection is still alive when it is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("geracao"));
}

int membrosDoGrande()
{
    QSqlQuery q(Conexao::banco());
    Conexao::executar(q, QStringLiteral("SELECT COUNT(*) FROM cadcliente WHERE usuario = ?"), {LoginGrande},
                      Conexao::Tipo::Leitura);
    return q.next() ? q.value(0).toInt() : 0;
}

QString primeiraCidade()
{
    QSqlQuery q(Conexao::banco());
    Conexao::executar(q, QStringLiteral("SELECT MIN(cidade) FROM cadcliente WHERE usuario = ?"),
                      {LoginGrande}, Conexao::Tipo::Leitura);
    // MIN over no rows still returns one row, holding NULL, which becomes an empty string.
    return q.next() ? q.value(0).toString() : QString();
}

// Returns one time in milliseconds per statement, in the order given. All of them run in a single
// client session, and the times are the client's own, so the work of Qt's driver is not in them.
QList<double> tempoNoCliente(const QList<QPair<QString, QVariantList>> &comandos)
{
    QString script;
    for (const auto &c : comandos)
        script += prepararNoCliente(c.first, c.second, QStringLiteral("EXECUTE s"));
    // Each EXECUTE ends with "N rows in set (0.012 sec)" (or "Empty set (...)").
    static const QRegularExpression tempo(
        QStringLiteral("(?:rows? in set|Empty set) \\((\\d+\\.\\d+) sec\\)"));
    // -vvv makes the client print its timings although its input is not a terminal. PREPARE and
    // SET answer "Query OK", which the pattern does not match, so only the EXECUTE lines remain.
    const QString saida = QString::fromUtf8(cliente({QStringLiteral("-vvv")}, script, tempo));
    QList<double> tempos;
    auto it = tempo.globalMatch(saida);
    while (it.hasNext())
        tempos << it.next().captured(1).toDouble() * 1000.0;
    // A missing timing would shift the later ones onto the wrong statements, so the counts must
    // agree.
    if (tempos.size() != comandos.size())
        falhar(QStringLiteral("mariadb printed %1 timings for %2 statements")
                   .arg(tempos.size())
                   .arg(comandos.size()));
    return tempos;
}

QString explain(const QString &sql, const QVariantList &valores)
{
    // EXPLAIN takes no prepared statement: the values go in as literals.
    QString texto = sql;
    // Each value takes the place of the first ? still in the text, so the values must come in the
    // order of the placeholders and match them in number.
    for (const QVariant &v : valores)
        texto.replace(texto.indexOf(QLatin1Char('?')), 1, literal(v));
    return QString::fromUtf8(
        cliente({QStringLiteral("--table")}, QStringLiteral("EXPLAIN ") + texto + QLatin1Char(';')));
}

double picoDeMemoriaMB()
{
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    // Linux gives ru_maxrss in kilobytes. It is the peak since the process started and never goes
    // down, so a later reading includes all earlier work; the server and the client are separate
    // processes and are not counted.
    return uso.ru_maxrss / 1024.0;
}

} // namespace BancoDeMembros
