/*
 * Checks how the raw bytes of an update script become a list of SQL statements. Each data row
 * pairs the bytes with the exact list expected.
 */
#include "ScriptAtualizacao.h"

#include <QtTest>

class TstScriptAtualizacao : public QObject
{
    Q_OBJECT
private slots:
    void comandos_data();
    void comandos();
};

void TstScriptAtualizacao::comandos_data()
{
    QTest::addColumn<QByteArray>("conteudo");
    QTest::addColumn<QStringList>("esperado");
    // Lines of nothing but blanks give no statement, and blanks around a statement are cut, but
    // its final semicolon stays.
    QTest::newRow("crlf e brancos") << QByteArray("UPDATE a SET b = 1;\r\n\r\n  \t\r\n  DELETE FROM c  \r\n")
                                    << QStringList{QStringLiteral("UPDATE a SET b = 1;"),
                                                   QStringLiteral("DELETE FROM c")};
    // A lone CR does not end a statement: only LF does.
    QTest::newRow("cr sozinho") << QByteArray("SELECT 1\rSELECT 2\nSELECT 3")
                                << QStringList{QStringLiteral("SELECT 1\rSELECT 2"),
                                               QStringLiteral("SELECT 3")};
    // In Windows-1252 the byte 80 is the euro sign; read as Latin-1 it would be a control
    // character.
    QTest::newRow("windows-1252") << QByteArray("INSERT INTO t VALUES ('Atualiza\xE7\xE3o \x80')\n")
                                  << QStringList{QString::fromUtf8("INSERT INTO t VALUES ('Atualização €')")};
    QTest::newRow("vazio") << QByteArray() << QStringList{};
}

void TstScriptAtualizacao::comandos()
{
    QFETCH(QByteArray, conteudo);
    QFETCH(QStringList, esperado);
    QCOMPARE(ScriptAtualizacao::comandos(conteudo), esperado);
}

QTEST_APPLESS_MAIN(TstScriptAtualizacao)
#include "tst_scriptatualizacao.moc"
