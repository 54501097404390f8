// The pace of sending: the sending window read from its settings, the per-minute limit of a
// modem with the program's clock moved by the test, and the daily count two programs on one
// modem share through the private MariaDB.

#include "Relogio.h"
#include "Ritmo.h"
#include "TestDatabase.h"

#include <QSqlDatabase>
#include <QtTest>
#include <memory>

using namespace Ritmo;

namespace {

// Zone behind the window and limit tests: expected times are built in it through local(), and the
// same zone goes to the windows and limits under test, so the machine's own zone does not shift
// their results.
const QTimeZone Recife("America/Recife"); // UTC-3 all year

// 2026-12-14 is a Monday.
QDateTime local(int dia, int hora, int minuto = 0)
{
    // Month and year are fixed, so the day number alone picks the weekday: 14 is Monday, 18
    // Friday, 19 Saturday, 20 Sunday and 21 the next Monday.
    return QDateTime(QDate(2026, 12, dia), QTime(hora, minuto), Recife);
}

// The program's clock, moved by the test.
struct RelogioDoTeste
{
    explicit RelogioDoTeste(const QDateTime &inicio) : agora(inicio)
    {
        // The lambda reads the member at each call, so assigning to agora moves the clock at once.
        // It captures this, so the object must stay where it was built while the clock is in use.
        Relogio::definirAgora([this] { return agora; });
    }
    // Takes the lambda away before the object it points to is gone, also when a failed check
    // returns early from the test.
    ~RelogioDoTeste() { Relogio::definirAgora({}); }
    QDateTime agora;
};

} // namespace

class TstRitmo : public QObject
{
    Q_OBJECT

private slots:
    void janela_data()
    {
        QTest::addColumn<QString>("horas");
        QTest::addColumn<QString>("dias");
        QTest::addColumn<QDateTime>("momento");
        QTest::addColumn<QDateTime>("abre");  // the next opening (the moment itself: open)
        QTest::addColumn<QDateTime>("fecha"); // while open, when it closes

        const QString dia = QStringLiteral("08:00-20:00");
        // Without hours or days the window is open at any moment, and an invalid QDateTime stands
        // for no closing time.
        QTest::newRow("sem janela") << QString() << QString() << local(14, 3) << local(14, 3) << QDateTime();
        QTest::newRow("aberta") << dia << QString() << local(14, 9, 30) << local(14, 9, 30) << local(14, 20);
        QTest::newRow("na abertura") << dia << QString() << local(14, 8) << local(14, 8) << local(14, 20);
        // The closing minute is already outside: at 20:00 sharp the next opening is 08:00 of the
        // following day.
        QTest::newRow("no fechamento") << dia << QString() << local(14, 20) << local(15, 8) << QDateTime();
        QTest::newRow("antes de abrir")
            << dia << QString() << local(14, 6, 59) << local(14, 8) << QDateTime();
        QTest::newRow("sábado à noite até segunda")
            << dia << QStringLiteral("seg-sab") << local(19, 21) << local(21, 8) << QDateTime();
        QTest::newRow("domingo fora de seg-sex")
            << dia << QStringLiteral("Seg-Sex") << local(20, 10) << local(21, 8) << QDateTime();
        QTest::newRow("lista de dias")
            << dia << QStringLiteral("seg,qua,sex") << local(15, 9) << local(16, 8) << QDateTime();
        // A range may wrap past the end of the week: sex-seg covers Friday to Monday, so Sunday
        // the 20th is open.
        QTest::newRow("dias pelo fim de semana")
            << dia << QStringLiteral("sex-seg") << local(20, 9) << local(20, 9) << local(20, 20);
        QTest::newRow("sáb com acento")
            << dia << QStringLiteral("sáb") << local(19, 9) << local(19, 9) << local(19, 20);
        QTest::newRow("noturna depois da meia-noite")
            << QStringLiteral("22:00-06:00") << QString() << local(15, 2) << local(15, 2) << local(15, 6);
        // A night window belongs to the day it opens. Tuesday 05:59 is still inside Monday's
        // 22:00-06:00, although Tuesday is not in the list.
        QTest::newRow("noturna do dia anterior") << QStringLiteral("22:00-06:00") << QStringLiteral("seg")
                                                 << local(15, 5, 59) << local(15, 5, 59) << local(15, 6);
        // Wednesday 01:00 would belong to a window opened on Tuesday, which is not listed, so the
        // wait runs to Monday the 21st at 22:00.
        QTest::newRow("noturna de um dia fora") << QStringLiteral("22:00-06:00") << QStringLiteral("seg")
                                                << local(16, 1) << local(21, 22) << QDateTime();
        // Days without hours mean whole days, so Friday's window closes at Saturday 00:00.
        QTest::newRow("só os dias, dia inteiro") << QString() << QStringLiteral("seg-sex")
                                                 << local(18, 23, 59) << local(18, 23, 59) << local(19, 0);
        // 21:00 in Recife is 00:00 UTC of the 15th. QDateTime compares instants, so a moment may
        // come in a zone other than the window's.
        QTest::newRow("outro fuso no momento")
            << dia << QString() << local(14, 21).toUTC() << local(15, 8) << QDateTime();
    }
    void janela()
    {
        QFETCH(QString, horas);
        QFETCH(QString, dias);
        QFETCH(QDateTime, momento);
        QFETCH(QDateTime, abre);
        QFETCH(QDateTime, fecha);
        const JanelaDeEnvio janela(horas, dias, Recife);
        // The data rows mark an open window by giving the moment itself as the next opening.
        QCOMPARE(janela.aberta(momento), abre == momento);
        QCOMPARE(janela.proximaAbertura(momento), abre);
        QCOMPARE(janela.fechamento(momento), fecha);
    }

    void configuracaoInvalida_data()
    {
        QTest::addColumn<QString>("chave");
        QTest::addColumn<QString>("valor");
        QTest::newRow("janela sem fim") << QStringLiteral("Envio/Janela") << QStringLiteral("08:00");
        QTest::newRow("hora além do dia") << QStringLiteral("Envio/Janela") << QStringLiteral("08:00-25:00");
        // Equal start and end are refused, not read as a full day.
        QTest::newRow("janela vazia") << QStringLiteral("Envio/Janela") << QStringLiteral("08:00-08:00");
        QTest::newRow("dia desconhecido")
            << QStringLiteral("Envio/DiasDaSemana") << QStringLiteral("seg-xyz");
        QTest::newRow("fuso desconhecido")
            << QStringLiteral("Envio/FusoHorario") << QStringLiteral("Marte/Olimpo");
        QTest::newRow("limite negativo") << QStringLiteral("Modem/LimitePorMinuto") << QStringLiteral("-1");
        QTest::newRow("limite sem número") << QStringLiteral("Modem/LimitePorDia") << QStringLiteral("dez");
    }
    void configuracaoInvalida()
    {
        QFETCH(QString, chave);
        QFETCH(QString, valor);
        Configuracao cfg(QStringLiteral("/nonexistent/varuno.conf"));
        cfg.definir(qPrintable(chave), valor);
        // The bad key may belong to either reader, so both run. QFAIL is reached only when neither
        // of them throws.
        try {
            JanelaDeEnvio::daConfiguracao(cfg);
            Limites::daConfiguracao(cfg);
            QFAIL("aceitou o valor");
        } catch (const ErroConfiguracao &e) {
            // The error has to name both the key and the rejected value, so that the setting can
            // be found from the message alone.
            QVERIFY2(e.mensagem().contains(chave) && e.mensagem().contains(valor), qPrintable(e.mensagem()));
        }
    }

    void configuracaoPadrao()
    {
        const Configuracao cfg(QStringLiteral("/nonexistent/varuno.conf"));
        QVERIFY(JanelaDeEnvio::daConfiguracao(cfg).sempreAberta());
        QCOMPARE(fusoHorario(cfg), QTimeZone::systemTimeZone());
        const Limites l = Limites::daConfiguracao(cfg);
        // Zero means no limit, as the "sem limite" row below shows.
        QCOMPARE(l.porMinuto, 0);
        QCOMPARE(l.porDia, 0);
    }

    // Each SMS (its parts) asks the limit `passo` seconds after the one before, or when the
    // limit said it may go: the seconds after the first at which each one left.
    void porMinuto_data()
    {
        QTest::addColumn<int>("limite");
        QTest::addColumn<QList<int>>("partes");
        QTest::addColumn<int>("passo");
        QTest::addColumn<QList<int>>("saidas");

        // A lot of n one-SMS messages at 10 a minute leaves in windows of ten, a minute apart.
        for (const int n : {25, 30}) {
            QList<int> lote, saidas;
            for (int i = 0; i < n; ++i) {
                lote << 1;
                // Integer division gives the window: messages 0 to 9 leave at 0 s, 10 to 19 at 60
                // s, 20 to 29 at 120 s. Both 25 and 30 messages therefore need three windows.
                saidas << (i / 10) * 60;
            }
            QTest::newRow(qPrintable(QStringLiteral("%1 com 10 por minuto: três minutos").arg(n)))
                << 10 << lote << 0 << saidas;
        }
        // The fourth SMS asks at 60 s, when the first is exactly a minute old and no longer
        // counts, so it does not wait.
        QTest::newRow("janela deslizante")
            << 3 << QList<int>{1, 1, 1, 1, 1, 1} << 20 << QList<int>{0, 20, 40, 60, 80, 100};
        // The third SMS asks at 20 s and waits until 60, when the one sent at 0 expires. The
        // fourth asks at 70, just as the one from 10 expires. The fifth asks at 80 and waits for
        // the one from 60, until 120.
        QTest::newRow("espera só o necessário")
            << 2 << QList<int>{1, 1, 1, 1, 1} << 10 << QList<int>{0, 10, 60, 70, 120};
        // 3 + 2 parts exceed 4, so the second message waits a minute; then 2 + 2 fit together.
        QTest::newRow("cada parte conta") << 4 << QList<int>{3, 2, 2} << 0 << QList<int>{0, 60, 60};
        // Three parts can never fit a limit of 2, so the message goes once the minute is empty,
        // and the next one waits until its parts expire.
        QTest::newRow("mais partes que o limite, sozinha")
            << 2 << QList<int>{1, 3, 1} << 0 << QList<int>{0, 60, 120};
        QTest::newRow("sem limite") << 0 << QList<int>{5, 5, 5} << 0 << QList<int>{0, 0, 0};
    }
    void porMinuto()
    {
        QFETCH(int, limite);
        QFETCH(QList<int>, partes);
        QFETCH(int, passo);
        QFETCH(QList<int>, saidas);
        const QDateTime inicio = local(14, 9);
        RelogioDoTeste relogio(inicio);
        // The daily limit is 0, so no IMEI is given and this test opens no database.
        LimiteModem modem(QString(), {limite, 0}, Recife);
        QList<int> saiu;
        for (int p : partes) {
            for (;;) {
                // A wait reserves nothing: the clock moves to the time given and the same parts
                // ask again, until a call grants them.
                const Espera e = modem.reservar(p);
                if (!e.esperar())
                    break;
                QCOMPARE(e.motivo, Espera::Motivo::Minuto);
                QCOMPARE(e.limite, limite);
                // Each wait must end later than now, or this loop would never finish.
                QVERIFY(e.ate > relogio.agora);
                relogio.agora = e.ate;
            }
            saiu << int(inicio.secsTo(relogio.agora));
            relogio.agora = relogio.agora.addSecs(passo);
        }
        QCOMPARE(saiu, saidas);
    }

    // Two programs (two connections) sending through the same modem share its day's count,
    // a program started again finds it, and the next day of the installation's time zone
    // starts from zero.
    void porDiaCompartilhado()
    {
        TestDatabase banco(QStringLiteral("ritmo"));
        QVERIFY2(banco.ok(), qPrintable(banco.erro()));
        QString erro;
        QVERIFY2(Conexao::abrir(banco.configuracao(), &erro, QStringLiteral("programaB")), qPrintable(erro));
        // Declared before the limits, so it runs after they are destroyed: the connection is
        // removed only when b and outroModem no longer use it.
        const auto fechar = qScopeGuard([] { QSqlDatabase::removeDatabase(QStringLiteral("programaB")); });

        // 23:00 in Recife is already the next day in UTC: the count is the local day's.
        RelogioDoTeste relogio(local(14, 23));
        const QString imei = QStringLiteral("356938035643809");
        LimiteModem a(imei, {0, 5}, Recife);
        LimiteModem b(imei, {0, 5}, Recife, QStringLiteral("programaB"));
        LimiteModem outroModem(QStringLiteral("490154203237518"), {0, 5}, Recife,
                               QStringLiteral("programaB"));
        QVERIFY(!a.reservar(2).esperar());
        QVERIFY(!b.reservar(2).esperar());
        // 2 + 2 parts are counted, and 2 more would make 6 of 5. The refusal lasts until local
        // midnight and must count nothing, since the single part b asks for next still fits.
        const Espera cheia = a.reservar(2);
        QCOMPARE(cheia.motivo, Espera::Motivo::Dia);
        QCOMPARE(cheia.ate, local(15, 0));
        QCOMPARE(cheia.limite, 5);
        QVERIFY(!b.reservar(1).esperar());
        QCOMPARE(a.reservar(1).motivo, Espera::Motivo::Dia);
        QVERIFY(!outroModem.reservar(5).esperar());

        // A new object has nothing in memory, so its refusal can only come from the count kept in
        // the database.
        LimiteModem reiniciado(imei, {0, 5}, Recife);
        QCOMPARE(reiniciado.reservar(1).motivo, Espera::Motivo::Dia);
        QCOMPARE(ContagemDiaria(imei, 5, Recife).contadas(relogio.agora), 5);

        // At the very instant the refusal named, the new day is open and 4 parts fit.
        relogio.agora = cheia.ate;
        QVERIFY(!b.reservar(4).esperar());
        // A message of more parts than the day's limit goes alone on a day without any.
        relogio.agora = local(16, 8);
        QVERIFY(!a.reservar(7).esperar());
        QCOMPARE(a.reservar(1).motivo, Espera::Motivo::Dia);

        // One row a day for the modem. The first holds 5 = 2 + 2 + 1, so refused requests left
        // nothing in it, and the other modem's 5 parts are not mixed in.
        QCOMPARE(banco
                     .valor(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(Dia, '=', Partes) ORDER BY Dia) FROM "
                                           "ContagemModem WHERE IMEI = ?"),
                            {imei})
                     .toString(),
                 QStringLiteral("2026-12-14=5,2026-12-15=4,2026-12-16=7"));
    }

    void porDiaSemIMEI()
    {
        // The daily count is kept by IMEI, so a daily limit with a blank one is refused at
        // construction, before anything is sent.
        QVERIFY_THROWS_EXCEPTION(ErroConfiguracao, LimiteModem(QStringLiteral(" "), {10, 100}, Recife));
    }
};

QTEST_GUILESS_MAIN(TstRitmo)
#include "tst_ritmo.moc"
