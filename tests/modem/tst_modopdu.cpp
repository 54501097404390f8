// PDU mode on the virtual modem: the SMS-SUBMIT PDUs of the codec typed after
// AT+CMGS=<length>, the parts joined in the modem's log and the status reports it sends back
// as PDUs.

#include "ModemConectado.h"
#include "Pdu.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

namespace {

constexpr int kTempo = 1000;

QStringList linhasDoLog(const ModemVirtual &vm)
{
    QFile arquivo(vm.pasta() + QStringLiteral("/comandos.txt"));
    if (!arquivo.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(arquivo.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The "+CDS: <length>" lines and the PDU after each, as they come between exchanges, until
// `quantos` reports have come or two seconds have passed.
QList<QPair<int, QByteArray>> relatoriosBrutos(TModemSMS &modem, int quantos)
{
    QByteArray bruto;
    QList<QPair<int, QByteArray>> lidos;
    QElapsedTimer relogio;
    relogio.start();
    while (lidos.size() < quantos && relogio.elapsed() < 2000) {
        bruto += modem.Device().Serial().LerDisponivel();
        QTest::qWait(20);
        lidos.clear();
        const QList<QByteArray> linhas = bruto.split('\n');
        for (qsizetype i = 0; i + 2 < linhas.size(); ++i) {
            const QByteArray l = linhas.at(i).trimmed();
            if (l.startsWith("+CDS: "))
                lidos.append({l.mid(6).toInt(), linhas.at(i + 1).trimmed()});
        }
    }
    return lidos;
}

} // namespace

class TestModoPdu : public QObject
{
    Q_OBJECT

private slots:
    void partesNoModemVirtual_data();
    void partesNoModemVirtual();
    void pduRecusado_data();
    void pduRecusado();
};

void TestModoPdu::partesNoModemVirtual_data()
{
    QTest::addColumn<QString>("numero");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("falha");
    QTest::addColumn<QString>("codificacao");
    QTest::addColumn<QList<int>>("status");

    const QString acentos = QString::fromUtf8("Reunião amanhã às 19h na sede: tragam o relatório nº 3. ");
    QTest::newRow("one SMS") << "11999998888" << "Bom dia" << "" << "gsm7" << QList<int>{0};
    QTest::newRow("accented, three parts")
        << "5511999998888" << acentos.repeated(4).left(200) << "" << "ucs2" << QList<int>{0, 0, 0};
    QTest::newRow("second part fails") << "11999998888" << QStringLiteral("a\r\n{b}").repeated(50)
                                       << "11999998888/2" << "gsm7" << QList<int>{0, 65, 0};
    QTest::newRow("every part fails") << "11999998888" << QStringLiteral("x").repeated(200) << "5511999998888"
                                      << "gsm7" << QList<int>{65, 65};
}

void TestModoPdu::partesNoModemVirtual()
{
    QFETCH(QString, numero);
    QFETCH(QString, texto);
    QFETCH(QString, falha);
    QFETCH(QString, codificacao);
    QFETCH(QList<int>, status);

    QStringList argumentos = {QStringLiteral("--report-delay"), QStringLiteral("50")};
    if (!falha.isEmpty())
        argumentos << QStringLiteral("--report-fail") << falha;
    ModemVirtual vm(argumentos);
    QVERIFY(vm.pronto());
    auto modem = conectar(vm, TModemSMSModelo::modGenerico, kTempo);
    TModemSMSClass &sms = modem->SMS();
    QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CMGF=0")));
    QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CNMI=2,1,0,1,0")));

    const QList<Pdu::TParte> partes = Pdu::Submissao(numero, texto, 77);
    QCOMPARE(partes.size(), status.size());
    QStringList referencias;
    for (const Pdu::TParte &p : partes) {
        QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CMGS=%1").arg(p.Comprimento)));
        QVERIFY(sms.ExecutarComando(QString::fromLatin1(p.Hex) + QChar(26)));
        referencias << ModemSMSRespostas::ExtrairIndice(sms.Valores());
    }

    const QString internacional = numero.startsWith(QLatin1String("55")) ? QLatin1String("+") + numero : numero;
    QString escrito = texto;
    escrito.replace(QLatin1String("\r"), QLatin1String("\\r")).replace(QLatin1String("\n"), QLatin1String("\\n"));
    QVERIFY(linhasDoLog(vm).contains(QStringLiteral("MESSAGE %1 %2 %3 parts %4: %5")
                                         .arg(internacional, codificacao)
                                         .arg(partes.size())
                                         .arg(referencias.join(QLatin1Char(',')), escrito)));
    const QList<ModemVirtual::Sms> gravadas = vm.enviadas();
    QCOMPARE(gravadas.size(), partes.size());
    QString junto;
    for (qsizetype i = 0; i < gravadas.size(); ++i) {
        const ModemVirtual::Sms &s = gravadas.at(i);
        QCOMPARE(s.referencia, referencias.at(i));
        QCOMPARE(s.numero, internacional);
        QCOMPARE(s.codificacao, codificacao);
        QCOMPARE(s.parte, i + 1);
        QCOMPARE(s.partes, partes.size());
        QCOMPARE(s.referenciaConcatenada, partes.size() > 1 ? 77 : -1);
        junto += QString::fromUtf8(s.texto);
    }
    QCOMPARE(junto, texto);

    // One report per part, as a PDU whose length leaves out the service centre field.
    const auto relatorios = relatoriosBrutos(*modem, static_cast<int>(partes.size()));
    QCOMPARE(relatorios.size(), partes.size());
    for (qsizetype i = 0; i < relatorios.size(); ++i) {
        const QByteArray &pdu = relatorios.at(i).second;
        const int centro = QByteArray::fromHex(pdu.left(2)).at(0);
        QCOMPARE(relatorios.at(i).first, pdu.size() / 2 - 1 - centro);
        const auto r = Pdu::LerRelatorio(pdu);
        QVERIFY(r);
        QCOMPARE(QString::number(r->Referencia), referencias.at(i));
        QCOMPARE(r->Numero, internacional);
        QCOMPARE(r->Status, status.at(i));
    }
}

void TestModoPdu::pduRecusado_data()
{
    QTest::addColumn<int>("comprimento");
    QTest::addColumn<QString>("pdu");

    const Pdu::TParte p = Pdu::Submissao(QStringLiteral("11999998888"), QStringLiteral("Oi"), 1).at(0);
    QTest::newRow("length one short") << p.Comprimento - 1 << QString::fromLatin1(p.Hex);
    QTest::newRow("length counting the centre field") << p.Comprimento + 1 << QString::fromLatin1(p.Hex);
    QTest::newRow("not hex") << 3 << QStringLiteral("00ZZ1100");
    const Pdu::TParte relatorio = {Pdu::RelatorioDeEstado(QStringLiteral("5511000000000"), 1,
                                                          QStringLiteral("11999998888"),
                                                          QDateTime::currentDateTimeUtc(), 0),
                                   0};
    QTest::newRow("a report, not a submission")
        << static_cast<int>(relatorio.Hex.size() / 2 - 8) << QString::fromLatin1(relatorio.Hex);
}

void TestModoPdu::pduRecusado()
{
    QFETCH(int, comprimento);
    QFETCH(QString, pdu);
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectar(vm, TModemSMSModelo::modGenerico, kTempo);
    TModemSMSClass &sms = modem->SMS();
    QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CMGF=0")));
    QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CMGS=%1").arg(comprimento)));
    QVERIFY(!sms.ExecutarComando(pdu + QChar(26)));
    QCOMPARE(sms.UltimaResposta, QStringLiteral("+CMS ERROR: 304"));
    QVERIFY(vm.enviadas().isEmpty());
    QVERIFY(linhasDoLog(vm).contains(QStringLiteral("PDU REFUSED")));
}

QTEST_GUILESS_MAIN(TestModoPdu)
#include "tst_modopdu.moc"
