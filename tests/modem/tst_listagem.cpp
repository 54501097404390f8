// Reading a text-mode message listing (the reply to AT+CMGL) into its messages.

#include "ModemSMSClass.h"

#include <QtTest>

using namespace ModemSMSRespostas;

namespace {

// One message as a line of text, so that a failing case shows which field differs.
QStringList emTexto(const QList<TMensagemListada> &mensagens)
{
    // An empty field still keeps its place between the bars: "111||10/05/2024" is a number, an
    // empty name and a date.
    QStringList linhas;
    for (const TMensagemListada &m : mensagens)
        linhas << QStringList{m.Indice, m.Estado, m.Numero, m.Nome, m.DataHora, m.Mensagem}.join(u'|');
    return linhas;
}

} // namespace

// Table-driven check of LerListagem: each row pairs a raw reply with the messages expected from
// it, one line each, and lerListagem runs once per row. No modem is involved, so a new format
// needs only a new row.
class TestListagem : public QObject
{
    Q_OBJECT

private slots:
    void lerListagem_data();
    void lerListagem();
};

void TestListagem::lerListagem_data()
{
    QTest::addColumn<QString>("listagem");
    QTest::addColumn<QStringList>("mensagens");

    // The modem's year/month/day turns into day/month/year with a four-digit year, and the offset
    // -12 is dropped without shifting the hour. The blank line and the final OK are not part of
    // the text.
    QTest::newRow("com nome") << QStringLiteral("+CMGL: 1,\"REC READ\",\"+5588999990000\",\"Maria\","
                                                "\"24/05/10,10:00:00-12\"\r\nBom dia\r\n\r\nOK")
                              << QStringList{QStringLiteral(
                                     "1|REC READ|+5588999990000|Maria|10/05/2024 10:00:00|Bom dia")};
    // The fields after the date, 129 and 2, are ignored. The offset +08 does not move 23:59:59
    // into another day or year either.
    QTest::newRow("nome vazio, tipo e tamanho")
        << QStringLiteral(
               "+CMGL: 2,\"REC UNREAD\",\"8899123456\",,\"24/12/31,23:59:59+08\",129,2\r\nOi\r\nOK")
        << QStringList{QStringLiteral("2|REC UNREAD|8899123456||31/12/2024 23:59:59|Oi")};
    // The field after the number is the date here, so it must not be taken for a name.
    QTest::newRow("sem o campo do nome")
        << QStringLiteral("+CMGL: 3,\"REC READ\",\"8899123456\",\"25/01/02,08:05:00-12\"\r\nX\r\nOK")
        << QStringList{QStringLiteral("3|REC READ|8899123456||02/01/2025 08:05:00|X")};
    // A comma inside quotes does not separate fields.
    QTest::newRow("nome com vírgula")
        << QStringLiteral("+CMGL: 4,\"REC READ\",\"8899123456\",\"Silva, Maria\",\"24/05/10,10:00:00-12\"\r\n"
                          "Oi\r\nOK")
        << QStringList{QStringLiteral("4|REC READ|8899123456|Silva, Maria|10/05/2024 10:00:00|Oi")};
    // A text runs on to the next header or the end of the reply, with its inner line break kept as
    // it came.
    QTest::newRow("texto em duas linhas")
        << QStringLiteral("+CMGL: 1,\"REC READ\",\"111\",,\"24/05/10,10:00:00-12\"\r\nLinha 1\r\nLinha 2\r\n"
                          "+CMGL: 2,\"REC READ\",\"222\",,\"24/05/11,11:00:00-12\"\r\nB\r\n\r\nOK")
        << QStringList{QStringLiteral("1|REC READ|111||10/05/2024 10:00:00|Linha 1\r\nLinha 2"),
                       QStringLiteral("2|REC READ|222||11/05/2024 11:00:00|B")};
    // Quotes and commas mean something only in the header; the same characters in the text stay as
    // they are.
    QTest::newRow("texto com aspas e vírgula")
        << QStringLiteral("+CMGL: 5,\"REC READ\",\"111\",,\"24/05/10,10:00:00-12\"\r\n"
                          "Responda \"sim\",\"nao\",\"talvez\"\r\nOK")
        << QStringList{
               QStringLiteral("5|REC READ|111||10/05/2024 10:00:00|Responda \"sim\",\"nao\",\"talvez\"")};
    // An OK right after a header is a message's text; only the last one ends the reply. Stopping
    // at the first OK would lose both texts and the second message.
    QTest::newRow("textos OK")
        << QStringLiteral("+CMGL: 1,\"REC READ\",\"111\",,\"24/05/10,10:00:00-12\"\r\nOK\r\n"
                          "+CMGL: 2,\"REC READ\",\"222\",,\"24/05/10,10:00:00-12\"\r\nOK\r\n\r\nOK")
        << QStringList{QStringLiteral("1|REC READ|111||10/05/2024 10:00:00|OK"),
                       QStringLiteral("2|REC READ|222||10/05/2024 10:00:00|OK")};
    QTest::newRow("somente OK") << QStringLiteral("OK") << QStringList{};
    QTest::newRow("vazia") << QString() << QStringList{};
    QTest::newRow("aviso antes do primeiro cabeçalho")
        << QStringLiteral(
               "+CMTI: \"SM\",3\r\n+CMGL: 1,\"REC UNREAD\",\"111\",,\"24/05/10,10:00:00-12\"\r\nA\r\nOK")
        << QStringList{QStringLiteral("1|REC UNREAD|111||10/05/2024 10:00:00|A")};
    // The +CMTI line is cut from the end of message 1. In message 2 the first RING, directly under
    // the header, is the text, and the second is a notice and is dropped.
    QTest::newRow("aviso entre as mensagens")
        << QStringLiteral(
               "+CMGL: 1,\"REC READ\",\"111\",,\"24/05/10,10:00:00-12\"\r\nA\r\n+CMTI: \"SM\",3\r\n"
               "+CMGL: 2,\"REC READ\",\"222\",,\"24/05/10,10:00:00-12\"\r\nRING\r\nRING\r\nOK")
        << QStringList{QStringLiteral("1|REC READ|111||10/05/2024 10:00:00|A"),
                       QStringLiteral("2|REC READ|222||10/05/2024 10:00:00|RING")};
    // Without a date the message is still listed, with both name and date empty.
    QTest::newRow("guardada sem data")
        << QStringLiteral("+CMGL: 6,\"STO UNSENT\",\"111\",,\r\nRascunho\r\nOK")
        << QStringList{QStringLiteral("6|STO UNSENT|111|||Rascunho")};
    // Month 13 and day 40 make no date, so the field is kept whole, offset included, and the
    // message is not lost.
    QTest::newRow("data impossível fica como veio")
        << QStringLiteral("+CMGL: 7,\"REC READ\",\"111\",,\"24/13/40,10:00:00-12\"\r\nA\r\nOK")
        << QStringList{QStringLiteral("7|REC READ|111||24/13/40,10:00:00-12|A")};
    // An empty text still gives an entry, which ends in the bar before the text.
    QTest::newRow("mensagem sem texto")
        << QStringLiteral("+CMGL: 8,\"REC READ\",\"111\",,\"24/05/10,10:00:00-12\"\r\n\r\nOK")
        << QStringList{QStringLiteral("8|REC READ|111||10/05/2024 10:00:00|")};
}

void TestListagem::lerListagem()
{
    QFETCH(QString, listagem);
    QFETCH(QStringList, mensagens);
    QCOMPARE(emTexto(LerListagem(listagem)), mensagens);
}

QTEST_GUILESS_MAIN(TestListagem)
#include "tst_listagem.moc"
