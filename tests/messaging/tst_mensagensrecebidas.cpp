// "Mensagens Recebidas" through its widgets: the organisation's replies newest first with the
// member's name and the message they answer, the filters, "Marcar como lida", a reply opened
// (marked read) and "Responder" opening "Enviar Mensagem Individual" with the number.

#include "AmbienteDeJanela.h"
#include "CampoMascarado.h"
#include "ModemSMS.h"
#include "QuandoAbrir.h"
#include "Sessao.h"
#include "uMensagemIndividual.h"
#include "uMensagensRecebidas.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

// Drives the received-messages window through its public widgets and checks the grid, the prompts
// and the database behind them. Qt Test runs init before each test function and again before each
// data row, so every case starts from the same six replies and one sent message, and cleanup
// undoes them afterwards. The expected texts, row numbers and order in the tests all rest on the
// ages and read flags inserted there, so a changed row in init changes the expectations below.
class TstMensagensRecebidas : public QObject
{
    Q_OBJECT

private:
    AmbienteDeJanela m_ambiente;
    TModemSMS m_modem;

    // The age is counted back from the database's own clock, and the number is stored as the
    // sender too. Without `item` a null integer is bound, so the reply answers no stored message.
    void recebida(const QVariant &usuario, const QString &telefone, const QString &texto, int horasAtras,
                  bool lida, const QVariant &item = QVariant(QMetaType::fromType<int>()))
    {
        // The counter runs on across tests, so the MD5 stored in `conteudo` differs for each
        // reply, even when two texts are equal.
        static int n = 0;
        const QString erro = m_ambiente.banco().executar(
            QStringLiteral(
                "INSERT INTO cadmensagemrecebida (usuario, telefone, remetente, texto, recebidaem, "
                "gravadaem, rota, codmensagemitem, lida, conteudo) VALUES (?, ?, ?, ?, NOW() - "
                "INTERVAL ? HOUR, NOW(), 'modem', ?, ?, MD5(?))"),
            {usuario, telefone, telefone, texto, horasAtras, item, lida ? "S" : "N", ++n});
        // qFail records the failure but does not leave the calling function, so init goes on with
        // its next insertion.
        if (!erro.isEmpty())
            QTest::qFail(qPrintable(erro), __FILE__, __LINE__);
    }

    // The grid's column `coluna`, row by row.
    static QStringList coluna(const QTableWidget *g, int coluna)
    {
        // Each cell of the column must hold an item, since item() gives null for a cell never set.
        QStringList valores;
        for (int i = 0; i < g->rowCount(); ++i)
            valores << g->item(i, coluna)->text();
        return valores;
    }

private slots:
    void init()
    {
        // The member names that filtros expects are not inserted below, so they come from the demo
        // content.
        m_ambiente.preparar(QStringLiteral("recebidas"), TestDatabase::Conteudo::Demo);
        QVERIFY2(m_ambiente.ok(), qPrintable(m_ambiente.erro()));
        TestDatabase &b = m_ambiente.banco();
        QCOMPARE(
            b.executar(QStringLiteral("INSERT INTO cadhistoricomensagemitens (mensagem, telefone, status, "
                                      "Usuario) VALUES ('Reuniao sexta as 19h', '(86)99912-3456', "
                                      "'Enviado', 'DEMO')")),
            QString());
        // The highest key is taken as that of the row just inserted. It ties SAIR to this message,
        // which column 4 then shows as the one answered.
        const QVariant item =
            b.valor(QStringLiteral("SELECT MAX(codmensagemitem) FROM cadhistoricomensagemitens"));
        recebida(QStringLiteral("DEMO"), QStringLiteral("(86)99912-3456"), QStringLiteral("SAIR"), 1, false,
                 item);
        // Bruno's number is stored without the ninth digit.
        recebida(QStringLiteral("DEMO"), QStringLiteral("(86)98845-1200"),
                 QStringLiteral("Obrigado pelo aviso"), 2, true);
        // This number has no member in the expected grid, so its name cell stays empty.
        recebida(QStringLiteral("DEMO"), QStringLiteral("(86)99999-0000"), QStringLiteral("Quem fala?"), 3,
                 false);
        // 24 * 40 hours is 40 days: outside a period of 30 days, inside one of 60.
        recebida(QStringLiteral("DEMO"), QStringLiteral("(86)99912-3456"), QStringLiteral("antiga"), 24 * 40,
                 false);
        // Another user's reply, expected in no row of the filters, not even the administrator's.
        recebida(QStringLiteral("FILA"), QStringLiteral("(86)99912-3456"), QStringLiteral("de outra"), 1,
                 false);
        // A null user marks a reply without an owner, which appears only when the window is built
        // with `semDono` true.
        recebida(QVariant(QMetaType::fromType<QString>()), QStringLiteral("(11)98888-7777"),
                 QStringLiteral("sem dono"), 1, false);
    }
    void cleanup() { m_ambiente.desfazer(); }

    void filtros_data()
    {
        // -1 leaves the filters untouched, so that row checks what the window shows by itself on
        // opening.
        QTest::addColumn<int>("diasAtras"); // the period's start
        QTest::addColumn<bool>("naoLidas");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<bool>("semDono");
        QTest::addColumn<QStringList>("textos");
        // The ages of 1, 2 and 3 hours give the order, newest first; the 40-day-old reply is
        // outside the opening period.
        QTest::newRow("ao abrir") << -1 << false << QString() << false
                                  << QStringList{"SAIR", "Obrigado pelo aviso", "Quem fala?"};
        QTest::newRow("não lidas") << 30 << true << QString() << false << QStringList{"SAIR", "Quem fala?"};
        // A lower-case fragment has to find "Obrigado", so the search ignores case and matches
        // part of the text.
        QTest::newRow("texto") << 30 << false << QStringLiteral("obrig") << false
                               << QStringList{"Obrigado pelo aviso"};
        QTest::newRow("período maior")
            << 60 << true << QString() << false << QStringList{"SAIR", "Quem fala?", "antiga"};
        // "sem dono" has the same age of one hour as SAIR but was inserted after it, and is
        // expected ahead of it.
        QTest::newRow("administrador")
            << 30 << true << QString() << true << QStringList{"sem dono", "SAIR", "Quem fala?"};
    }
    void filtros()
    {
        QFETCH(int, diasAtras);
        QFETCH(bool, naoLidas);
        QFETCH(QString, texto);
        QFETCH(bool, semDono);
        QFETCH(QStringList, textos);
        TfrmMensagensRecebidas janela(nullptr, m_modem, semDono);
        QCOMPARE(janela.windowTitle(), QStringLiteral("Mensagens Recebidas"));
        // The date, the box and the text take effect together with the one click on the search
        // button.
        if (diasAtras >= 0) {
            janela.dtpDe->setDate(QDate::currentDate().addDays(-diasAtras));
            janela.chkNaoLidas->setChecked(naoLidas);
            janela.edtTexto->setText(texto);
            janela.btnPesquisar->click();
        }
        QCOMPARE(coluna(janela.grdRecebidas, 3), textos);
        if (diasAtras < 0) {
            // Only the opening case checks the other columns: number, member, message answered and
            // read flag.
            QCOMPARE(coluna(janela.grdRecebidas, 1),
                     (QStringList{"(86)99912-3456", "(86)98845-1200", "(86)99999-0000"}));
            QCOMPARE(coluna(janela.grdRecebidas, 2),
                     (QStringList{QStringLiteral("Ana Beatriz Araújo"), QStringLiteral("Bruno Conceição"),
                                  QString()}));
            QCOMPARE(coluna(janela.grdRecebidas, 4),
                     (QStringList{"Reuniao sexta as 19h", QString(), QString()}));
            QCOMPARE(coluna(janela.grdRecebidas, 5), (QStringList{"Não", "Sim", "Não"}));
        }
    }

    // "Marcar como lida" and a reply opened both mark it read, in the grid and the database.
    void lida()
    {
        TfrmMensagensRecebidas janela(nullptr, m_modem);
        // Reads the state back from the database. Ordering by text keeps the result independent of
        // the order of marking, and "Obrigado pelo aviso" is in it from the start because init
        // stores it as read.
        const auto lidas = [&] {
            return m_ambiente.banco()
                .valor(QStringLiteral("SELECT GROUP_CONCAT(texto ORDER BY texto) FROM cadmensagemrecebida "
                                      "WHERE lida = 'S'"))
                .toString();
        };
        // Row 0 is SAIR, stored unread, so the change to "Sim" can only come from the button.
        janela.grdRecebidas->setCurrentCell(0, 0);
        janela.btnMarcarLida->click();
        QCOMPARE(janela.grdRecebidas->item(0, 5)->text(), QStringLiteral("Sim"));
        QCOMPARE(lidas(), QStringLiteral("Obrigado pelo aviso,SAIR"));

        // The signal is emitted directly, with no mouse position to work out. Row 2 is "Quem
        // fala?", the other unread reply on show.
        emit janela.grdRecebidas->cellDoubleClicked(2, 3);
        QCOMPARE(m_ambiente.roteiro().ultimoTexto(), QStringLiteral("Quem fala?"));
        QCOMPARE(janela.grdRecebidas->item(2, 5)->text(), QStringLiteral("Sim"));
        QCOMPARE(lidas(), QStringLiteral("Obrigado pelo aviso,Quem fala?,SAIR"));
    }

    // "Responder" opens the individual sending with the reply's number; without a row chosen
    // it says so.
    void responder()
    {
        TfrmMensagensRecebidas janela(nullptr, m_modem);
        // Clears the current cell, so that the button meets the case of no row chosen.
        janela.grdRecebidas->setCurrentCell(-1, -1);
        janela.btnResponder->click();
        QCOMPARE(m_ambiente.roteiro().ultimoTexto(), QStringLiteral("Escolha a mensagem a responder."));

        janela.grdRecebidas->setCurrentCell(1, 0);
        QString numero;
        // This has to be set up before the click, as the checks after it count on the lambda
        // having run. It copies the number while the window still exists, then closes it with
        // reject().
        quandoAbrir<TfrmMensagemIndividual>(frmMensagemIndividual, [&](TfrmMensagemIndividual *individual) {
            numero = individual->edtTelefone->valor();
            individual->reject();
        });
        janela.btnResponder->click();
        QCOMPARE(numero, QStringLiteral("(86)98845-1200"));
        // The global pointer must be null again once the window has closed.
        QVERIFY(!frmMensagemIndividual);
    }
};

QTEST_MAIN(TstMensagensRecebidas)
#include "tst_mensagensrecebidas.moc"
