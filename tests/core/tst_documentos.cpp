/*
 * Checks the validation of a CPF, masked or not, against numbers whose two check digits are right,
 * wrong or cannot be computed.
 */
#include "Documentos.h"

#include <QtTest>

class TstDocumentos : public QObject
{
    Q_OBJECT
private slots:
    void cpfValido_data();
    void cpfValido();
};

void TstDocumentos::cpfValido_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("valido");
    // The first nine digits weighted 10 down to 2 add up to 162, which leaves 8 over 11, so the
    // first check digit is 11 - 8 = 3. With it, weights 11 down to 2 give 204, which leaves 6, so
    // the second is 5.
    QTest::newRow("mascarado") << QStringLiteral("111.444.777-35") << true;
    QTest::newRow("outro mascarado") << QStringLiteral("529.982.247-25") << true;
    QTest::newRow("só dígitos") << QStringLiteral("52998224725") << true;
    // Check digits that come out of a remainder of 1 (10 in the multiply-by-ten form) are 0.
    QTest::newRow("primeiro dígito do resto 10") << QStringLiteral("123.456.789-09") << true;
    // Both sums leave 1 here: 265 = 24 x 11 + 1 and 309 = 28 x 11 + 1.
    QTest::newRow("segundo dígito do resto 10") << QStringLiteral("397.236.329-00") << true;
    QTest::newRow("os dois de restos 0 e 1") << QStringLiteral("987.654.321-00") << true;
    QTest::newRow("zeros à esquerda") << QStringLiteral("000.000.001-91") << true;
    QTest::newRow("barra ignorada") << QStringLiteral("111/444/777/35") << true;

    QTest::newRow("segundo dígito errado") << QStringLiteral("529.982.247-24") << false;
    QTest::newRow("primeiro dígito errado") << QStringLiteral("529.982.247-15") << false;
    QTest::newRow("dígitos trocados") << QStringLiteral("259.982.247-25") << false;
    // Its check digits do come out right: the sums 54 and 65 both leave 10, giving 1 and 1.
    // Repeated digits therefore need a rule of their own.
    QTest::newRow("onze uns") << QStringLiteral("111.111.111-11") << false;
    QTest::newRow("onze zeros") << QStringLiteral("000.000.000-00") << false;
    QTest::newRow("onze noves") << QStringLiteral("99999999999") << false;
    QTest::newRow("máscara vazia") << QStringLiteral("   .   .   -  ") << false;
    QTest::newRow("máscara pela metade") << QStringLiteral("529.982.24 -  ") << false;
    QTest::newRow("vazio") << QString() << false;
    QTest::newRow("dez dígitos") << QStringLiteral("529.982.247-2") << false;
    QTest::newRow("doze dígitos") << QStringLiteral("529.982.247-250") << false;
    QTest::newRow("letra") << QStringLiteral("529.982.247-2A") << false;
    QTest::newRow("CNPJ válido") << QStringLiteral("12.345.678/0001-95") << false;
}

void TstDocumentos::cpfValido()
{
    QFETCH(QString, texto);
    QFETCH(bool, valido);
    QCOMPARE(Documentos::CpfValido(texto), valido);
}

QTEST_GUILESS_MAIN(TstDocumentos)
#include "tst_documentos.moc"
