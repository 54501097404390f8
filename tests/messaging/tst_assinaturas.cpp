/*
 * Exercises the signature register TfrmAssinaturas and the two signature pick lists with key and
 * mouse events against a demo database, while DialogosRoteirizados answers and records the message
 * boxes. init builds the database and the dialog script and sets the session to DEMO, the owner
 * whose signatures the windows should list. Register tests open their window through
 * abrirCadastro; pick list tests go through abrirLista, which runs their checks while the dialog
 * is open. Screen and table are compared separately, so a change shown but not stored, or stored
 * but not shown, is caught. Windows must be destroyed before the database they read.
 */
#include "BarraDoCadastro.h"
#include "Dialogos.h"
#include "Janelas.h"
#include "Sessao.h"
#include "TestDatabase.h"
#include "uAssinaturas.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

// The texts of a grid's "Assinatura" column, top to bottom.
QStringList textosDaGrade(const QTableView *grade)
{
    QStringList textos;
    const QAbstractItemModel *m = grade->model();
    // Column 1 holds the signature; column 0 holds its code.
    for (int linha = 0; linha < m->rowCount(); ++linha)
        textos << m->index(linha, 1).data().toString();
    return textos;
}

// Finds the first row whose signature equals the text exactly and returns its index in column 1,
// or an invalid index when there is none. The index belongs to the grid's present model contents,
// so callers look the row up again after a save rather than keep it.
QModelIndex linhaDe(const QTableView *grade, const QString &assinatura)
{
    const QAbstractItemModel *m = grade->model();
    for (int linha = 0; linha < m->rowCount(); ++linha)
        if (m->index(linha, 1).data().toString() == assinatura)
            return m->index(linha, 1);
    return {};
}

// Types the text key by key, accented letters too.
void digitar(QWidget *campo, const QString &texto)
{
    // Each character goes as its own click event carrying the text, with Key_unknown as the key,
    // so a letter such as ã needs no key code. The field handles the input one character at a
    // time, which is what shows whether typing is raised to upper case.
    for (const QChar c : texto)
        QTest::sendKeyEvent(QTest::Click, campo, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Item views take mouse events on their viewport, and visualRect answers in viewport coordinates,
// so both must be used together. An invalid index gives an empty rectangle, and the click would
// not land on the intended row.
void clicar(QTableView *grade, const QModelIndex &i)
{
    QTest::mouseClick(grade->viewport(), Qt::LeftButton, {}, grade->visualRect(i).center());
}

// An operator's double click: the first click, then the second that makes it double.
void clicarDuasVezes(QTableView *grade, const QModelIndex &i)
{
    clicar(grade, i);
    QTest::mouseDClick(grade->viewport(), Qt::LeftButton, {}, grade->visualRect(i).center());
}

// The row is made current before the key is sent, because Return carries no position: the grid can
// only act on its current index.
void enterNa(QTableView *grade, const QModelIndex &i)
{
    grade->setFocus();
    grade->setCurrentIndex(i);
    QTest::keyClick(grade, Qt::Key_Return);
}

const QString kSecretaria = QStringLiteral("Secretaria da Escola Modelo");
const QString kDirecao = QStringLiteral("Direção - Escola Modelo Varuno");
const QString kAdministracao = QStringLiteral("Administração");

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds, with
// init and cleanup around every row. Rows therefore share no table changes, and each may count
// from the demo contents: two signatures of DEMO and one of ADMIN.
class TstAssinaturas : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void cadastroListaSoAsDoOperador_data();
    void cadastroListaSoAsDoOperador();
    void novoSalvarCancelarEAlterar();
    void mudancaNaoAlcancaOutraOrganizacao_data();
    void mudancaNaoAlcancaOutraOrganizacao();
    void abrirLinha_data();
    void abrirLinha();
    void abrirOutraLinhaGuardaAAberta();
    void falhaAoSalvarMantemARegistro();
    void assinaturaLongaGuardaSessenta_data();
    void assinaturaLongaGuardaSessenta();
    void excluir_data();
    void excluir();
    void excluirNaoDesfazAlteracao();
    void cadastroDepoisDoReinicioDoServidor();
    void cadastroSobreviveAoServidorAusente();

    void listaDeEscolhaSoDoOperador_data();
    void listaDeEscolhaSoDoOperador();
    void pesquisaComecaCom_data();
    void pesquisaComecaCom();
    void escolhaAcrescentaAoMemo_data();
    void escolhaAcrescentaAoMemo();
    void sairNaoMuda_data();
    void sairNaoMuda();

private:
    std::unique_ptr<TestDatabase> m_banco;
    std::unique_ptr<DialogosRoteirizados> m_roteiro;

    // Looks the code up by the exact signature text. With no such row the empty value converts to
    // 0, which is why callers can test for presence with a comparison against 0.
    int codigoDe(const QString &assinatura) const
    {
        return m_banco
            ->valor(QStringLiteral("SELECT codassinatura FROM cadassinatura WHERE Assinatura = ?"),
                    {assinatura})
            .toInt();
    }
    // Opens the register as the operator sees it; the pointer follows the window.
    QPointer<TfrmAssinaturas> abrirCadastro()
    {
        // The window has no parent and is deleted either by itself on closing or by the test.
        // QPointer turns null in both cases, so a test can check that it went. An empty pointer is
        // also the answer when the window never becomes active, so callers verify it before use.
        QPointer<TfrmAssinaturas> j = new TfrmAssinaturas;
        j->show();
        if (!QTest::qWaitForWindowActive(j))
            return {};
        return j;
    }
};

// The session is set after the database is ready and before any window exists, since the windows
// take their owner from it. Tests for another login change UsuarioLogado before opening the
// register.
void TstAssinaturas::init()
{
    m_banco = std::make_unique<TestDatabase>(QStringLiteral("assinaturas"), TestDatabase::Conteudo::Demo);
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
    m_roteiro = std::make_unique<DialogosRoteirizados>();
    sessao().UsuarioLogado = QStringLiteral("DEMO");
    sessao().CodUsuarioLogado = QStringLiteral("2");
}

void TstAssinaturas::cleanup()
{
    // A window left open by a failed check must not outlive the database it reads.
    const auto janelas = QApplication::topLevelWidgets();
    // qobject_cast gives null for top-level widgets that are not a TfrmModelo, and deleting null
    // does nothing, so only the application's own windows go.
    for (QWidget *w : janelas)
        delete qobject_cast<TfrmModelo *>(w);
    // The script is released before the database, the reverse of the order in which init built
    // them.
    m_roteiro.reset();
    m_banco.reset();
}

void TstAssinaturas::cadastroListaSoAsDoOperador_data()
{
    QTest::addColumn<QString>("usuario");
    QTest::addColumn<QStringList>("listadas");
    QTest::newRow("DEMO") << QStringLiteral("DEMO") << QStringList{kSecretaria, kDirecao};
    QTest::newRow("ADMIN") << QStringLiteral("ADMIN") << QStringList{kAdministracao};
    QTest::newRow("sem assinaturas") << QStringLiteral("NINGUEM") << QStringList{};
    // The owner key is compared as a value, never as part of the statement.
    QTest::newRow("aspas") << QStringLiteral("X' OR '1'='1") << QStringList{};
}

void TstAssinaturas::cadastroListaSoAsDoOperador()
{
    QFETCH(QString, usuario);
    QFETCH(QStringList, listadas);
    // Replaces the DEMO set by init; it has to happen before the window opens and reads its rows.
    sessao().UsuarioLogado = usuario;
    auto j = abrirCadastro();
    QVERIFY(j);
    QCOMPARE(j->windowTitle(), QStringLiteral("Assinaturas"));
    QCOMPARE(barraDoCadastro(*j), kBarraNavegando);
    QCOMPARE(j->PageControl1->currentWidget(), j->tsListagem);
    QCOMPARE(j->DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Cód."));
    QCOMPARE(j->DBGrid1->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Assinatura"));
    // Both lists are sorted, so this test fixes which signatures appear and leaves their order in
    // the grid open.
    QStringList vistas = textosDaGrade(j->DBGrid1);
    vistas.sort();
    listadas.sort();
    QCOMPARE(vistas, listadas);
    // Each code shown is matched with the one stored for the signature beside it, so a grid that
    // paired codes and texts wrongly would fail even with the right texts.
    for (int linha = 0; linha < j->DBGrid1->model()->rowCount(); ++linha)
        QCOMPARE(j->DBGrid1->model()->index(linha, 0).data().toInt(),
                 codigoDe(j->DBGrid1->model()->index(linha, 1).data().toString()));
    // The edited model behind the fields reads no other organisation's row either.
    const QAbstractItemModel *tabela = j->findChild<QAbstractItemModel *>(QStringLiteral("tblAssinatura"));
    QVERIFY(tabela);
    QCOMPARE(tabela->rowCount(), listadas.size());
    QVERIFY(m_roteiro->registros.isEmpty());
}

void TstAssinaturas::mudancaNaoAlcancaOutraOrganizacao_data()
{
    QTest::addColumn<bool>("excluir");
    QTest::newRow("Salvar") << false;
    QTest::newRow("Excluir") << true;
}

// Opens a row of DEMO for editing, moves that row to FILA behind the window's back, then presses
// Salvar or Excluir. The stored row must come out untouched, which requires the change to be bound
// to the owner as well as to the code.
void TstAssinaturas::mudancaNaoAlcancaOutraOrganizacao()
{
    QFETCH(bool, excluir);
    auto j = abrirCadastro();
    QVERIFY(j);
    clicarDuasVezes(j->DBGrid1, linhaDe(j->DBGrid1, kDirecao));
    QCOMPARE(barraDoCadastro(*j), kBarraAlterando);
    // Meanwhile the row became another organisation's: a change by its code alone would reach it.
    const int codigo = codigoDe(kDirecao);
    QCOMPARE(
        m_banco->executar(QStringLiteral("UPDATE cadassinatura SET usuario = 'FILA' WHERE codassinatura = ?"),
                          {codigo}),
        QString());
    j->edtAssinatura->selectAll();
    digitar(j->edtAssinatura, QStringLiteral("Tomada"));
    // Only the Excluir case asks a question; Sim is given so that the deletion really is attempted
    // and a surviving row is not just the result of a refusal.
    m_roteiro->respostas = {Dialogos::Botao::Sim};
    QTest::mouseClick(excluir ? j->btnExcluir : j->btnSalvar, Qt::LeftButton);
    // Owner and text are read in one value: a deleted row would give an empty text, and a saved
    // one would end in the typed word instead of the original signature.
    QCOMPARE(m_banco
                 ->valor(QStringLiteral("SELECT CONCAT(usuario, '|', Assinatura) FROM cadassinatura "
                                        "WHERE codassinatura = ?"),
                         {codigo})
                 .toString(),
             QStringLiteral("FILA|") + kDirecao);
}

// Follows one signature through its whole life: started and dropped, started and stored, changed
// and dropped, changed and stored. The steps build on each other, since the signature saved in the
// middle is the one reopened later.
void TstAssinaturas::novoSalvarCancelarEAlterar()
{
    // A signature of another operator in the table: never what the register shows or changes.
    QCOMPARE(m_banco->executar(
                 QStringLiteral("INSERT INTO cadassinatura (codassinatura, Assinatura, usuario, codusuario) "
                                "VALUES (1000, 'DE OUTRO', 'OUTRO', '9')")),
             QString());
    auto j = abrirCadastro();
    QVERIFY(j);
    QVERIFY(!j->emEdicao());
    QVERIFY(j->edtAssinatura->isReadOnly());

    // Novo: an empty signature of this operator, open on "Detalhes".
    QTest::mouseClick(j->btnNovo, Qt::LeftButton);
    QCOMPARE(barraDoCadastro(*j), kBarraIncluindo);
    QCOMPARE(j->PageControl1->currentWidget(), j->tsDetalhes);
    QCOMPARE(QApplication::focusWidget(), j->edtAssinatura);
    QVERIFY(j->edtCodigo->text().isEmpty());
    QVERIFY(j->edtAssinatura->text().isEmpty());
    digitar(j->edtAssinatura, QStringLiteral("Até amanhã"));
    QCOMPARE(j->edtAssinatura->text(), QStringLiteral("ATÉ AMANHÃ")); // typed in upper case

    // Cancelar drops it.
    QTest::mouseClick(j->btnCancelar, Qt::LeftButton);
    QCOMPARE(barraDoCadastro(*j), kBarraNavegando);
    // Four is the three demo signatures plus the one of OUTRO inserted above; the dropped one must
    // not be there. The grid still lists only the two of DEMO.
    QCOMPARE(m_banco->contar(QStringLiteral("cadassinatura")), 4);
    QCOMPARE(textosDaGrade(j->DBGrid1).size(), 2);

    // Salvar stores it with the session's owner values and lists it.
    QTest::mouseClick(j->btnNovo, Qt::LeftButton);
    digitar(j->edtAssinatura, QStringLiteral("Abraços, equipe"));
    QTest::mouseClick(j->btnSalvar, Qt::LeftButton);
    QVERIFY(m_roteiro->registros.isEmpty());
    QCOMPARE(barraDoCadastro(*j), kBarraNavegando);
    QVERIFY(j->edtAssinatura->isReadOnly());
    const QString nova = QStringLiteral("ABRAÇOS, EQUIPE");
    QSqlQuery q(m_banco->db());
    QVERIFY(q.exec(QStringLiteral("SELECT codassinatura, usuario, codusuario FROM cadassinatura WHERE "
                                  "Assinatura = 'ABRAÇOS, EQUIPE'")));
    // One successful next and a failed one after reading the values prove that exactly one row was
    // stored. The query is not restricted by owner, so a second copy under another login would
    // show too.
    QVERIFY(q.next());
    const int codigo = q.value(0).toInt();
    QCOMPARE(q.value(1).toString(), QStringLiteral("DEMO"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("2"));
    QVERIFY(!q.next());
    QCOMPARE(m_banco->contar(QStringLiteral("cadassinatura")), 5);
    QVERIFY(textosDaGrade(j->DBGrid1).contains(nova));
    QCOMPARE(j->edtCodigo->text(), QString::number(codigo)); // the stored one is the current one
    QCOMPARE(j->edtAssinatura->text(), nova);

    // A change, then Cancelar: the stored text stays.
    j->PageControl1->setCurrentWidget(j->tsListagem);
    clicarDuasVezes(j->DBGrid1, linhaDe(j->DBGrid1, nova));
    QCOMPARE(barraDoCadastro(*j), kBarraAlterando);
    QVERIFY(j->emEdicao());
    j->edtAssinatura->selectAll();
    digitar(j->edtAssinatura, QStringLiteral("outra"));
    QTest::mouseClick(j->btnCancelar, Qt::LeftButton);
    QCOMPARE(barraDoCadastro(*j), kBarraNavegando);
    // Cancelar must restore the field as well as leave the table alone; the two checks look at
    // each separately.
    QCOMPARE(j->edtAssinatura->text(), nova);
    QCOMPARE(
        m_banco
            ->valor(QStringLiteral("SELECT Assinatura FROM cadassinatura WHERE codassinatura = ?"), {codigo})
            .toString(),
        nova);

    // A change, then Salvar: only that row changes.
    j->PageControl1->setCurrentWidget(j->tsListagem);
    clicarDuasVezes(j->DBGrid1, linhaDe(j->DBGrid1, nova));
    j->edtAssinatura->selectAll();
    digitar(j->edtAssinatura, QStringLiteral("Outra"));
    QTest::mouseClick(j->btnSalvar, Qt::LeftButton);
    QVERIFY(m_roteiro->registros.isEmpty());
    QCOMPARE(barraDoCadastro(*j), kBarraNavegando);
    QCOMPARE(
        m_banco
            ->valor(QStringLiteral("SELECT Assinatura FROM cadassinatura WHERE codassinatura = ?"), {codigo})
            .toString(),
        QStringLiteral("OUTRA"));
    // Row 1000 belongs to OUTRO and would have been overwritten by an update that lost its
    // condition on the code.
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT Assinatura FROM cadassinatura WHERE codassinatura = 1000"))
                 .toString(),
             QStringLiteral("DE OUTRO"));
    QVERIFY(textosDaGrade(j->DBGrid1).contains(QStringLiteral("OUTRA")));
    QCOMPARE(m_banco->contar(QStringLiteral("cadassinatura")), 5);

    QTest::mouseClick(j->btnSair, Qt::LeftButton);
    // Deletion asked for with deleteLater waits for an event loop, and none runs at this point in
    // the test. Delivering the deferred deletions by hand makes the closed window go now, so the
    // pointer can be checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(j.isNull());
}

void TstAssinaturas::abrirLinha_data()
{
    QTest::addColumn<bool>("comEnter");
    QTest::newRow("clique duplo") << false;
    QTest::newRow("Enter") << true;
}

// Both ways of opening a row must lead to the same state: editing begun, the details page in
// front, the fields filled from that row and the focus in the signature, ready to type.
void TstAssinaturas::abrirLinha()
{
    QFETCH(bool, comEnter);
    auto j = abrirCadastro();
    QVERIFY(j);
    const QModelIndex i = linhaDe(j->DBGrid1, kDirecao);
    QVERIFY(i.isValid());
    if (comEnter)
        enterNa(j->DBGrid1, i);
    else
        clicarDuasVezes(j->DBGrid1, i);
    QCOMPARE(barraDoCadastro(*j), kBarraAlterando);
    QCOMPARE(j->PageControl1->currentWidget(), j->tsDetalhes);
    QCOMPARE(j->edtCodigo->text(), QString::number(codigoDe(kDirecao)));
    QCOMPARE(j->edtAssinatura->text(), kDirecao); // shown as stored, not raised
    QVERIFY(!j->edtAssinatura->isReadOnly());
    QCOMPARE(QApplication::focusWidget(), j->edtAssinatura);
}

// Opening a second row while the first has unsaved text must store that text without asking.
// Secretaria is retyped as Mudada, then Direção is opened: the table holds MUDADA once, the fields
// show Direção, and no dialog was recorded.
void TstAssinaturas::abrirOutraLinhaGuardaAAberta()
{
    auto j = abrirCadastro();
    QVERIFY(j);
    clicarDuasVezes(j->DBGrid1, linhaDe(j->DBGrid1, kSecretaria));
    j->edtAssinatura->selectAll();
    digitar(j->edtAssinatura, QStringLiteral("Mudada"));
    // Only the page changes here; the edit of the first row is still pending when the second is
    // double-clicked.
    j->PageControl1->setCurrentWidget(j->tsListagem);
    clicarDuasVezes(j->DBGrid1, linhaDe(j->DBGrid1, kDirecao));
    QCOMPARE(barraDoCadastro(*j), kBarraAlterando);
    QCOMPARE(j->edtAssinatura->text(), kDirecao);
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM cadassinatura WHERE Assinatura = 'MUDADA'"))
                 .toInt(),
             1);
    QVERIFY(m_roteiro->registros.isEmpty());
}

void TstAssinaturas::falhaAoSalvarMantemARegistro()
{
    auto j = abrirCadastro();
    QVERIFY(j);
    QTest::mouseClick(j->btnNovo, Qt::LeftButton);
    digitar(j->edtAssinatura, QStringLiteral("GUARDADA DEPOIS"));
    // Renaming the table away makes the save fail in the database while the connection stays up,
    // and the rows come back intact with the rename below. The new signature is typed first, so
    // the failure falls on the save alone.
    QCOMPARE(m_banco->executar(QStringLiteral("RENAME TABLE cadassinatura TO cadassinatura_fora")),
             QString());
    QTest::mouseClick(j->btnSalvar, Qt::LeftButton);
    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros[0].tipo, DialogosRoteirizados::Registro::Tipo::Erro);
    QVERIFY(!m_roteiro->registros[0].texto.isEmpty());
    // Nothing was stored and nothing was lost: the operator can try again.
    QCOMPARE(barraDoCadastro(*j), kBarraIncluindo);
    QCOMPARE(j->edtAssinatura->text(), QStringLiteral("GUARDADA DEPOIS"));
    QCOMPARE(m_banco->executar(QStringLiteral("RENAME TABLE cadassinatura_fora TO cadassinatura")),
             QString());
    QTest::mouseClick(j->btnSalvar, Qt::LeftButton);
    // Still one record: the second attempt showed no further box.
    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(barraDoCadastro(*j), kBarraNavegando);
    QCOMPARE(
        m_banco
            ->valor(QStringLiteral("SELECT COUNT(*) FROM cadassinatura WHERE Assinatura = 'GUARDADA DEPOIS' "
                                   "AND usuario = 'DEMO'"))
            .toInt(),
        1);
}

void TstAssinaturas::assinaturaLongaGuardaSessenta_data()
{
    QTest::addColumn<bool>("colado");
    QTest::newRow("digitada") << false;
    QTest::newRow("colada") << true;
}

// A signature of 70 characters must be stored as its first 60 and without an error, whether it
// arrives key by key or in one piece.
void TstAssinaturas::assinaturaLongaGuardaSessenta()
{
    QFETCH(bool, colado);
    QString setenta;
    // The letters run A to Z and start over, so neighbours differ and a cut at the wrong place
    // shows. Position 59, the last one kept, is 59 % 26 = 7, the letter H.
    for (int i = 0; i < 70; ++i)
        setenta += QChar(u'A' + i % 26);
    auto j = abrirCadastro();
    QVERIFY(j);
    QTest::mouseClick(j->btnNovo, Qt::LeftButton);
    // insert puts the whole text in at one go, as pasting would, without the single key events of
    // digitar.
    if (colado)
        j->edtAssinatura->insert(setenta);
    else
        digitar(j->edtAssinatura, setenta);
    QTest::mouseClick(j->btnSalvar, Qt::LeftButton);
    QVERIFY(m_roteiro->registros.isEmpty());
    // The highest code among DEMO's signatures is taken to be the one just stored, so the check
    // does not depend on the text being right.
    QCOMPARE(m_banco
                 ->valor(QStringLiteral("SELECT Assinatura FROM cadassinatura WHERE usuario = 'DEMO' "
                                        "ORDER BY codassinatura DESC LIMIT 1"))
                 .toString(),
             setenta.left(60));
}

void TstAssinaturas::excluir_data()
{
    QTest::addColumn<bool>("sim");
    QTest::addColumn<bool>("aberta"); // opened for editing before Excluir, or only clicked
    QTest::newRow("Sim, linha clicada") << true << false;
    QTest::newRow("Sim, linha aberta") << true << true;
    QTest::newRow("Não, linha clicada") << false << false;
    QTest::newRow("Não, linha aberta") << false << true;
}

// Runs the deletion with both answers, on a row only clicked and on one open for editing. The
// question comes first in the records; Não adds a second box saying that the operation was
// dropped, and Sim adds none.
void TstAssinaturas::excluir()
{
    QFETCH(bool, sim);
    QFETCH(bool, aberta);
    auto j = abrirCadastro();
    QVERIFY(j);
    const int codigo = codigoDe(kDirecao);
    const QModelIndex i = linhaDe(j->DBGrid1, kDirecao);
    if (aberta)
        clicarDuasVezes(j->DBGrid1, i);
    else
        clicar(j->DBGrid1, i);
    // Taken before the click because the toolbar must be the same after Excluir, whichever answer
    // is given.
    const QString antes = barraDoCadastro(*j);
    QCOMPARE(antes, aberta ? kBarraAlterando : QStringLiteral("E---EE"));

    // The answer must be waiting before the click, since the question is asked and answered while
    // the click is being handled.
    m_roteiro->respostas = {sim ? Dialogos::Botao::Sim : Dialogos::Botao::Nao};
    QTest::mouseClick(j->btnExcluir, Qt::LeftButton);
    QVERIFY(m_roteiro->registros.size() >= 1);
    const auto &pergunta = m_roteiro->registros.at(0);
    QCOMPARE(pergunta.tipo, DialogosRoteirizados::Registro::Tipo::Pergunta);
    QCOMPARE(pergunta.texto, QStringLiteral("Tem certeza que deseja excluir essa Assinatura?"));
    QCOMPARE(pergunta.titulo, QStringLiteral("Atenção"));
    QCOMPARE(pergunta.icone, Dialogos::Icone::Pergunta);
    QCOMPARE(barraDoCadastro(*j), antes);

    // The demo table holds three signatures, so Sim leaves two and Não leaves three.
    const int contaDepois = sim ? 2 : 3;
    QCOMPARE(m_banco->contar(QStringLiteral("cadassinatura")), contaDepois);
    QCOMPARE(
        m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM cadassinatura WHERE codassinatura = ?"), {codigo})
            .toInt(),
        sim ? 0 : 1);
    // Only the chosen row: the other operator's signatures and this one's other stay.
    QVERIFY(codigoDe(kAdministracao) > 0);
    QVERIFY(codigoDe(kSecretaria) > 0);
    if (sim) {
        QCOMPARE(m_roteiro->registros.size(), 1);
        QCOMPARE(textosDaGrade(j->DBGrid1), QStringList{kSecretaria});
    } else {
        QCOMPARE(m_roteiro->registros.size(), 2);
        const auto &aviso = m_roteiro->registros.at(1);
        QCOMPARE(aviso.tipo, DialogosRoteirizados::Registro::Tipo::Mensagem);
        QCOMPARE(aviso.texto, QStringLiteral("Operação abortada com sucesso."));
        QCOMPARE(aviso.titulo, QStringLiteral("Atenção"));
        QCOMPARE(aviso.icone, Dialogos::Icone::Informacao);
        QCOMPARE(textosDaGrade(j->DBGrid1).size(), 2);
    }

    // With the toolbar as it was left, Salvar and Cancelar end whatever remains without
    // touching the table further.
    if (aberta) {
        // For a deleted row this is the delicate case: Salvar comes while the toolbar still shows
        // an edit, and it must neither put Direção back nor raise an error. The count and the
        // search by text cover both answers.
        QTest::mouseClick(j->btnSalvar, Qt::LeftButton);
        QCOMPARE(barraDoCadastro(*j), kBarraNavegando);
        QCOMPARE(m_banco->contar(QStringLiteral("cadassinatura")), contaDepois);
        QCOMPARE(
            m_banco
                ->valor(QStringLiteral("SELECT COUNT(*) FROM cadassinatura WHERE Assinatura = ?"), {kDirecao})
                .toInt(),
            sim ? 0 : 1);
    }
    QCOMPARE(m_roteiro->registros.size(), sim ? 1 : 2); // no error box
}

// Pressing Excluir drops the text typed so far even when the answer is Não, yet the row stays open
// for editing. The field goes from MUDADA back to the stored signature, and the Salvar that
// follows writes that one.
void TstAssinaturas::excluirNaoDesfazAlteracao()
{
    auto j = abrirCadastro();
    QVERIFY(j);
    clicarDuasVezes(j->DBGrid1, linhaDe(j->DBGrid1, kSecretaria));
    j->edtAssinatura->selectAll();
    digitar(j->edtAssinatura, QStringLiteral("MUDADA"));
    m_roteiro->respostas = {Dialogos::Botao::Nao};
    QTest::mouseClick(j->btnExcluir, Qt::LeftButton);
    QCOMPARE(j->edtAssinatura->text(), kSecretaria);
    QCOMPARE(barraDoCadastro(*j), kBarraAlterando);
    QTest::mouseClick(j->btnSalvar, Qt::LeftButton);
    QCOMPARE(
        m_banco
            ->valor(QStringLiteral("SELECT COUNT(*) FROM cadassinatura WHERE Assinatura = ?"), {kSecretaria})
            .toInt(),
        1);
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM cadassinatura WHERE Assinatura = 'MUDADA'"))
                 .toInt(),
             0);
}

// ---------------------------------------------------------------------------------------------
// Pick lists

namespace {

// Tells the two pick list windows apart, so that one test body can run against either. It is a
// test column type, which is why it is declared as a metatype below.
enum class Lista { Individual, Lote };

// Opens the pick list of that kind modally, as the sending windows do, and runs `agir` while
// it is open. Returns the dialog's result.
int abrirLista(Lista tipo, QPlainTextEdit *memo, const std::function<void(TfrmModelo *)> &agir)
{
    // Parent for the dialog; it lives on this stack frame, which lasts until the modal call
    // returns.
    QWidget dono;
    // The timer is armed first because abrirJanela does not return until the dialog ends; the zero
    // delay lets it fire in the dialog's own event loop. Capturing by reference works because this
    // frame is still waiting there.
    QTimer::singleShot(0, [&] {
        // The window pointers are read when the timer fires, not before: the window is only
        // created by the abrirJanela call further down.
        TfrmModelo *j = tipo == Lista::Individual ? static_cast<TfrmModelo *>(frmPesquisarAssinatura)
                                                  : static_cast<TfrmModelo *>(frmPesquisarAssinaturaLote);
        if (!j)
            return;
        // A window that never becomes active is rejected without running agir, so the modal call
        // can return. The caller notices through its own flag, which stays false.
        if (!QTest::qWaitForWindowActive(j)) {
            j->reject();
            return;
        }
        agir(j);
        // A check that failed above leaves the window up; it must not hold the test.
        if (QPointer<TfrmModelo>(j) && j->isVisible())
            j->reject();
    });
    if (tipo == Lista::Individual)
        return abrirJanela(&dono, frmPesquisarAssinatura, memo);
    return abrirJanela(&dono, frmPesquisarAssinaturaLote, memo);
}

// Finds the grid by object name, so callers can work with either window class through the common
// TfrmModelo.
QTableView *gradeDe(TfrmModelo *j)
{
    return j->findChild<QTableView *>(QStringLiteral("DBGrid1"));
}

} // namespace

// Must stand at global scope and before the first addColumn or QFETCH that uses Lista, hence the
// anonymous namespace closed just above.
Q_DECLARE_METATYPE(Lista)

void TstAssinaturas::cadastroDepoisDoReinicioDoServidor()
{
    // A server of the test's own: the suite's shared one is never restarted.
    ServidorPrivado servidor;
    QVERIFY2(servidor.ok(), qPrintable(servidor.erro()));
    // Assigning the new database directly would build it before the old one was destroyed; the
    // reset lets the one from init go first.
    m_banco.reset();
    m_banco = std::make_unique<TestDatabase>(QStringLiteral("assinaturas_reinicio"),
                                             TestDatabase::Conteudo::Demo, &servidor);
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
    // A failed stop skips the start, so erro still speaks of the step that went wrong.
    const auto reiniciar = [&servidor] { return servidor.parar() && servidor.iniciar(); };

    // The register opens on a connection the restart has cut: its table and its listing.
    QVERIFY2(reiniciar(), qPrintable(servidor.erro()));
    auto j = abrirCadastro();
    QVERIFY(j);
    QVERIFY2(m_roteiro->registros.isEmpty(), qPrintable(m_roteiro->ultimoTexto()));
    QStringList vistas = textosDaGrade(j->DBGrid1);
    vistas.sort();
    QCOMPARE(vistas, QStringList({kDirecao, kSecretaria}));
    QCOMPARE(barraDoCadastro(*j), kBarraNavegando);

    // A new signature saved after another restart is stored once and becomes the current one.
    QTest::mouseClick(j->btnNovo, Qt::LeftButton);
    digitar(j->edtAssinatura, QStringLiteral("Depois do reinício"));
    // The restart falls between typing and saving, so the register has a pending new row when its
    // connection is cut. Saving must renew the connection without losing that row or storing it
    // twice.
    QVERIFY2(reiniciar(), qPrintable(servidor.erro()));
    QTest::mouseClick(j->btnSalvar, Qt::LeftButton);
    QVERIFY2(m_roteiro->registros.isEmpty(), qPrintable(m_roteiro->ultimoTexto()));
    QCOMPARE(barraDoCadastro(*j), kBarraNavegando);
    const QString nova = QStringLiteral("DEPOIS DO REINÍCIO");
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM cadassinatura WHERE Assinatura = ?"), {nova})
                 .toInt(),
             1);
    QVERIFY(textosDaGrade(j->DBGrid1).contains(nova));
    QCOMPARE(j->edtCodigo->text(), QString::number(codigoDe(nova)));

    // The pick list reads after a restart too.
    QVERIFY2(reiniciar(), qPrintable(servidor.erro()));
    QPlainTextEdit memo;
    // Built directly and never shown: the rows are counted right after construction, so the list
    // has to be read by the constructor, over the connection just cut.
    auto *lista = new TfrmPesquisarAssinatura(nullptr, &memo);
    QVERIFY2(m_roteiro->registros.isEmpty(), qPrintable(m_roteiro->ultimoTexto()));
    QCOMPARE(lista->DBGrid1->model()->rowCount(),
             m_banco
                 ->valor(QStringLiteral("SELECT COUNT(*) FROM cadassinatura WHERE usuario = ?"),
                         {sessao().UsuarioLogado})
                 .toInt());
    // Both windows go first, then the database, and servidor last as it leaves scope: the database
    // was given a pointer to it.
    delete lista;
    delete j.data();
    m_banco.reset();
}

// The server stays away through two saves (each tries to open the connection again and
// fails): each shows the error and keeps the signature typed; once the server is back, the
// same window saves it, once.
void TstAssinaturas::cadastroSobreviveAoServidorAusente()
{
    ServidorPrivado servidor;
    QVERIFY2(servidor.ok(), qPrintable(servidor.erro()));
    m_banco.reset();
    m_banco = std::make_unique<TestDatabase>(QStringLiteral("assinaturas_ausente"), TestDatabase::Conteudo::Demo,
                                             &servidor);
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
    auto j = abrirCadastro();
    QVERIFY(j);
    QTest::mouseClick(j->btnNovo, Qt::LeftButton);
    // Typed while the server is still up, so the only thing that can fail afterwards is the save.
    digitar(j->edtAssinatura, QStringLiteral("Depois da queda"));
    QVERIFY2(servidor.parar(), qPrintable(servidor.erro()));
    // vez doubles as the number of records expected: each attempt adds exactly one error box, 1
    // after the first and 2 after the second.
    for (int vez = 1; vez <= 2; ++vez) {
        QTest::mouseClick(j->btnSalvar, Qt::LeftButton);
        QCOMPARE(m_roteiro->registros.size(), vez);
        QCOMPARE(m_roteiro->registros.last().tipo, DialogosRoteirizados::Registro::Tipo::Erro);
        QVERIFY2(m_roteiro->ultimoTexto().contains(QStringLiteral("não pôde ser refeita")),
                 qPrintable(m_roteiro->ultimoTexto()));
        QCOMPARE(barraDoCadastro(*j), kBarraIncluindo);
        // Compared in upper case, so the check is about the text being kept and not about how the
        // field shows it.
        QCOMPARE(j->edtAssinatura->text().toUpper(), QStringLiteral("DEPOIS DA QUEDA"));
    }
    QVERIFY2(servidor.iniciar(), qPrintable(servidor.erro()));
    QTest::mouseClick(j->btnSalvar, Qt::LeftButton);
    // The two errors from the outage are still recorded; a third would mean that the save failed
    // with the server back.
    QVERIFY2(m_roteiro->registros.size() == 2, qPrintable(m_roteiro->ultimoTexto()));
    QCOMPARE(barraDoCadastro(*j), kBarraNavegando);
    QCOMPARE(m_banco
                 ->valor(QStringLiteral("SELECT COUNT(*) FROM cadassinatura WHERE Assinatura = ?"),
                         {QStringLiteral("DEPOIS DA QUEDA")})
                 .toInt(),
             1);
    QVERIFY(textosDaGrade(j->DBGrid1).contains(QStringLiteral("DEPOIS DA QUEDA")));
    delete j.data();
    m_banco.reset();
}

void TstAssinaturas::listaDeEscolhaSoDoOperador_data()
{
    QTest::addColumn<Lista>("tipo");
    QTest::newRow("individual") << Lista::Individual;
    QTest::newRow("lote") << Lista::Lote;
}

// Runs the same checks on both windows, with a signature of OUTRO added so that the table holds
// rows of three owners and only DEMO's two may be offered.
void TstAssinaturas::listaDeEscolhaSoDoOperador()
{
    QFETCH(Lista, tipo);
    QCOMPARE(
        m_banco->executar(QStringLiteral(
            "INSERT INTO cadassinatura (Assinatura, usuario, codusuario) VALUES ('DE OUTRO', 'OUTRO', '9')")),
        QString());
    QPlainTextEdit memo;
    // A failed check inside the lambda returns from the lambda alone. The flag is set on its last
    // line, so it is true only if every check before it passed.
    bool visto = false;
    abrirLista(tipo, &memo, [&](TfrmModelo *j) {
        QCOMPARE(j->windowTitle(), QStringLiteral("Pesquisar Assinaturas"));
        QCOMPARE(j->findChild<QLabel *>(QStringLiteral("Label1"))->text(), QStringLiteral("Assinatura"));
        QStringList vistas = textosDaGrade(gradeDe(j));
        vistas.sort();
        // ADMIN's signature and the one of OUTRO are never offered to DEMO.
        QStringList proprias{kSecretaria, kDirecao};
        proprias.sort();
        QCOMPARE(vistas, proprias);
        QCOMPARE(gradeDe(j)->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Cód."));
        visto = true;
    });
    QVERIFY(visto);
    // Both global pointers must be null once the dialog has ended; abrirLista reads them to find
    // the window of the next call.
    QVERIFY(!frmPesquisarAssinatura && !frmPesquisarAssinaturaLote);
}

void TstAssinaturas::pesquisaComecaCom_data()
{
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<QStringList>("listadas");
    // "Direção" of OUTRO begins the same way and is never listed.
    QTest::newRow("início") << QStringLiteral("Dir") << QStringList{kDirecao};
    // Both demo signatures of DEMO contain Escola, but neither begins with it.
    QTest::newRow("só no meio") << QStringLiteral("Escola") << QStringList{};
    // The two are inserted in the opposite order, so the expected list shows that the result is
    // sorted and not just returned as stored.
    QTest::newRow("em ordem") << QStringLiteral("50")
                              << QStringList{QStringLiteral("50 ANOS"), QStringLiteral("50% DE DESCONTO")};
    // Taken as a wildcard, a lone percent sign would list everything; as a plain character it
    // matches none, because no signature starts with it.
    QTest::newRow("porcento sozinho") << QStringLiteral("%") << QStringList{};
    QTest::newRow("porcento") << QStringLiteral("50%") << QStringList{QStringLiteral("50% DE DESCONTO")};
    // An underscore read as a wildcard would bring in AXB as well.
    QTest::newRow("sublinhado") << QStringLiteral("A_") << QStringList{QStringLiteral("A_B")};
    QTest::newRow("aspas") << QStringLiteral("D'") << QStringList{QStringLiteral("D'AGUA")};
    QTest::newRow("barra invertida") << QStringLiteral("C:\\") << QStringList{QStringLiteral("C:\\TEMP")};
    QTest::newRow("exclamação") << QStringLiteral("OI!") << QStringList{QStringLiteral("OI!")};
    QTest::newRow("injeção") << QStringLiteral("' OR '1'='1") << QStringList{};
}

void TstAssinaturas::pesquisaComecaCom()
{
    QFETCH(QString, digitado);
    QFETCH(QStringList, listadas);
    // Most entries come in pairs that differ in the one character under test, such as C:\TEMP and
    // C:/TEMP. A search that gives that character a special meaning lists the wrong one, both, or
    // neither.
    for (const QString &s : {QStringLiteral("50% DE DESCONTO"), QStringLiteral("50 ANOS"),
                             QStringLiteral("A_B"), QStringLiteral("AXB"), QStringLiteral("D'AGUA"),
                             QStringLiteral("DXAGUA"), QStringLiteral("C:\\TEMP"), QStringLiteral("C:/TEMP"),
                             QStringLiteral("OI!"), QStringLiteral("OIX")})
        QCOMPARE(
            m_banco->executar(
                QStringLiteral(
                    "INSERT INTO cadassinatura (Assinatura, usuario, codusuario) VALUES (?, 'DEMO', '2')"),
                {s}),
            QString());
    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO cadassinatura (Assinatura, usuario, codusuario) "
                                              "VALUES ('Direção de outra', 'OUTRO', '9')")),
             QString());
    // The two demo signatures of DEMO plus the ten inserted here, 12 in all; the one of OUTRO is
    // left out.
    const int total =
        m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM cadassinatura WHERE usuario = 'DEMO'"), {})
            .toInt();
    QPlainTextEdit memo;
    bool visto = false;
    abrirLista(Lista::Individual, &memo, [&](TfrmModelo *j) {
        auto *pesquisa = j->findChild<QLineEdit *>(QStringLiteral("edtPesquisa"));
        QCOMPARE(QApplication::focusWidget(), pesquisa);
        // The grid is compared straight after the last key, so the listing must follow the typing
        // with no button or Enter.
        digitar(pesquisa, digitado);
        QCOMPARE(textosDaGrade(gradeDe(j)), listadas);
        // Emptying the box lists every signature of the login again.
        pesquisa->selectAll();
        QTest::keyClick(pesquisa, Qt::Key_Delete);
        QCOMPARE(textosDaGrade(gradeDe(j)).size(), total);
        visto = true;
    });
    QVERIFY(visto);
    // Searching alone writes nothing: the memo changes only when a signature is chosen.
    QVERIFY(memo.toPlainText().isEmpty());
}

void TstAssinaturas::escolhaAcrescentaAoMemo_data()
{
    QTest::addColumn<Lista>("tipo");
    QTest::addColumn<QString>("antes");
    QTest::addColumn<bool>("comEnter");
    QTest::addColumn<QString>("depois");
    QTest::newRow("individual, Bom dia, clique duplo")
        << Lista::Individual << QStringLiteral("Bom dia") << false << QStringLiteral("Bom dia ") + kDirecao;
    // The separating space is added even to an empty memo, so the result begins with a space.
    QTest::newRow("individual, vazio, Enter")
        << Lista::Individual << QString() << true << QStringLiteral(" ") + kDirecao;
    QTest::newRow("lote, Bom dia, Enter")
        << Lista::Lote << QStringLiteral("Bom dia") << true << QStringLiteral("Bom dia ") + kDirecao;
    // With several lines the signature goes at the end of the last one, on the same line, and
    // starts no new line.
    QTest::newRow("lote, duas linhas, clique duplo")
        << Lista::Lote << QStringLiteral("Oi\nTchau") << false << QStringLiteral("Oi\nTchau ") + kDirecao;
}

void TstAssinaturas::escolhaAcrescentaAoMemo()
{
    QFETCH(Lista, tipo);
    QFETCH(QString, antes);
    QFETCH(bool, comEnter);
    QFETCH(QString, depois);
    QPlainTextEdit memo;
    memo.setPlainText(antes);
    bool escolhido = false;
    const int resultado = abrirLista(tipo, &memo, [&](TfrmModelo *j) {
        // Confirms that the window received is the one registered for this kind, so the individual
        // case cannot pass by using the batch window.
        QCOMPARE(tipo == Lista::Individual ? static_cast<TfrmModelo *>(frmPesquisarAssinatura)
                                           : static_cast<TfrmModelo *>(frmPesquisarAssinaturaLote),
                 j);
        QTableView *g = gradeDe(j);
        const QModelIndex i = linhaDe(g, kDirecao);
        QVERIFY(i.isValid());
        if (comEnter)
            enterNa(g, i);
        else
            clicarDuasVezes(g, i);
        escolhido = true;
    });
    QVERIFY(escolhido);
    // Accepted comes from the choice itself; the fallback in abrirLista rejects, so a dialog it
    // had to close would fail here.
    QCOMPARE(resultado, int(QDialog::Accepted));
    QCOMPARE(memo.toPlainText(), depois);
    QVERIFY(!frmPesquisarAssinatura && !frmPesquisarAssinaturaLote);
}

void TstAssinaturas::sairNaoMuda_data()
{
    QTest::addColumn<bool>("comEsc");
    QTest::newRow("Sair") << false;
    QTest::newRow("Esc") << true;
}

void TstAssinaturas::sairNaoMuda()
{
    QFETCH(bool, comEsc);
    QPlainTextEdit memo;
    memo.setPlainText(QStringLiteral("Bom dia"));
    bool fechou = false;
    const int resultado = abrirLista(Lista::Lote, &memo, [&](TfrmModelo *j) {
        auto *sair = j->findChild<QPushButton *>(QStringLiteral("btnSair"));
        QCOMPARE(sair->text(), QStringLiteral("Sair"));
        // A row is made current first, so the memo staying as it was shows that leaving discards a
        // selection and not merely that nothing was selected.
        gradeDe(j)->setCurrentIndex(gradeDe(j)->model()->index(0, 1));
        if (comEsc)
            QTest::keyClick(gradeDe(j), Qt::Key_Escape);
        else
            QTest::mouseClick(sair, Qt::LeftButton);
        // Read before abrirLista's own fallback can close the window, so it records whether the
        // button or Esc did it.
        fechou = !j->isVisible();
    });
    QVERIFY(fechou);
    QCOMPARE(resultado, int(QDialog::Rejected));
    QCOMPARE(memo.toPlainText(), QStringLiteral("Bom dia"));
}

QTEST_MAIN(TstAssinaturas)
#include "tst_assinaturas.moc"
