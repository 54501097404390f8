/*
 * Checks the database schema code against real databases on the test server: numbered migrations,
 * splitting of SQL scripts, quoting of names and the digest of a queue row. Most tests build a
 * TestDatabase, act on it through Esquema or by running the varuno-db program as a separate
 * process, and then read the result back with SQL. Schemas are compared as sorted text taken from
 * information_schema, and data as row counts by table. The environment must give VARUNO_BIN_DIR
 * for the program and VARUNO_SOURCE_DIR for the stored dumps. Several Esquema calls take no
 * database argument, so the TestDatabase is built before them.
 */
#include "Esquema.h"
#include "TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

// The class keeps no state between tests. A test that needs the server names a database of its
// own, such as esquema_vazio, so one test's tables do not reach another.
class TstEsquema : public QObject
{
    Q_OBJECT
private slots:
    void migracoesNumeradas();
    void bancoVazioRecebeTodasAsTabelas();
    void migracoesRepetidasPreservamTabelasELinhas();
    void scriptDeTabelasEsperadas();
    void bancoExistenteAtualizadoNoLugar_data();
    void bancoExistenteAtualizadoNoLugar();
    void comandosDoScript_data();
    void comandosDoScript();
    void identificadorNaoEscapaDaCitacao();
    void nonoDigito();
    void demonstracaoComHistorico();
    void conteudoDaFilaComoOServidor_data();
    void conteudoDaFilaComoOServidor();
};

namespace {

// One column as information_schema words it: nulo is YES or NO, chave is PRI for a primary key,
// extra holds text such as auto_increment. colunas fills it by position, so the order of the
// fields must match its SELECT.
struct Coluna
{
    QString nome, tipo, nulo, chave, extra;
};

QList<Coluna> colunas(const TestDatabase &banco, const QString &tabela)
{
    // Rows come in table order, which lets tests check a column by its index. A table that does
    // not exist gives an empty list.
    QSqlQuery q(banco.db());
    q.prepare(QStringLiteral("SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_KEY, EXTRA "
                             "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? "
                             "ORDER BY ORDINAL_POSITION"));
    q.addBindValue(banco.nome());
    q.addBindValue(tabela);
    q.exec();
    QList<Coluna> lista;
    while (q.next())
        lista.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                      q.value(3).toString(), q.value(4).toString()});
    return lista;
}

QString descrever(const QList<Coluna> &lista)
{
    // Writes the columns as one line, so a mismatch prints readably. For example codmensagem,
    // int(10), NO, PRI, auto_increment becomes "codmensagem int(10) NOT NULL PK auto_increment".
    // Keys other than the primary one are left out; forma covers the indexes.
    QStringList partes;
    for (const auto &c : lista)
        partes << QStringLiteral("%1 %2%3%4%5")
                      .arg(c.nome, c.tipo,
                           c.nulo == QLatin1String("NO") ? QStringLiteral(" NOT NULL") : QString(),
                           c.chave == QLatin1String("PRI") ? QStringLiteral(" PK") : QString(),
                           c.extra.isEmpty() ? QString() : QLatin1Char(' ') + c.extra);
    return partes.join(QStringLiteral(", "));
}

// Everything of a database's schema that code reads: each table's engine and collation, each
// column's definition and each index, one line apiece, sorted (the order of the columns aside).
QStringList forma(const TestDatabase &banco)
{
    // Column positions are not selected, so two tables with the same columns in another order
    // compare equal. That matters for upgraded databases, where a migration may add a column in a
    // different place from a newly created table.
    QStringList linhas;
    QSqlQuery q(banco.db());
    q.prepare(QStringLiteral("SELECT TABLE_NAME, ENGINE, TABLE_COLLATION FROM information_schema.TABLES "
                             "WHERE TABLE_SCHEMA = ?"));
    q.addBindValue(banco.nome());
    q.exec();
    while (q.next())
        linhas << QStringLiteral("%1 %2 %3")
                      .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    // A null COLUMN_DEFAULT prints as "-", which keeps it apart from a default of an empty string.
    // COLLATION_NAME is null for columns that hold no text.
    q.prepare(
        QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, IFNULL(COLUMN_DEFAULT, "
                       "'-'), EXTRA, IFNULL(COLLATION_NAME, '') FROM information_schema.COLUMNS "
                       "WHERE TABLE_SCHEMA = ?"));
    q.addBindValue(banco.nome());
    q.exec();
    while (q.next()) {
        QStringList c;
        // Field 0 is the table, used as the prefix; fields 1 to 6 are the definition, giving lines
        // that begin like "cadassinatura.Assinatura varchar(60)".
        for (int i = 1; i < 7; ++i)
            c << q.value(i).toString();
        linhas << q.value(0).toString() + QLatin1Char('.') + c.join(QLatin1Char(' '));
    }
    // STATISTICS has one row per column of an index, so they are joined in index order into a
    // single line. IFNULL is needed because CONCAT with a null gives null and GROUP_CONCAT skips
    // nulls: a column without a sort direction would drop out of the line.
    q.prepare(
        QStringLiteral("SELECT TABLE_NAME, INDEX_NAME, NON_UNIQUE, GROUP_CONCAT(CONCAT(COLUMN_NAME, ' ', "
                       "IFNULL(COLLATION, '')) ORDER BY SEQ_IN_INDEX) FROM information_schema.STATISTICS "
                       "WHERE TABLE_SCHEMA = ? GROUP BY TABLE_NAME, INDEX_NAME, NON_UNIQUE"));
    q.addBindValue(banco.nome());
    q.exec();
    while (q.next())
        linhas << QStringLiteral("%1 índice %2 %3 (%4)")
                      .arg(q.value(0).toString(), q.value(1).toString(),
                           q.value(2).toInt() ? QStringLiteral("repetível") : QStringLiteral("único"),
                           q.value(3).toString());
    // The queries set no order, so without the sort two equal schemas could differ merely by how
    // the server returned them.
    linhas.sort();
    return linhas;
}

// The rows of every table, by table.
QMap<QString, int> linhas(const TestDatabase &banco)
{
    // Each table is counted through contar instead of reading TABLE_ROWS, which is only an
    // estimate for InnoDB. The version table is counted too; a caller that expects it to grow must
    // take it out.
    QMap<QString, int> contagem;
    QSqlQuery q(banco.db());
    q.prepare(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?"));
    q.addBindValue(banco.nome());
    q.exec();
    while (q.next())
        contagem.insert(q.value(0).toString(), banco.contar(q.value(0).toString()));
    return contagem;
}

// Runs varuno-db against this database and returns its exit code with standard output and errors
// merged. The code is -1 when the program did not start, crashed or ran past two minutes, which
// keeps those cases apart from an exit code the program chose.
std::pair<int, QString> varunoDb(const TestDatabase &banco, const QStringList &argumentos)
{
    QProcess p;
    p.setProcessEnvironment(banco.ambienteDoPrograma());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QDir(qEnvironmentVariable("VARUNO_BIN_DIR")).filePath(QStringLiteral("varuno-db")), argumentos);
    const bool terminou = p.waitForFinished(120000);
    const QString saida = QString::fromUtf8(p.readAll());
    return std::make_pair(terminou && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, saida);
}

} // namespace

// Two migrations of one number, or a gap, would leave a database skipping a change.
void TstEsquema::migracoesNumeradas()
{
    const QList<Esquema::Migracao> &lista = Esquema::migracoes();
    QVERIFY(!lista.isEmpty());
    for (int i = 0; i < lista.size(); ++i) {
        // Numbers start at 1 and follow the position in the list, so the last one equals the size.
        // That is why the size can stand for the current version below.
        QCOMPARE(lista[i].versao, i + 1);
        QVERIFY(!lista[i].descricao.isEmpty());
        // A migration needs something to run: SQL commands, a passo, or both.
        QVERIFY2(!lista[i].comandos.isEmpty() || lista[i].passo, qPrintable(lista[i].descricao));
    }
    QCOMPARE(Esquema::versaoAtual(), int(lista.size()));
}

void TstEsquema::bancoVazioRecebeTodasAsTabelas()
{
    TestDatabase banco(QStringLiteral("esquema_vazio"), TestDatabase::Conteudo::Vazio);
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    // A database with no tables at all reads as version 0 instead of failing, and so the first
    // migration applies to it.
    QCOMPARE(Esquema::versaoDoBanco(), 0);
    const Esquema::Atualizacao feito = Esquema::atualizar();
    QCOMPARE(feito.de, 0);
    QCOMPARE(feito.para, Esquema::versaoAtual());
    // Starting from 0, the list of what was done has to name every migration; a shorter one would
    // mean some were passed over.
    QCOMPARE(feito.feitas.size(), Esquema::migracoes().size());
    QCOMPARE(Esquema::versaoDoBanco(), Esquema::versaoAtual());

    // The comparison is exact down to the case of the names: Usuario here and usuario in the next
    // table are both as the migrations create them.
    QCOMPARE(descrever(colunas(banco, QStringLiteral("cadmensagemsms"))),
             QStringLiteral("codmensagem int(10) NOT NULL PK auto_increment, titulo varchar(40), "
                            "mensagem varchar(1000), Usuario varchar(60), CodUsuario varchar(90)"));
    QCOMPARE(
        descrever(colunas(banco, QStringLiteral("cadhistoricomensagem"))),
        QStringLiteral("codmensagem int(10) NOT NULL PK auto_increment, mensagem varchar(1000), data date, "
                       "hora time, codfunc int(10), qtd int(10), usuario varchar(60)"));
    QCOMPARE(descrever(colunas(banco, QStringLiteral("cadassinatura"))),
             QStringLiteral("codassinatura int(10) NOT NULL PK auto_increment, Assinatura varchar(60), "
                            "usuario varchar(60), codusuario varchar(90)"));

    // Every table latin1; MyISAM but those kept InnoDB (the queue sender's, the queue, the record).
    QSqlQuery t(banco.db());
    t.prepare(QStringLiteral("SELECT TABLE_NAME, ENGINE, TABLE_COLLATION FROM information_schema.TABLES "
                             "WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME"));
    t.addBindValue(banco.nome());
    QVERIFY(t.exec());
    QStringList transacionais;
    while (t.next()) {
        QCOMPARE(t.value(2).toString(), QStringLiteral("latin1_swedish_ci"));
        if (t.value(1).toString() == QLatin1String("InnoDB"))
            transacionais << t.value(0).toString();
        else
            QCOMPARE(t.value(1).toString(), QStringLiteral("MyISAM"));
    }
    // Sorted again here because the server orders names by its collation, while QStringList
    // compares character codes. Both lists must use the same rule before they are compared.
    transacionais.sort();
    QStringList esperadas = Esquema::tabelasEmInnoDB();
    esperadas.sort();
    QCOMPARE(transacionais, esperadas);
}

// A database at the current version runs nothing; one whose migrations all run again (as when
// one was cut short before its number was written) comes out as it was, rows and all.
void TstEsquema::migracoesRepetidasPreservamTabelasELinhas()
{
    TestDatabase banco(QStringLiteral("esquema_repetido"), TestDatabase::Conteudo::Demo);
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    // The accents, the ordinal sign and the euro sign are outside ASCII, so a conversion that
    // damaged text while the migrations ran again would show in the final check.
    QCOMPARE(banco.executar(QStringLiteral("INSERT INTO cadassinatura (Assinatura, usuario) VALUES (?, ?)"),
                            {QString::fromUtf8("Direção º €"), QStringLiteral("OUTRA")}),
             QString());
    // Taken after the insert, so the added row is part of what must survive.
    const QStringList antes = forma(banco);
    const QMap<QString, int> linhasAntes = linhas(banco);

    // Already at the current version: both ends of the report are the same number and nothing is
    // listed as done.
    const Esquema::Atualizacao nada = Esquema::atualizar();
    QCOMPARE(nada.de, Esquema::versaoAtual());
    QCOMPARE(nada.para, Esquema::versaoAtual());
    QVERIFY(nada.feitas.isEmpty());

    // Emptying the version table takes the database back to version 0 while all its tables and
    // rows stay. The next update therefore runs each migration over objects that already exist, so
    // none may fail on them or load its data twice.
    QCOMPARE(banco.executar(QStringLiteral("DELETE FROM VersaoEsquema")), QString());
    QCOMPARE(Esquema::versaoDoBanco(), 0);
    QCOMPARE(Esquema::atualizar().feitas.size(), Esquema::migracoes().size());
    QCOMPARE(forma(banco), antes);
    // The version table is in this count as well, so running again must write back as many rows as
    // were deleted.
    QCOMPARE(linhas(banco), linhasAntes);
    QCOMPARE(banco.valor(QStringLiteral("SELECT Assinatura FROM cadassinatura WHERE usuario = 'OUTRA'"))
                 .toString(),
             QString::fromUtf8("Direção º €"));
}

void TstEsquema::scriptDeTabelasEsperadas()
{
    TestDatabase banco(QStringLiteral("esquema_demo"), TestDatabase::Conteudo::Demo);
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));

    const auto perfil = colunas(banco, QStringLiteral("cadperfil"));
    // Two leading columns and then 242 flags of one character. The checks below pin the first
    // flag, the last one and the type of all between, so a column lost or added in the long list
    // is noticed.
    QCOMPARE(perfil.size(), 2 + 242);
    QCOMPARE(perfil.at(2).nome, QStringLiteral("cadclient"));
    QCOMPARE(perfil.last().nome, QStringLiteral("AnRuptura"));
    for (int i = 2; i < perfil.size(); ++i)
        QCOMPARE(perfil.at(i).tipo, QStringLiteral("varchar(1)"));

    const auto cliente = colunas(banco, QStringLiteral("cadcliente"));
    // First, last and two neighbours in the middle: a column missing or added before cpf would
    // move these indexes.
    QCOMPARE(cliente.first().nome, QStringLiteral("codcli"));
    QCOMPARE(cliente.at(17).nome, QStringLiteral("cpf"));
    QCOMPARE(cliente.at(18).nome, QStringLiteral("endereco"));
    QCOMPARE(cliente.last().nome, QStringLiteral("pontos"));

    // A repeated extra number must fail its insert.
    QVERIFY(!banco
                 .executar(QStringLiteral("INSERT INTO Telefone (Telefone) VALUES (?)"),
                           {QStringLiteral("(86)99400-1122")})
                 .isEmpty());

    // The demonstration passwords match the key they were loaded with.
    QCOMPARE(banco
                 .valor(QStringLiteral(
                            "SELECT login FROM cadusuario WHERE login = ? AND senha = AES_ENCRYPT(?, ?)"),
                        {QStringLiteral("DEMO"), QStringLiteral("demo"), banco.configuracao().chaveAES()})
                 .toString(),
             QStringLiteral("DEMO"));
    // The accented name also shows that the text went through loading with the right encoding.
    QCOMPARE(banco.valor(QStringLiteral("SELECT nome FROM u_nfe_municipios WHERE id = 2207702")).toString(),
             QString::fromUtf8("Parnaíba"));
}

// Each row names a dump under tests/data/esquemas and the version the database must report once it
// is loaded. A dump with no version recorded counts as 0, even when it already has all the tables,
// so for it the migrations run over existing ones.
void TstEsquema::bancoExistenteAtualizadoNoLugar_data()
{
    QTest::addColumn<QString>("copia");
    QTest::addColumn<int>("versao");           // of the dump
    QTest::addColumn<bool>("atualizadoAntes"); // the program's database update made every table MyISAM
    QTest::newRow("tabelas das instalações antigas") << QStringLiteral("legado.sql") << 0 << false;
    QTest::newRow("todas as tabelas, sem versão") << QStringLiteral("principal.sql") << 0 << false;
    // The same dump as the row above, with its tables turned to MyISAM before the update. The
    // tables that belong in InnoDB must be brought back to it.
    QTest::newRow("todas as tabelas, depois da atualização do banco")
        << QStringLiteral("principal.sql") << 0 << true;
    // Starts partway: the migrations up to 6 count as done and only later ones may run.
    QTest::newRow("versão 6") << QStringLiteral("versao-6.sql") << 6 << false;
}

// A database of an older schema, loaded from its dump, is brought up by `varuno-db esquema`
// to the very schema a new database gets, every row kept.
void TstEsquema::bancoExistenteAtualizadoNoLugar()
{
    QFETCH(QString, copia);
    QFETCH(int, versao);
    QFETCH(bool, atualizadoAntes);

    // The yardstick is a schema built from nothing by the current code, not a stored copy, so it
    // follows new migrations by itself. Only the text leaves the block, and that database object
    // is gone before the next one is built.
    QStringList novo;
    {
        TestDatabase banco(QStringLiteral("esquema_novo"));
        QVERIFY2(banco.ok(), qPrintable(banco.erro()));
        novo = forma(banco);
    }

    TestDatabase banco(QStringLiteral("esquema_antigo"), TestDatabase::Conteudo::Vazio);
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    QFile arquivo(qEnvironmentVariable("VARUNO_SOURCE_DIR") + QStringLiteral("/tests/data/esquemas/") +
                  copia);
    QVERIFY2(arquivo.open(QIODevice::ReadOnly), qPrintable(arquivo.fileName()));
    // The script runner returns the list of what failed, so an empty list means that the whole
    // dump was loaded.
    QCOMPARE(Esquema::executarScript(banco.db(), QString::fromUtf8(arquivo.readAll())), QStringList());
    if (atualizadoAntes) {
        QSqlQuery t(banco.db());
        QVERIFY(t.exec(QStringLiteral("SHOW TABLES")));
        while (t.next())
            QCOMPARE(banco.executar(QStringLiteral("ALTER TABLE %1 ENGINE = MyISAM")
                                        .arg(Esquema::identificador(t.value(0).toString()))),
                     QString());
    }
    // The version table is left out because its rows are expected to grow; it has a check of its
    // own below.
    QMap<QString, int> antes = linhas(banco);
    antes.remove(QStringLiteral("VersaoEsquema"));
    // Guards the comparison of counts: with an empty dump, "every row kept" would hold without
    // proving anything.
    QVERIFY(antes.value(QStringLiteral("cadcliente")) > 0);

    QCOMPARE(Esquema::versaoDoBanco(), versao);
    // Run through the program, as on an installation, so its exit code and messages are tested
    // along with the migrations.
    auto [codigo, saida] = varunoDb(banco, {QStringLiteral("esquema")});
    QVERIFY2(codigo == 0, qPrintable(saida));
    // The message naming both versions is expected only when there was something to do.
    if (versao < Esquema::versaoAtual())
        QVERIFY2(
            saida.contains(
                QStringLiteral("atualizado da versão %1 para a %2.").arg(versao).arg(Esquema::versaoAtual())),
            qPrintable(saida));

    QCOMPARE(forma(banco), novo);
    QMap<QString, int> depois = linhas(banco);
    // take removes the entry as it reads it. There must be one row per migration, including those
    // the dump had already recorded.
    QCOMPARE(depois.take(QStringLiteral("VersaoEsquema")), int(Esquema::migracoes().size()));
    // Only tables present before the update are compared, so a migration may add new ones. A table
    // that disappeared reads as 0 and fails if it had rows.
    for (auto it = antes.cbegin(); it != antes.cend(); ++it)
        QCOMPARE(depois.value(it.key()), it.value());
    // The longest user code the older tables held is whole; the longest the users table holds
    // fits where the sending writes it.
    const QString codigoAntigo(60, QLatin1Char('7'));
    // Each column that holds a user code must have exactly the shared width, neither narrower nor
    // wider, since codes are copied from one table to another.
    for (const auto &[tabela, coluna] : Esquema::colunasDeCodigoDeUsuario())
        QVERIFY2(banco.valor(QStringLiteral("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS "
                                            "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND "
                                            "COLUMN_NAME = ?"),
                             {tabela, coluna})
                         .toInt() == Esquema::LarguraCodigoUsuario,
                 qPrintable(tabela));
    QCOMPARE(banco.valor(QStringLiteral("SELECT codusuario FROM cadassinatura")).toString(), codigoAntigo);
    QCOMPARE(banco.valor(QStringLiteral("SELECT Serial FROM cadusuario WHERE login = 'ESCOLA'")).toString(),
             codigoAntigo);
    // Outside strict mode the server may cut a value that is too long and give just a warning. In
    // this mode it refuses it, for MyISAM tables too, so a successful insert means that the full
    // width fits.
    QCOMPARE(banco.executar(QStringLiteral("SET SESSION sql_mode = 'STRICT_ALL_TABLES'")), QString());
    // This row has no telefone, and by that the query below leaves it out: the expected ids 1,2
    // are those of the rows that came with the dump.
    QCOMPARE(banco.executar(QStringLiteral("INSERT INTO MensagensToken (CodUsuario) VALUES (?)"),
                            {QString(Esquema::LarguraCodigoUsuario, QLatin1Char('9'))}),
             QString());
    // The queue's rows have their ids (the older ones got them in their order), and a repeated
    // extra number is refused.
    QCOMPARE(banco
                 .valor(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM MensagensToken WHERE "
                                       "telefone IS NOT NULL"))
                 .toString(),
             QStringLiteral("1,2"));
    QVERIFY(!banco.executar(QStringLiteral("INSERT INTO Telefone (Telefone) VALUES ('(86)99400-1122')"))
                 .isEmpty());
    // Accented text from the dump must still read the same after the tables were altered.
    QCOMPARE(banco.valor(QStringLiteral("SELECT cliente FROM cadcliente WHERE codcli = 1")).toString(),
             QString::fromUtf8("Maria José Araújo"));

    // Brought up, the database runs nothing more.
    std::tie(codigo, saida) = varunoDb(banco, {QStringLiteral("esquema")});
    QCOMPARE(codigo, 0);
    QVERIFY2(saida.contains(QStringLiteral("já está na versão %1").arg(Esquema::versaoAtual())),
             qPrintable(saida));
}

void TstEsquema::comandosDoScript_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("comandos");
    // Both kinds of line ending are accepted, the semicolon is not part of the command, and the
    // last command counts although it has no semicolon.
    QTest::newRow("tres linhas") << QStringLiteral(
                                        "UPDATE a SET b=1;\r\nDELETE FROM c;\nINSERT INTO d VALUES (1)\n")
                                 << QStringList{QStringLiteral("UPDATE a SET b=1"),
                                                QStringLiteral("DELETE FROM c"),
                                                QStringLiteral("INSERT INTO d VALUES (1)")};
    // Comment lines and blank lines give no command, while the line breaks inside a statement are
    // kept as they are.
    QTest::newRow("comentarios e vazias")
        << QStringLiteral("-- cabeçalho\n\nCREATE TABLE x (\n  y int\n);\n\n")
        << QStringList{QStringLiteral("CREATE TABLE x (\n  y int\n)")};
    // An empty script gives an empty list, not a list with one empty command.
    QTest::newRow("vazio") << QString() << QStringList{};
}

void TstEsquema::comandosDoScript()
{
    QFETCH(QString, script);
    QFETCH(QStringList, comandos);
    QCOMPARE(Esquema::comandosDoScript(script), comandos);
}

void TstEsquema::identificadorNaoEscapaDaCitacao()
{
    QCOMPARE(Esquema::identificador(QStringLiteral("cadcliente")), QStringLiteral("`cadcliente`"));
    // A backtick inside the name is doubled, so "a`" becomes "a``" and the rest stays part of the
    // name. Left single, it would end the quoting there and the remainder would be read as SQL.
    QCOMPARE(Esquema::identificador(QStringLiteral("a` ; DROP TABLE x; --")),
             QStringLiteral("`a`` ; DROP TABLE x; --`"));

    TestDatabase banco(QStringLiteral("esquema_crase"), TestDatabase::Conteudo::Vazio);
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    // The same rule tried on the server: the table is created under the quoted name and then
    // looked up by the raw one, bound as a value. They match only if the server undid the
    // doubling.
    const QString nome = QStringLiteral("tab`ela");
    QCOMPARE(banco.executar(QStringLiteral("CREATE TABLE ") + Esquema::identificador(nome) +
                            QStringLiteral(" (x int) ENGINE=InnoDB")),
             QString());
    QCOMPARE(
        banco
            .valor(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?"),
                   {banco.nome()})
            .toString(),
        nome);
}

// varuno-db nono-digito on the demonstration data: it lists the ten-digit mobiles of the login
// named, or of all, and changes nothing; with --aplicar it rewrites them, never a landline.
void TstEsquema::nonoDigito()
{
    TestDatabase banco(QStringLiteral("esquema_nono"), TestDatabase::Conteudo::Demo);
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    // Gives a client of another login a ten-digit mobile. The run for DEMO must leave it out and
    // the run for all must find it.
    QCOMPARE(banco.executar(
                 QStringLiteral("UPDATE cadcliente SET tel2 = '(98)9876-5432' WHERE usuario = 'ADMIN'")),
             QString());
    // A ten-digit extra number, and one whose eleven-digit form is already there.
    QCOMPARE(banco.executar(QStringLiteral("INSERT INTO Telefone (Telefone) VALUES ('(86)9400-3344'), "
                                           "('(86)9400-1122'), ('(86)3221-9999')")),
             QString());
    // Same convention as varunoDb, with the subcommand put before the arguments and a limit of one
    // minute.
    const auto rodar = [&](const QStringList &argumentos) {
        QProcess p;
        p.setProcessEnvironment(banco.ambienteDoPrograma());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QDir(qEnvironmentVariable("VARUNO_BIN_DIR")).filePath(QStringLiteral("varuno-db")),
                QStringList{QStringLiteral("nono-digito")} + argumentos);
        const bool terminou = p.waitForFinished(60000);
        const QString saida = QString::fromUtf8(p.readAll());
        return std::make_pair(terminou && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, saida);
    };
    // The column name is placed in the text because an identifier cannot be bound; the callers
    // pass fixed names, and the client's name goes as a parameter.
    const auto tel = [&](const QString &coluna, const QString &cliente) {
        return banco
            .valor(QStringLiteral("SELECT %1 FROM cadcliente WHERE cliente = ?").arg(coluna), {cliente})
            .toString();
    };
    const QString bruno = QString::fromUtf8("Bruno Conceição");

    // The whole output is compared, which also proves what is absent: the other login's number and
    // the extra numbers inserted above. The change itself puts a 9 after the area code, as in
    // (86)8845-1200 to (86)98845-1200.
    auto [codigo, saida] = rodar({QStringLiteral("DEMO")});
    QCOMPARE(codigo, 0);
    QCOMPARE(saida, QString::fromUtf8("cadcliente.tel1:\n"
                                      "  (86)8845-1200 -> (86)98845-1200  (membro 2, DEMO)\n"
                                      "1 celular(es) de dez dígitos. Nada foi alterado; use --aplicar para "
                                      "gravar.\n"));
    // Without --aplicar the table still holds the old number.
    QCOMPARE(tel(QStringLiteral("tel1"), bruno), QStringLiteral("(86)8845-1200"));

    // With no login named, all clients and the extra numbers are covered. Two clients change, one
    // of DEMO and one of ADMIN. Of the three extra numbers only (86)9400-3344 changes:
    // (86)9400-1122 would repeat a number already there, which the table refuses, and the third is
    // a landline.
    std::tie(codigo, saida) = rodar({QStringLiteral("--aplicar")});
    QCOMPARE(codigo, 0);
    QVERIFY2(saida.contains(QStringLiteral("(98)9876-5432 -> (98)99876-5432")), qPrintable(saida));
    QVERIFY2(saida.contains(QString::fromUtf8("cadcliente: 2 número(s) alterado(s).")), qPrintable(saida));
    QVERIFY2(saida.contains(QString::fromUtf8("(86)9400-1122: (86)99400-1122 já está na tabela")),
             qPrintable(saida));
    QVERIFY2(saida.contains(QString::fromUtf8("Telefone: 1 número(s) alterado(s).")), qPrintable(saida));
    QVERIFY2(!saida.contains(QStringLiteral("3221")), qPrintable(saida)); // landlines never
    QCOMPARE(tel(QStringLiteral("tel1"), bruno), QStringLiteral("(86)98845-1200"));
    QCOMPARE(tel(QStringLiteral("tel2"), QString::fromUtf8("Ana Beatriz Araújo")),
             QStringLiteral("(86)3221-4567"));
    QCOMPARE(banco.valor(QStringLiteral("SELECT tel2 FROM cadcliente WHERE usuario = 'ADMIN'")).toString(),
             QStringLiteral("(98)99876-5432"));
    // The four are the rewritten number, the one left as it was, the eleven-digit number it would
    // have repeated, and the landline. The rewrite neither deleted nor merged rows.
    QCOMPARE(banco
                 .valor(QStringLiteral("SELECT COUNT(*) FROM Telefone WHERE Telefone IN ('(86)99400-3344', "
                                       "'(86)9400-1122', '(86)99400-1122', '(86)3221-9999')"))
                 .toInt(),
             4);

    // Rewritten numbers have eleven digits and are not picked up again, so repeating the command
    // is harmless: it finds nothing and still exits with 0.
    std::tie(codigo, saida) = rodar({QStringLiteral("DEMO"), QStringLiteral("--aplicar")});
    QCOMPARE(codigo, 0);
    QCOMPARE(saida, QString::fromUtf8("Nenhum celular de dez dígitos de DEMO.\n"));
    // An option it does not know ends with 2, distinct from the -1 of a run that failed to finish.
    std::tie(codigo, saida) = rodar({QStringLiteral("--apagar")});
    QCOMPARE(codigo, 2);
}


// `varuno-db demo` also gives DEMO a week of sent history, each item under its own header, in
// the states the sent messages' window tells apart.
void TstEsquema::demonstracaoComHistorico()
{
    // Starts with the tables but without the demonstration data, since the program is what loads
    // it here.
    TestDatabase banco(QStringLiteral("esquema_demo_historico"), TestDatabase::Conteudo::Esquema);
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    const auto [codigo, saida] = varunoDb(banco, {QStringLiteral("demo")});
    QVERIFY2(codigo == 0, qPrintable(saida));
    // BETWEEN includes both ends, so a message from exactly seven days ago counts and one dated in
    // the future does not.
    QCOMPARE(banco.valor(QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagem WHERE usuario = 'DEMO' "
                                        "AND data BETWEEN CURDATE() - INTERVAL 7 DAY AND CURDATE()"))
                 .toInt(),
             4);
    // Every item belongs to a header of DEMO with as many items as its qtd.
    QCOMPARE(banco.valor(QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagemitens i "
                                        "LEFT JOIN cadhistoricomensagem c ON c.codmensagem = i.codmensagem "
                                        "AND c.usuario = i.Usuario WHERE c.codmensagem IS NULL"))
                 .toInt(),
             0);
    // Compares the number stored in each header with its real count of items; a header that
    // differs is counted, so 0 means that they all agree.
    QCOMPARE(banco.valor(QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagem c WHERE qtd <> "
                                        "(SELECT COUNT(*) FROM cadhistoricomensagemitens i "
                                        "WHERE i.codmensagem = c.codmensagem)"))
                 .toInt(),
             0);
    // At least one item of each state is required, and the failure message names the state that is
    // missing.
    for (const QString &estado : {QStringLiteral("Entregue"), QString::fromUtf8("Não entregue"),
                                  QStringLiteral("Enviado"), QStringLiteral("Falhou")})
        QVERIFY2(banco.valor(QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagemitens WHERE status = ?"),
                             {estado})
                         .toInt() > 0,
                 qPrintable(estado));
    // A second run loads nothing more.
    QCOMPARE(varunoDb(banco, {QStringLiteral("demo")}).first, 0);
    QCOMPARE(banco.contar(QStringLiteral("cadhistoricomensagem")), 4);
}

// The generated main needs only the class declaration, so the slots defined after it still run.
QTEST_GUILESS_MAIN(TstEsquema)
void TstEsquema::conteudoDaFilaComoOServidor_data()
{
    // previsto tells whether the digest can be worked out without asking the server. The rows
    // cover characters that need care in quoting or encoding, an empty user code against a null
    // one, and messages on both sides of the 1000-character limit.
    QTest::addColumn<QString>("telefone");
    QTest::addColumn<QString>("mensagem");
    QTest::addColumn<QString>("codUsuario");
    QTest::addColumn<int>("prioridade");
    QTest::addColumn<bool>("previsto");
    QTest::newRow("simples") << "(86)99911-0001" << "Aviso" << "2" << 1 << true;
    QTest::newRow("acentos, aspas, barras e quebras")
        << "(86)99911-0002" << QString::fromUtf8("Reunião às 19h:\r\n“pais” & 'mestres' \\ € ½") << "" << 10 << true;
    QTest::newRow("código nulo") << "(86)99911-0003" << "Aviso" << QString() << 0 << true;
    QTest::newRow("no limite da coluna") << "(86)99911-0004" << QString(1000, QLatin1Char('x')) << "7" << 1 << true;
    // The server would cut or change these: only it can tell their digest.
    QTest::newRow("longa demais") << "(86)99911-0005" << QString(1001, QLatin1Char('x')) << "7" << 1 << false;
    // The check mark has no place in Windows-1252, the character set behind the server's latin1,
    // so the stored text would not be the text given.
    QTest::newRow("fora do Windows-1252") << "(86)99911-0006" << QString::fromUtf8("Olá \u2713") << "7" << 1 << false;
}

// conteudoDaFila has two forms that must agree: given a row it computes the text in the program,
// and given a string it returns an SQL expression that the server evaluates. The test stores the
// same row and compares both results, so a change to one form has to be made in the other.
void TstEsquema::conteudoDaFilaComoOServidor()
{
    QFETCH(QString, telefone);
    QFETCH(QString, mensagem);
    QFETCH(QString, codUsuario);
    QFETCH(int, prioridade);
    QFETCH(bool, previsto);
    const Esquema::LinhaDaFila linha{telefone, mensagem, QStringLiteral("ESCOLA"), codUsuario, prioridade};
    const std::optional<QString> calculado = Esquema::conteudoDaFila(linha);
    QCOMPARE(calculado.has_value(), previsto);
    // Rows with no predicted digest end here, before a database is created for them.
    if (!previsto)
        return;
    TestDatabase banco(QStringLiteral("esquema_conteudo"), TestDatabase::Conteudo::Esquema);
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    QSqlQuery q(banco.db());
    QVERIFY(q.prepare(QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, CodUsuario, "
                                     "Prioridade) VALUES (?, ?, ?, ?, ?)")));
    // A null user code is bound as a typed null, so the server stores NULL and not an empty
    // string; the two are separate cases among the rows.
    for (const QVariant &v : QVariantList{telefone, mensagem, linha.usuario,
                                          codUsuario.isNull() ? QVariant(QMetaType::fromType<QString>())
                                                              : QVariant(codUsuario),
                                          prioridade})
        q.addBindValue(v);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    QVERIFY(q.exec(QStringLiteral("SELECT ") + Esquema::conteudoDaFila(QString()) +
                   QStringLiteral(", Mensagem FROM MensagensToken")));
    QVERIFY(q.next());
    // Checked before the digests, so a failure here says that storing altered the message, and not
    // that the two calculations disagree.
    QCOMPARE(q.value(1).toString(), mensagem); // stored as given
    QCOMPARE(*calculado, q.value(0).toString());
}

#include "tst_esquema.moc"
