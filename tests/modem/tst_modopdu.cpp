// PDU mode: the virtual modem taking the codec's SMS-SUBMIT PDUs after AT+CMGS=<length>,
// joining the parts in its log and sending the status reports back as PDUs; the driver's PDU
// mode against it (accents, concatenation, limits, a modem that refuses the mode); and the
// reading of a report's PDU line inside and between exchanges.

#include "ModemConectado.h"
#include "Pdu.h"
#include "RegrasTexto.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Runs SMS sending in PDU mode end to end and compares what went in with what the virtual modem
// stored and reported. Two tests type the AT commands themselves through ExecutarComando, so the
// virtual modem is checked apart from the driver's own sending; the others that need a modem go
// through conectarPdu and EnviarMensagem. Each of these starts its own ModemVirtual, whose
// enviadas() gives the stored parts in sending order, and the checks pair parts, references and
// reports by position. The last test needs no modem and feeds text straight to the answer and
// report readers. The metatype lets the driver's options be a column of the data tables.
Q_DECLARE_METATYPE(TOpcoesPdu)

namespace {

constexpr int kTempo = 1000;

// Gives an empty list when the log cannot be opened, so a caller looking for an entry fails on the
// missing line. An entry has to stay on one physical line to be found here.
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
    // The time limit turns a missing report into a short list, which the caller's size check
    // catches, instead of a test that hangs.
    while (lidos.size() < quantos && relogio.elapsed() < 2000) {
        bruto += modem.Device().Serial().LerDisponivel();
        // Waiting this way keeps the event loop running between reads.
        QTest::qWait(20);
        // The whole buffer is parsed again on each pass, since a header may have come in one read
        // and its PDU in a later one. Without the clear, reports already found would be counted
        // twice.
        lidos.clear();
        const QList<QByteArray> linhas = bruto.split('\n');
        // The last piece of the split is whatever follows the final line feed, so it may be half a
        // line. Asking for i + 2 means the PDU at i + 1 is complete: "+CDS: 24\r\nAB" gives two
        // pieces and is left for the next pass, while "+CDS: 24\r\nABCD\r\n" gives three and is
        // taken.
        for (qsizetype i = 0; i + 2 < linhas.size(); ++i) {
            const QByteArray l = linhas.at(i).trimmed();
            if (l.startsWith("+CDS: "))
                lidos.append({l.mid(6).toInt(), linhas.at(i + 1).trimmed()});
        }
    }
    return lidos;
}

// The driver in PDU mode on `vm`, its concatenation reference counted in `referencias`.
std::unique_ptr<TModemSMS> conectarPdu(const ModemVirtual &vm, const TOpcoesPdu &opcoes,
                                       const QString &referencias)
{
    return conectarEmPdu(vm, opcoes, referencias, kTempo);
}

// PDU mode is on in every set built here; the rows differ only in keeping accents, joining parts
// and the most parts allowed.
TOpcoesPdu opcoes(bool acentos, bool concatenar, int maximo = 6)
{
    TOpcoesPdu o;
    o.Pdu = true;
    o.Acentos = acentos;
    o.Concatenar = concatenar;
    o.MaximoPartes = maximo;
    return o;
}

// Same waiting as relatoriosBrutos, but the driver does the reading, so the results of successive
// calls are added up instead of being parsed again from a buffer. On timeout the list comes back
// short and the caller's size check fails.
QList<ModemSMSRespostas::TRelatorioEntrega> esperarRelatorios(TModemSMS &modem, int quantos)
{
    QList<ModemSMSRespostas::TRelatorioEntrega> todos;
    QElapsedTimer relogio;
    relogio.start();
    while (todos.size() < quantos && relogio.elapsed() < 2000) {
        todos += modem.LerRelatorios();
        QTest::qWait(20);
    }
    return todos;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with the same name plus _data fills its
// table first; the pairing is by name alone, so both must be renamed together.
class TestModoPdu : public QObject
{
    Q_OBJECT

private slots:
    void partesNoModemVirtual_data();
    void partesNoModemVirtual();
    void pduRecusado_data();
    void pduRecusado();
    void envioDoDriver_data();
    void envioDoDriver();
    void limites_data();
    void limites();
    void modemSemModoPdu();
    void falhaEntreAsPartes();
    void referenciasEntreExecucoes();
    void relatorioNaResposta_data();
    void relatorioNaResposta();
};

void TestModoPdu::partesNoModemVirtual_data()
{
    QTest::addColumn<QString>("numero");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("falha");
    QTest::addColumn<QString>("codificacao");
    // The status expected in each part's report, in order; its size is also the number of parts
    // expected.
    QTest::addColumn<QList<int>>("status");

    const QString acentos = QString::fromUtf8("Reunião amanhã às 19h na sede: tragam o relatório nº 3. ");
    QTest::newRow("one SMS") << "11999998888"
                             << "Bom dia"
                             << ""
                             << "gsm7" << QList<int>{0};
    // With the concatenation header a UCS-2 part holds 67 characters, so 200 characters make 67 +
    // 67 + 66, three parts.
    QTest::newRow("accented, three parts") << "5511999998888" << acentos.repeated(4).left(200) << ""
                                           << "ucs2" << QList<int>{0, 0, 0};
    // The braces cost two septets each in the GSM alphabet, so the six characters take eight
    // septets and fifty repeats take 400. At 153 septets a part that makes three. The "/2" limits
    // the failure to the second part, and the line breaks also try the log's escaping.
    QTest::newRow("second part fails")
        << "11999998888" << QStringLiteral("a\r\n{b}").repeated(50) << "11999998888/2"
        << "gsm7" << QList<int>{0, 65, 0};
    // No part number after the slash-free destination, so both parts fail (153 + 47 characters).
    // It is written with the country code while the message goes without it: the two forms must
    // match as one number.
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
    // The mode has to be set before any AT+CMGS, whose argument is a length in PDU mode and a
    // phone number in text mode.
    QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CMGF=0")));
    // The fourth value asks for status reports to be sent on as +CDS lines, which is what
    // relatoriosBrutos looks for.
    QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CNMI=2,1,0,1,0")));

    // The concatenation reference 77 is chosen here so that it can be recognised in the stored
    // parts below.
    const QList<Pdu::TParte> partes = Pdu::Submissao(numero, texto, 77);
    QCOMPARE(partes.size(), status.size());
    QStringList referencias;
    for (const Pdu::TParte &p : partes) {
        // Sending takes two exchanges: the command with the length must succeed first, and only
        // then goes the PDU, ended by Ctrl+Z (character 26). The answer to the second one carries
        // the reference of that part.
        QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CMGS=%1").arg(p.Comprimento)));
        QVERIFY(sms.ExecutarComando(QString::fromLatin1(p.Hex) + QChar(26)));
        referencias << ModemSMSRespostas::ExtrairIndice(sms.Valores());
    }

    // Numbers that begin with 55 are expected back in international form: 5511999998888 becomes
    // +5511999998888, while 11999998888 stays as it was.
    const QString internacional =
        numero.startsWith(QLatin1String("55")) ? QLatin1String("+") + numero : numero;
    // The log writes line breaks as backslash sequences. Raw ones would spread the entry over
    // several lines and linhasDoLog would never return it whole.
    QString escrito = texto;
    escrito.replace(QLatin1String("\r"), QLatin1String("\\r"))
        .replace(QLatin1String("\n"), QLatin1String("\\n"));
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
        // A message that fits one SMS carries no concatenation header, which the virtual modem
        // shows as -1.
        QCOMPARE(s.referenciaConcatenada, partes.size() > 1 ? 77 : -1);
        junto += QString::fromUtf8(s.texto);
    }
    // Joining the parts must give back the text exactly, so nothing is lost or doubled at the
    // cuts, not even an escaped brace.
    QCOMPARE(junto, texto);

    // One report per part, as a PDU whose length leaves out the service centre field.
    const auto relatorios = relatoriosBrutos(*modem, static_cast<int>(partes.size()));
    QCOMPARE(relatorios.size(), partes.size());
    for (qsizetype i = 0; i < relatorios.size(); ++i) {
        const QByteArray &pdu = relatorios.at(i).second;
        // The first octet of the PDU says how many octets of service centre follow it. The
        // announced length must therefore be the total less that octet and less the ones it
        // counts.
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
    // AT+CMGS counts the octets after the service centre field. These two rows miss by one on
    // either side, the second by counting the field's own octet.
    QTest::newRow("length one short") << p.Comprimento - 1 << QString::fromLatin1(p.Hex);
    QTest::newRow("length counting the centre field") << p.Comprimento + 1 << QString::fromLatin1(p.Hex);
    // Eight characters stand for four octets, three without the centre field, so the length agrees
    // and only the digits are bad.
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
    // Even a wrong length gets through this step, because there is no PDU to compare it with yet.
    // The refusal comes on the PDU itself, and it must leave nothing among the stored messages.
    QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CMGS=%1").arg(comprimento)));
    QVERIFY(!sms.ExecutarComando(pdu + QChar(26)));
    QCOMPARE(sms.UltimaResposta, QStringLiteral("+CMS ERROR: 304"));
    QVERIFY(vm.enviadas().isEmpty());
    QVERIFY(linhasDoLog(vm).contains(QStringLiteral("PDU REFUSED")));
}

void TestModoPdu::envioDoDriver_data()
{
    QTest::addColumn<TOpcoesPdu>("opcoesPdu");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("falha");
    QTest::addColumn<QString>("recebido");
    QTest::addColumn<QString>("codificacao");
    QTest::addColumn<QList<int>>("status");

    const QString acentos = QString::fromUtf8("Reunião amanhã às 19h na sede: tragam o relatório nº 3. ");
    // 300 characters at 67 a part need five parts (four full ones hold 268), hence the five
    // statuses in the rows that use it.
    const QString longo = acentos.repeated(6).left(300);
    QTest::newRow("accents removed") << opcoes(false, false) << QString::fromUtf8("Reunião amanhã às 19h")
                                     << ""
                                     << "Reuniao amanha as 19h"
                                     << "gsm7" << QList<int>{0};
    // Characters with a near equivalent are replaced, one of them by three dots, and the last one,
    // which has none, becomes a question mark.
    QTest::newRow("what the alphabet lacks")
        << opcoes(false, false) << QString::fromUtf8("1º e 2ª – “sim” ‘não’… ¬") << ""
        << "1o e 2a - \"sim\" 'nao'... ?"
        << "gsm7" << QList<int>{0};
    // The alphabet has no ã, so keeping it forces UCS-2 for the whole text.
    QTest::newRow("accents kept") << opcoes(true, false) << QString::fromUtf8("Reunião às 19h") << ""
                                  << QString::fromUtf8("Reunião às 19h") << "ucs2" << QList<int>{0};
    // Both é and à belong to the GSM alphabet, so keeping accents costs nothing here and the text
    // stays in 7 bits.
    QTest::newRow("kept, but the alphabet has them")
        << opcoes(true, false) << QString::fromUtf8("Café à noite") << "" << QString::fromUtf8("Café à noite")
        << "gsm7" << QList<int>{0};
    QTest::newRow("300 accented, concatenated")
        << opcoes(true, true) << longo << "" << longo << "ucs2" << QList<int>{0, 0, 0, 0, 0};
    QTest::newRow("one part given up")
        << opcoes(true, true) << longo << "11999998888/3" << longo << "ucs2" << QList<int>{0, 0, 65, 0, 0};
    // Four repeats make 224 characters. The trailing space is expected to be dropped along with
    // the accents, leaving 223, which takes two parts of up to 153.
    QTest::newRow("concatenated without accents") << opcoes(false, true) << acentos.repeated(4) << ""
                                                  << RegrasTexto::RetiraAcentuacao(acentos.repeated(4))
                                                         .replace(QString::fromUtf8("º"), QStringLiteral("o"))
                                                         .trimmed()
                                                  << "gsm7" << QList<int>{0, 0};
}

void TestModoPdu::envioDoDriver()
{
    QFETCH(TOpcoesPdu, opcoesPdu);
    QFETCH(QString, texto);
    QFETCH(QString, falha);
    QFETCH(QString, recebido);
    QFETCH(QString, codificacao);
    QFETCH(QList<int>, status);

    QStringList argumentos = {QStringLiteral("--report-delay"), QStringLiteral("50")};
    if (!falha.isEmpty())
        argumentos << QStringLiteral("--report-fail") << falha;
    ModemVirtual vm(argumentos);
    QVERIFY(vm.pronto());
    auto modem = conectarPdu(vm, opcoesPdu, vm.pasta() + QStringLiteral("/referencias"));
    QVERIFY(modem->ModoPdu());
    QVERIFY(modem->RelatoriosDeEntrega());

    QString indice;
    modem->EnviarMensagem(QStringLiteral("11999998888"), texto, indice);
    const QList<ModemVirtual::Sms> enviadas = vm.enviadas();
    QCOMPARE(enviadas.size(), status.size());
    QStringList referencias;
    QString junto;
    for (const ModemVirtual::Sms &sms : enviadas) {
        referencias << sms.referencia;
        QCOMPARE(sms.codificacao, codificacao);
        QCOMPARE(sms.partes, status.size());
        // The driver picks the reference from its counter, so the value is not known here; what
        // matters is that the parts share one, without which a phone could not join them.
        QCOMPARE(sms.referenciaConcatenada, enviadas.size() > 1 ? enviadas.at(0).referenciaConcatenada : -1);
        junto += QString::fromUtf8(sms.texto);
    }
    // The caller gets one reference per part, joined by commas in sending order. That is what lets
    // each later report be matched to its part.
    QCOMPARE(indice, referencias.join(QLatin1Char(',')));
    QCOMPARE(junto, recebido);

    // Every part's report comes, read by the driver from its PDU.
    const auto relatorios = esperarRelatorios(*modem, static_cast<int>(status.size()));
    QCOMPARE(relatorios.size(), status.size());
    for (qsizetype i = 0; i < relatorios.size(); ++i) {
        QCOMPARE(QString::number(relatorios.at(i).Referencia), referencias.at(i));
        QCOMPARE(relatorios.at(i).Status, status.at(i));
        // Compared with MesmoNumero because the report may write the number in another form than
        // the one it was sent to.
        QVERIFY(ModemSMSRespostas::MesmoNumero(relatorios.at(i).Numero, QStringLiteral("11999998888")));
    }
    // A report PDU that could not be read would be put aside here instead of being counted above.
    QVERIFY(modem->RelatoriosIlegiveis().isEmpty());
}

void TestModoPdu::limites_data()
{
    QTest::addColumn<TOpcoesPdu>("opcoesPdu");
    // Whether a long text may be broken into separate messages, as opposed to the joined parts
    // that the options control.
    QTest::addColumn<bool>("quebrar");
    QTest::addColumn<QString>("texto");
    // The number of SMS the modem must end up with, whether separate or joined; 0 goes with the
    // rows that expect an error.
    QTest::addColumn<int>("partes");
    QTest::addColumn<QString>("erro");

    const QString til = QString::fromUtf8("ã");
    // The accents come off before counting, so 160 ã become 160 letters of one septet each and
    // just fit. Left as they are, they would need UCS-2, where the limit is 70.
    QTest::newRow("160 without accents") << opcoes(false, false) << false << til.repeated(160) << 1 << "";
    QTest::newRow("161 without accents")
        << opcoes(false, false) << false << til.repeated(161) << 0 << ModemSMSTexto::TextoLongoDemais;
    QTest::newRow("70 accented") << opcoes(true, false) << false << til.repeated(70) << 1 << "";
    QTest::newRow("71 accented") << opcoes(true, false) << false << til.repeated(71) << 0
                                 << ModemSMSTexto::TextoAcentuadoLongoDemais;
    // 81 braces are 162 septets, over the 160 of one SMS though the text has only 81 characters.
    QTest::newRow("escapes count two") << opcoes(false, false) << false << QStringLiteral("{").repeated(81)
                                       << 0 << ModemSMSTexto::TextoLongoDemais;
    // Twice 60 letters and a space is 122 characters, too many for one UCS-2 SMS, but each half
    // fits in 70.
    QTest::newRow("accented, split at 70")
        << opcoes(true, false) << true << (til.repeated(60) + QLatin1Char(' ')).repeated(2) << 2 << "";
    // Two joined UCS-2 parts hold 2 x 67 = 134 characters, so 134 is the last length that fits and
    // 135 would need a third part.
    QTest::newRow("at the most parts") << opcoes(true, true, 2) << false << til.repeated(134) << 2 << "";
    QTest::newRow("over the most parts")
        << opcoes(true, true, 2) << false << til.repeated(135) << 0
        << "A mensagem precisaria de 3 SMS; o máximo permitido é de 2 partes por mensagem.";
}

void TestModoPdu::limites()
{
    QFETCH(TOpcoesPdu, opcoesPdu);
    QFETCH(bool, quebrar);
    QFETCH(QString, texto);
    QFETCH(int, partes);
    QFETCH(QString, erro);

    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectarPdu(vm, opcoesPdu, vm.pasta() + QStringLiteral("/referencias"));
    modem->SetQuebraMensagens(quebrar);
    QString indice;
    QString mensagem;
    // When nothing is thrown the message stays empty, which is what the rows without an error
    // expect, so one comparison serves both cases.
    try {
        modem->EnviarMensagem(QStringLiteral("11999998888"), texto, indice);
    } catch (const EModemSMSException &e) {
        mensagem = e.mensagem();
    }
    QCOMPARE(mensagem, erro);
    // A refused text must leave the modem with no SMS at all: the limit is checked before the
    // first part goes out.
    QCOMPARE(vm.enviadas().size(), partes);
    if (erro.isEmpty())
        QCOMPARE(indice.split(QLatin1Char(',')).size(), partes);
}

void TestModoPdu::modemSemModoPdu()
{
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("error:AT+CMGF=0")});
    QVERIFY(vm.pronto());
    // Has to come before connecting, since the warning is given during it. The test also fails if
    // this message never appears, so it proves that the fallback is announced.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^O modem não aceitou o modo PDU")));
    auto modem = conectarPdu(vm, opcoes(true, true), vm.pasta() + QStringLiteral("/referencias"));
    QVERIFY(modem->Ativo());
    QVERIFY(!modem->ModoPdu());
    // Said once: the sendings that follow go in text mode without a word.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    for (int i = 0; i < 2; ++i) {
        QString indice;
        modem->EnviarMensagem(QStringLiteral("11999998888"), QString::fromUtf8("Reunião"), indice);
    }
    const QList<ModemVirtual::Sms> enviadas = vm.enviadas();
    QCOMPARE(enviadas.size(), 2);
    // An empty encoding marks a message that came in text mode. The ã is then a single Latin-1
    // byte, E3, not the two bytes of UTF-8.
    QCOMPARE(enviadas.at(0).codificacao, QString());
    // As text mode sends it (its callers remove the accents).
    QCOMPARE(enviadas.at(0).texto, QByteArray("Reuni\xE3o"));
}

void TestModoPdu::falhaEntreAsPartes()
{
    // The second part's AT+CMGS is refused: the first part may already reach the phone.
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("cms-error@2:AT+CMGS=:500")});
    QVERIFY(vm.pronto());
    auto modem = conectarPdu(vm, opcoes(false, true), vm.pasta() + QStringLiteral("/referencias"));
    QString indice;
    TFalhaModem falha;
    try {
        // 200 characters take two parts, 153 and 47, so the second AT+CMGS, the one set to fail,
        // belongs to the second part.
        modem->EnviarMensagem(QStringLiteral("11999998888"), QStringLiteral("x").repeated(200), indice);
    } catch (const EModemSMSException &e) {
        falha = e.Falha();
    }
    QCOMPARE(vm.enviadas().size(), 1);
    // The stage is Texto although a command was refused: with one part already sent, the failure
    // must not look like one where nothing had left.
    QCOMPARE(falha.Etapa, TEtapaEnvio::Texto);
    QCOMPARE(falha.Tipo, TTipoFalha::ErroCMS);
    QCOMPARE(falha.Codigo, 500);
}

void TestModoPdu::referenciasEntreExecucoes()
{
    // The counter file lives outside the modem objects, so it outlasts each of them as it would
    // outlast a program.
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("referencias"));
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    const QString longo = QStringLiteral("x").repeated(200);
    QList<int> usadas;
    // Three runs of a program, two messages each.
    for (int execucao = 0; execucao < 3; ++execucao) {
        auto modem = conectarPdu(vm, opcoes(false, true), arquivo);
        for (int i = 0; i < 2; ++i) {
            QString indice;
            modem->EnviarMensagem(QStringLiteral("11999998888"), longo, indice);
        }
        modem->Desativar();
    }
    const QList<ModemVirtual::Sms> enviadas = vm.enviadas();
    // Three runs of two messages, each of two parts (153 + 47), give twelve SMS, and the loop
    // below walks them in pairs.
    QCOMPARE(enviadas.size(), 12);
    for (qsizetype i = 0; i < enviadas.size(); i += 2) {
        QCOMPARE(enviadas.at(i + 1).referenciaConcatenada, enviadas.at(i).referenciaConcatenada);
        usadas << enviadas.at(i).referenciaConcatenada;
    }
    // One number is spent per message, not per part, and the sequence goes on across runs. The
    // modulo is needed because the reference is a single octet.
    for (qsizetype i = 1; i < usadas.size(); ++i)
        QCOMPARE(usadas.at(i), (usadas.at(i - 1) + 1) % 256);

    // Past 255 the count starts again at 0.
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("255\n");
    // Closing writes the buffered text to disk before the counter reads the file.
    f.close();
    TReferenciaConcatenada contador(arquivo);
    // The file holds the next number to give, so 255 itself is used once. The second object, made
    // while the first still exists, gets 0 only if Proxima has already saved the step.
    QCOMPARE(contador.Proxima(), 255);
    QCOMPARE(TReferenciaConcatenada(arquivo).Proxima(), 0);
}

void TestModoPdu::relatorioNaResposta_data()
{
    QTest::addColumn<QStringList>("pedacos");
    // Counted in lines, not reports: a header and its PDU make two.
    QTest::addColumn<int>("naoSolicitadas");
    QTest::addColumn<int>("relatorios");
    QTest::addColumn<int>("ilegiveis");

    const QByteArray pdu = Pdu::RelatorioDeEstado(QStringLiteral("5511000000000"), 9, QStringLiteral("11999998888"),
                                                  QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone(0)), 0);
    // The report arrives between the echo of the command and its answer, the place where its lines
    // could be mistaken for values of AT+CSQ.
    const QString linhas = QStringLiteral("AT+CSQ\r\r\n+CDS: %1\r\n%2\r\n+CSQ: 17,99\r\n\r\nOK\r\n")
                               .arg(pdu.size() / 2 - 8)
                               .arg(QString::fromLatin1(pdu));
    QTest::newRow("whole") << QStringList{linhas} << 2 << 1 << 0;
    QStringList bytes;
    for (QChar c : linhas)
        bytes << QString(c);
    // Cutting at every character must change nothing, as serial reads may end anywhere, even
    // between \r and \n.
    QTest::newRow("byte by byte") << bytes << 2 << 1 << 0;
    // A header cut off by the answer's end: the final line still ends the exchange.
    QTest::newRow("header without its PDU")
        << QStringList{QStringLiteral("AT+CSQ\r\r\n+CSQ: 17,99\r\n+CDS: 24\r\nOK\r\n")} << 1 << 0 << 1;
}

void TestModoPdu::relatorioNaResposta()
{
    QFETCH(QStringList, pedacos);
    QFETCH(int, naoSolicitadas);
    QFETCH(int, relatorios);
    QFETCH(int, ilegiveis);
    // The two readers are independent and receive the same pieces: one decides when the exchange
    // ends and what its values are, the other picks out the reports.
    ModemSMSRespostas::TRespostaAT resposta(QStringLiteral("AT+CSQ"));
    ModemSMSRespostas::TColetorRelatorios coletor;
    for (const QString &p : pedacos) {
        resposta.Receber(p);
        coletor.Receber(p);
    }
    QCOMPARE(resposta.Estado(), ModemSMSRespostas::TEstadoResposta::Sucesso);
    // Only the command's own line may remain as a value; the report's header and PDU must have
    // been set apart.
    QCOMPARE(resposta.Valores(), QStringList{QStringLiteral("+CSQ: 17,99")});
    QCOMPARE(resposta.NaoSolicitadas().size(), naoSolicitadas);
    const auto lidos = coletor.Tomar();
    QCOMPARE(lidos.size(), relatorios);
    if (relatorios > 0) {
        QCOMPARE(lidos.at(0).Referencia, 9);
        QCOMPARE(lidos.at(0).Status, 0);
    }
    // A header with no PDU after it is kept as unreadable rather than lost in silence.
    QCOMPARE(coletor.TomarIlegiveis().size(), ilegiveis);
}

// No window is needed, but the application object is, since the waits run its event loop.
QTEST_GUILESS_MAIN(TestModoPdu)
#include "tst_modopdu.moc"
