#include "Esquema.h"
#include "TestDatabase.h"

#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QtTest>

class TstEsquema : public QObject
{
    Q_OBJECT
private slots:
    void criaAsTresTabelasNumBancoVazio();
    void segundaExecucaoPreservaTabelasELinhas();
    void scriptDeTabelasEsperadas();
    void codigoDeUsuarioTemUmaLargura();
    void comandosDoScript_data();
    void comandosDoScript();
    void identificadorNaoEscapaDaCitacao();
    void nonoDigito();
};

namespace {

struct Coluna
{
    QString nome, tipo, nulo, chave, extra;
};

QList<Coluna> colunas(const TestDatabase &banco, const QString &tabela)
{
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
    QStringList partes;
    for (const auto &c : lista)
        partes << QStringLiteral("%1 %2%3%4%5")
                      .arg(c.nome, c.tipo,
                           c.nulo == QLatin1String("NO") ? QStringLiteral(" NOT NULL") : QString(),
                           c.chave == QLatin1String("PRI") ? QStringLiteral(" PK") : QString(),
                           c.extra.isEmpty() ? QString() : QLatin1Char(' ') + c.extra);
    return partes.join(QStringLiteral(", "));
}

} // namespace

void TstEsquema::criaAsTresTabelasNumBancoVazio()
{
    TestDatabase banco(QStringLiteral("esquema_vazio"), TestDatabase::Conteudo::Vazio);
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    QSqlQuery qry(banco.db());
    Esquema::criarTabelasDeMensagens(qry);

    QCOMPARE(descrever(colunas(banco, QStringLiteral("cadmensagemsms"))),
             QStringLiteral("codmensagem int(10) NOT NULL PK auto_increment, titulo varchar(40), "
                            "mensagem varchar(200), Usuario varchar(60), CodUsuario varchar(90)"));
    QCOMPARE(
        descrever(colunas(banco, QStringLiteral("cadhistoricomensagem"))),
        QStringLiteral("codmensagem int(10) NOT NULL PK auto_increment, mensagem varchar(220), data date, "
                       "hora time, codfunc int(10), qtd int(10), usuario varchar(60)"));
    QCOMPARE(descrever(colunas(banco, QStringLiteral("cadassinatura"))),
             QStringLiteral("codassinatura int(10) NOT NULL PK auto_increment, Assinatura varchar(60), "
                            "usuario varchar(60), codusuario varchar(90)"));

    QSqlQuery t(banco.db());
    t.prepare(QStringLiteral("SELECT TABLE_NAME, ENGINE, TABLE_COLLATION FROM information_schema.TABLES "
                             "WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME"));
    t.addBindValue(banco.nome());
    QVERIFY(t.exec());
    QStringList tabelas;
    while (t.next()) {
        tabelas << t.value(0).toString();
        QCOMPARE(t.value(1).toString(), QStringLiteral("MyISAM"));
        QCOMPARE(t.value(2).toString(), QStringLiteral("latin1_swedish_ci"));
    }
    QCOMPARE(tabelas, (QStringList{QStringLiteral("cadassinatura"), QStringLiteral("cadhistoricomensagem"),
                                   QStringLiteral("cadmensagemsms")}));
}

void TstEsquema::segundaExecucaoPreservaTabelasELinhas()
{
    TestDatabase banco(QStringLiteral("esquema_repetido"), TestDatabase::Conteudo::Vazio);
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    QSqlQuery qry(banco.db());
    Esquema::criarTabelasDeMensagens(qry);
    QCOMPARE(banco.executar(QStringLiteral("INSERT INTO cadassinatura (Assinatura, usuario) VALUES (?, ?)"),
                            {QString::fromUtf8("Direção º €"), QStringLiteral("DEMO")}),
             QString());
    QCOMPARE(
        banco.executar(QStringLiteral("INSERT INTO cadhistoricomensagem (mensagem, qtd) VALUES ('x', 1)")),
        QString());

    Esquema::criarTabelasDeMensagens(qry);

    QCOMPARE(banco.contar(QStringLiteral("cadassinatura")), 1);
    QCOMPARE(banco.valor(QStringLiteral("SELECT Assinatura FROM cadassinatura")).toString(),
             QString::fromUtf8("Direção º €"));
    QCOMPARE(banco.contar(QStringLiteral("cadhistoricomensagem")), 1);
}

void TstEsquema::scriptDeTabelasEsperadas()
{
    TestDatabase banco(QStringLiteral("esquema_demo"), TestDatabase::Conteudo::Demo);
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));

    const auto perfil = colunas(banco, QStringLiteral("cadperfil"));
    QCOMPARE(perfil.size(), 2 + 242);
    QCOMPARE(perfil.at(2).nome, QStringLiteral("cadclient"));
    QCOMPARE(perfil.last().nome, QStringLiteral("AnRuptura"));
    for (int i = 2; i < perfil.size(); ++i)
        QCOMPARE(perfil.at(i).tipo, QStringLiteral("varchar(1)"));

    const auto cliente = colunas(banco, QStringLiteral("cadcliente"));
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
    QCOMPARE(banco.valor(QStringLiteral("SELECT nome FROM u_nfe_municipios WHERE id = 2207702")).toString(),
             QString::fromUtf8("Parnaíba"));
}

void TstEsquema::codigoDeUsuarioTemUmaLargura()
{
    // A database of an older installation: the message tables with the narrow user code.
    TestDatabase banco(QStringLiteral("esquema_codigo"), TestDatabase::Conteudo::Esquema);
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    QSqlQuery qry(banco.db());
    Esquema::criarTabelasDeMensagens(qry);
    QCOMPARE(banco.executar(
                 QStringLiteral("ALTER TABLE cadassinatura MODIFY codusuario varchar(60) DEFAULT NULL")),
             QString());
    QCOMPARE(banco.executar(
                 QStringLiteral("ALTER TABLE MensagensToken MODIFY CodUsuario varchar(60) DEFAULT NULL")),
             QString());
    QCOMPARE(
        banco.executar(QStringLiteral("INSERT INTO cadassinatura (Assinatura, codusuario) VALUES ('a', ?)"),
                       {QString(60, QLatin1Char('7'))}),
        QString());

    QCOMPARE(Esquema::alargarCodigoDeUsuario(banco.db()), QStringList());
    QCOMPARE(Esquema::alargarCodigoDeUsuario(banco.db()), QStringList()); // nothing left to do

    for (const auto &[tabela, coluna] : Esquema::colunasDeCodigoDeUsuario()) {
        const QVariant largura = banco.valor(
            QStringLiteral("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS "
                           "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND COLUMN_NAME = ?"),
            {tabela, coluna});
        QVERIFY2(largura.isValid(), qPrintable(tabela + QLatin1Char('.') + coluna));
        QCOMPARE(largura.toInt(), Esquema::LarguraCodigoUsuario);
    }
    QCOMPARE(banco.valor(QStringLiteral("SELECT codusuario FROM cadassinatura")).toString(),
             QString(60, QLatin1Char('7')));
    // The longest user code the users table holds fits where the sending writes it.
    const QString longo(Esquema::LarguraCodigoUsuario, QLatin1Char('9'));
    QCOMPARE(banco.executar(QStringLiteral("SET SESSION sql_mode = 'STRICT_ALL_TABLES'")), QString());
    QCOMPARE(banco.executar(QStringLiteral("INSERT INTO MensagensToken (CodUsuario) VALUES (?)"), {longo}),
             QString());
}

void TstEsquema::comandosDoScript_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("comandos");
    QTest::newRow("tres linhas") << QStringLiteral(
                                        "UPDATE a SET b=1;\r\nDELETE FROM c;\nINSERT INTO d VALUES (1)\n")
                                 << QStringList{QStringLiteral("UPDATE a SET b=1"),
                                                QStringLiteral("DELETE FROM c"),
                                                QStringLiteral("INSERT INTO d VALUES (1)")};
    QTest::newRow("comentarios e vazias")
        << QStringLiteral("-- cabeçalho\n\nCREATE TABLE x (\n  y int\n);\n\n")
        << QStringList{QStringLiteral("CREATE TABLE x (\n  y int\n)")};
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
    QCOMPARE(Esquema::identificador(QStringLiteral("a` ; DROP TABLE x; --")),
             QStringLiteral("`a`` ; DROP TABLE x; --`"));

    TestDatabase banco(QStringLiteral("esquema_crase"), TestDatabase::Conteudo::Vazio);
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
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
    QCOMPARE(banco.executar(
                 QStringLiteral("UPDATE cadcliente SET tel2 = '(98)9876-5432' WHERE usuario = 'ADMIN'")),
             QString());
    // A ten-digit extra number, and one whose eleven-digit form is already there.
    QCOMPARE(banco.executar(QStringLiteral("INSERT INTO Telefone (Telefone) VALUES ('(86)9400-3344'), "
                                           "('(86)9400-1122'), ('(86)3221-9999')")),
             QString());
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
    const auto tel = [&](const QString &coluna, const QString &cliente) {
        return banco
            .valor(QStringLiteral("SELECT %1 FROM cadcliente WHERE cliente = ?").arg(coluna), {cliente})
            .toString();
    };
    const QString bruno = QString::fromUtf8("Bruno Conceição");

    auto [codigo, saida] = rodar({QStringLiteral("DEMO")});
    QCOMPARE(codigo, 0);
    QCOMPARE(saida, QString::fromUtf8("cadcliente.tel1:\n"
                                      "  (86)8845-1200 -> (86)98845-1200  (membro 2, DEMO)\n"
                                      "1 celular(es) de dez dígitos. Nada foi alterado; use --aplicar para "
                                      "gravar.\n"));
    QCOMPARE(tel(QStringLiteral("tel1"), bruno), QStringLiteral("(86)8845-1200"));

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
    QCOMPARE(banco
                 .valor(QStringLiteral("SELECT COUNT(*) FROM Telefone WHERE Telefone IN ('(86)99400-3344', "
                                       "'(86)9400-1122', '(86)99400-1122', '(86)3221-9999')"))
                 .toInt(),
             4);

    std::tie(codigo, saida) = rodar({QStringLiteral("DEMO"), QStringLiteral("--aplicar")});
    QCOMPARE(codigo, 0);
    QCOMPARE(saida, QString::fromUtf8("Nenhum celular de dez dígitos de DEMO.\n"));
    std::tie(codigo, saida) = rodar({QStringLiteral("--apagar")});
    QCOMPARE(codigo, 2);
}

QTEST_GUILESS_MAIN(TstEsquema)
#include "tst_esquema.moc"
