/*
 * Drives the profile registration window and its details window through their own widgets, as an
 * operator would, and checks three things afterwards: the enabled buttons, the dialogs recorded
 * and the contents of cadperfil. The framework calls init() before each test and data row and
 * cleanup() after it, so the tests count on the same starting rows. The session's CodigoDoLogin
 * decides whose rights apply, and a test that needs another user sets it before it makes the
 * window. The details window holds up the call that opens it, so abrirDetalhes() queues the work
 * on it beforehand.
 */
#include "Dialogos.h"
#include "Sessao.h"
#include "TestDatabase.h"
#include "UCadastroDePerfis.h"
#include "UDetPerfil.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

// Novo, Alterar, Salvar, Cancelar, Sair as one word; then "p" while the entry panel shows.
QString estado(const TfrmCadPerfil &j)
{
    QString s;
    // The list order fixes the word: an idle window reads "E---E" (Novo and Sair on), and an open
    // entry panel reads "--EE-p" (Salvar and Cancelar on).
    for (const QPushButton *b : {j.btnNovo, j.btnAlterar, j.btnSalvar, j.btnCancelar, j.btnSair})
        s += b->isEnabled() ? QLatin1Char('E') : QLatin1Char('-');
    // isVisible() is true only if the window around the panel is shown as well, so show() must
    // come before the state is read.
    return s + (j.pnlPerfil->isVisible() ? QStringLiteral("p") : QString());
}

// Sends the letter as the event's text with no real key code, so "ç" and "ã" can be typed. Unlike
// setText(), this passes through the edit's key handling, where "novo" becomes "NOVO".
void teclar(QWidget *campo, const QString &texto)
{
    for (const QChar c : texto)
        QTest::sendKeyEvent(QTest::Click, campo, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Compares column 1 of the grid's model with the exact name, case included, and gives an invalid
// index when no row has it. Besides choosing a row, it serves to prove that a saved profile
// reached the listing.
QModelIndex linhaDoPerfil(const TfrmCadPerfil &j, const QString &nome)
{
    const auto *m = j.DBGrid1->model();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 1).data().toString() == nome)
            return m->index(r, 1);
    return {};
}

} // namespace

class TstPerfis : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void novo();
    void cancelarEscondeOPainel_data();
    void cancelarEscondeOPainel();
    void renomearDepoisDosDetalhes();
    void falhaAoSalvarNaoInsere();
    void detalhesMudamSoAMarcaMostrada();
    void detalhesNaoSobemDireitos_data();
    void detalhesNaoSobemDireitos();

private:
    // Opens the details of `nome` with Enter on its row; `agir` runs while it is open.
    void abrirDetalhes(TfrmCadPerfil &j, const QString &nome,
                       const std::function<void(TfrmDetPerfil &)> &agir);
    // Every column of the profile, as text.
    QStringList linha(int codperfil) const;

    // The tests rely on its starting rows: two profiles, of which "Operador" is number 2.
    std::unique_ptr<TestDatabase> m_banco;
    // Collects the dialogs the windows raise; an empty registros is how a test knows that a save
    // went through without a message.
    std::unique_ptr<DialogosRoteirizados> m_roteiro;
};

void TstPerfis::init()
{
    m_banco = std::make_unique<TestDatabase>(QStringLiteral("perfis"), TestDatabase::Conteudo::Demo);
    // A failure here makes the framework skip the test function. m_roteiro is then still null,
    // which the reset in cleanup() accepts.
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
    m_roteiro = std::make_unique<DialogosRoteirizados>();
    // Set again for each test because detalhesNaoSobemDireitos() switches the session to user 5.
    sessao().CodigoDoLogin = QStringLiteral("1"); // the administrator, unless a test says otherwise
}

// Releases in the reverse order of init(). The windows are local to the tests, so they are already
// destroyed when the database goes.
void TstPerfis::cleanup()
{
    m_roteiro.reset();
    m_banco.reset();
}

// Gives the row as "column=value" texts in table order, so two readings can be compared by
// position and a difference names its column. The list is empty when the query fails or the
// profile does not exist.
QStringList TstPerfis::linha(int codperfil) const
{
    QSqlQuery q(m_banco->db());
    q.prepare(QStringLiteral("SELECT * FROM cadperfil WHERE codperfil = ?"));
    q.addBindValue(codperfil);
    if (!q.exec() || !q.next())
        return {};
    QStringList valores;
    // A null is written out, so "cadempresa=NULL" and an empty "cadempresa=" count as different
    // values.
    for (int c = 0; c < q.record().count(); ++c)
        valores << q.record().fieldName(c) + QLatin1Char('=') +
                       (q.value(c).isNull() ? QStringLiteral("NULL") : q.value(c).toString());
    return valores;
}

// The key press returns only once the details window has closed, so the timer is queued first and
// fires inside that window's event loop. Queued after the key press, it would come too late to act
// on anything.
void TstPerfis::abrirDetalhes(TfrmCadPerfil &j, const QString &nome,
                              const std::function<void(TfrmDetPerfil &)> &agir)
{
    bool aberta = false;
    QTimer::singleShot(0, this, [&] {
        // With no window there is nothing to drive; `aberta` stays false and the check below
        // reports it.
        if (!frmDetPerfil)
            return;
        aberta = true;
        agir(*frmDetPerfil);
        // Closes the window whatever `agir` did. A failed QCOMPARE in `agir` returns from `agir`
        // alone, so this still runs and the key press can return.
        frmDetPerfil->close();
    });
    const QModelIndex i = linhaDoPerfil(j, nome);
    QVERIFY2(i.isValid(), qPrintable(nome));
    j.DBGrid1->setFocus();
    j.DBGrid1->setCurrentIndex(i);
    QTest::keyClick(j.DBGrid1, Qt::Key_Return);
    QVERIFY(aberta);
    QVERIFY(!frmDetPerfil);
}

// Follows an insert from the idle window to the saved row: "coordenação" typed in small letters
// must be stored, and listed, as "COORDENAÇÃO".
void TstPerfis::novo()
{
    TfrmCadPerfil j;
    j.show();
    QVERIFY(QTest::qWaitForWindowActive(&j));
    QCOMPARE(estado(j), QStringLiteral("E---E"));
    j.btnNovo->click();
    QCOMPARE(estado(j), QStringLiteral("--EE-p"));
    QCOMPARE(j.lblTituloPerfil->text(), QStringLiteral("Inclusão de Perfil"));
    teclar(j.edtNomePerfil, QStringLiteral("coordenação"));
    j.btnSalvarPerfil->click();
    QCOMPARE(estado(j), QStringLiteral("E---E"));
    QVERIFY(m_roteiro->registros.isEmpty());
    QCOMPARE(
        m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM cadperfil WHERE perfil = 'COORDENAÇÃO'")).toInt(),
        1);
    // Looks in the grid's model and not in the table, so it also proves that the listing was
    // refreshed after the save.
    QVERIFY(linhaDoPerfil(j, QStringLiteral("COORDENAÇÃO")).isValid());
}

void TstPerfis::cancelarEscondeOPainel_data()
{
    QTest::addColumn<QString>("botao");
    // The values are object names that the test passes to findChild(), so they must match the
    // names the window gives its buttons.
    QTest::newRow("barra") << QStringLiteral("btnCancelar");
    QTest::newRow("painel") << QStringLiteral("btnCancelarPerfil");
}

void TstPerfis::cancelarEscondeOPainel()
{
    QFETCH(QString, botao);
    const int antes = m_banco->contar(QStringLiteral("cadperfil"));
    TfrmCadPerfil j;
    j.show();
    QVERIFY(QTest::qWaitForWindowActive(&j));
    j.btnNovo->click();
    teclar(j.edtNomePerfil, QStringLiteral("descartado"));
    j.findChild<QPushButton *>(botao)->click();
    QCOMPARE(estado(j), QStringLiteral("E---E"));
    QCOMPARE(m_banco->contar(QStringLiteral("cadperfil")), antes);
}

// Opening a profile's details is what makes it the chosen one: the state goes from "E---E" to
// "EE--E", and Alterar then works on that profile.
void TstPerfis::renomearDepoisDosDetalhes()
{
    TfrmCadPerfil j;
    j.show();
    QVERIFY(QTest::qWaitForWindowActive(&j));
    abrirDetalhes(j, QStringLiteral("Operador"), [](TfrmDetPerfil &) {});
    QCOMPARE(estado(j), QStringLiteral("EE--E"));
    j.btnAlterar->click();
    QCOMPARE(estado(j), QStringLiteral("--EE-p"));
    QCOMPARE(j.lblTituloPerfil->text(), QStringLiteral("Alteração de Perfil"));
    QCOMPARE(j.edtNomePerfil->text(), QStringLiteral("Operador"));
    // The edit comes filled with the current name, so it is emptied before the new one is typed.
    j.edtNomePerfil->clear();
    teclar(j.edtNomePerfil, QStringLiteral("secretaria"));
    j.btnSalvar->click();
    QCOMPARE(estado(j), QStringLiteral("E---E"));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT perfil FROM cadperfil WHERE codperfil = 2")).toString(),
             QStringLiteral("SECRETARIA"));
    // Still the two profiles of the start: the rename updated its row and added none.
    QCOMPARE(m_banco->contar(QStringLiteral("cadperfil")), 2);
}

void TstPerfis::falhaAoSalvarNaoInsere()
{
    // The trigger makes the server itself refuse the insert, so the test exercises the path of a
    // real database error up to the dialog.
    QCOMPARE(m_banco->executar(
                 QStringLiteral("CREATE TRIGGER recusar_perfil BEFORE INSERT ON cadperfil FOR EACH ROW "
                                "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'perfil recusado'")),
             QString());
    TfrmCadPerfil j;
    j.show();
    QVERIFY(QTest::qWaitForWindowActive(&j));
    j.btnNovo->click();
    teclar(j.edtNomePerfil, QStringLiteral("novo"));
    j.btnSalvarPerfil->click();
    QCOMPARE(m_roteiro->registros.size(), 1);
    QVERIFY2(m_roteiro->ultimoTexto().contains(QStringLiteral("perfil recusado")),
             qPrintable(m_roteiro->ultimoTexto()));
    QCOMPARE(m_banco->contar(QStringLiteral("cadperfil")), 2);
    // The name stays typed in the open panel, for the operator to try again or cancel.
    QCOMPARE(estado(j), QStringLiteral("--EE-p"));
    QCOMPARE(j.edtNomePerfil->text(), QStringLiteral("NOVO"));
}

void TstPerfis::detalhesNaoSobemDireitos_data()
{
    QTest::addColumn<QString>("perfil");
    QTest::addColumn<QString>("marca");    // the box clicked
    QTest::addColumn<QString>("mensagem"); // empty: saved
    QTest::newRow("o perfil que ele usa")
        << QStringLiteral("SO PERFIS") << QStringLiteral("chkcadclient")
        << QStringLiteral("Você não pode alterar o perfil que você mesmo usa.");
    // User 5 lacks cadusuario, so it cannot hand that right to "Operador" either.
    QTest::newRow("marca que o seu perfil não tem")
        << QStringLiteral("Operador") << QStringLiteral("chkcadusuario")
        << QStringLiteral("Você não pode dar a um perfil direitos que o seu não tem (cadusuario).");
    QTest::newRow("marca que o seu perfil tem")
        << QStringLiteral("Operador") << QStringLiteral("chkcadperfil") << QString();
    // "Operador" starts with chkcadclient ticked, so this click clears it. Taking a right away is
    // accepted even though user 5 does not have cadclient.
    QTest::newRow("tirar uma marca") << QStringLiteral("Operador") << QStringLiteral("chkcadclient")
                                     << QString();
}

// A user whose profile has only "Cadastro de Perfil" raises no rights with it.
void TstPerfis::detalhesNaoSobemDireitos()
{
    QFETCH(QString, perfil);
    QFETCH(QString, marca);
    QFETCH(QString, mensagem);
    QCOMPARE(m_banco->executar(QStringLiteral(
                 "INSERT INTO cadperfil (codperfil, perfil, cadclient, cadperfil, cadusuario) VALUES "
                 "(3, 'SO PERFIS', 'N', 'S', 'N')")),
             QString());
    // The user is tied to the new profile by the text '3', and the session below takes its code,
    // 5.
    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO cadusuario (codusur, login, perfil, status, "
                                              "Serial) VALUES (5, 'PERFIS', '3', 'S', '5')")),
             QString());
    sessao().CodigoDoLogin = QStringLiteral("5");
    const int codigo = perfil == QLatin1String("Operador") ? 2 : 3;
    const QStringList antes = linha(codigo);
    TfrmCadPerfil j;
    j.show();
    QVERIFY(QTest::qWaitForWindowActive(&j));
    abrirDetalhes(j, perfil, [&](TfrmDetPerfil &d) {
        d.findChild<QCheckBox *>(marca)->click();
        d.btnSalvar->click();
        // Refused, the profile stays open for the operator to undo the click.
        QCOMPARE(d.btnSalvar->isEnabled(), !mensagem.isEmpty());
        // Leaves the edit through Cancelar before abrirDetalhes() closes the window; the row is
        // compared only after both.
        d.btnCancelar->click();
    });
    if (mensagem.isEmpty()) {
        QVERIFY2(m_roteiro->registros.isEmpty(), qPrintable(m_roteiro->textos().join('\n')));
        // A silent save is not enough: the row must really differ from the one read before the
        // click.
        QVERIFY(linha(codigo) != antes);
    } else {
        QCOMPARE(m_roteiro->textos(),
                 QStringList{mensagem + QStringLiteral(" Peça ao administrador do sistema.")});
        QCOMPARE(linha(codigo), antes);
    }
}

// Ticks one box and compares the whole row before and after, to prove that a save writes the
// changed mark and leaves the other columns alone.
void TstPerfis::detalhesMudamSoAMarcaMostrada()
{
    // Columns the window does not show hold values of every kind; they must come back as they are.
    QCOMPARE(m_banco->executar(
                 QStringLiteral("UPDATE cadperfil SET opvendas = 'S', relprecos = 'X', cadempresa = NULL, "
                                "opcaixa = 'N' WHERE codperfil = 2")),
             QString());
    const QStringList antes = linha(2);
    // Also rules out the empty list that linha() gives on failure, which would make the loop below
    // compare nothing.
    QVERIFY(antes.size() > 200);
    TfrmCadPerfil j;
    j.show();
    QVERIFY(QTest::qWaitForWindowActive(&j));
    abrirDetalhes(j, QStringLiteral("Operador"), [](TfrmDetPerfil &d) {
        QCOMPARE(d.lblPerfil->text(), QStringLiteral("Operador"));
        // Opened ready to change: the pages take clicks.
        QVERIFY(d.tsCadastros->isEnabled());
        QVERIFY(!d.btnAlterar->isEnabled() && d.btnSalvar->isEnabled());
        // opvendas was set to 'S' above, yet it is not expected here, since the window has no box
        // for it.
        QStringList marcadas;
        for (QCheckBox *c : std::as_const(d.caixas))
            if (c->isChecked())
                marcadas << c->objectName();
        QCOMPARE(marcadas, QStringList{QStringLiteral("chkcadclient")});
        QCOMPARE(d.findChild<QCheckBox *>(QStringLiteral("chkOpDigBlocoSerieD"))->text(),
                 QStringLiteral("Digitação do Bloco Série \"D\""));
        d.findChild<QCheckBox *>(QStringLiteral("chkcadusuario"))->click();
        d.btnSalvar->click();
        QVERIFY(!d.tsCadastros->isEnabled());
        QVERIFY(d.btnSair->isEnabled());
    });
    QVERIFY2(m_roteiro->registros.isEmpty(), qPrintable(m_roteiro->textos().join('\n')));
    const QStringList depois = linha(2);
    QCOMPARE(depois.size(), antes.size());
    int diferentes = 0;
    // Both lists follow the table's column order, so index c is the same column in each. The one
    // difference allowed is "cadusuario=S", and the count of 1 after the loop rules out a save
    // that wrote nothing.
    for (int c = 0; c < antes.size(); ++c) {
        if (antes[c] != depois[c]) {
            ++diferentes;
            QCOMPARE(depois[c], QStringLiteral("cadusuario=S"));
        }
    }
    QCOMPARE(diferentes, 1);
}

// The class with Q_OBJECT lives in a .cpp file, so its moc output has to be included here after
// the class for the program to link.
QTEST_MAIN(TstPerfis)
#include "tst_perfis.moc"
