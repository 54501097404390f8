/*
 * Checks the text and telephone rules: accents, digits, mobile numbers, masks, search prefixes,
 * line breaks and the count of characters left. Most tests are tables of inputs with the exact
 * output expected, and a number often goes through several rules so that their results can be held
 * against each other. Two forms of the mobile test exist, one on bare digits and one on the masked
 * text, and they differ on purpose in some rows. The masked form also exists as an SQL condition,
 * which is run on a real server and must pick the same rows as the C++ one.
 */
#include "RegrasTexto.h"
#include "TestDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace RegrasTexto;

class TstRegrasTexto : public QObject
{
    Q_OBJECT
private slots:
    void retiraAcentuacao_data();
    void retiraAcentuacao();
    void retiraAcentuacaoCobreATabelaInteira();
    void somenteNumeros_data();
    void somenteNumeros();
    void celular_data();
    void celular();
    void celularNoBanco();
    void telefoneCompleto_data();
    void telefoneCompleto();
    void numero_data();
    void numero();
    void inicioDoTelefone_data();
    void inicioDoTelefone();
    void comQuebrasCRLF_data();
    void comQuebrasCRLF();
    void caracteresRestantes();
};

void TstRegrasTexto::retiraAcentuacao_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("Atenção") << QString::fromUtf8("Atenção") << QStringLiteral("Atencao");
    QTest::newRow("Ñandú") << QString::fromUtf8("Ñandú") << QStringLiteral("Nandu");
    // The apostrophe becomes a space rather than vanishing, which keeps the length.
    QTest::newRow("D'Ávila") << QString::fromUtf8("D'Ávila") << QStringLiteral("D Avila");
    // Letters such as Å and ý carry a mark but are not in the table, so they must come back as
    // they went in. The double quote stays too, unlike the apostrophe above.
    QTest::newRow("fora da tabela") << QString::fromUtf8("Æ Ø Å ª º Ý ß å æ ø ý ÿ \"x\"")
                                    << QString::fromUtf8("Æ Ø Å ª º Ý ß å æ ø ý ÿ \"x\"");
    QTest::newRow("maiúsculas ficam")
        << QString::fromUtf8("ÀÉÎÕÜÇ àéîõüç") << QStringLiteral("AEIOUC aeiouc");
    QTest::newRow("vazio") << QString() << QString();
}

void TstRegrasTexto::retiraAcentuacao()
{
    QFETCH(QString, texto);
    QFETCH(QString, esperado);
    const QString r = RetiraAcentuacao(texto);
    QCOMPARE(r, esperado);
    // Each character is replaced by exactly one, so the length cannot change.
    QCOMPARE(r.size(), texto.size());
}

// Every Windows-1252 letter from 0xC0 to 0xFF against the published table, so that a shifted
// row or a letter the table leaves alone (× ÷ Ð Þ) cannot slip through.
void TstRegrasTexto::retiraAcentuacaoCobreATabelaInteira()
{
    // The two strings run in parallel: the character at one position here must become the one at
    // the same position in the next string. Each has 64 characters, 0xC0 to 0xFF.
    const QString de = QString::fromUtf8("ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞß"
                                         "àáâãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿ");
    const QString para = QString::fromUtf8("AAAAAÅÆCEEEEIIIIÐNOOOOO×ØUUUUÝÞß"
                                           "aaaaaåæceeeeiiiiðnooooo÷øuuuuýþÿ");
    QCOMPARE(RetiraAcentuacao(de), para);
}

// The two functions part ways only when no digit is found: "base" is then eleven zeros, while
// "lote" is empty. Code that tests for a missing number must know which of the two it called.
void TstRegrasTexto::somenteNumeros_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("lote");
    QTest::newRow("número completo") << QStringLiteral("(11)9876-5432") << QStringLiteral("1198765432")
                                     << QStringLiteral("1198765432");
    QTest::newRow("número vazio") << TelefoneVazio << QStringLiteral("00000000000") << QString();
    QTest::newRow("dígitos entre letras")
        << QStringLiteral("(a4-b5)c-6") << QStringLiteral("456") << QStringLiteral("456");
    // Blanks in the area code are simply dropped, so eight digits come out with nothing to show
    // that the area is missing.
    QTest::newRow("sem área") << QStringLiteral("(  )7123-4567") << QStringLiteral("71234567")
                              << QStringLiteral("71234567");
    // Digits of other scripts are not "0" to "9".
    QTest::newRow("dígitos arábicos")
        << QString::fromUtf8("١٢٣") << QStringLiteral("00000000000") << QString();
}

void TstRegrasTexto::somenteNumeros()
{
    QFETCH(QString, texto);
    QFETCH(QString, base);
    QFETCH(QString, lote);
    QCOMPARE(SomenteNumeros(texto), base);
    QCOMPARE(SomenteNumerosLote(texto), lote);
}

// With ten digits the first one after the area code decides: the text form accepts 6 where the
// query form does not. With eleven digits both forms ask for a 9 in that place.
void TstRegrasTexto::celular_data()
{
    QTest::addColumn<QString>("mascarado");
    QTest::addColumn<bool>("peloTexto");    // batch window
    QTest::addColumn<bool>("pelaConsulta"); // recipient queries
    QTest::newRow("começa com 6") << QStringLiteral("(11)6123-4567") << true << false;
    QTest::newRow("começa com 7") << QStringLiteral("(11)7123-4567") << true << true;
    QTest::newRow("começa com 9") << QStringLiteral("(21)9123-4567") << true << true;
    QTest::newRow("começa com 3") << QStringLiteral("(11)3123-4567") << false << false;
    QTest::newRow("vazio") << TelefoneVazio << false << false;
    QTest::newRow("dois dígitos") << QStringLiteral("(12)    -    ") << false << false;
    QTest::newRow("onze dígitos") << QStringLiteral("(86)99912-3456") << true << true;
    // An 8 here would pass as the start of a ten-digit number; the length changes the rule.
    QTest::newRow("onze dígitos sem 9") << QStringLiteral("(86)89912-3456") << false << false;
    QTest::newRow("onze dígitos fixo") << QStringLiteral("(86)32212-3456") << false << false;
}

void TstRegrasTexto::celular()
{
    QFETCH(QString, mascarado);
    QFETCH(bool, peloTexto);
    QFETCH(bool, pelaConsulta);
    // The digit form gets its input from SomenteNumerosLote, which gives an empty text for a blank
    // mask; the eleven zeros of SomenteNumeros would be a number to test.
    QCOMPARE(CelularPelosDigitos(SomenteNumerosLote(mascarado)), peloTexto);
    QCOMPARE(CelularPelaMascara(mascarado), pelaConsulta);
}

// The condition the recipient queries use must agree with the C++ form on the real server,
// including characters that are not digits and numbers too short to have a fifth character.
void TstRegrasTexto::celularNoBanco()
{
    TestDatabase banco(QStringLiteral("regrastexto"), TestDatabase::Conteudo::Vazio);
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    QCOMPARE(banco.executar(QStringLiteral("CREATE TABLE fones (id INT PRIMARY KEY, tel VARCHAR(20))")),
             QString());
    const QStringList casos = {QStringLiteral("(11)6123-4567"),
                               QStringLiteral("(11)7123-4567"),
                               QStringLiteral("(11)8123-4567"),
                               QStringLiteral("(11)9123-4567"),
                               QStringLiteral("(11)3123-4567"),
                               QStringLiteral("(11)0123-4567"),
                               TelefoneVazio,
                               QStringLiteral("(11)a123-4567"),
                               QStringLiteral("(11)"),
                               QString(),
                               QStringLiteral("(86)99912-3456"),
                               QStringLiteral("(86)89912-3456"),
                               QStringLiteral("(86)79912-3456")};
    // Filled by the C++ form while the rows go in, with the position in the list as the id, so
    // that the ids read back from the server can be compared directly.
    QSet<int> esperados;
    for (int i = 0; i < casos.size(); ++i) {
        // A null string is stored as SQL NULL, so the condition also meets a row without a number;
        // it must leave that row out.
        const QVariant tel = casos[i].isNull() ? QVariant() : QVariant(casos[i]);
        QCOMPARE(banco.executar(QStringLiteral("INSERT INTO fones VALUES (?, ?)"), {i, tel}), QString());
        if (CelularPelaMascara(casos[i]))
            esperados.insert(i);
    }
    // Pins the set by hand, since two forms that both picked nothing would still agree. Ids 1 to 3
    // begin with 7, 8 and 9 after the area code, and 10 has eleven digits with the 9; ids 11 and
    // 12 have eleven digits without it.
    QCOMPARE(esperados, (QSet<int>{1, 2, 3, 10}));

    QSqlQuery q(banco.db());
    QVERIFY2(
        q.exec(QStringLiteral("SELECT id FROM fones WHERE ") + CondicaoCelularSql(QStringLiteral("tel"))),
        qPrintable(q.lastError().text()));
    QSet<int> obtidos;
    while (q.next())
        obtidos.insert(q.value(0).toInt());
    QCOMPARE(obtidos, esperados);

    // The queue creation copies recipients with INSERT ... SELECT under the server's strict
    // mode; the condition must not break there.
    QCOMPARE(banco.executar(QStringLiteral("SET SESSION sql_mode = 'STRICT_ALL_TABLES'")), QString());
    QCOMPARE(banco.executar(QStringLiteral("CREATE TABLE copia (id INT)")), QString());
    // Strict mode turns into errors, for an INSERT, the conversion warnings that a plain SELECT
    // lets through, such as reading the "a" of "(11)a123-4567" as a number. The SELECT above
    // passing is therefore not enough.
    QCOMPARE(banco.executar(QStringLiteral("INSERT INTO copia SELECT id FROM fones WHERE ") +
                            CondicaoCelularSql(QStringLiteral("tel"))),
             QString());
    // The same four ids as in the expected set, so the condition also selects the same number of
    // rows in strict mode.
    QCOMPARE(banco.valor(QStringLiteral("SELECT COUNT(*) FROM copia")).toInt(), 4);
}

// A complete number is the exact mask, two digits in brackets, then four or five digits, a hyphen
// and four digits. No blank, other separator or extra digit is allowed.
void TstRegrasTexto::telefoneCompleto_data()
{
    QTest::addColumn<QString>("mascarado");
    QTest::addColumn<bool>("completo");
    QTest::newRow("completo") << QStringLiteral("(86)9912-3456") << true;
    QTest::newRow("onze dígitos") << QStringLiteral("(86)99912-3456") << true;
    QTest::newRow("sem código de área") << QStringLiteral("(  )9912-3456") << false;
    // This has 14 characters and eleven digits, just like "(86)99912-3456", so neither count is
    // enough: the place of the hyphen has to fit the number of digits.
    QTest::newRow("onze com o hífen de dez") << QStringLiteral("(86)9991-23456") << false;
    QTest::newRow("intocado") << TelefoneVazio << false;
    // What reached the modem as a six-digit number.
    QTest::newRow("metade do número") << QStringLiteral("(88)9999-    ") << false;
    QTest::newRow("falta o último") << QStringLiteral("(88)9999-123 ") << false;
    QTest::newRow("branco no meio") << QStringLiteral("(88)99 9-1234") << false;
    QTest::newRow("só os dígitos") << QStringLiteral("8899991234") << false;
    QTest::newRow("um a mais") << QStringLiteral("(88)9999-12345") << false;
    QTest::newRow("letra") << QStringLiteral("(88)9999-123x") << false;
    QTest::newRow("outros separadores") << QStringLiteral("[88]9999 1234") << false;
    QTest::newRow("vazio") << QString() << false;
}

void TstRegrasTexto::telefoneCompleto()
{
    QFETCH(QString, mascarado);
    QFETCH(bool, completo);
    QCOMPARE(TelefoneCompleto(mascarado), completo);
}

// A number as typed or pasted, through every rule: its digits, masked form, completeness,
// mobile test in both forms, and the number dialled with the ninth digit on and off.
void TstRegrasTexto::numero_data()
{
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<QString>("digitos");
    QTest::addColumn<QString>("mascarado");
    QTest::addColumn<bool>("completo");
    QTest::addColumn<bool>("celularTexto");
    QTest::addColumn<bool>("celularConsulta");
    QTest::addColumn<QString>("discadoSim");
    QTest::addColumn<QString>("discadoNao");
    const QString onze = QStringLiteral("86999123456");
    const QString mascaraOnze = QStringLiteral("(86)99912-3456");
    QTest::newRow("onze dígitos") << onze << onze << mascaraOnze << true << true << true << onze << onze;
    // The country code goes when it stands in front of a full number: 13 digits less the 55 leave
    // the eleven of "86999123456".
    QTest::newRow("colado com +55") << QStringLiteral("+55 (86) 99912-3456") << onze << mascaraOnze << true
                                    << true << true << onze << onze;
    QTest::newRow("colado com 55 e brancos")
        << QStringLiteral("55 86 99912 3456") << onze << mascaraOnze << true << true << true << onze << onze;
    QTest::newRow("colado sem país") << QStringLiteral("86 99912-3456") << onze << mascaraOnze << true << true
                                     << true << onze << onze;
    // Here 55 is the area code. The number has eleven digits already, and cutting two would leave
    // nine, so nothing is removed.
    QTest::newRow("DDD 55 não é país")
        << QStringLiteral("55999123456") << QStringLiteral("55999123456") << QStringLiteral("(55)99912-3456")
        << true << true << true << QStringLiteral("55999123456") << QStringLiteral("55999123456");
    // With the option on, a 9 goes in after the area code: 86 + 9 + 91113333 gives 86991113333.
    // With it off the ten digits are dialled as they are.
    QTest::newRow("celular de oito dígitos")
        << QStringLiteral("(86)9111-3333") << QStringLiteral("8691113333") << QStringLiteral("(86)9111-3333")
        << true << true << true << QStringLiteral("86991113333") << QStringLiteral("8691113333");
    // The ninth digit goes in here although the query form says this is not a mobile number:
    // dialling agrees with the text form.
    QTest::newRow("oito dígitos começando com 6")
        << QStringLiteral("(86)6123-4567") << QStringLiteral("8661234567") << QStringLiteral("(86)6123-4567")
        << true << true << false << QStringLiteral("86961234567") << QStringLiteral("8661234567");
    // A landline keeps its ten digits with the option on as well as off.
    QTest::newRow("fixo") << QStringLiteral("(86)3221-4567") << QStringLiteral("8632214567")
                          << QStringLiteral("(86)3221-4567") << true << false << false
                          << QStringLiteral("8632214567") << QStringLiteral("8632214567");
    QTest::newRow("fixo colado com 55") << QStringLiteral("55 86 3221 4567") << QStringLiteral("8632214567")
                                        << QStringLiteral("(86)3221-4567") << true << false << false
                                        << QStringLiteral("8632214567") << QStringLiteral("8632214567");
    QTest::newRow("onze sem 9") << QStringLiteral("86899123456") << QStringLiteral("86899123456")
                                << QStringLiteral("(86)89912-3456") << true << false << false
                                << QStringLiteral("86899123456") << QStringLiteral("86899123456");
    // Six digits are padded with blanks to the full mask. The query form sees a 9 in the fifth
    // place and says yes, so it cannot stand in for the check of completeness; no ninth digit is
    // added to a partial number.
    QTest::newRow("incompleto") << QStringLiteral("86 9991") << QStringLiteral("869991")
                                << QStringLiteral("(86)9991-    ") << false << true << true
                                << QStringLiteral("869991") << QStringLiteral("869991");
    // No masked form: the query form, which looks at the fifth character alone, takes it; the
    // text form does not.
    QTest::newRow("doze dígitos") << QStringLiteral("869991234567") << QStringLiteral("869991234567")
                                  << QStringLiteral("869991234567") << false << false << true
                                  << QStringLiteral("869991234567") << QStringLiteral("869991234567");
    QTest::newRow("nada") << QString() << QString() << TelefoneVazio << false << false << false << QString()
                          << QString();
}

// Each rule gets the expected value of the step before it, not the computed one, so an error in
// one rule does not spread to the next. The last checks tie dialling to the mask: "(86)9111-3333"
// must become "(86)99111-3333" with the ninth digit on, while an incomplete number stays as it is.
void TstRegrasTexto::numero()
{
    QFETCH(QString, digitado);
    QFETCH(QString, digitos);
    QFETCH(QString, mascarado);
    QFETCH(bool, completo);
    QFETCH(bool, celularTexto);
    QFETCH(bool, celularConsulta);
    QFETCH(QString, discadoSim);
    QFETCH(QString, discadoNao);
    QCOMPARE(DigitosDoTelefone(digitado), digitos);
    QCOMPARE(TelefoneMascarado(digitos), mascarado);
    // The way back from the mask must give the same digits, so masking loses and adds none.
    QCOMPARE(SomenteNumerosLote(mascarado), digitos);
    QCOMPARE(TelefoneCompleto(mascarado), completo);
    QCOMPARE(CelularPelosDigitos(digitos), celularTexto);
    QCOMPARE(CelularPelaMascara(mascarado), celularConsulta);
    QCOMPARE(DigitosDiscados(digitos, true), discadoSim);
    QCOMPARE(DigitosDiscados(digitos, false), discadoNao);
    // The queue and the history keep the number dialled in its masked form.
    QCOMPARE(MascaradoDiscado(mascarado, true), completo ? TelefoneMascarado(discadoSim) : mascarado);
    // With the option off the text comes back unchanged, complete or not.
    QCOMPARE(MascaradoDiscado(mascarado, false), mascarado);
}

// Typed digits may belong to numbers masked in more than one way, so the result is a list of
// masked beginnings. The order counts, as whole lists are compared.
void TstRegrasTexto::inicioDoTelefone_data()
{
    QTest::addColumn<QString>("digitos");
    QTest::addColumn<QStringList>("inicios");
    QTest::newRow("nada") << QString() << QStringList();
    // The bracket is left open because the mask is cut where the typed digits end.
    QTest::newRow("só o DDD") << QStringLiteral("86") << QStringList{QStringLiteral("(86")};
    QTest::newRow("fixo") << QStringLiteral("86322") << QStringList{QStringLiteral("(86)322")};
    // As typed in ten digits, with the ninth digit put in, and as eleven without it.
    QTest::newRow("869912") << QStringLiteral("869912")
                            << QStringList{QStringLiteral("(86)9912"), QStringLiteral("(86)99912"),
                                           QStringLiteral("(86)912")};
    // Read as ten digits, 99912 is "9991-2"; read as eleven it is "99912". Putting the ninth digit
    // in gives 999912, so "99991-2", and taking one 9 out gives "9912".
    QTest::newRow("8699912") << QStringLiteral("8699912")
                             << QStringList{QStringLiteral("(86)9991-2"), QStringLiteral("(86)99912"),
                                            QStringLiteral("(86)99991-2"), QStringLiteral("(86)9912")};
    // Eleven digits do not fit the shorter mask, so only two beginnings remain: the number itself
    // and the same one without its ninth digit.
    QTest::newRow("número novo inteiro")
        << QStringLiteral("86999123456")
        << QStringList{QStringLiteral("(86)99912-3456"), QStringLiteral("(86)9912-3456")};
    // Ten digits may still be an eleven-digit number lacking its last digit, hence "(86)99123-456"
    // beside the complete form, and "(86)9123-456" for that same reading without the ninth digit.
    QTest::newRow("número antigo inteiro")
        << QStringLiteral("8699123456")
        << QStringList{QStringLiteral("(86)9912-3456"), QStringLiteral("(86)99123-456"),
                       QStringLiteral("(86)99912-3456"), QStringLiteral("(86)9123-456")};
}

void TstRegrasTexto::inicioDoTelefone()
{
    QFETCH(QString, digitos);
    QFETCH(QStringList, inicios);
    QCOMPARE(InicioDoTelefone(digitos), inicios);
}

void TstRegrasTexto::comQuebrasCRLF_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("saida");
    QTest::addColumn<QString>("restantes");
    QTest::newRow("sem quebra") << QStringLiteral("Oi") << QStringLiteral("Oi")
                                << QStringLiteral("158 Caracteres Restantes");
    // The lone LF becomes two characters, so "a", CR, LF and "b" make 4, and 160 - 4 = 156.
    QTest::newRow("LF do editor") << QStringLiteral("a\nb") << QStringLiteral("a\r\nb")
                                  << QStringLiteral("156 Caracteres Restantes");
    QTest::newRow("CR LF fica") << QStringLiteral("a\r\nb") << QStringLiteral("a\r\nb")
                                << QStringLiteral("156 Caracteres Restantes");
    QTest::newRow("CR sozinho") << QStringLiteral("a\rb") << QStringLiteral("a\r\nb")
                                << QStringLiteral("156 Caracteres Restantes");
    QTest::newRow("linha em branco") << QStringLiteral("a\n\nb") << QStringLiteral("a\r\n\r\nb")
                                     << QStringLiteral("154 Caracteres Restantes");
    // The CR LF pair is taken as one break and only the second LF gets a CR: 6 characters, 154
    // left.
    QTest::newRow("LF depois de CR LF") << QStringLiteral("a\r\n\nb") << QStringLiteral("a\r\n\r\nb")
                                        << QStringLiteral("154 Caracteres Restantes");
    // In this order the two are not a pair, so each becomes a break of its own: 4 characters, 156
    // left.
    QTest::newRow("LF e CR") << QStringLiteral("\n\r") << QStringLiteral("\r\n\r\n")
                             << QStringLiteral("156 Caracteres Restantes");
    // The Unicode paragraph and line separators count as breaks too: three letters and two breaks
    // make 7 characters.
    QTest::newRow("separadores") << QStringLiteral("a\u2029b\u2028c") << QStringLiteral("a\r\nb\r\nc")
                                 << QStringLiteral("153 Caracteres Restantes");
    QTest::newRow("vazio") << QString() << QString() << QStringLiteral("160 Caracteres Restantes");
}

void TstRegrasTexto::comQuebrasCRLF()
{
    QFETCH(QString, texto);
    QFETCH(QString, saida);
    QFETCH(QString, restantes);
    QCOMPARE(ComQuebrasCRLF(texto), saida);
    // Converting a second time must change nothing, or a text that passes through twice would grow
    // at each break.
    QCOMPARE(ComQuebrasCRLF(saida), saida);
    QCOMPARE(CaracteresRestantes(int(ComQuebrasCRLF(texto).size())), restantes);
}

void TstRegrasTexto::caracteresRestantes()
{
    QCOMPARE(CaracteresRestantes(0), QStringLiteral("160 Caracteres Restantes"));
    QCOMPARE(CaracteresRestantes(160), QStringLiteral("0 Caracteres Restantes"));
    // The count goes below zero instead of stopping there: 160 - 170 = -10, which tells how far
    // the text is over.
    QCOMPARE(CaracteresRestantes(170), QStringLiteral("-10 Caracteres Restantes"));
    QCOMPARE(CaracteresRestantes(190), QStringLiteral("-30 Caracteres Restantes"));
}

// The guiless main creates only a QCoreApplication, which is enough for the database test as no
// window is opened.
QTEST_GUILESS_MAIN(TstRegrasTexto)
#include "tst_regrastexto.moc"
