/*
 * Checks how numbers enter, show on and leave the no-SMS list kept in caddescadastro. init gives
 * each test a prepared environment, one member with two phones filled in, a fixed clock and no
 * removal hook. The tests then drive TfrmCadClientes or TfrmNaoRecebeSms through their widgets and
 * compare labels, scripted dialog texts and stored rows. Where an entry must already exist,
 * naLista writes it before the window is built. cleanup clears the hook again, because it lives
 * outside the test object and would reach the next test.
 */
#include "AmbienteDeJanela.h"
#include "CamposMensagem.h"
#include "Dialogos.h"
#include "QuandoAbrir.h"
#include "RegrasTexto.h"
#include "Relogio.h"
#include "Sessao.h"
#include "TestDatabase.h"
#include "UCadClientes.h"
#include "uNaoRecebeSms.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

namespace {

// Relogio answers this moment in the tests, so dates written during one can be compared exactly:
// an entry added shows 14/12/2026, and one taken off stores ate as 2026-12-14 10:30:00.
const QDateTime kAgora(QDate(2026, 12, 14), QTime(10, 30, 0));
const QString kTel1 = QStringLiteral("(86)99912-0001");
const QString kTel2 = QStringLiteral("(86)3222-1111");
// The date is the day of the desde that naLista writes, 2026-12-02; if one changes, the other must
// follow.
const QString kNaoRecebe = QStringLiteral("Não recebe SMS (pediu SAIR em 02/12/2026)");

} // namespace

// The list of the numbers that receive no SMS, as the member register shows it and as its
// window changes it by hand.
class TstNaoRecebeSms : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void registroMostraONumeroDaLista_data();
    void registroMostraONumeroDaLista();
    void operadorIncluiPeloRegistro();
    void numeroIncompletoRecusado();
    void retirarSoPeloAdministrador_data();
    void retirarSoPeloAdministrador();

private:
    AmbienteDeJanela m_ambiente;
    TestDatabase *m_banco = nullptr;
    DialogosRoteirizados *m_roteiro = nullptr;
    qint64 m_codigo = 0;

    // Writes an entry straight into the table, past the windows. With retirado false, ate is bound
    // as a typed null and the entry is in force; with true it ended on 2026-12-05, before kAgora.
    // A failed QCOMPARE here returns only from this helper, so the caller runs on with the test
    // already marked as failed.
    void naLista(const QString &usuario, const QString &numero, bool retirado = false)
    {
        QCOMPARE(
            m_banco->executar(QStringLiteral("INSERT INTO caddescadastro (usuario, telefone, desde, rota, "
                                             "motivo, ate) VALUES (?, ?, '2026-12-02 08:00:00', 'modem', "
                                             "'SAIR', ?)"),
                              {usuario, numero,
                               retirado ? QVariant(QDateTime(QDate(2026, 12, 5), QTime(9, 0)))
                                        : QVariant(QMetaType::fromType<QDateTime>())}),
            QString());
    }
};

// The environment has to be prepared first: m_banco and m_roteiro are borrowed from m_ambiente and
// are not owned here.
void TstNaoRecebeSms::init()
{
    m_ambiente.preparar(QStringLiteral("naorecebesms"), TestDatabase::Conteudo::Esquema);
    QVERIFY2(m_ambiente.ok(), qPrintable(m_ambiente.erro()));
    m_banco = &m_ambiente.banco();
    m_roteiro = &m_ambiente.roteiro();
    Relogio::definirAgora([] { return kAgora; });
    // With no hook, Retirar is expected to be disabled. A test that needs one installs it before
    // building the window.
    ganchosMembros().podeRetirarDaLista = nullptr;
    QCOMPARE(
        m_banco->executar(QStringLiteral("INSERT INTO cadcliente (cliente, tel1, tel2, tel3, usuario) VALUES "
                                         "('ANA SOUZA', ?, ?, ?, 'DEMO')"),
                          {kTel1, kTel2, RegrasTexto::TelefoneVazio}),
        QString());
    // The insert names no codcli, so the key is read back by the member's name for AbrirMembro to
    // use.
    m_codigo = m_banco->valor(QStringLiteral("SELECT codcli FROM cadcliente WHERE cliente = 'ANA SOUZA'"))
                   .toLongLong();
}

void TstNaoRecebeSms::cleanup()
{
    ganchosMembros().podeRetirarDaLista = nullptr;
    m_ambiente.desfazer();
}

// Numbers compare in their dialled form: either form of a mobile, with or without its ninth
// digit, is the same number; another organisation's list and an entry taken off say nothing.
void TstNaoRecebeSms::registroMostraONumeroDaLista_data()
{
    QTest::addColumn<QString>("usuario");
    QTest::addColumn<QString>("numero");
    QTest::addColumn<bool>("retirado");
    QTest::addColumn<QStringList>("rotulos"); // lblSmsTel1..3

    QTest::newRow("mesma forma") << "DEMO" << kTel1 << false << QStringList{kNaoRecebe, {}, {}};
    // The stored 9912-0001 lacks the first 9 of tel1's 99912-0001, yet the notice must appear
    // beside tel1; comparing the plain texts would leave the label empty.
    QTest::newRow("sem o nono dígito") << "DEMO"
                                       << "(86)9912-0001" << false << QStringList{kNaoRecebe, {}, {}};
    QTest::newRow("fixo") << "DEMO" << kTel2 << false << QStringList{{}, kNaoRecebe, {}};
    QTest::newRow("outra organização") << "OUTRO" << kTel1 << false << QStringList{{}, {}, {}};
    QTest::newRow("já retirado") << "DEMO" << kTel1 << true << QStringList{{}, {}, {}};
}

void TstNaoRecebeSms::registroMostraONumeroDaLista()
{
    QFETCH(QString, usuario);
    QFETCH(QString, numero);
    QFETCH(bool, retirado);
    QFETCH(QStringList, rotulos);
    naLista(usuario, numero, retirado);
    TfrmCadClientes j;
    j.AbrirMembro(m_codigo);
    QCOMPARE((QStringList{j.lblSmsTel1->text(), j.lblSmsTel2->text(), j.lblSmsTel3->text()}), rotulos);
}

// A member who asked in person: "Não Recebe SMS..." opens on the member's phone; the reason is
// asked for and kept with the operator; the register says so once the window closes.
void TstNaoRecebeSms::operadorIncluiPeloRegistro()
{
    TfrmCadClientes j;
    j.show();
    j.AbrirMembro(m_codigo);
    QCOMPARE(j.lblSmsTel1->text(), QString());
    QStringList situacoes;
    bool abriu = false;
    // The handler is set up before the click that opens the window, and abriu tells a window that
    // never came from one whose checks ran.
    EsperaDeJanela espera(quandoAbrir<TfrmNaoRecebeSms>(frmNaoRecebeSms, [&](TfrmNaoRecebeSms *w) {
        abriu = true;
        // A failed check returns from the lambda at once; the guard closes the window on that path
        // as well as on the normal one.
        const auto fechar = qScopeGuard([w] { w->btnFechar->click(); });
        QCOMPARE(w->edtNumero->valor(), kTel1);
        situacoes << w->lblSituacao->text();
        QVERIFY(!w->btnRetirar->isEnabled());
        w->btnIncluir->click(); // no reason
        QCOMPARE(m_roteiro->ultimoTexto(), QStringLiteral("Informe o motivo."));
        w->edtMotivo->setText(QStringLiteral("Pediu na secretaria"));
        w->btnIncluir->click();
        situacoes << w->lblSituacao->text();
        QCOMPARE(w->edtMotivo->text(), QString());
        // A reason is given this time, so the refusal can only be about the number already being
        // listed.
        w->edtMotivo->setText(QStringLiteral("De novo"));
        w->btnIncluir->click();
        QCOMPARE(m_roteiro->ultimoTexto(), QStringLiteral("Este número já está na lista."));
    }));
    j.btnNaoRecebeSms->click();
    QVERIFY(abriu);
    QCOMPARE(situacoes, (QStringList{QStringLiteral("Recebe SMS."),
                                     QStringLiteral("Não recebe SMS (pediu SAIR em 14/12/2026)")}));
    QCOMPARE(j.lblSmsTel1->text(), QStringLiteral("Não recebe SMS (pediu SAIR em 14/12/2026)"));
    QCOMPARE(m_banco
                 ->valor(QStringLiteral("SELECT CONCAT_WS('|', telefone, rota, motivo, codusuario, "
                                        "COALESCE(ate, '-')) FROM caddescadastro WHERE usuario = 'DEMO'"))
                 .toString(),
             kTel1 + QStringLiteral("|manual|Pediu na secretaria|2|-"));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM caddescadastro")).toInt(), 1);
}

void TstNaoRecebeSms::numeroIncompletoRecusado()
{
    // Only six digits. The label must stay empty, claiming neither state, and the reason is filled
    // in below so that the refusal concerns the number alone.
    TfrmNaoRecebeSms w(nullptr, QStringLiteral("(86)9912"));
    w.show();
    QCOMPARE(w.lblSituacao->text(), QString());
    w.edtMotivo->setText(QStringLiteral("Pediu"));
    w.btnIncluir->click();
    QCOMPARE(m_roteiro->ultimoTexto(), RegrasTexto::TelefoneIncompleto);
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM caddescadastro")).toInt(), 0);
}

// Only the administrator takes a number off; the entry keeps why, and who did it.
void TstNaoRecebeSms::retirarSoPeloAdministrador_data()
{
    QTest::addColumn<int>("gancho"); // 0 none, 1 an operator, 2 the administrator
    QTest::addColumn<bool>("retira");
    QTest::newRow("sem gancho") << 0 << false;
    QTest::newRow("operador") << 1 << false;
    QTest::newRow("administrador") << 2 << true;
}

void TstNaoRecebeSms::retirarSoPeloAdministrador()
{
    QFETCH(int, gancho);
    QFETCH(bool, retira);
    // Case 0 keeps the null left by init, case 1 installs a hook that answers false and case 2 one
    // that answers true. gancho is captured by value because the hook stays installed after this
    // function returns.
    if (gancho > 0)
        ganchosMembros().podeRetirarDaLista = [gancho] { return gancho == 2; };
    // Stored without the ninth digit while the window opens on kTel1, so finding and ending the
    // entry must both work across the two forms.
    naLista(QStringLiteral("DEMO"), QStringLiteral("(86)9912-0001"));
    TfrmNaoRecebeSms w(nullptr, kTel1);
    w.show();
    QCOMPARE(w.lblSituacao->text(), kNaoRecebe);
    QCOMPARE(w.btnRetirar->isEnabled(), retira);
    if (!retira) {
        QCOMPARE(
            m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM caddescadastro WHERE ate IS NULL")).toInt(),
            1);
        return;
    }
    w.btnRetirar->click();
    QCOMPARE(m_roteiro->ultimoTexto(), QStringLiteral("Informe o motivo."));
    w.edtMotivo->setText(QStringLiteral("Pediu para voltar"));
    w.btnRetirar->click();
    QCOMPARE(w.lblSituacao->text(), QStringLiteral("Recebe SMS."));
    // The row is ended, not deleted: SAIR stays as the reason for entering, and ate takes the
    // fixed clock's time.
    QCOMPARE(m_banco
                 ->valor(QStringLiteral("SELECT CONCAT_WS('|', motivo, ate, motivosaida, codusuariosaida) "
                                        "FROM caddescadastro"))
                 .toString(),
             QStringLiteral("SAIR|2026-12-14 10:30:00|Pediu para voltar|2"));
    w.edtMotivo->setText(QStringLiteral("De novo"));
    w.btnRetirar->click();
    QCOMPARE(m_roteiro->ultimoTexto(), QStringLiteral("Este número não está na lista."));
}

QTEST_MAIN(TstNaoRecebeSms)
#include "tst_naorecebesms.moc"
