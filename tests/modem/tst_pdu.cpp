// The PDU codec: SMS-SUBMIT built from a text, its parts and their headers, and the PDUs a
// network sends back (status reports, received messages) read from their hex.

#include "Pdu.h"

#include <QTimeZone>
#include <QtTest>

using namespace Pdu;

// Puts the encoding type in Qt's meta-type system, through which addColumn and QFETCH store and
// read back the values of each data row.
Q_DECLARE_METATYPE(Pdu::TCodificacao)

namespace {

QString repetir(const QString &s, int n)
{
    return s.repeated(n);
}

// Four UTF-8 octets but two QChars, so every length below that involves it counts 2 for each
// repetition.
const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, a surrogate pair

// The user data octets of an SMS-SUBMIT PDU built by the codec (service centre field "00",
// no TP-MR given, relative validity), from its hex.
QByteArray dadosDoUsuario(const QByteArray &hex)
{
    // Octets 0 to 3 are the service centre field, the first TPDU octet, TP-MR and the recipient's
    // length. That length counts digits, not octets. The hex must hold at least these four octets,
    // since at() does not check its index in a release build.
    const QByteArray o = QByteArray::fromHex(hex);
    const int digitos = static_cast<unsigned char>(o.at(3));
    // In order: service centre, first octet, TP-MR, the address length and type, the digits two to
    // an octet with an odd one rounded up, then TP-PID, TP-DCS, one octet of validity and TP-UDL.
    // For 11 digits that is 5 + 6 + 4 = 15, for 13 digits 16. An absolute validity would take
    // seven octets and shift the start.
    const int inicio = 1 + 1 + 1 + 2 + (digitos + 1) / 2 + 1 + 1 + 1 + 1;
    return o.mid(inicio);
}

} // namespace

// Qt Test finds the private slots through the meta-object. A slot ending in _data fills a table,
// and the slot of the same name then runs once for each row. A failed QCOMPARE or QVERIFY leaves
// only the current row, so the checks before a dereference or an index also guard it.
class TestPdu : public QObject
{
    Q_OBJECT

private slots:
    void codificacao_data();
    void codificacao();
    void divisao_data();
    void divisao();
    void submissaoConhecida_data();
    void submissaoConhecida();
    void enchimentoAposCabecalho();
    void partesIdaEVolta_data();
    void partesIdaEVolta();
    void maximoDePartes();
    void relatorio_data();
    void relatorio();
    void entrega_data();
    void entrega();
    void ilegiveis_data();
    void ilegiveis();
};

// The expected length is in the unit of the encoding: septets for GSM 7-bit, 16-bit units for
// UCS-2.
void TestPdu::codificacao_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<TCodificacao>("codificacao");
    QTest::addColumn<int>("comprimento");

    QTest::newRow("plain") << "Reuniao amanha" << TCodificacao::Gsm7 << 14;
    QTest::newRow("alphabet's own accents") << QString::fromUtf8("é à ü Ç ñ") << TCodificacao::Gsm7 << 9;
    // Nine characters, each sent as the escape septet and a second one: 18.
    QTest::newRow("extension counts two") << QString::fromUtf8("^{}\\[~]|€") << TCodificacao::Gsm7 << 18;
    QTest::newRow("CR LF") << "a\r\nb" << TCodificacao::Gsm7 << 4;
    // The GSM alphabet has the capital cedilla of the accents row above, but neither its small
    // form nor the a with tilde.
    QTest::newRow("c cedilla is not in it") << QString::fromUtf8("ação") << TCodificacao::Ucs2 << 4;
    // Once the text is UCS-2 the braces cost one unit each, not the two septets of the extension
    // table, so ten characters measure 10.
    QTest::newRow("one outsider turns all") << QString::fromUtf8("preço {10}") << TCodificacao::Ucs2 << 10;
    QTest::newRow("ordinal") << QString::fromUtf8("1º") << TCodificacao::Ucs2 << 2;
    QTest::newRow("surrogate pair is two units") << kEmoji << TCodificacao::Ucs2 << 2;
    // In 7-bit data 1B announces an extension character and would swallow the septet after it, so
    // a typed one has to travel as UCS-2.
    QTest::newRow("escape typed in the text") << QString(QChar(0x1B)) << TCodificacao::Ucs2 << 1;
}

void TestPdu::codificacao()
{
    QFETCH(QString, texto);
    QFETCH(TCodificacao, codificacao);
    QFETCH(int, comprimento);
    QCOMPARE(CodificacaoDoTexto(texto), codificacao);
    QCOMPARE(Comprimento(texto, codificacao), comprimento);
}

// The sizes follow from 140 octets of user data: 160 septets or 70 units. In a text of several
// parts the 6-octet header leaves 134 octets, which hold 67 units, or 153 septets once the header
// is rounded up to 7.
void TestPdu::divisao_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<TCodificacao>("codificacao");
    QTest::addColumn<QStringList>("pecas");

    const QString a = QStringLiteral("a");
    const QString til = QString::fromUtf8("ã");
    const QString euro = QString::fromUtf8("€");
    QTest::newRow("160 septets, one SMS")
        << repetir(a, 160) << TCodificacao::Gsm7 << QStringList{repetir(a, 160)};
    // One septet over the single-SMS limit brings the header into both parts, so the first falls
    // to 153 and 8 go to the second.
    QTest::newRow("161 septets, two parts")
        << repetir(a, 161) << TCodificacao::Gsm7 << QStringList{repetir(a, 153), repetir(a, 8)};
    QTest::newRow("escapes count two toward 160")
        << repetir(euro, 80) << TCodificacao::Gsm7 << QStringList{repetir(euro, 80)};
    // 162 septets no longer fit one SMS. A part of 153 holds 76 whole pairs, 152 septets, and
    // leaves one septet unused; the other 5 pairs follow.
    QTest::newRow("81 escapes, two parts")
        << repetir(euro, 81) << TCodificacao::Gsm7 << QStringList{repetir(euro, 76), repetir(euro, 5)};
    // 151 + 2 = 153: a pair that fits exactly must stay in the first part.
    QTest::newRow("escape pair ends a part exactly")
        << repetir(a, 151) + euro + repetir(a, 10) << TCodificacao::Gsm7
        << QStringList{repetir(a, 151) + euro, repetir(a, 10)};
    // After 152 letters one septet is free but the euro needs two, so it moves whole. Split, the
    // escape would end one part and its second septet would read as a plain letter in the next.
    QTest::newRow("escape pair not split") << repetir(a, 152) + euro + repetir(a, 10) << TCodificacao::Gsm7
                                           << QStringList{repetir(a, 152), euro + repetir(a, 10)};
    QTest::newRow("70 units, one SMS")
        << repetir(til, 70) << TCodificacao::Ucs2 << QStringList{repetir(til, 70)};
    // 71 units need the header, and (140 - 6) / 2 = 67 of them go in the first part.
    QTest::newRow("71 units, two parts")
        << repetir(til, 71) << TCodificacao::Ucs2 << QStringList{repetir(til, 67), repetir(til, 4)};
    // 65 + 2 = 67, the pair's counterpart of the exact fit tested for 7-bit.
    QTest::newRow("surrogate pair ends a part exactly")
        << repetir(til, 65) + kEmoji + repetir(til, 10) << TCodificacao::Ucs2
        << QStringList{repetir(til, 65) + kEmoji, repetir(til, 10)};
    // The one unit left after 66 would hold only the high surrogate, so the pair opens the second
    // part and the first stays a unit short.
    QTest::newRow("surrogate pair not split")
        << repetir(til, 66) + kEmoji + repetir(til, 10) << TCodificacao::Ucs2
        << QStringList{repetir(til, 66), kEmoji + repetir(til, 10)};
    QTest::newRow("six full parts") << repetir(a, 6 * 153) << TCodificacao::Gsm7
                                    << QStringList(6, repetir(a, 153));
    // 919 septets: the division goes on past six parts, and the last one may be a single
    // character.
    QTest::newRow("seventh part") << repetir(a, 6 * 153 + 1) << TCodificacao::Gsm7
                                  << QStringList(6, repetir(a, 153)) + QStringList{a};
}

void TestPdu::divisao()
{
    QFETCH(QString, texto);
    QFETCH(TCodificacao, codificacao);
    QFETCH(QStringList, pecas);
    // Confirms that the row's encoding is the one the codec picks for this text, so the pieces are
    // those of a real submission.
    QCOMPARE(CodificacaoDoTexto(texto), codificacao);
    QCOMPARE(Dividir(texto, codificacao), pecas);
}

// In these PDUs 00 is the empty service centre field and 31 adds up SMS-SUBMIT (01), relative
// validity (10) and the status report request (20). Then come TP-MR 00, the recipient with its
// digits swapped in pairs, TP-PID, TP-DCS, the validity A7 and TP-UDL. An odd last digit is paired
// with F: 11999998888 gives 11 99 99 89 88 F8.
void TestPdu::submissaoConhecida_data()
{
    QTest::addColumn<QString>("numero");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<int>("comprimento");

    // "hellohello" packed: the classic 9 octets E8 32 9B FD 46 97 D9 EC 37.
    QTest::newRow("national") << "11999998888"
                              << "hellohello"
                              << QByteArray("0031000B811199998988F80000A70AE8329BFD4697D9EC37") << 23;
    // 13 digits starting with 55 are taken as international even without a plus: type 91 instead
    // of 81, and seven octets of digits, which makes the TPDU one octet longer.
    QTest::newRow("with country code")
        << "5511999998888"
        << "hellohello" << QByteArray("0031000D91551199998988F80000A70AE8329BFD4697D9EC37") << 24;
    // The plus only marks the type; it is not counted among the 0D digits, and the PDU equals the
    // one of the row before.
    QTest::newRow("given with plus") << "+5511999998888"
                                     << "hellohello"
                                     << QByteArray("0031000D91551199998988F80000A70AE8329BFD4697D9EC37")
                                     << 24;
    // Area code 55 of the national form is not the country code.
    QTest::newRow("area code 55") << "55999998888"
                                  << "hellohello"
                                  << QByteArray("0031000B815599998988F80000A70AE8329BFD4697D9EC37") << 23;
    // '€' is the escape 1B then 65: septets 1B 65 -> 1B | (65 << 7) = 9B 32.
    QTest::newRow("extension character")
        << "11999998888" << QString::fromUtf8("€") << QByteArray("0031000B811199998988F80000A7029B32") << 16;
    // With TP-DCS 08 the TP-UDL counts octets, so four characters give 08, where the 7-bit rows
    // count septets.
    QTest::newRow("UCS-2") << "11999998888" << QString::fromUtf8("Ação")
                           << QByteArray("0031000B811199998988F80008A708004100E700E3006F") << 22;
}

void TestPdu::submissaoConhecida()
{
    QFETCH(QString, numero);
    QFETCH(QString, texto);
    QFETCH(QByteArray, hex);
    QFETCH(int, comprimento);
    // The reference 7 is for the concatenation header alone. A text that fits one SMS has none, so
    // it leaves no trace in the expected hex.
    const QList<TParte> partes = Submissao(numero, texto, 7);
    QCOMPARE(partes.size(), 1);
    QCOMPARE(partes.at(0).Hex, hex);
    QCOMPARE(partes.at(0).Comprimento, comprimento);
    // The length leaves out the service centre octet, as AT+CMGS wants it in PDU mode: 48 hex
    // digits are 24 octets, so 23.
    QCOMPARE(partes.at(0).Comprimento, hex.size() / 2 - 1);
}

// Passes ready-made pieces to SubmissaoDasPartes, which skips the division, so that two very short
// parts can be checked bit by bit.
void TestPdu::enchimentoAposCabecalho()
{
    // After the 6 header octets (48 bits) the text starts at septet 7 (bit 49): one fill bit.
    // "hell": h 68 << 1 = D0; e 65 in bits 8-14; l 6C: bit 15 its 0, then 36; l: bits 22-28,
    // its low bits 00 in octet 2, then 1B.
    const QList<TParte> partes =
        SubmissaoDasPartes(QStringLiteral("11999998888"), {QStringLiteral("hell"), QStringLiteral("o")},
                           TCodificacao::Gsm7, 0x2A);
    QCOMPARE(partes.size(), 2);
    const QByteArray o = QByteArray::fromHex(partes.at(0).Hex);
    // The 31 of a single SMS plus 40, the flag that user data starts with a header. Without it the
    // header would be read as text.
    QCOMPARE(static_cast<unsigned char>(o.at(1)), 0x71); // with TP-UDHI
    QCOMPARE(static_cast<unsigned char>(o.at(14)), 11);  // TP-UDL: 7 septets of header + 4
    // The header reads 05 octets to follow, element 00 of length 03, reference 2A, 02 parts, part
    // 01. The packed text comes after it.
    QCOMPARE(dadosDoUsuario(partes.at(0).Hex).toHex().toUpper(), QByteArray("0500032A0201D065361B"));
    // o 6F << 1 = DE.
    QCOMPARE(dadosDoUsuario(partes.at(1).Hex).toHex().toUpper(), QByteArray("0500032A0202DE"));

    // The header's reference is a single octet, so 300 (12C) keeps its low byte, 2C. UCS-2 needs
    // no fill bits: the letter b, 0062, starts right after the header.
    const QList<TParte> ucs2 = SubmissaoDasPartes(
        QStringLiteral("11999998888"), {QStringLiteral("a"), QStringLiteral("b")}, TCodificacao::Ucs2, 300);
    QCOMPARE(dadosDoUsuario(ucs2.at(1).Hex).toHex().toUpper(), QByteArray("0500032C02020062"));
}

void TestPdu::partesIdaEVolta_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<TCodificacao>("codificacao");
    QTest::addColumn<int>("partes");

    const QString frase = QString::fromUtf8("Reunião às 19h na sede; tragam o relatório nº 3 – “urgente”. ");
    QTest::newRow("one SMS") << QStringLiteral("Bom dia") << TCodificacao::Gsm7 << 1;
    QTest::newRow("161") << QStringLiteral("x").repeated(161) << TCodificacao::Gsm7 << 2;
    // 152 letters and 200 extension characters, 552 septets. The first part stops at 152 since no
    // pair fits the last septet; the 400 left go out as 152, 152 and 96.
    QTest::newRow("escapes at every boundary")
        << QStringLiteral("a").repeated(152) + QString::fromUtf8("€[]{}").repeated(40) << TCodificacao::Gsm7
        << 4;
    // Four parts of 67 units carry 268, and the fifth the other 32.
    QTest::newRow("300 accented") << frase.repeated(5).left(300) << TCodificacao::Ucs2 << 5;
    // 200 units would fit three parts of 67, but only 33 whole pairs fit each, so 100 of them take
    // 33 + 33 + 33 + 1.
    QTest::newRow("surrogates at boundaries") << kEmoji.repeated(100) << TCodificacao::Ucs2 << 4;
    QTest::newRow("six parts") << QStringLiteral("abcdefghij").repeated(90) << TCodificacao::Gsm7 << 6;
}

void TestPdu::partesIdaEVolta()
{
    QFETCH(QString, texto);
    QFETCH(TCodificacao, codificacao);
    QFETCH(int, partes);

    // 1FE does not fit the header's octet; the parts must all come back with the reference FE.
    const QList<TParte> pdus = Submissao(QStringLiteral("+5511999998888"), texto, 0x1FE);
    QCOMPARE(pdus.size(), partes);
    QString junto;
    for (qsizetype i = 0; i < pdus.size(); ++i) {
        const TParte &p = pdus.at(i);
        QCOMPARE(p.Comprimento, p.Hex.size() / 2 - 1);
        // A TPDU's user data holds at most 140 octets.
        QVERIFY(dadosDoUsuario(p.Hex).size() <= 140);
        // Reading each part back with LerSubmissao checks the codec against itself; the fixed hex
        // of submissaoConhecida is what ties it to the outside format.
        const auto lida = LerSubmissao(p.Hex);
        QVERIFY(lida);
        QCOMPARE(lida->Numero, QStringLiteral("+5511999998888"));
        // 145 is the type octet 91 in decimal, an international number, which is why the number
        // comes back with its plus.
        QCOMPARE(lida->TipoNumero, 145);
        QVERIFY(lida->RelatorioPedido);
        QCOMPARE(lida->Validade, 167);
        QCOMPARE(lida->Codificacao, codificacao);
        // A lone SMS has no header and reads as a default TConcatenacao. Otherwise the fields are
        // reference, total and part, the part counted from 1 while i starts at 0.
        if (partes == 1)
            QCOMPARE(lida->Concatenacao, TConcatenacao{});
        else
            QCOMPARE(lida->Concatenacao, (TConcatenacao{0xFE, partes, static_cast<int>(i) + 1}));
        junto += lida->Texto;
    }
    // Equal only if no character was lost, repeated or cut in two at a boundary.
    QCOMPARE(junto, texto);
}

void TestPdu::maximoDePartes()
{
    // The header gives the total in one octet, so 255 parts is the ceiling: 153 * 255 = 39015
    // septets.
    QCOMPARE(Submissao(QStringLiteral("11999998888"), QStringLiteral("a").repeated(153 * 255), 1).size(),
             255);
    // One septet more would need a 256th part. The whole submission comes back empty, not cut to
    // what fits.
    QVERIFY(
        Submissao(QStringLiteral("11999998888"), QStringLiteral("a").repeated(153 * 255 + 1), 1).isEmpty());
}

// Each date field is a pair of swapped digits, so 42 50 01 is 24-05-10. The first stamp is the
// service centre's, the second the moment of the outcome, seven octets each, and TP-ST comes right
// after them.
void TestPdu::relatorio_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<int>("referencia");
    QTest::addColumn<QString>("numero");
    QTest::addColumn<QDateTime>("recebida");
    QTest::addColumn<QDateTime>("momento");
    QTest::addColumn<int>("status");

    // Service centre +55 11 00000000 0 (07 91 55 11 00 00 00 F0); 06: SMS-STATUS-REPORT;
    // TP-MR 2A; recipient 0D 91 and the swapped digits; 24-05-10 10:00:00 in quarter hours
    // -12 (tens digit 1 with the sign bit: 9, units 2: 29); TP-ST.
    const QTimeZone menos3(-3 * 3600);
    QTest::newRow("delivered") << QByteArray(
                                      "07915511000000F0062A0D91551199998988F84250010100002942500101005029"
                                      "00")
                               << 42 << "+5511999998888"
                               << QDateTime(QDate(2024, 5, 10), QTime(10, 0, 0), menos3)
                               << QDateTime(QDate(2024, 5, 10), QTime(10, 0, 5), menos3) << 0;
    // National recipient (81), +01:00 (4 quarters: 40), TP-ST 41: incompatible destination.
    const QTimeZone mais1(3600);
    QTest::newRow("given up") << QByteArray(
                                     "07915511000000F006FF0B811199998988F8422131329595404221313295954041")
                              << 255 << "11999998888"
                              << QDateTime(QDate(2024, 12, 13), QTime(23, 59, 59), mais1)
                              << QDateTime(QDate(2024, 12, 13), QTime(23, 59, 59), mais1) << 0x41;
    // An empty service centre field and trailing optional fields (TP-PI and what it names).
    QTest::newRow("with parameter indicator")
        << QByteArray("0006010B811199998988F8425001010000294250010100002920"
                      "00")
        << 1 << "11999998888" << QDateTime(QDate(2024, 5, 10), QTime(10, 0, 0), menos3)
        << QDateTime(QDate(2024, 5, 10), QTime(10, 0, 0), menos3) << 0x20;
    // As the virtual modem and the tests write them.
    const QDateTime agora(QDate(2025, 1, 2), QTime(3, 4, 5), QTimeZone(-3 * 3600));
    // Writes with RelatorioDeEstado and reads back. Reference 300 wraps to one octet, 300 - 256 =
    // 44, and the single time given fills both stamps.
    QTest::newRow("built") << RelatorioDeEstado(QStringLiteral("5511000000000"), 300,
                                                QStringLiteral("11999998888"), agora, 65)
                           << 44 << "11999998888" << agora << agora << 65;
}

void TestPdu::relatorio()
{
    QFETCH(QByteArray, hex);
    QFETCH(int, referencia);
    QFETCH(QString, numero);
    QFETCH(QDateTime, recebida);
    QFETCH(QDateTime, momento);
    QFETCH(int, status);
    const auto r = LerRelatorio(hex);
    QVERIFY(r);
    QCOMPARE(r->Referencia, referencia);
    QCOMPARE(r->Numero, numero);
    QCOMPARE(r->Recebida, recebida);
    // QDateTime compares instants, so 10:00 at -03:00 equals 13:00 UTC. Only this check notices a
    // lost or converted offset.
    QCOMPARE(r->Recebida.offsetFromUtc(), recebida.offsetFromUtc());
    QCOMPARE(r->Momento, momento);
    QCOMPARE(r->Status, status);
}

// TP-UDL includes the header, in the unit of the encoding: 0E is 6 + 8 octets for the UCS-2 part,
// while 0A is 7 + 3 septets for the 7-bit one. The 16-bit reference makes the header 7 octets, so
// 0B leaves 4 for "AB". A named sender's length counts semi-octets: 07 covers 28 bits, four
// septets, stored in 4 octets.
void TestPdu::entrega_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QString>("remetente");
    QTest::addColumn<QDateTime>("horario");
    QTest::addColumn<TCodificacao>("codificacao");
    // Reference, total and part, in this order; a message without a header expects the default
    // value.
    QTest::addColumn<TConcatenacao>("concatenacao");
    QTest::addColumn<QString>("texto");

    const QDateTime horario(QDate(2024, 5, 10), QTime(10, 0, 0), QTimeZone(-3 * 3600));
    // 04: SMS-DELIVER, no more messages; sender 0C 91 55 11 89 67 45 23 (+551198765432).
    QTest::newRow("GSM 7-bit")
        << QByteArray("07915511000000F0040C915511896745230000425001010000290AE8329BFD4697D9EC37")
        << "+551198765432" << horario << TCodificacao::Gsm7 << TConcatenacao{} << "hellohello";
    // 44: with a header; UCS-2 (08); 6 header octets then "Ação".
    QTest::newRow("UCS-2 part") << QByteArray("07915511000000F0440C91551189674523000842500101000029"
                                              "0E0500037F0201004100E700E3006F")
                                << "+551198765432" << horario << TCodificacao::Ucs2
                                << TConcatenacao{127, 2, 1} << QString::fromUtf8("Ação");
    // A header and one fill bit, then the septets 1B 65 35 ("€5"): 1B << 1 = 36; 65 in
    // bits 8-14 and the low bit of 35 in bit 15: E5; 35 >> 1 = 1A.
    QTest::newRow("7-bit part after header")
        << QByteArray("07915511000000F0440B811199998988F8000042500101000029"
                      "0A0500030A030136E51A")
        << "11999998888" << horario << TCodificacao::Gsm7 << TConcatenacao{10, 3, 1}
        << QString::fromUtf8("€5");
    // A 16-bit reference (IEI 08) and an alphanumeric sender "VIVO" (type D0, 7 semi-octets:
    // the septets 56 49 56 4F packed as D6 A4 F5 09).
    QTest::newRow("16-bit reference, named sender")
        << QByteArray("0044"
                      "07D0D6A4F509"
                      "0008425001010000290B"
                      "06080412340302"
                      "00410042")
        << "VIVO" << horario << TCodificacao::Ucs2 << TConcatenacao{0x1234, 3, 2} << "AB";
}

void TestPdu::entrega()
{
    QFETCH(QByteArray, hex);
    QFETCH(QString, remetente);
    QFETCH(QDateTime, horario);
    QFETCH(TCodificacao, codificacao);
    QFETCH(TConcatenacao, concatenacao);
    QFETCH(QString, texto);
    const auto m = LerEntrega(hex);
    QVERIFY(m);
    QCOMPARE(m->Remetente, remetente);
    QCOMPARE(m->Horario, horario);
    QCOMPARE(m->Codificacao, codificacao);
    QCOMPARE(m->Concatenacao, concatenacao);
    QCOMPARE(m->Texto, texto);
}

void TestPdu::ilegiveis_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("odd digits") << QByteArray("0006010");
    // QByteArray::fromHex skips characters that are not hex digits, so the codec cannot learn from
    // its result that the input was bad.
    QTest::newRow("not hex") << QByteArray("00GG");
    // Ends after three of the seven octets of the first date.
    QTest::newRow("cut") << QByteArray("07915511000000F0062A0D91551199998988F8425001");
    // The swapped 31 is month 13. The rest is a complete report, so only the date check can refuse
    // it.
    QTest::newRow("bad month") << QByteArray("0006010B811199998988F8423101010000294250010100002900");
    // The low two bits of 04 are 00, SMS-DELIVER, against the 10 of a report and the 01 of a
    // submission.
    QTest::newRow("deliver, not a report") << QByteArray("00040B811199998988F800004250010100002900");
}

void TestPdu::ilegiveis()
{
    QFETCH(QByteArray, hex);
    // Both readers get the same rows. The ones with a report's or a deliver's type must fail in
    // LerSubmissao whatever their dates say.
    QVERIFY(!LerRelatorio(hex));
    QVERIFY(!LerSubmissao(hex));
}

// The codec needs no event loop, so no application object is created. The moc file is included
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_APPLESS_MAIN(TestPdu)
#include "tst_pdu.moc"
