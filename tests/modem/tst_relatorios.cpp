// Delivery reports: the "+CDS:" lines read on their own, then asked for and received from the
// virtual modem.

#include "ModemConectado.h"
#include "ModemSMS.h"

#include <QElapsedTimer>
#include <QTimeZone>
#include <QtTest>

using namespace ModemSMSRespostas;

// Lets the expected outcome travel through the data table as a column.
Q_DECLARE_METATYPE(TDesfechoEntrega)

namespace {

constexpr int kTempo = 1000;

// Reads the modem's reports until `quantos` have come or two seconds have passed.
QList<TRelatorioEntrega> esperarRelatorios(TModemSMS &modem, int quantos)
{
    QList<TRelatorioEntrega> todos;
    QElapsedTimer relogio;
    relogio.start();
    // Ends on the count or on the time, so the list may be short and callers must check its size.
    // A last read can also bring more than was asked for.
    while (todos.size() < quantos && relogio.elapsed() < 2000) {
        todos += modem.LerRelatorios();
        // Unlike a plain sleep, qWait keeps processing events, so anything that depends on the
        // event loop goes on between reads.
        QTest::qWait(20);
    }
    return todos;
}

} // namespace

class TestRelatorios : public QObject
{
    Q_OBJECT

private slots:
    // A full line has seven values: type, reference, recipient, address type, the service centre's
    // stamp, the moment of the outcome and the status. The stamps hold commas inside their quotes,
    // so cutting the line at every comma would break them. The offset is in quarter hours: -12 is
    // -03:00.
    void lerRelatorio_data()
    {
        QTest::addColumn<QString>("linha");
        QTest::addColumn<bool>("legivel");
        QTest::addColumn<int>("referencia");
        QTest::addColumn<QString>("numero");
        QTest::addColumn<int>("status");
        QTest::addColumn<TDesfechoEntrega>("desfecho");
        QTest::addColumn<QDateTime>("momento");

        const QDateTime momento(QDate(2026, 12, 15), QTime(10, 0, 5), QTimeZone(-3 * 3600));
        QTest::newRow("entregue") << "+CDS: 6,57,\"+5588999990001\",145,\"26/12/15,10:00:00-12\","
                                     "\"26/12/15,10:00:05-12\",0"
                                  << true << 57 << "+5588999990001" << 0 << TDesfechoEntrega::Entregue << momento;
        // 48 lies in 32 to 63, where the service centre is still trying, so the outcome stays
        // open.
        QTest::newRow("temporario") << "+CDS: 6,58,\"88999990001\",129,\"26/12/15,10:00:00-12\","
                                       "\"26/12/15,10:00:05-12\",48"
                                    << true << 58 << "88999990001" << 48 << TDesfechoEntrega::Pendente << momento;
        // 65 lies in 64 to 95, permanent errors: no further attempt follows.
        QTest::newRow("permanente") << "+CDS: 6,59,\"88999990001\",129,\"26/12/15,10:00:00-12\","
                                       "\"26/12/15,10:00:05-12\",65"
                                    << true << 59 << "88999990001" << 65 << TDesfechoEntrega::NaoEntregue << momento;
        // The recipient's two fields are there but empty. The number reads as empty and the later
        // fields keep their places.
        QTest::newRow("sem destinatario") << "+CDS: 6,1,,,\"26/12/15,10:00:00-12\",\"26/12/15,10:00:05-12\",0"
                                          << true << 1 << "" << 0 << TDesfechoEntrega::Entregue << momento;
        // Here the two fields are missing altogether, five values instead of seven, so the stamps
        // and the status cannot be found by a fixed position from the left.
        QTest::newRow("sem campos do destinatario")
            << "+CDS: 6,2,\"26/12/15,10:00:00-12\",\"26/12/15,10:00:05-12\",0" << true << 2 << "" << 0
            << TDesfechoEntrega::Entregue << momento;
        // 200 is in the reserved range from 128 up. The line is still a readable report; only its
        // outcome is unknown.
        QTest::newRow("status reservado") << "+CDS: 6,3,\"1\",129,\"26/12/15,10:00:00-12\",\"26/12/15,10:00:05-12\",200"
                                          << true << 3 << "1" << 200 << TDesfechoEntrega::Desconhecido << momento;
        // Month 13 and day 45 are in the service centre's stamp, which the test does not compare,
        // yet they make the whole line unreadable.
        QTest::newRow("data impossivel") << "+CDS: 6,4,\"1\",129,\"26/13/45,10:00:00-12\",\"26/12/15,10:00:05-12\",0"
                                         << false << 0 << "" << 0 << TDesfechoEntrega::Desconhecido << QDateTime();
        // A message reference is one octet, so 300 cannot belong to any SMS.
        QTest::newRow("referencia fora da faixa")
            << "+CDS: 6,300,\"1\",129,\"26/12/15,10:00:00-12\",\"26/12/15,10:00:05-12\",0" << false << 0 << "" << 0
            << TDesfechoEntrega::Desconhecido << QDateTime();
        // In PDU mode the same prefix carries only a length, and the report itself comes on the
        // next line.
        QTest::newRow("modo PDU") << "+CDS: 25" << false << 0 << "" << 0 << TDesfechoEntrega::Desconhecido
                                  << QDateTime();
        QTest::newRow("outra linha") << "+CMTI: \"SM\",3" << false << 0 << "" << 0 << TDesfechoEntrega::Desconhecido
                                     << QDateTime();
    }

    void lerRelatorio()
    {
        QFETCH(QString, linha);
        QFETCH(bool, legivel);
        const auto r = LerRelatorio(linha);
        QCOMPARE(r.has_value(), legivel);
        // An unreadable line gives an empty optional, and going on would dereference it. The row's
        // other columns are only placeholders then.
        if (!legivel)
            return;
        QFETCH(int, referencia);
        QFETCH(QString, numero);
        QFETCH(int, status);
        QFETCH(TDesfechoEntrega, desfecho);
        QFETCH(QDateTime, momento);
        QCOMPARE(r->Referencia, referencia);
        QCOMPARE(r->Numero, numero);
        QCOMPARE(r->Status, status);
        QCOMPARE(DesfechoDoStatus(r->Status), desfecho);
        // The expected moment is the second stamp, 10:00:05, so a reader that took the first,
        // 10:00:00, would fail here.
        QCOMPARE(r->Momento, momento);
    }

    void mesmoNumero_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("mesmo");
        // One side has the country code and the other not; the digits they share at the end
        // decide.
        QTest::newRow("com o pais") << "+5588999990001" << "88999990001" << true;
        QTest::newRow("iguais") << "8899990001" << "8899990001" << true;
        QTest::newRow("outro final") << "+5588999990001" << "88999990002" << false;
        // 1234 is the ending of 91234, but numbers this short must not match by their ending
        // alone.
        QTest::newRow("curtos diferentes") << "1234" << "91234" << false;
        // An empty text is the ending of any number, so it has to be refused on its own.
        QTest::newRow("vazio") << "" << "88999990001" << false;
    }

    void mesmoNumero()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, mesmo);
        QCOMPARE(MesmoNumero(a, b), mesmo);
    }

    // A report cut anywhere by the port's reads is read once it is whole; the lines around
    // it are no reports.
    void coletorEmPedacos()
    {
        const QString texto = QStringLiteral("\r\nOK\r\n\r\n+CDS: 6,9,\"88999990001\",129,\"26/12/15,10:00:00+00\","
                                             "\"26/12/15,10:00:05+00\",0\r\n\r\n+CDS: lixo\r\nRING\r\n");
        // Cuts at 1, 8, 15 and so on, with a new collector each time, so that the break falls
        // inside the report, inside the bad line and among the line ends.
        for (int corte = 1; corte < texto.size(); corte += 7) {
            TColetorRelatorios c;
            c.Receber(texto.left(corte));
            c.Receber(texto.mid(corte));
            const auto r = c.Tomar();
            QCOMPARE(r.size(), 1);
            QCOMPARE(r.at(0).Referencia, 9);
            // A "+CDS:" line that cannot be read is kept apart instead of dropped, while OK and
            // RING show up in neither list.
            QCOMPARE(c.TomarIlegiveis(), QStringList{QStringLiteral("+CDS: lixo")});
            // Tomar hands the reports over and empties the collector, so a second call must not
            // repeat them.
            QVERIFY(c.Tomar().isEmpty());
        }
    }

    // Activation asks for reports; each SMS is then reported, delivered or given up for the
    // numbers the network refuses, also when the report comes between two SMS of a lot.
    void relatoriosDoModem()
    {
        // Reports come without delay, and the second number is set to fail, so one lot yields both
        // outcomes.
        ModemVirtual vm({QStringLiteral("--report-delay"), QStringLiteral("0"), QStringLiteral("--report-fail"),
                         QStringLiteral("88999990002")});
        QVERIFY(vm.pronto());
        auto modem = conectar(vm, TModemSMSModelo::modGenerico, kTempo);
        QVERIFY(modem->RelatoriosDeEntrega());
        // 49 is the first octet 31 of the PDU tests in decimal: 1 for a submission, 16 for
        // relative validity and 32 for the report request. 167 is the validity.
        QVERIFY(vm.comandos().contains(QStringLiteral("AT+CSMP=49,167,0,0")));

        TModemSMSMensagens lote;
        for (const char *n : {"88999990001", "88999990002", "88999990003"}) {
            TModemSMSMensagem &m = lote.Novo();
            m.Numero = QString::fromLatin1(n);
            m.Mensagem = QStringLiteral("Reuniao amanha");
        }
        QString indices;
        modem->EnviarLote(lote, indices);
        QCOMPARE(indices, QStringLiteral("1,2,3"));
        const auto relatorios = esperarRelatorios(*modem, 3);
        QCOMPARE(relatorios.size(), 3);
        for (const TRelatorioEntrega &r : relatorios) {
            // References start at 1 and the sent list at 0. Looking the SMS up by reference avoids
            // relying on the order of arrival: reference 2 leads to element 1, whose number ends
            // in 2 and must be reported as not delivered.
            const auto sms = vm.enviadas().at(r.Referencia - 1);
            QCOMPARE(r.Numero, sms.numero);
            QCOMPARE(DesfechoDoStatus(r.Status), sms.numero.endsWith(QLatin1Char('2'))
                                                     ? TDesfechoEntrega::NaoEntregue
                                                     : TDesfechoEntrega::Entregue);
        }
    }

    // A modem that refuses AT+CSMP activates and sends as before, without reports.
    void modemRecusaCsmp()
    {
        // The virtual modem answers AT+CSMP with an error, the command by which activation asks
        // for reports.
        ModemVirtual vm({QStringLiteral("--report-delay"), QStringLiteral("0"), QStringLiteral("--fault"),
                         QStringLiteral("error:AT+CSMP")});
        QVERIFY(vm.pronto());
        auto modem = conectar(vm, TModemSMSModelo::modGenerico, kTempo);
        QVERIFY(modem->Ativo());
        QVERIFY(!modem->RelatoriosDeEntrega());
        QString indice;
        modem->EnviarMensagem(QStringLiteral("88999990001"), QStringLiteral("Teste"), indice);
        QCOMPARE(indice, QStringLiteral("1"));
        // With nothing to receive, the wait runs its full two seconds before the empty list counts
        // as proof.
        QVERIFY(esperarRelatorios(*modem, 1).isEmpty());
    }

    // A lot asks before each message whether to go on, and hears of each one accepted.
    void loteAcompanhado()
    {
        ModemVirtual vm;
        QVERIFY(vm.pronto());
        auto modem = conectar(vm, TModemSMSModelo::modGenerico, kTempo);
        TModemSMSMensagens lote;
        for (int i = 0; i < 4; ++i) {
            TModemSMSMensagem &m = lote.Novo();
            m.Numero = QStringLiteral("8899999000%1").arg(i);
            m.Mensagem = QStringLiteral("Aviso");
        }
        QList<int> aceitas;
        TAcompanhamentoLote a;
        // Indices start at 0. The first false, at index 2, ends the lot, so neither the third nor
        // the fourth message goes out.
        a.Continuar = [&](int indice) { return indice < 2; };
        // Captures by reference, so aceitas must outlive EnviarLote. A QCOMPARE that fails in here
        // is recorded but leaves only the lambda, and the lot goes on.
        a.Enviada = [&](int indice, const QString &referencia) {
            aceitas << indice;
            QCOMPARE(referencia, QString::number(indice + 1));
        };
        QString indices;
        modem->EnviarLote(lote, indices, a);
        QCOMPARE(aceitas, (QList<int>{0, 1}));
        // Counts what reached the virtual modem, since the callback alone would not show a message
        // sent after the stop.
        QCOMPARE(vm.enviadas().size(), 2);
    }
};

// Creates a QCoreApplication, which the event processing in qWait relies on, and needs no display.
QTEST_GUILESS_MAIN(TestRelatorios)
#include "tst_relatorios.moc"
