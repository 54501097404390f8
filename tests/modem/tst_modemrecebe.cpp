// The virtual modem delivers SMS: the answer to every SMS it sends (--reply) and the lines of
// its control file (--incoming), stored in the SIM and announced as AT+CNMI asks, read, listed
// and deleted in text and in PDU mode.

#include "ModemConectado.h"
#include "ModemSMSRecebidas.h"
#include "Pdu.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

namespace {

constexpr int kTempo = 1000;

// The "+CMTI:" indices announced between exchanges, until `quantos` came or three seconds passed.
QList<int> anunciadas(TModemSMS &modem, int quantos, QByteArray *bruto = nullptr)
{
    QByteArray lido;
    QList<int> indices;
    QElapsedTimer relogio;
    relogio.start();
    while (indices.size() < quantos && relogio.elapsed() < 3000) {
        lido += modem.Device().Serial().LerDisponivel();
        QTest::qWait(20);
        // The whole buffer is read again on each turn, because a line may arrive in pieces;
        // without the clearing, earlier notices would count twice.
        indices.clear();
        // The prefix is 12 characters long, so mid(12) leaves the index: `+CMTI: "SM",3` gives 3.
        for (const QByteArray &l : lido.split('\n'))
            if (l.trimmed().startsWith("+CMTI: \"SM\","))
                indices << l.trimmed().mid(12).toInt();
    }
    if (bruto)
        *bruto = lido;
    return indices;
}

// The lines of the last answer, without the blank ones.
QStringList linhas(const TModemSMSClass &sms)
{
    // Splitting on CR LF alone keeps a single line feed inside a message's text. Each line that is
    // just OK is removed, so a message with that text cannot be checked through here.
    QStringList l = sms.UltimaResposta.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    l.removeAll(QStringLiteral("OK"));
    return l;
}

// The message of one or more SMS-DELIVER PDUs, its parts put in order.
QString juntas(const QList<Pdu::TRecebida> &partes)
{
    // Sorts a copy, so the caller's list keeps the order of arrival.
    QList<Pdu::TRecebida> ordem = partes;
    std::sort(ordem.begin(), ordem.end(), [](const Pdu::TRecebida &a, const Pdu::TRecebida &b) {
        return a.Concatenacao.Sequencia < b.Concatenacao.Sequencia;
    });
    QString texto;
    for (const Pdu::TRecebida &p : ordem)
        texto += p.Texto;
    return texto;
}

void anexar(const QString &caminho, const QByteArray &linha)
{
    // Append keeps the earlier lines of the file, and leaving the function closes it, which writes
    // the line out.
    QFile f(caminho);
    QVERIFY(f.open(QIODevice::Append));
    f.write(linha);
}

// It has to split into three parts, which listagemPdu checks. The "ã" is outside the GSM 7-bit
// default alphabet, so the text goes as UCS-2, at most 67 characters to a part, and its 178
// characters need three.
const QString kLonga =
    QStringLiteral("Bom dia! Recebi o aviso da reunião de pais e mestres, mas nesta sexta-feira "
                   "estarei viajando a trabalho. Posso mandar minha esposa no meu lugar? "
                   "Ela leva os documentos. Obrigado.");

} // namespace

// Checks received messages at two levels. listagemPdu builds a listing by hand and gives it to the
// parser, with no modem; the other two tests start a virtual modem, wait for its notices with
// anunciadas, and read, list and delete by AT commands. The PDUs are built and read with the same
// Pdu functions.
class TestModemRecebe : public QObject
{
    Q_OBJECT

private slots:
    // The PDU listing's parts joined in order once all came, or a day after the first; what is
    // not a received message left out, a PDU that cannot be read given as its slot alone.
    void listagemPdu_data()
    {
        QTest::addColumn<QList<int>>("presentes"); // the parts of the long message in the SIM, in order
        QTest::addColumn<int>("horasAtras");       // when they arrived
        QTest::addColumn<bool>("entregue");        // the long message comes
        QTest::newRow("todas, fora de ordem") << QList<int>{3, 1, 2} << 1 << true;
        // The repeated part enters the text once, but both of its slots are reported.
        QTest::newRow("uma repetida") << QList<int>{1, 2, 2, 3} << 1 << true;
        // One hour after arrival the missing part may still come, so the message is held back.
        QTest::newRow("falta uma, recente") << QList<int>{1, 3} << 1 << false;
        // 25 hours is past the one-day limit, so the message comes with what there is.
        QTest::newRow("falta uma, há mais de um dia") << QList<int>{1, 3} << 25 << true;
    }
    void listagemPdu()
    {
        QFETCH(QList<int>, presentes);
        QFETCH(int, horasAtras);
        QFETCH(bool, entregue);
        const QDateTime agora = QDateTime::currentDateTimeUtc();
        // The same `agora` dates the parts and goes to the parser, so the age is exactly 1 or 25
        // hours however long the test takes.
        const QDateTime quando = agora.addSecs(-3600 * horasAtras);
        const QList<Pdu::TParte> longa = Pdu::Entrega(QStringLiteral("5511000000000"),
                                                      QStringLiteral("+5586999123456"), quando, kLonga, 9);
        QVERIFY(longa.size() == 3);
        const Pdu::TParte curta = Pdu::Entrega(QStringLiteral("5511000000000"), QStringLiteral("8632214567"),
                                               quando, QStringLiteral("SAIR"), 0)
                                      .at(0);
        QString listagem;
        int indice = 0;
        // Each call takes the next slot, so slots follow the order of the calls. For {3, 1, 2} the
        // short message is 1, the parts 2 to 4, the draft 5 and the unreadable entry 6. The state
        // is 0 for unread, 1 for read and 2 for a draft.
        const auto linha = [&](int estado, const Pdu::TParte &p) {
            listagem += QStringLiteral("+CMGL: %1,%2,,%3\r\n%4\r\n")
                            .arg(++indice)
                            .arg(estado)
                            .arg(p.Comprimento)
                            .arg(QString::fromLatin1(p.Hex));
        };
        linha(1, curta);
        for (int parte : presentes)
            linha(0, longa.at(parte - 1));
        linha(2, curta); // a draft: not received
        // "ZZ00" is not hexadecimal, yet its state 0 says received, so the slot has to be reported
        // and not skipped.
        listagem += QStringLiteral("+CMGL: %1,0,,5\r\nZZ00\r\n").arg(++indice);

        const QList<ModemSMSRecebidas::TRecebida> lidas = ModemSMSRecebidas::DaListagemPdu(listagem, agora);
        // The short message and the unreadable slot come in either case, and the joined message is
        // last, although its parts were listed before the unreadable one.
        QCOMPARE(lidas.size(), entregue ? 3 : 2);
        QCOMPARE(lidas.at(0).Numero, QStringLiteral("8632214567"));
        QCOMPARE(lidas.at(0).Texto, QStringLiteral("SAIR"));
        QCOMPARE(lidas.at(0).Indices, QStringList{QStringLiteral("1")});
        QCOMPARE(lidas.at(1).Numero, QString());
        // `indice` still holds the last slot given out, that of the unreadable entry.
        QCOMPARE(lidas.at(1).Indices, QStringList{QString::number(indice)});
        if (!entregue)
            return;
        const ModemSMSRecebidas::TRecebida &m = lidas.at(2);
        QCOMPARE(m.Numero, QStringLiteral("+5586999123456"));
        // All slots are kept, repeats included: {1, 2, 2, 3} gives four.
        QCOMPARE(m.Indices.size(), presentes.size());
        // Compared in whole seconds, since the PDU's timestamp carries no milliseconds.
        QCOMPARE(m.Horario.toSecsSinceEpoch(), quando.toSecsSinceEpoch());
        // With part 2 missing, the first and third pieces are joined directly, with nothing
        // marking the gap.
        const QStringList pecas = Pdu::Dividir(kLonga, Pdu::CodificacaoDoTexto(kLonga));
        QCOMPARE(m.Texto, presentes.contains(2) ? kLonga : pecas.at(0) + pecas.at(2));
    }

    // Each SMS sent is answered from its recipient; each part announced, read, then deleted.
    void respostaAoEnvio_data()
    {
        QTest::addColumn<bool>("pdu");
        QTest::addColumn<QString>("resposta");
        QTest::newRow("texto, curta") << false << QStringLiteral("SAIR");
        QTest::newRow("texto, longa") << false << kLonga;
        // "á" is not in the GSM 7-bit default alphabet, so this short answer goes beyond plain
        // letters.
        QTest::newRow("pdu, curta") << true << QStringLiteral("sáir");
        QTest::newRow("pdu, longa") << true << kLonga;
    }
    void respostaAoEnvio()
    {
        QFETCH(bool, pdu);
        QFETCH(QString, resposta);
        const int partes = int(Pdu::Dividir(resposta, Pdu::CodificacaoDoTexto(resposta)).size());
        // Guards the table itself: only the long answer may need more than one part.
        QCOMPARE(partes > 1, resposta == kLonga);
        ModemVirtual vm({QStringLiteral("--reply"), resposta, QStringLiteral("--reply-delay"),
                         QStringLiteral("50"), QStringLiteral("--messages"), QStringLiteral("/dev/null")});
        QVERIFY(vm.pronto());
        auto modem = conectar(vm, TModemSMSModelo::modGenerico, kTempo);
        TModemSMSClass &sms = modem->SMS();
        if (pdu) {
            // The other branch sends no AT+CMGF, so it relies on text mode being in force after
            // connecting.
            QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CMGF=0")));
            const Pdu::TParte p =
                Pdu::Submissao(QStringLiteral("86999123456"), QStringLiteral("Aviso"), 1).at(0);
            // In PDU mode AT+CMGS takes the length in octets, not the number; the number travels
            // inside the PDU. Character 26, Ctrl+Z, ends the message in both modes.
            QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CMGS=%1").arg(p.Comprimento)));
            QVERIFY(sms.ExecutarComando(QString::fromLatin1(p.Hex) + QChar(26)));
        } else {
            QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CMGS=\"86999123456\"")));
            QVERIFY(sms.ExecutarComando(QStringLiteral("Aviso") + QChar(26)));
        }

        const QList<int> indices = anunciadas(*modem, partes);
        // anunciadas also returns when its time runs out, so the count is checked before the
        // indices are used.
        QCOMPARE(indices.size(), partes);
        QList<Pdu::TRecebida> lidas;
        QString texto;
        for (int indice : indices) {
            QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CMGR=%1").arg(indice)));
            const QStringList l = linhas(sms);
            QCOMPARE(l.size(), 2);
            if (pdu) {
                // State 0 is unread, as this is the first time the slot is read.
                QCOMPARE(l.at(0).section(QLatin1Char(','), 0, 0), QStringLiteral("+CMGR: 0"));
                const auto r = Pdu::LerEntrega(l.at(1).toLatin1());
                QVERIFY(r);
                QCOMPARE(r->Remetente, QStringLiteral("+5586999123456"));
                // The header's length leaves out the service centre field at the start of the PDU,
                // whose first octet gives its size. With 30 octets in all and a first octet of 07,
                // it is 30 - 1 - 7 = 22.
                QCOMPARE(l.at(0).section(QLatin1Char(','), 2).toInt(),
                         l.at(1).size() / 2 - 1 - QByteArray::fromHex(l.at(1).left(2).toLatin1()).at(0));
                lidas << *r;
            } else {
                QVERIFY2(l.at(0).startsWith(QStringLiteral("+CMGR: \"REC UNREAD\",\"+5586999123456\",,\"")),
                         qPrintable(l.at(0)));
                texto += l.at(1);
            }
            QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CMGD=%1").arg(indice)));
            // Reading the slot again must fail, with 321 for an invalid index, which shows that
            // the deletion took effect.
            QVERIFY(!sms.ExecutarComando(QStringLiteral("AT+CMGR=%1").arg(indice)));
            QCOMPARE(sms.UltimaResposta.trimmed(), QStringLiteral("+CMS ERROR: 321"));
        }
        // Text mode shows no part numbers, so there the parts are joined as announced; the PDUs
        // are put in order by their sequence.
        QCOMPARE(pdu ? juntas(lidas) : texto, resposta);
        if (pdu && partes > 1)
            for (const Pdu::TRecebida &r : lidas)
                QCOMPARE(r.Concatenacao.Total, partes);
    }

    // Lines added to the control file while the modem runs: stored and listed in either mode;
    // with AT+CNMI's mt 2 shown at once as +CMT: and not stored.
    void arquivoDeControle()
    {
        // Declared before the modem, so the folder outlives it: locals are destroyed in reverse
        // order.
        QTemporaryDir pasta;
        const QString controle = pasta.filePath(QStringLiteral("recebidas"));
        ModemVirtual vm({QStringLiteral("--incoming"), controle, QStringLiteral("--messages"),
                         QStringLiteral("/dev/null")});
        QVERIFY(vm.pronto());
        auto modem = conectar(vm, TModemSMSModelo::modGenerico, kTempo);
        TModemSMSClass &sms = modem->SMS();
        // Each line is a number, a bar and the text. The doubled backslash puts a backslash and an
        // "n" in the file, which the modem turns into a line break within the message.
        anexar(controle, "+5586988887777|Sair.\n8632214567|Linha um\\nlinha dois\n");
        QCOMPARE(anunciadas(*modem, 2), (QList<int>{1, 2}));

        QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CMGL=\"ALL\"")));
        QStringList l = linhas(sms);
        QCOMPARE(l.size(), 4);
        QVERIFY(l.at(0).startsWith(QStringLiteral("+CMGL: 1,\"REC UNREAD\",\"+5586988887777\",,\"")));
        QCOMPARE(l.at(1), QStringLiteral("Sair."));
        QVERIFY(l.at(2).startsWith(QStringLiteral("+CMGL: 2,\"REC UNREAD\",\"8632214567\",,\"")));
        QCOMPARE(l.at(3), QStringLiteral("Linha um\nlinha dois"));

        QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CMGF=0")));
        QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CMGL=4")));
        l = linhas(sms);
        QCOMPARE(l.size(), 4);
        // The state is 1, read, because the text-mode listing above has already shown the message.
        QVERIFY(l.at(0).startsWith(QStringLiteral("+CMGL: 1,1,,")));
        QCOMPARE(Pdu::LerEntrega(l.at(1).toLatin1())->Texto, QStringLiteral("Sair."));
        QCOMPARE(Pdu::LerEntrega(l.at(3).toLatin1())->Remetente, QStringLiteral("8632214567"));
        // Only slot 1 is deleted, so one message remains: a header and its PDU, two lines.
        QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CMGD=1")));
        QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CMGL=4")));
        QCOMPARE(linhas(sms).size(), 2);

        // Shown at once, the indice left free.
        QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CNMI=2,2,0,1,0")));
        anexar(controle, "+5586977776666|VOLTAR\n");
        QByteArray bruto;
        QElapsedTimer relogio;
        relogio.start();
        while (!bruto.contains("+CMT: ") && relogio.elapsed() < 3000) {
            bruto += modem->Device().Serial().LerDisponivel();
            QTest::qWait(20);
        }
        // The loop stops as soon as the header is seen, when the PDU line may still be on its way;
        // the wait lets the rest arrive.
        QTest::qWait(100);
        bruto += modem->Device().Serial().LerDisponivel();
        const QList<QByteArray> partes = bruto.trimmed().split('\n');
        // Exactly a header and a PDU: a +CMTI notice as well would make a third line.
        QCOMPARE(partes.size(), 2);
        QVERIFY(partes.at(0).trimmed().startsWith("+CMT: ,"));
        QCOMPARE(Pdu::LerEntrega(partes.at(1).trimmed())->Texto, QStringLiteral("VOLTAR"));
        QVERIFY(sms.ExecutarComando(QStringLiteral("AT+CMGL=4")));
        // Still the one message from before, so the one shown at once took no slot.
        QCOMPARE(linhas(sms).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestModemRecebe)
#include "tst_modemrecebe.moc"
