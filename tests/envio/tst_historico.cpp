// The record of every SMS: lots with their items, failures, stop and resume, a lot cut by a
// killed program, delivery reports and the queue route's items, against the private MariaDB
// and the virtual modem.

#include "Despacho.h"
#include "Esquema.h"
#include "Historico.h"
#include "ModemConectado.h"
#include "ModemSMS.h"
#include "Relogio.h"
#include "Sessao.h"
#include "TestDatabase.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>
#include <memory>

using ModemSMSRespostas::TRelatorioEntrega;

// QTest::addColumn and QFETCH carry the data tables through Qt's meta-type system, so these two
// types are declared to it. The macro specialises a Qt template and has to stand at global scope,
// outside the anonymous namespace. The QList column of estadoDasPartes builds on the second
// declaration.
Q_DECLARE_METATYPE(Historico::EstadoItem)
Q_DECLARE_METATYPE(std::optional<Historico::EstadoItem>)

namespace {

// Builds distinct numbers by padding the counter to four digits: i = 1 gives 88999990001, i = 12
// gives 88999990012. The third field stays empty, so the item takes the lot's own text, as
// itensDoLoteComoDados shows. Beyond 9999 the numbers would grow a digit.
QList<Historico::Destinatario> destinatarios(int quantos)
{
    QList<Historico::Destinatario> lista;
    for (int i = 1; i <= quantos; ++i) {
        const QString n = QStringLiteral("8899999%1").arg(i, 4, 10, QLatin1Char('0'));
        lista.append({n, n, {}});
    }
    return lista;
}

// How many SMS each number got at the virtual modem.
QHash<QString, int> porNumero(const ModemVirtual &vm)
{
    // A number the modem never got is absent from the hash. Its size is therefore the count of
    // distinct numbers reached, and value() gives 0 for an absent one, which loteCortadoPorQueda
    // relies on.
    QHash<QString, int> contagem;
    for (const auto &s : vm.enviadas())
        ++contagem[s.numero];
    return contagem;
}

} // namespace

// Runs the sending and recording functions of Historico against a database object made anew for
// each test row. The modem tests share one path: start a ModemVirtual, connect to it, open a lot,
// send it, then compare the returned result, the database rows and the list of SMS the virtual
// modem took. The three must agree, since a lot can look right in one and be wrong in another.
class TstHistorico : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before each row of each test, not once per function, so a test may count
    // rows over a whole table without seeing what an earlier row wrote.
    void init()
    {
        m_banco = std::make_unique<TestDatabase>(QStringLiteral("historico"), TestDatabase::Conteudo::Demo);
        // A failure here makes QTest skip the test body, so the tests can use m_banco without
        // checking it again.
        QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
        // The session is global state. Assigning it here gives every row the same starting values,
        // whatever ran before.
        sessao() = Sessao{QStringLiteral("DEMO"), QStringLiteral("2"), QStringLiteral("S"), QStringLiteral("estacao"), {}};
    }
    // Runs after a failed test as well. The test's queries and modem are locals and already
    // destroyed by then, so no QSqlQuery outlives the database object it was made from.
    void cleanup() { m_banco.reset(); }

    // A lot of 25 with 10 per minute waits twice for the modem's limit, a minute each time by
    // the program's clock (moved here when the lot says it waits); "Parar" during a wait ends
    // the lot with the rest "Não enviado".
    void loteNoLimiteDoModem_data()
    {
        QTest::addColumn<bool>("pararNaEspera");
        QTest::addColumn<int>("enviadas");
        QTest::addColumn<QStringList>("esperas");
        // With 10 per minute, 25 SMS go as 10 at 09:00, 10 at 09:01 and the last 5 at 09:02, which
        // makes two waits.
        QTest::newRow("três minutos")
            << false << 25 << QStringList{QStringLiteral("09:01:00"), QStringLiteral("09:02:00")};
        // An hour later: the modem's last minute, kept for the whole process, is long past.
        QTest::newRow("parado na espera") << true << 10 << QStringList{QStringLiteral("10:01:00")};
    }
    void loteNoLimiteDoModem()
    {
        QFETCH(bool, pararNaEspera);
        QFETCH(int, enviadas);
        QFETCH(QStringList, esperas);
        // A copy, not a reference: definirConfiguracao below replaces the global configuration,
        // and the guard needs the old values to put back.
        const Configuracao antes = configuracao();
        Configuracao cfg = antes;
        cfg.definir("Modem/LimitePorMinuto", QStringLiteral("10"));
        cfg.definir("Envio/FusoHorario", QStringLiteral("America/Recife"));
        definirConfiguracao(cfg);
        // The clock stands still while SMS are sent and moves only in the wait callback, so a
        // group of ten falls in the same instant and the expected times are exact.
        QDateTime agora(QDate(2026, 12, 14), QTime(pararNaEspera ? 10 : 9, 0), QTimeZone("America/Recife"));
        // The lambda refers to the local variable agora, so it must be uninstalled before that
        // variable dies. The guard below is declared after agora and therefore runs first.
        Relogio::definirAgora([&agora] { return agora; });
        // A failing QCOMPARE returns from the test early. The guard restores the clock and the
        // configuration on that path too, otherwise the following tests would run with a frozen
        // clock and a limit of 10.
        const auto restaurar = qScopeGuard([&antes] {
            Relogio::definirAgora({});
            definirConfiguracao(antes);
        });
        ModemVirtual vm;
        QVERIFY(vm.pronto());
        auto modem = conectar(vm);
        const Historico::Lote lote = Historico::AbrirLote(QStringLiteral("Aviso"), destinatarios(25));
        QStringList vistas;
        bool parar = false;
        // The first lambda answers whether to stop, the second hears about waits. Both work on the
        // locals parar and agora, so what the wait callback changes is what the lot sees when it
        // next asks.
        const Historico::ResultadoLote r = Historico::EnviarLote(
            *modem, lote, [&parar] { return parar; },
            [&](const Ritmo::Espera &e) {
                // A call that does not ask for a wait is ignored, so vistas lists real waits
                // alone.
                if (!e.esperar())
                    return;
                // Inside a lambda a failed QCOMPARE leaves the lambda, not the test: the failure
                // is recorded, but the lines below it, which stop the lot or move the clock, are
                // skipped.
                QCOMPARE(
                    Ritmo::textoDaEspera(e, QTimeZone("America/Recife")),
                    QStringLiteral("Aguardando o limite do modem (10 por minuto)… retoma às ") +
                        e.ate.toTimeZone(QTimeZone("America/Recife")).toString(QStringLiteral("HH:mm:ss")));
                vistas << e.ate.toTimeZone(QTimeZone("America/Recife")).toString(QStringLiteral("HH:mm:ss"));
                // Either the stop flag is raised with the clock left alone, or the clock jumps to
                // the end of the wait, so the minute passes without any real waiting.
                if (pararNaEspera)
                    parar = true;
                else
                    agora = e.ate;
            });
        QCOMPARE(vistas, esperas);
        QCOMPARE(r.enviadas, enviadas);
        QCOMPARE(r.parado, pararNaEspera);
        // The sent and the unsent must add up to the lot: 25 and 0 when it runs through, 10 and 15
        // when it is stopped in the first wait.
        QCOMPARE(r.naoEnviadas, 25 - enviadas);
        QCOMPARE(vm.enviadas().size(), enviadas);
    }

    // A lot of 5 that meets the end of the window (20:00) after two SMS, the program's clock
    // moving 10 s before each: it stops with the rest "Pendente", saying when the window opens,
    // and "Retomar" then sends the rest; with Envio/RetomarSozinho it waits for the window
    // itself and goes on.
    void loteNaJanelaDeEnvio_data()
    {
        QTest::addColumn<bool>("sozinho");
        // Both rows follow the same clock and the same lot; Envio/RetomarSozinho alone decides
        // whether the closed window ends the run or becomes a wait.
        QTest::newRow("para e é retomado") << false;
        QTest::newRow("retoma sozinho") << true;
    }
    void loteNaJanelaDeEnvio()
    {
        QFETCH(bool, sozinho);
        const QTimeZone fuso("America/Recife");
        const Configuracao antes = configuracao();
        Configuracao cfg = antes;
        cfg.definir("Envio/Janela", QStringLiteral("08:00-20:00"));
        cfg.definir("Envio/FusoHorario", QString::fromUtf8(fuso.id()));
        cfg.definir("Envio/RetomarSozinho", sozinho ? QStringLiteral("S") : QStringLiteral("N"));
        definirConfiguracao(cfg);
        // Thirty seconds before the window closes. With ten seconds added before each SMS, the
        // first goes at 19:59:40, the second at 19:59:50, and the third would fall at 20:00:00,
        // which already counts as outside.
        QDateTime agora(QDate(2026, 12, 14), QTime(19, 59, 30), fuso);
        Relogio::definirAgora([&agora] { return agora; });
        const auto restaurar = qScopeGuard([&antes] {
            Relogio::definirAgora({});
            definirConfiguracao(antes);
        });
        ModemVirtual vm;
        QVERIFY(vm.pronto());
        auto modem = conectar(vm);
        const Historico::Lote lote = Historico::AbrirLote(QStringLiteral("Aviso"), destinatarios(5));
        QStringList vistas;
        // The stop question doubles as the clock's hand: it moves the time on and answers false. A
        // lot that comes back as stopped was therefore stopped by the window, not by this lambda.
        const auto passo = [&agora] {
            agora = agora.addSecs(10);
            return false;
        };
        const auto aguardando = [&](const Ritmo::Espera &e) {
            if (!e.esperar())
                return;
            vistas << Ritmo::textoDaEspera(e, fuso);
            // Moving the clock to the end of the wait puts it at 08:00 of the next day, inside the
            // window, so the remaining three SMS can go at once.
            agora = e.ate;
        };
        const Historico::ResultadoLote r = Historico::EnviarLote(*modem, lote, passo, aguardando);
        const QDateTime abre(QDate(2026, 12, 15), QTime(8, 0), fuso);
        if (sozinho) {
            // One wait and no more. Its text carries the date as well as the time, unlike the
            // modem-limit wait, which shows the time alone.
            QCOMPARE(vistas, QStringList{QStringLiteral("Fora da janela de envio… retoma às 15/12/2026 08:00:00")});
            QCOMPARE(r.enviadas, 5);
            QVERIFY(!r.parado);
            QCOMPARE(vm.enviadas().size(), 5);
            return;
        }
        // Without RetomarSozinho the closed window must not turn into a wait: the callback hears
        // of none, and the lot returns with the hour to resume at in retomaEm.
        QVERIFY(vistas.isEmpty());
        QVERIFY(r.parado);
        QCOMPARE(r.enviadas, 2);
        // Items held back by the window are counted in pendentes and stay "Pendente", whereas a
        // lot stopped by the user counts its rest in naoEnviadas.
        QCOMPARE(r.pendentes, 3);
        QCOMPARE(r.retomaEm, abre);
        QCOMPARE(vm.enviadas().size(), 2);
        // The comparison covers the order of the pairs as well as the counts, so a change in how
        // ContagemPorEstado sorts its result breaks this check.
        const QList<QPair<QString, int>> contagem{{Historico::Texto(Historico::EstadoItem::Pendente), 3},
                                                  {Historico::Texto(Historico::EstadoItem::Enviado), 2}};
        QCOMPARE(Historico::ContagemPorEstado(lote.cabecalho), contagem);
        // Resumed before the window opens, it stops again at once; once open, the rest goes.
        const Historico::ResultadoLote cedo =
            Historico::EnviarLote(*modem, Historico::RetomarLote(lote.cabecalho), passo, aguardando);
        // The clock is still just after 20:00 on the 14th, so nothing goes. The three items remain
        // "Pendente", which lets the same lot be resumed once more below.
        QCOMPARE(cedo.enviadas, 0);
        QCOMPARE(cedo.pendentes, 3);
        // The clock is set by hand here because no wait callback moved it. The step before the
        // next SMS then makes it 08:00:10, inside the window.
        agora = abre;
        const Historico::ResultadoLote resto =
            Historico::EnviarLote(*modem, Historico::RetomarLote(lote.cabecalho), passo, aguardando);
        QCOMPARE(resto.enviadas, 3);
        QVERIFY(!resto.parado);
        // Five distinct numbers and five SMS in total together show that the stop and the two
        // resumes sent nothing twice.
        QCOMPARE(porNumero(vm).size(), 5);
        QCOMPARE(vm.enviadas().size(), 5);
    }

    // The header before the first SMS, one item per number with the modem's reference, and
    // the reports turning them "Entregue" or "Não entregue".
    void loteComRelatorios()
    {
        // The number set to fail is the second one that destinatarios builds. If that helper's
        // format changes, this argument has to change with it, or no report will fail.
        ModemVirtual vm({QStringLiteral("--report-delay"), QStringLiteral("100"), QStringLiteral("--report-fail"),
                         QStringLiteral("88999990002")});
        QVERIFY(vm.pronto());
        auto modem = conectar(vm);
        const Historico::Lote lote = Historico::AbrirLote(QStringLiteral("Reunião às 19h"), destinatarios(3));
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT qtd FROM cadhistoricomensagem WHERE codmensagem = ?"),
                                {lote.cabecalho})
                     .toInt(),
                 3);
        // The count runs over the whole table without naming the lot, which works because the new
        // database holds no items before AbrirLote. It is taken before EnviarLote, to show that
        // the items exist before the first SMS.
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagemitens WHERE status = ?"),
                                {Historico::Texto(Historico::EstadoItem::Pendente)})
                     .toInt(),
                 3);
        const Historico::ResultadoLote r = Historico::EnviarLote(*modem, lote);
        QCOMPARE(r.enviadas, 3);
        // The references come back joined by commas in sending order; this new virtual modem
        // numbers them from 1.
        QCOMPARE(r.indices, QStringLiteral("1,2,3"));
        // Checks that the references were stored beside the right items: they are ordered by the
        // item's key, not by their own value, so two swapped references would give a different
        // string.
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT GROUP_CONCAT(e.referencia ORDER BY i.codmensagemitem) "
                                               "FROM cadhistoricomensagemitens i JOIN cadhistoricomensagemenvio e "
                                               "ON e.codmensagemitem = i.codmensagemitem WHERE i.status = ?"),
                                {Historico::Texto(Historico::EstadoItem::Enviado)})
                     .toString(),
                 QStringLiteral("1,2,3"));

        QElapsedTimer relogio;
        relogio.start();
        int aplicados = 0;
        // LerRelatorios returns how many reports it applied, and reports come in late, so the loop
        // adds them up until all three are in. After three seconds it gives up, and the comparison
        // below then shows which are missing.
        while (aplicados < 3 && relogio.elapsed() < 3000) {
            aplicados += Historico::LerRelatorios(*modem);
            QTest::qWait(50);
        }
        const auto contagem = Historico::ContagemPorEstado(lote.cabecalho);
        QCOMPARE(contagem, (QList<QPair<QString, int>>{{Historico::Texto(Historico::EstadoItem::Entregue), 2}, {Historico::Texto(Historico::EstadoItem::NaoEntregue), 1}}));
        // One item is "Não entregue", so the query has a single row, and its number shows that the
        // failed report reached the right item.
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT telefone FROM cadhistoricomensagemitens WHERE status = ?"),
                                {Historico::Texto(Historico::EstadoItem::NaoEntregue)})
                     .toString(),
                 QStringLiteral("88999990002"));
    }

    // A long accented text goes as one message of three UCS-2 SMS: one item keeps the reference
    // of each, and each SMS's report counts for that SMS alone; the item is "Entregue" once all
    // three are, "Não entregue" as soon as one is given up.
    void partesDeUmaMensagem_data()
    {
        QTest::addColumn<QString>("falha");
        QTest::addColumn<Historico::EstadoItem>("estado");
        QTest::newRow("todas entregues") << "" << Historico::EstadoItem::Entregue;
        // The value after the slash picks the second SMS of the message, so its neighbours still
        // get good reports.
        QTest::newRow("segunda parte falha") << "8899990001/2" << Historico::EstadoItem::NaoEntregue;
    }

    void partesDeUmaMensagem()
    {
        QFETCH(QString, falha);
        QFETCH(Historico::EstadoItem, estado);
        QStringList argumentos{QStringLiteral("--report-delay"), QStringLiteral("100")};
        // The option is left off altogether when there is no fault, rather than passed with an
        // empty value.
        if (!falha.isEmpty())
            argumentos << QStringLiteral("--report-fail") << falha;
        ModemVirtual vm(argumentos);
        QVERIFY(vm.pronto());
        // Declared before the modem, so the folder outlives the object that was given a path
        // inside it. A folder of its own also keeps references left by another run out of this
        // test.
        QTemporaryDir pasta;
        TOpcoesPdu opcoes;
        // Both options are needed: the text has accents, which must be kept to force UCS-2, and it
        // is too long for one SMS, so it must be allowed to be joined from several.
        opcoes.Acentos = opcoes.Concatenar = true;
        auto modem = conectarEmPdu(vm, opcoes, pasta.filePath(QStringLiteral("referencias")));
        QVERIFY(modem->ModoPdu());

        // The sentence has 25 characters, so six of them make 150. A joined UCS-2 message carries
        // 67 characters per SMS, which gives 67 + 67 + 16: three parts.
        const QString texto = QString::fromUtf8("Atenção: reunião às 19h. ").repeated(6);
        QCOMPARE(modem->Partes(texto), 3);
        const Historico::Lote lote = Historico::AbrirLote(texto, {{QStringLiteral("8899990001"),
                                                                   QStringLiteral("8899990001"), {}}});
        const Historico::ResultadoLote r = Historico::EnviarLote(*modem, lote);
        // The result counts messages, not SMS: three parts to one number are one sent item.
        QCOMPARE(r.enviadas, 1);
        const int item = lote.itens.at(0).codItem;
        // The part rows, read in part order, must hold the same references as the result's list,
        // since a report can be matched to a part through its reference alone.
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT GROUP_CONCAT(referencia ORDER BY parte) FROM "
                                               "cadhistoricomensagemparte WHERE codmensagemitem = ?"),
                                {item})
                     .toString(),
                 r.indices);
        QCOMPARE(Historico::Referencias(r.indices).size(), 3);

        QElapsedTimer relogio;
        relogio.start();
        // Waits for a report on all three parts, not for the item's state. A failed second part
        // settles the item early, and stopping there would leave the third part without its
        // outcome for the check below.
        while (m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagemparte WHERE "
                                             "codmensagemitem = ? AND situacao IS NOT NULL"),
                              {item})
                       .toInt() < 3 &&
               relogio.elapsed() < 5000) {
            Historico::LerRelatorios(*modem);
            QTest::qWait(50);
        }
        // The failure of the second part must not spill over to the other two, even though it
        // decides the item.
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT GROUP_CONCAT(situacao ORDER BY parte) FROM "
                                               "cadhistoricomensagemparte WHERE codmensagemitem = ?"),
                                {item})
                     .toString(),
                 falha.isEmpty() ? QStringLiteral("Entregue,Entregue,Entregue")
                                 : QStringLiteral("Entregue,Não entregue,Entregue"));
        QCOMPARE(Historico::ContagemPorEstado(lote.cabecalho),
                 (QList<QPair<QString, int>>{{Historico::Texto(estado), 1}}));
    }

    // The reports of a message's SMS, the latest of each, decide it only together.
    void estadoDasPartes_data()
    {
        using E = Historico::EstadoItem;
        using S = std::optional<E>;
        QTest::addColumn<QList<S>>("situacoes");
        QTest::addColumn<int>("partes");
        // An empty optional stands for "not decided yet", which leaves the item's state alone; it
        // is not a state of its own.
        QTest::addColumn<S>("estado");
        QTest::newRow("uma de uma") << QList<S>{E::Entregue} << 1 << S(E::Entregue);
        // The third SMS has a place in the list but no report yet, so two delivered ones are not
        // enough.
        QTest::newRow("duas de tres") << QList<S>{E::Entregue, E::Entregue, {}} << 3 << S();
        // The same case with the third SMS missing from the list. The function has to compare with
        // the number of parts and not with the length of the list, or two of two would pass as
        // complete.
        QTest::newRow("duas de tres sem linha") << QList<S>{E::Entregue, E::Entregue} << 3 << S();
        QTest::newRow("tres de tres") << QList<S>{E::Entregue, E::Entregue, E::Entregue} << 3 << S(E::Entregue);
        // One failure decides without waiting for the other two reports, because the message can
        // no longer arrive whole.
        QTest::newRow("uma falha primeiro") << QList<S>{E::NaoEntregue} << 3 << S(E::NaoEntregue);
        // A failure outweighs good reports on both sides of it, so the place of the failed part
        // does not matter.
        QTest::newRow("uma falha entre entregues")
            << QList<S>{E::Entregue, E::NaoEntregue, E::Entregue} << 3 << S(E::NaoEntregue);
        // With no reports at all the answer must stay open. A plain "none of them failed" test
        // would wrongly call this delivered.
        QTest::newRow("nenhum relatorio") << QList<S>{} << 2 << S();
    }

    void estadoDasPartes()
    {
        using S = std::optional<Historico::EstadoItem>;
        QFETCH(QList<S>, situacoes);
        QFETCH(int, partes);
        QFETCH(S, estado);
        QCOMPARE(Historico::EstadoDasPartes(situacoes, partes), estado);
    }

    // The modem refuses the second SMS, or takes its text and never answers: that item fails
    // with the reason, or is uncertain; the rest were never sent, and the error reaches the
    // caller.
    void falhaNoMeioDoLote_data()
    {
        QTest::addColumn<QString>("falha");
        QTest::addColumn<QString>("motivo");
        QTest::addColumn<Historico::EstadoItem>("estado");
        // A refusal is an answer, so the item is known not to have been accepted and can be
        // "Falhou".
        QTest::newRow("recusa") << "cms-error@2:SMS:500" << "+CMS ERROR: 500" << Historico::EstadoItem::Falhou;
        // The modem took the text but said nothing, so nobody can tell whether the SMS went out.
        // Hence "Incerto", which a later resume leaves alone unless asked.
        QTest::newRow("sem resposta ao texto") << "silent@2:SMS" << "" << Historico::EstadoItem::Incerto;
    }

    void falhaNoMeioDoLote()
    {
        QFETCH(QString, falha);
        QFETCH(QString, motivo);
        QFETCH(Historico::EstadoItem, estado);
        ModemVirtual vm({QStringLiteral("--fault"), falha});
        QVERIFY(vm.pronto());
        auto modem = conectar(vm);
        // Shortens the wait for the answer to the text, so that the silent row ends soon.
        modem->SetTextoTimeOut(1000);
        const Historico::Lote lote = Historico::AbrirLote(QStringLiteral("Aviso"), destinatarios(4));
        bool falhou = false;
        // The error has to come out of EnviarLote after the items were marked. An exception of
        // another type is not caught here and fails the test.
        try {
            Historico::EnviarLote(*modem, lote);
        } catch (const Erro &) {
            falhou = true;
        }
        QVERIFY(falhou);
        QSqlQuery q(m_banco->db());
        // The LEFT JOIN keeps an item that has no row beside it, so it would still show up in the
        // list of states instead of vanishing from it.
        QVERIFY(q.exec(QStringLiteral("SELECT i.status, e.motivo FROM cadhistoricomensagemitens i LEFT JOIN "
                                      "cadhistoricomensagemenvio e ON e.codmensagemitem = i.codmensagemitem "
                                      "ORDER BY i.codmensagemitem")));
        QStringList estados;
        QString guardado;
        while (q.next()) {
            estados << q.value(0).toString();
            // The expected state occurs once in the lot, so this picks the reason of the item that
            // failed and not a neighbour's.
            if (q.value(0).toString() == Historico::Texto(estado))
                guardado = q.value(1).toString();
        }
        using E = Historico::EstadoItem;
        // The items are read in key order, which is the order of sending: the first is done, the
        // second carries the fault, and the two after it were never tried.
        QCOMPARE(estados, (QStringList{Historico::Texto(E::Enviado), Historico::Texto(estado),
                                       Historico::Texto(E::NaoEnviado), Historico::Texto(E::NaoEnviado)}));
        // The reason is checked for being present on its own, because contains() is true for an
        // empty search text and would accept a missing reason.
        QVERIFY2(!guardado.isEmpty() && guardado.contains(motivo), qPrintable(guardado));
    }

    // A lot's message of three SMS cut after the first (its second refused, or no prompt for
    // it): the item is "Incerto", its reason saying how many SMS the modem had accepted; the rest
    // of the lot was never sent.
    void loteCortadoEntrePartes_data()
    {
        QTest::addColumn<QString>("falha");
        // Both faults strike the second SMS, one after its text and one before it. Either way the
        // modem has accepted exactly one part.
        QTest::newRow("segunda parte recusada") << "cms-error@2:SMS";
        QTest::newRow("sem prompt na segunda") << "silent@2:AT+CMGS=";
    }

    void loteCortadoEntrePartes()
    {
        QFETCH(QString, falha);
        ModemVirtual vm({QStringLiteral("--fault"), falha});
        QVERIFY(vm.pronto());
        QTemporaryDir pasta;
        TOpcoesPdu opcoes;
        opcoes.Concatenar = true;
        auto modem = conectarEmPdu(vm, opcoes, pasta.filePath(QStringLiteral("referencias")));
        QVERIFY(modem->ModoPdu());
        // The sentence has 43 characters, so nine of them make 387. Without accents they fit the
        // GSM 7-bit alphabet, 153 to each SMS of a joined message: 153 + 153 + 81, three parts.
        const QString texto = QStringLiteral("Reuniao de pais no patio da escola as 19h. ").repeated(9).left(390);
        QCOMPARE(modem->Partes(texto), 3);
        const Historico::Lote lote = Historico::AbrirLote(texto, destinatarios(2));
        QVERIFY_THROWS_EXCEPTION(Erro, Historico::EnviarLote(*modem, lote));

        // The first part did go out, so the message is neither sent nor plainly failed.
        QCOMPARE(vm.enviadas().size(), 1);
        QSqlQuery q(m_banco->db());
        QVERIFY(q.exec(QStringLiteral("SELECT i.status, e.motivo FROM cadhistoricomensagemitens i LEFT JOIN "
                                      "cadhistoricomensagemenvio e ON e.codmensagemitem = i.codmensagemitem "
                                      "ORDER BY i.codmensagemitem")));
        QStringList estados;
        QStringList motivos;
        while (q.next()) {
            estados << q.value(0).toString();
            motivos << q.value(1).toString();
        }
        using E = Historico::EstadoItem;
        // "Incerto" and not "Falhou", even when the modem refused the second part outright: one
        // SMS is already taken, and a repeat would send that part again. An uncertain item can
        // still be resumed on request, a failed one cannot.
        QCOMPARE(estados, (QStringList{Historico::Texto(E::Incerto), Historico::Texto(E::NaoEnviado)}));
        // Only the end of the reason is compared, since the start is the error itself and differs
        // between the two rows.
        QVERIFY2(motivos.first().endsWith(QStringLiteral(" O modem já tinha aceitado 1 de 3 SMS desta mensagem.")),
                 qPrintable(motivos.first()));
    }

    // The database refuses the rows beside the items: the lot is not opened, and nothing of it
    // is left behind (no header, no lot row, no item).
    void aberturaRecusada()
    {
        // Counted beforehand so that the check does not depend on what the demo content already
        // holds.
        const int cabecalhos = m_banco->contar(QStringLiteral("cadhistoricomensagem"));
        const int itens = m_banco->contar(QStringLiteral("cadhistoricomensagemitens"));
        const int lotes = m_banco->contar(QStringLiteral("cadhistoricomensagemlote"));
        QSqlQuery q(m_banco->db());
        // SQLSTATE 45000 is the general code for an error raised by the user's own SQL. The
        // trigger refuses the row in cadhistoricomensagemenvio, while the tables counted here
        // still accept theirs, so equal counts prove that nothing written before the refusal was
        // kept.
        QVERIFY2(q.exec(QStringLiteral("CREATE TRIGGER recusa_envio BEFORE INSERT ON cadhistoricomensagemenvio "
                                       "FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusada'")),
                 qPrintable(q.lastError().text()));
        bool recusado = false;
        try {
            // The returned lot is dropped: the call is expected to throw, so there is no key to
            // clean up by.
            Historico::AbrirLote(QStringLiteral("Aviso"), destinatarios(3));
        } catch (const Erro &) {
            recusado = true;
        }
        QVERIFY(recusado);
        QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagem")), cabecalhos);
        QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagemitens")), itens);
        QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagemlote")), lotes);
    }

    // The database refuses the mark of the second SMS: that SMS never reaches the modem, the
    // first keeps its outcome, the rest were never sent, and the error reaches the caller.
    void marcaRecusada()
    {
        ModemVirtual vm;
        QVERIFY(vm.pronto());
        auto modem = conectar(vm);
        const Historico::Lote lote = Historico::AbrirLote(QStringLiteral("Aviso"), destinatarios(3));
        QSqlQuery q(m_banco->db());
        // Created after the lot is opened because it needs the second item's key. It refuses that
        // item's move to "Enviando" and nothing else, so the later change of the same row to "Não
        // enviado" still gets through.
        QVERIFY2(q.exec(QStringLiteral("CREATE TRIGGER recusa_marca BEFORE UPDATE ON cadhistoricomensagemitens "
                                       "FOR EACH ROW BEGIN IF NEW.status = '%1' AND NEW.codmensagemitem = %2 "
                                       "THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusada'; END IF; END")
                                .arg(Historico::Texto(Historico::EstadoItem::Enviando))
                                .arg(lote.itens.at(1).codItem)),
                 qPrintable(q.lastError().text()));
        bool falhou = false;
        try {
            Historico::EnviarLote(*modem, lote);
        } catch (const Erro &) {
            falhou = true;
        }
        QVERIFY(falhou);
        // One number with one SMS. The mark is written before the modem is touched, so a refused
        // mark must stop the second SMS from leaving.
        QCOMPARE(porNumero(vm), (QHash<QString, int>{{lote.itens.at(0).numero, 1}}));
        QVERIFY(q.exec(QStringLiteral("SELECT status FROM cadhistoricomensagemitens ORDER BY codmensagemitem")));
        QStringList estados;
        while (q.next())
            estados << q.value(0).toString();
        using E = Historico::EstadoItem;
        // The second item is "Não enviado" and not "Incerto": since its mark never went in, it is
        // certain that the modem did not get it, and a plain resume may send it.
        QCOMPARE(estados, (QStringList{Historico::Texto(E::Enviado), Historico::Texto(E::NaoEnviado),
                                       Historico::Texto(E::NaoEnviado)}));
    }

    // "Parar" after two SMS, then "Retomar": every number gets the lot exactly once.
    void pararERetomar()
    {
        ModemVirtual vm;
        QVERIFY(vm.pronto());
        auto modem = conectar(vm);
        const Historico::Lote lote = Historico::AbrirLote(QStringLiteral("Aviso"), destinatarios(5));
        // The stop question looks at what the modem has really taken. It is false before the first
        // and second SMS and true before the third, so exactly two go out.
        const Historico::ResultadoLote parado =
            Historico::EnviarLote(*modem, lote, [&] { return vm.enviadas().size() >= 2; });
        QVERIFY(parado.parado);
        QCOMPARE(parado.enviadas, 2);
        QCOMPARE(parado.naoEnviadas, 3);

        const Historico::Lote resto = Historico::RetomarLote(lote.cabecalho);
        // RetomarLote hands back the unsent items alone; the two already sent are not in the new
        // lot, which is what prevents repeats.
        QCOMPARE(resto.itens.size(), 3);
        const Historico::ResultadoLote retomado = Historico::EnviarLote(*modem, resto);
        QCOMPARE(retomado.enviadas, 3);
        const auto contagem = porNumero(vm);
        // Five numbers with one SMS each; a total by itself could hide one number served twice and
        // another left out.
        QCOMPARE(contagem.size(), 5);
        for (auto it = contagem.cbegin(); it != contagem.cend(); ++it)
            QVERIFY2(it.value() == 1, qPrintable(it.key()));
        // Nothing is left to resume.
        bool recusado = false;
        // A lot with nothing left to send is refused with an exception, not returned empty, so
        // callers must be ready to catch it.
        try {
            Historico::RetomarLote(lote.cabecalho);
        } catch (const Despacho::ErroDespacho &) {
            recusado = true;
        }
        QVERIFY(recusado);
    }

    // The program is killed in the middle of a lot: the next start finds the lot and the
    // record agrees with what the modem got. Every SMS the modem took is "Enviado" or
    // "Incerto", every other "Não enviado" (or "Incerto"), and only the SMS in hand may be
    // "Incerto". The resume reaches every other number once, and the uncertain one only when
    // asked.
    void loteCortadoPorQueda_data()
    {
        // The kill comes after this many SMS out of 12, so even the last row leaves numbers to
        // resume.
        QTest::addColumn<int>("aposSms");
        QTest::newRow("no primeiro") << 1;
        QTest::newRow("no meio") << 4;
        QTest::newRow("perto do fim") << 9;
    }

    void loteCortadoPorQueda()
    {
        QFETCH(int, aposSms);
        // The delay on each SMS stretches the lot, giving the test time to kill the program while
        // it is still sending.
        ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("delay:SMS:150")});
        QVERIFY(vm.pronto());
        QStringList numeros;
        for (const auto &d : destinatarios(12))
            numeros << d.numero;
        // A separate program is needed because a kill must lose everything held in memory, with no
        // destructor or catch block running. It works on the same database and the same virtual
        // modem, whose state survives it.
        QProcess programa;
        programa.start(ModemVirtual::programa(QStringLiteral("lote-interrompido")),
                       QStringList{QString::number(TestDatabase::porta()), m_banco->nome(), vm.porta()} + numeros);
        QVERIFY(programa.waitForStarted());
        // "At least", because another SMS may arrive between two looks at the modem. The checks
        // below use the counts taken afterwards and not this number.
        QTRY_VERIFY_WITH_TIMEOUT(vm.enviadas().size() >= aposSms, 10000);
        programa.kill();
        // The process has to be gone before the modem's list is read, or a late SMS could be
        // missing from the snapshot.
        programa.waitForFinished();
        // This snapshot is the truth that the record is judged by, and the base for counting what
        // the resume adds.
        const QHash<QString, int> tomadas = porNumero(vm);

        // Closing works from the states left in the database: an item marked "Enviando" can become
        // no better than "Incerto", and one still "Pendente" was never tried. The result also
        // gives the lot's key, which this test has no other way to know.
        const QList<Historico::LoteInterrompido> lotes = Historico::FecharLotesInterrompidos();
        QCOMPARE(lotes.size(), 1);
        QSqlQuery q(m_banco->db());
        QVERIFY(q.exec(QStringLiteral("SELECT telefone, status FROM cadhistoricomensagemitens WHERE codmensagem = %1")
                           .arg(lotes.at(0).cabecalho)));
        using E = Historico::EstadoItem;
        int incertos = 0;
        int naoEnviadas = 0;
        QString incerto;
        while (q.next()) {
            const QString numero = q.value(0).toString();
            const auto estado = Historico::EstadoDoTexto(q.value(1).toString());
            // An unknown text in the status column gives an empty optional, which would otherwise
            // be read through the pointer below.
            QVERIFY(estado.has_value());
            // Tested before the modem's list, because an uncertain item is right either way: the
            // kill may have come just before the modem took it or just after.
            if (*estado == E::Incerto) {
                ++incertos;
                incerto = numero;
            } else if (tomadas.contains(numero)) {
                QVERIFY2(*estado == E::Enviado || *estado == E::Entregue, qPrintable(numero + q.value(1).toString()));
            } else {
                QVERIFY2(*estado == E::NaoEnviado, qPrintable(numero + q.value(1).toString()));
                ++naoEnviadas;
            }
        }
        // Items are marked "Enviando" one at a time, so at most one can be caught between the mark
        // and its outcome.
        QVERIFY2(incertos <= 1, qPrintable(QString::number(incertos)));
        QCOMPARE(lotes.at(0).incertos, incertos);
        QCOMPARE(lotes.at(0).naoEnviadas, naoEnviadas);
        QCOMPARE(Historico::Incertos(lotes.at(0).cabecalho), incertos);
        // A second start finds nothing more.
        QVERIFY(Historico::FecharLotesInterrompidos().isEmpty());

        auto modem = conectar(vm);
        const Historico::ResultadoLote r = Historico::EnviarLote(*modem, Historico::RetomarLote(lotes.at(0).cabecalho));
        // The plain resume takes the unsent items and leaves the uncertain one out, so its count
        // equals the one found above.
        QCOMPARE(r.enviadas, naoEnviadas);
        const auto contagem = porNumero(vm);
        // The uncertain number must stay at what it had, 0 or 1. The others must stand at exactly
        // 1, whether they got it before the kill or after.
        for (const QString &n : std::as_const(numeros))
            QVERIFY2(contagem.value(n) == (n == incerto ? tomadas.value(n) : 1), qPrintable(n));
        if (incertos == 0)
            return;
        // Asked for, the uncertain one goes too.
        const Historico::ResultadoLote conferido =
            Historico::EnviarLote(*modem, Historico::RetomarLote(lotes.at(0).cabecalho, true));
        // The second argument, true, adds the uncertain item. The others are sent by now, so it is
        // the one item left.
        QCOMPARE(conferido.enviadas, 1);
        // If the modem had already taken the uncertain SMS, its number now has two, otherwise one.
        // That possible repeat is why it is sent only on request.
        QCOMPARE(porNumero(vm).value(incerto), tomadas.value(incerto) + 1);
    }

    // The table of the moves an item may make.
    void movimentos_data()
    {
        QTest::addColumn<Historico::EstadoItem>("de");
        QTest::addColumn<Historico::EstadoItem>("para");
        QTest::addColumn<bool>("permitido");
        using E = Historico::EstadoItem;
        const auto linha = [](const char *nome, E de, E para, bool permitido) {
            QTest::newRow(nome) << de << para << permitido;
        };
        linha("lote marca o da vez", E::Pendente, E::Enviando, true);
        linha("lote parado", E::Pendente, E::NaoEnviado, true);
        // "Enviando" cannot be skipped on the modem route, since after a crash that mark is what
        // tells an item in hand from one never tried.
        linha("nunca enviado sem passar pelo modem", E::Pendente, E::Enviado, false);
        linha("modem aceitou", E::Enviando, E::Enviado, true);
        linha("modem recusou", E::Enviando, E::Falhou, true);
        linha("programa parou", E::Enviando, E::Incerto, true);
        linha("retomada", E::NaoEnviado, E::Pendente, true);
        linha("retomada confirmada", E::Incerto, E::Pendente, true);
        linha("incerto entregue", E::Incerto, E::Entregue, true);
        // Once the outcome is unknown it cannot be turned into a failure; a delivery report or a
        // confirmed resume can still move it.
        linha("incerto nao vira falha", E::Incerto, E::Falhou, false);
        // The queue route has no "Enviando": items go straight from the queue to their outcome.
        linha("fila enviou", E::NaFila, E::Enviado, true);
        linha("fila incerta", E::NaFila, E::Incerto, true);
        // A delivery report may be read before the send itself is recorded, so delivery has to be
        // accepted from "Na fila" too.
        linha("relatorio antes do envio", E::NaFila, E::Entregue, true);
        linha("entregue", E::Enviado, E::Entregue, true);
        linha("relatorio posterior", E::Entregue, E::NaoEntregue, true);
        // Delivery cannot be undone by a late notice of the send, though the row above lets a
        // later report change it to "Não entregue".
        linha("entregue nao volta", E::Entregue, E::Enviado, false);
        linha("falha e final", E::Falhou, E::Entregue, false);
        // Neither a failed nor a sent item may go back to "Pendente", which keeps resumes from
        // sending them again.
        linha("falha nao retoma", E::Falhou, E::Pendente, false);
        linha("enviado nao retoma", E::Enviado, E::Pendente, false);
    }

    void movimentos()
    {
        QFETCH(Historico::EstadoItem, de);
        QFETCH(Historico::EstadoItem, para);
        QFETCH(bool, permitido);
        QCOMPARE(Historico::MovimentoPermitido(de, para), permitido);
        // The one writer makes the move exactly when the table allows it.
        const int item = Historico::RegistrarItem(Historico::RegistrarCabecalho(QStringLiteral("Aviso"), 1),
                                                  QStringLiteral("Aviso"), QStringLiteral("88999990001"), de, false);
        // The item was created directly in the starting state, so the move under test is its
        // first. A move the table forbids raises no error: MudarEstados returns 0, the number of
        // items changed, and the row keeps its state.
        QCOMPARE(Historico::MudarEstados({{item, para, {}}}), permitido ? 1 : 0);
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT status FROM cadhistoricomensagemitens WHERE codmensagemitem = ?"),
                                {item})
                     .toString(),
                 Historico::Texto(permitido ? para : de));
    }

    // A modem's report is matched by the route that sent the SMS (the workstation and its
    // modem), its reference and number, within the window of days; references repeat, the
    // most recent send wins; nothing else is touched.
    void relatorios_data()
    {
        QTest::addColumn<QString>("rota");
        QTest::addColumn<int>("referencia");
        QTest::addColumn<QString>("numero");
        QTest::addColumn<int>("status");
        // old item, recent item, other number, other workstation's same reference and number,
        // an item sent eight days ago
        QTest::addColumn<QStringList>("estados");

        const QString e = Historico::Texto(Historico::EstadoItem::Enviado);
        const QString ok = Historico::Texto(Historico::EstadoItem::Entregue);
        const QString nao = Historico::Texto(Historico::EstadoItem::NaoEntregue);
        // The report carries the country code and the stored number does not, so numbers must
        // match without it. Reference 7 of workstation A is the third send, hence the third place
        // in the list.
        QTest::newRow("entregue") << "A" << 7 << "+558899990002" << 0 << QStringList{e, e, ok, e, e};
        // Status 32 is a temporary one, with the message centre still trying, so nothing may be
        // decided yet; 64 in the next row is permanent.
        QTest::newRow("temporario") << "A" << 7 << "8899990002" << 32 << QStringList{e, e, e, e, e};
        QTest::newRow("permanente") << "A" << 7 << "8899990002" << 64 << QStringList{e, e, nao, e, e};
        QTest::newRow("referencia desconhecida") << "A" << 8 << "8899990001" << 0 << QStringList{e, e, e, e, e};
        // Two sends share this number and reference. The first is moved back a second below, so
        // the second one wins and the older keeps its state.
        QTest::newRow("referencia repetida") << "A" << 5 << "8899990001" << 0 << QStringList{e, ok, e, e, e};
        // The number and reference are those of the third send as well; the route alone leads to
        // the fourth.
        QTest::newRow("outra estacao") << "B" << 7 << "8899990002" << 64 << QStringList{e, e, e, nao, e};
        QTest::newRow("estacao sem envios") << "C" << 7 << "8899990002" << 0 << QStringList{e, e, e, e, e};
        // Number, reference and route all match the fifth send, but it is eight days old and so
        // out of reach.
        QTest::newRow("fora da janela") << "A" << 9 << "8899990003" << 0 << QStringList{e, e, e, e, e};
    }

    void relatorios()
    {
        QFETCH(QString, rota);
        QFETCH(int, referencia);
        QFETCH(QString, numero);
        QFETCH(int, status);
        QFETCH(QStringList, estados);
        // Workstation A: two sends to one number with reference 5 (a second apart), one to
        // another with 7, one eight days ago with 9; workstation B, later: the same number
        // with the same reference 7.
        const int c = Historico::RegistrarCabecalho(QStringLiteral("Aviso"), 5);
        // Route, number and reference of each send. The order is that of the expected states, so a
        // new entry needs a new place in every row above.
        const QList<std::tuple<const char *, const char *, const char *>> envios{
            {"A", "8899990001", "5"}, {"A", "8899990001", "5"}, {"A", "8899990002", "7"},
            {"B", "8899990002", "7"}, {"A", "8899990003", "9"}};
        QList<int> itens;
        for (const auto &[r, t, ref] : envios) {
            itens << Historico::RegistrarItem(c, QStringLiteral("Aviso"), QString::fromLatin1(t),
                                              Historico::EstadoItem::Enviado, false);
            Historico::RegistrarEntrega(itens.last(), QString::fromLatin1(r), QString::fromLatin1(t),
                                        QString::fromLatin1(ref));
        }
        // Sets the ages by hand, since rows written in the same moment could carry the same time
        // and leave "most recent" undecided. The fifth goes back 8 x 86400 = 691200 seconds, eight
        // days.
        for (const auto &[item, antes] : {std::pair{itens[0], 1}, std::pair{itens[4], 8 * 86400}})
            m_banco->executar(QStringLiteral("UPDATE cadhistoricomensagemenvio SET enviadoem = enviadoem - INTERVAL ? "
                                             "SECOND WHERE codmensagemitem = ?"),
                              {antes, item});
        // Makes B's send the newest of those with reference 7. A match that ignored the route
        // would choose it for A's reports, and the rows for A would then fail.
        m_banco->executar(QStringLiteral("UPDATE cadhistoricomensagemenvio SET enviadoem = enviadoem + INTERVAL 1 "
                                         "SECOND WHERE codmensagemitem = ?"),
                          {itens[3]});

        TRelatorioEntrega r;
        r.Referencia = referencia;
        r.Numero = numero;
        r.Status = status;
        r.Momento = QDateTime(QDate(2026, 12, 15), QTime(10, 0, 5), QTimeZone::utc());
        // DoModem turns the modem's raw report into the common form and adds the route, which the
        // report itself does not carry.
        Historico::AplicarRelatorios({Historico::DoModem(r, Historico::Relatorio::Origem::Modem, rota)});
        QStringList obtidos;
        for (int i : itens)
            obtidos << m_banco->valor(QStringLiteral("SELECT status FROM cadhistoricomensagemitens WHERE codmensagemitem = ?"),
                                      {i})
                           .toString();
        QCOMPARE(obtidos, estados);
    }

    void loteNaFila_data()
    {
        QTest::addColumn<int>("quantos");
        QTest::addColumn<bool>("digestos");
        // With digests from the lot they are passed in; otherwise an empty list makes
        // RegistrarLoteNaFila read them from the queue. A MySQL prepared statement holds at most
        // 65535 placeholders, so the row of seventy thousand cannot bind one value per item in a
        // single statement.
        QTest::newRow("dois, digestos do lote") << 2 << true;
        QTest::newRow("dois, digestos da fila") << 2 << false;
        // More items than one statement takes bound values.
        QTest::newRow("setenta mil, digestos da fila") << 70000 << false;
    }

    // The queue route: a lot's items are "Na fila", linked to their rows and their contents.
    void loteNaFila()
    {
        QFETCH(int, quantos);
        QFETCH(bool, digestos);
        QStringList telefones;
        // Splits the counter over the two halves of the number to keep it unique: 1 gives
        // (88)9000-0001 and 70000 gives (88)9007-0000.
        for (int i = 1; i <= quantos; ++i)
            telefones << QStringLiteral("(88)9%1-%2")
                             .arg(i / 10000, 3, 10, QLatin1Char('0'))
                             .arg(i % 10000, 4, 10, QLatin1Char('0'));
        const LotePreparado lote = Despacho::PrepararLote(telefones, QStringLiteral("Aviso"));
        const Despacho::ResultadoFila fila = Despacho::EnfileirarLote(lote, Despacho::PrioridadeArquivo);
        // The digests the lot computed, or those read back from the queue: the same links.
        const int c = Historico::RegistrarLoteNaFila(lote, fila.ids, digestos ? fila.conteudos : QStringList());
        // A single pair holding the full count: no item was lost between chunks or left in another
        // state.
        QCOMPARE(Historico::ContagemPorEstado(c),
                 (QList<QPair<QString, int>>{{Historico::Texto(Historico::EstadoItem::NaFila), quantos}}));
        // The join counts an item only if its queue row has the same number and the same content
        // digest. Links shifted by one would point at existing rows but at other numbers, and the
        // count would fall short.
        QCOMPARE(m_banco
                     ->valor(QStringLiteral(
                         "SELECT COUNT(*) FROM cadhistoricomensagemenvio e JOIN MensagensToken t "
                         "ON t.id = e.idfila JOIN cadhistoricomensagemitens i ON "
                         "i.codmensagemitem = e.codmensagemitem AND i.telefone = t.telefone "
                         "AND e.conteudofila = ") + Esquema::conteudoDaFila(QStringLiteral("t.")))
                     .toInt(),
                 quantos);
    }

    void registroAoLadoDaFila_data()
    {
        QTest::addColumn<bool>("ligado");
        QTest::newRow("ligado às linhas da fila") << true;
        QTest::newRow("lote que a fila não tomou") << false;
    }

    // The record written beside the queue: invisible while the queue fills, then the same record
    // as RegistrarLoteNaFila's (a number the queue did not take "Falhou"); nothing of it kept
    // when it is never linked.
    void registroAoLadoDaFila()
    {
        QFETCH(bool, ligado);
        const LotePreparado lote = Despacho::PrepararLote(
            {QStringLiteral("(88)99999-0001"), QStringLiteral("(88)99999-0002"), QStringLiteral("(88)99999-0003")},
            QStringLiteral("Aviso"));
        // Headers are compared with a baseline, while items and schedule rows are expected to
        // start from none.
        const int cabecalhos = m_banco->contar(QStringLiteral("cadhistoricomensagem"));
        {
            // The object lives in its own block because its destructor is part of the test:
            // leaving the block without ligar must discard what it wrote.
            Historico::RegistroNaFila registro(lote, QDateTime::currentDateTimeUtc().addSecs(3600));
            Despacho::ResultadoFila fila = Despacho::EnfileirarLote(lote, Despacho::PrioridadeArquivo);
            // The record object already exists while the queue fills, yet this connection must see
            // no items until the link is made.
            QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagemitens")), 0);
            if (ligado) {
                // Plays the part of a number that the queue did not take: id 0 and an empty digest
                // in its place. The lists keep their length, because items and ids are matched by
                // position.
                fila.ids[1] = 0;
                fila.conteudos[1] = QString();
                const int c = registro.ligar(fila.ids, fila.conteudos);
                QCOMPARE(Historico::ContagemPorEstado(c),
                         (QList<QPair<QString, int>>{{Historico::Texto(Historico::EstadoItem::NaFila), 2},
                                                     {Historico::Texto(Historico::EstadoItem::Falhou), 1}}));
                // Two and not three: the failed item has no link to a queue row, so the join drops
                // it.
                QCOMPARE(m_banco
                             ->valor(QStringLiteral(
                                 "SELECT COUNT(*) FROM cadhistoricomensagemenvio e JOIN MensagensToken t "
                                 "ON t.id = e.idfila JOIN cadhistoricomensagemitens i ON "
                                 "i.codmensagemitem = e.codmensagemitem AND i.telefone = t.telefone "
                                 "AND e.conteudofila = %1 WHERE i.codmensagem = ? AND i.status = 'Na fila'")
                                 .arg(Esquema::conteudoDaFila(QStringLiteral("t."))),
                             {c})
                             .toInt(),
                         2);
                // The schedule has one row per lot, not one per item.
                QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagemagenda "
                                                       "WHERE codmensagem = ?"),
                                        {c})
                             .toInt(),
                         1);
            }
        }
        // Checked after the block, so the destructor has run. A linked record must survive it with
        // one header, three items and one schedule row; an unlinked one must leave the counts as
        // they were.
        QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagem")), cabecalhos + (ligado ? 1 : 0));
        QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagemitens")), ligado ? 3 : 0);
        QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagemagenda")), ligado ? 1 : 0);
    }

    // A lot's items keep each number and text exactly, whatever characters they hold, in the
    // order given; the rows beside them keep the digits.
    void itensDoLoteComoDados()
    {
        // Quotes, a backslash, line breaks, a tab and a text that is itself JSON would show any
        // value pasted into a statement or a document without proper escaping. The last entry
        // repeats the first number, which must give two items and not one.
        const QList<Historico::Destinatario> dados{
            {QStringLiteral("(88)9999-0001"), QStringLiteral("88999990001"),
             QStringLiteral("Aspas \"duplas\" e \\")},
            {QStringLiteral("(88)9999-0002"), QStringLiteral("88999990002"),
             QStringLiteral("Linha\r\nnova\tàs 19h")},
            {QStringLiteral("(88)9999-\"0003"), QStringLiteral("88999990003"), QString()},
            {QStringLiteral("(88)9999-0001"), QStringLiteral("88999990001"),
             QStringLiteral("[1,{\"a\":null}]")}};
        const Historico::Lote lote = Historico::AbrirLote(QStringLiteral("Padrão"), dados);
        QSqlQuery q(m_banco->db());
        QVERIFY(q.exec(QStringLiteral("SELECT i.codmensagemitem, i.telefone, i.mensagem, e.numero FROM "
                                      "cadhistoricomensagemitens i JOIN cadhistoricomensagemenvio e ON "
                                      "e.codmensagemitem = i.codmensagemitem WHERE i.codmensagem = %1 "
                                      "ORDER BY i.codmensagemitem")
                           .arg(lote.cabecalho)));
        QList<QStringList> obtidos;
        QList<int> chaves;
        while (q.next()) {
            chaves << q.value(0).toInt();
            obtidos << QStringList{q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
        }
        // What is kept is the text without accents: "às" is stored as "as", and the third item,
        // which has no text of its own, gets the lot's "Padrão" as "Padrao". The rest of the
        // characters are unchanged.
        QCOMPARE(obtidos, (QList<QStringList>{{"(88)9999-0001", "Aspas \"duplas\" e \\", "88999990001"},
                                              {"(88)9999-0002", "Linha\r\nnova\tas 19h", "88999990002"},
                                              {"(88)9999-\"0003", "Padrao", "88999990003"},
                                              {"(88)9999-0001", "[1,{\"a\":null}]", "88999990001"}}));
        QCOMPARE(lote.itens.size(), 4);
        // The keys in the returned lot must follow the database rows in order, because
        // EnviarLote's outcomes are recorded by codItem and a shift would mark the wrong person.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(lote.itens.at(i).codItem, chaves.at(i));
    }

private:
    // Owned here but alive only from init to cleanup, so it is null between tests.
    std::unique_ptr<TestDatabase> m_banco;
};

QTEST_GUILESS_MAIN(TstHistorico)
#include "tst_historico.moc"
