/*
 * Checks the conversion between QString and Windows-1252 bytes in both directions. Text that fits
 * the code page must round-trip exactly, text that does not fit must come out with question marks
 * or with the misfits dropped, and a last test sends each byte value there and back.
 */
#include "Windows1252.h"

#include <QtTest>

class TstWindows1252 : public QObject
{
    Q_OBJECT
private slots:
    void idaEVolta_data();
    void idaEVolta();
    void foraDaTabela_data();
    void foraDaTabela();
    void todosOsBytesVoltam();
};

void TstWindows1252::idaEVolta_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QStringLiteral("AT+CMGS=\"1234\"") << QByteArray("AT+CMGS=\"1234\"");
    QTest::newRow("acentos") << QString::fromUtf8("Atenção") << QByteArray("Aten\xE7\xE3o");
    QTest::newRow("ordinais") << QString::fromUtf8("ªº") << QByteArray("\xAA\xBA");
    QTest::newRow("euro e aspas") << QString::fromUtf8("€ “x” – …")
                                  << QByteArray("\x80 \x93x\x94 \x96 \x85");
    QTest::newRow("oe e y trema") << QString::fromUtf8("œŸ") << QByteArray("\x9C\x9F");
    QTest::newRow("vazio") << QString() << QByteArray();
}

void TstWindows1252::idaEVolta()
{
    QFETCH(QString, texto);
    QFETCH(QByteArray, bytes);
    QVERIFY(Windows1252::representavel(texto));
    QCOMPARE(Windows1252::paraBytes(texto), bytes);
    QCOMPARE(Windows1252::deBytes(bytes), texto);
}

void TstWindows1252::foraDaTabela_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("filtrado");
    QTest::newRow("emoji") << QString::fromUtf8("ok 😀!") << QByteArray("ok ?" "?!") << QStringLiteral("ok !");
    QTest::newRow("cirilico") << QString::fromUtf8("aЖb") << QByteArray("a?b") << QStringLiteral("ab");
    QTest::newRow("seta") << QString::fromUtf8("→") << QByteArray("?") << QString();
}

void TstWindows1252::foraDaTabela()
{
    QFETCH(QString, texto);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, filtrado);
    QVERIFY(!Windows1252::representavel(texto));
    QCOMPARE(Windows1252::paraBytes(texto), bytes);
    QCOMPARE(Windows1252::filtrar(texto), filtrado);
    QVERIFY(Windows1252::representavel(filtrado));
}

void TstWindows1252::todosOsBytesVoltam()
{
    QByteArray todos;
    for (int b = 0; b < 256; ++b)
        todos.append(char(b));
    const QString texto = Windows1252::deBytes(todos);
    // One character per byte, even for 81, 8D, 8F, 90 and 9D, which Windows-1252 leaves undefined;
    // the comparison below also needs each byte's character to be distinct.
    QCOMPARE(texto.size(), 256);
    QCOMPARE(Windows1252::paraBytes(texto), todos);
}

QTEST_GUILESS_MAIN(TstWindows1252)
#include "tst_windows1252.moc"
