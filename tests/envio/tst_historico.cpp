// The record of every SMS: lots with their items, failures, stop and resume, a lot cut by a
// killed program, delivery reports and the queue route's items, against the private MariaDB
// and the virtual modem.

#include "Despacho.h"
#include "Historico.h"
#include "ModemConectado.h"
#include "ModemSMS.h"
#include "Sessao.h"
#include "TestDatabase.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTimeZone>
#include <QtTest>
#include <memory>

using ModemSMSRespostas::TRelatorioEntrega;

namespace {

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
    QHash<QString, int> contagem;
    for (const auto &s : vm.enviadas())
        ++contagem[s.numero];
    return contagem;
}

} // namespace

class TstHistorico : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_banco = std::make_unique<TestDatabase>(QStringLiteral("historico"), TestDatabase::Conteudo::Demo);
        QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
        sessao() = Sessao{QStringLiteral("DEMO"), QStringLiteral("2"), QStringLiteral("S"), QStringLiteral("estacao"), {}};
    }
    void cleanup() { m_banco.reset(); }

    // The header before the first SMS, one item per number with the modem's reference, and
    // the reports turning them "Entregue" or "Não entregue".
    void loteComRelatorios()
    {
        ModemVirtual vm({QStringLiteral("--report-delay"), QStringLiteral("100"), QStringLiteral("--report-fail"),
                         QStringLiteral("88999990002")});
        QVERIFY(vm.pronto());
        auto modem = conectar(vm);
        const Historico::Lote lote = Historico::AbrirLote(QStringLiteral("Reunião às 19h"), destinatarios(3));
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT qtd FROM cadhistoricomensagem WHERE codmensagem = ?"),
                                {lote.cabecalho})
                     .toInt(),
                 3);
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagemitens WHERE status = ?"),
                                {Historico::StatusPendente})
                     .toInt(),
                 3);
        const Historico::ResultadoLote r = Historico::EnviarLote(*modem, lote);
        QCOMPARE(r.enviadas, 3);
        QCOMPARE(r.indices, QStringLiteral("1,2,3"));
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT GROUP_CONCAT(e.referencia ORDER BY i.codmensagemitem) "
                                               "FROM cadhistoricomensagemitens i JOIN cadhistoricomensagemenvio e "
                                               "ON e.codmensagemitem = i.codmensagemitem WHERE i.status = ?"),
                                {Despacho::StatusEnviado})
                     .toString(),
                 QStringLiteral("1,2,3"));

        QElapsedTimer relogio;
        relogio.start();
        int aplicados = 0;
        while (aplicados < 3 && relogio.elapsed() < 3000) {
            aplicados += Historico::LerRelatorios(*modem);
            QTest::qWait(50);
        }
        const auto contagem = Historico::ContagemPorEstado(lote.cabecalho);
        QCOMPARE(contagem, (QList<QPair<QString, int>>{{Historico::StatusEntregue, 2}, {Historico::StatusNaoEntregue, 1}}));
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT telefone FROM cadhistoricomensagemitens WHERE status = ?"),
                                {Historico::StatusNaoEntregue})
                     .toString(),
                 QStringLiteral("88999990002"));
    }

    // The modem refuses the second SMS: that item fails with the reason, the rest were never
    // sent, and the error reaches the caller.
    void falhaNoMeioDoLote()
    {
        ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("cms-error@2:SMS:500")});
        QVERIFY(vm.pronto());
        auto modem = conectar(vm);
        const Historico::Lote lote = Historico::AbrirLote(QStringLiteral("Aviso"), destinatarios(4));
        bool falhou = false;
        try {
            Historico::EnviarLote(*modem, lote);
        } catch (const Erro &) {
            falhou = true;
        }
        QVERIFY(falhou);
        QSqlQuery q(m_banco->db());
        QVERIFY(q.exec(QStringLiteral("SELECT i.status, e.motivo FROM cadhistoricomensagemitens i LEFT JOIN "
                                      "cadhistoricomensagemenvio e ON e.codmensagemitem = i.codmensagemitem "
                                      "ORDER BY i.codmensagemitem")));
        QStringList estados;
        QString motivo;
        while (q.next()) {
            estados << q.value(0).toString();
            if (q.value(0).toString() == Despacho::StatusFalhou)
                motivo = q.value(1).toString();
        }
        QCOMPARE(estados, (QStringList{Despacho::StatusEnviado, Despacho::StatusFalhou, Historico::StatusNaoEnviado,
                                       Historico::StatusNaoEnviado}));
        QVERIFY2(motivo.contains(QStringLiteral("+CMS ERROR: 500")), qPrintable(motivo));
    }

    // "Parar" after two SMS, then "Retomar": every number gets the lot exactly once.
    void pararERetomar()
    {
        ModemVirtual vm;
        QVERIFY(vm.pronto());
        auto modem = conectar(vm);
        const Historico::Lote lote = Historico::AbrirLote(QStringLiteral("Aviso"), destinatarios(5));
        const Historico::ResultadoLote parado =
            Historico::EnviarLote(*modem, lote, [&] { return vm.enviadas().size() >= 2; });
        QVERIFY(parado.parado);
        QCOMPARE(parado.enviadas, 2);
        QCOMPARE(parado.naoEnviadas, 3);

        const Historico::Lote resto = Historico::RetomarLote(lote.cabecalho);
        QCOMPARE(resto.itens.size(), 3);
        const Historico::ResultadoLote retomado = Historico::EnviarLote(*modem, resto);
        QCOMPARE(retomado.enviadas, 3);
        const auto contagem = porNumero(vm);
        QCOMPARE(contagem.size(), 5);
        for (auto it = contagem.cbegin(); it != contagem.cend(); ++it)
            QVERIFY2(it.value() == 1, qPrintable(it.key()));
        // Nothing is left to resume.
        bool recusado = false;
        try {
            Historico::RetomarLote(lote.cabecalho);
        } catch (const Despacho::ErroDespacho &) {
            recusado = true;
        }
        QVERIFY(recusado);
    }

    // The program is killed in the middle of a lot: the next start finds the lot, the SMS in
    // hand is not sent again, and the resume reaches every other number once.
    void loteCortadoPorQueda()
    {
        ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("delay:SMS:150")});
        QVERIFY(vm.pronto());
        QStringList numeros;
        for (const auto &d : destinatarios(8))
            numeros << d.numero;
        QProcess programa;
        programa.start(ModemVirtual::programa(QStringLiteral("lote-interrompido")),
                       QStringList{QString::number(TestDatabase::porta()), m_banco->nome(), vm.porta()} + numeros);
        QVERIFY(programa.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(vm.enviadas().size() >= 3, 10000);
        programa.kill();
        programa.waitForFinished();
        const int antes = int(vm.enviadas().size());

        const QList<Historico::LoteInterrompido> lotes = Historico::FecharLotesInterrompidos();
        QCOMPARE(lotes.size(), 1);
        const auto contar = [&](const QString &status) {
            return m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagemitens WHERE status = ?"),
                                  {status})
                .toInt();
        };
        const int enviados = contar(Despacho::StatusEnviado);
        // The SMS in hand (with a fast modem, the few marked together with it): maybe accepted.
        const int emMaos = contar(Despacho::StatusFalhou);
        QCOMPARE(lotes.at(0).naoEnviadas, 8 - enviados - emMaos);
        // The record tells the truth: what it calls sent went out, and at most the SMS in hand
        // went out without its record.
        QVERIFY2(enviados <= antes && antes <= enviados + emMaos, qPrintable(QStringLiteral("%1 %2").arg(enviados).arg(antes)));
        // A second start finds nothing more.
        QVERIFY(Historico::FecharLotesInterrompidos().isEmpty());

        auto modem = conectar(vm);
        const Historico::ResultadoLote r = Historico::EnviarLote(*modem, Historico::RetomarLote(lotes.at(0).cabecalho));
        QCOMPARE(r.enviadas, lotes.at(0).naoEnviadas);
        const QString incerto = m_banco->valor(QStringLiteral("SELECT telefone FROM cadhistoricomensagemitens "
                                                              "WHERE status = ?"),
                                               {Despacho::StatusFalhou})
                                    .toString();
        const auto contagem = porNumero(vm);
        for (const QString &n : std::as_const(numeros)) {
            if (n == incerto)
                QVERIFY2(contagem.value(n) <= 1, qPrintable(n));
            else
                QVERIFY2(contagem.value(n) == 1, qPrintable(n));
        }
    }

    // Reports are matched by reference and number; references repeat, the most recent send wins.
    void relatorios_data()
    {
        QTest::addColumn<int>("referencia");
        QTest::addColumn<QString>("numero");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("estados"); // old item, recent item, other number

        const QString e = Despacho::StatusEnviado;
        QTest::newRow("entregue") << 7 << "+558899990002" << 0 << QStringList{e, e, Historico::StatusEntregue};
        QTest::newRow("temporario") << 7 << "8899990002" << 32 << QStringList{e, e, e};
        QTest::newRow("permanente") << 7 << "8899990002" << 64 << QStringList{e, e, Historico::StatusNaoEntregue};
        QTest::newRow("referencia desconhecida") << 8 << "8899990001" << 0 << QStringList{e, e, e};
        QTest::newRow("referencia repetida") << 5 << "8899990001" << 0 << QStringList{e, Historico::StatusEntregue, e};
    }

    void relatorios()
    {
        QFETCH(int, referencia);
        QFETCH(QString, numero);
        QFETCH(int, status);
        QFETCH(QStringList, estados);
        // Two sends to one number with reference 5 (a second later), one to another with 7.
        const int c = Despacho::RegistrarCabecalho(QStringLiteral("Aviso"), 3);
        QList<int> itens;
        for (const char *t : {"8899990001", "8899990001", "8899990002"})
            itens << Despacho::RegistrarItem(c, QStringLiteral("Aviso"), QString::fromLatin1(t), Despacho::StatusEnviado,
                                             false);
        Historico::GravarEnvio(itens[0], QStringLiteral("8899990001"), QStringLiteral("5"));
        Historico::GravarEnvio(itens[1], QStringLiteral("8899990001"), QStringLiteral("5"));
        Historico::GravarEnvio(itens[2], QStringLiteral("8899990002"), QStringLiteral("7"));
        m_banco->executar(QStringLiteral("UPDATE cadhistoricomensagemenvio SET enviadoem = enviadoem - INTERVAL 1 SECOND "
                                         "WHERE codmensagemitem = ?"),
                          {itens[0]});

        TRelatorioEntrega r;
        r.Referencia = referencia;
        r.Numero = numero;
        r.Status = status;
        r.Momento = QDateTime(QDate(2026, 12, 15), QTime(10, 0, 5), QTimeZone::utc());
        Historico::AplicarRelatorios({r});
        QStringList obtidos;
        for (int i : itens)
            obtidos << m_banco->valor(QStringLiteral("SELECT status FROM cadhistoricomensagemitens WHERE codmensagemitem = ?"),
                                      {i})
                           .toString();
        QCOMPARE(obtidos, estados);
    }

    // The queue route: a lot's items are "Na fila", linked to their rows.
    void loteNaFila()
    {
        const QStringList telefones{QStringLiteral("(88)9999-0001"), QStringLiteral("(88)9999-0002")};
        const Despacho::ResultadoFila fila =
            Despacho::EnfileirarLote(telefones, QStringLiteral("Aviso"), Despacho::PrioridadeArquivo);
        const int c = Historico::RegistrarLoteNaFila(QStringLiteral("Aviso"), telefones, fila.ids);
        QCOMPARE(Historico::ContagemPorEstado(c), (QList<QPair<QString, int>>{{Historico::StatusNaFila, 2}}));
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagemenvio e JOIN MensagensToken t "
                                               "ON t.id = e.idfila JOIN cadhistoricomensagemitens i ON "
                                               "i.codmensagemitem = e.codmensagemitem AND i.telefone = t.telefone"))
                     .toInt(),
                 2);
    }

    // A lot's items keep each number and text exactly, whatever characters they hold, in the
    // order given; the rows beside them keep the digits.
    void itensDoLoteComoDados()
    {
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
        QCOMPARE(obtidos, (QList<QStringList>{{"(88)9999-0001", "Aspas \"duplas\" e \\", "88999990001"},
                                              {"(88)9999-0002", "Linha\r\nnova\tas 19h", "88999990002"},
                                              {"(88)9999-\"0003", "Padrao", "88999990003"},
                                              {"(88)9999-0001", "[1,{\"a\":null}]", "88999990001"}}));
        QCOMPARE(lote.itens.size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(lote.itens.at(i).codItem, chaves.at(i));
    }

private:
    std::unique_ptr<TestDatabase> m_banco;
};

QTEST_GUILESS_MAIN(TstHistorico)
#include "tst_historico.moc"
