/*
 * Checks who may open the users window, what each user may change there, and what the tables hold
 * afterwards, working through the real users, login and main windows. Much of it turns on the key,
 * which is the login without punctuation: "DE.MO" and "DEMO" share the key DEMO, and nine tables
 * mark their rows with it. A typical test adds a profile and a user, points the session at that
 * user before making the window, takes a snapshot, tries a save and compares the snapshot again.
 * The dialogs are recorded, so a refusal is recognised by its text.
 */
#include "AcessoPerfil.h"
#include "Configuracao.h"
#include "Dialogos.h"
#include "Relogio.h"
#include "Sessao.h"
#include "TestDatabase.h"
#include "UCadastroDeUsuarios.h"
#include "UEmail.h"
#include "frmLogin.h"
#include "uPrincipal.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

// The toolbar as one word, E enabled and - disabled, in the order Novo, Alterar, Cancelar,
// Salvar, Sair; then "+" when the edits take typing, "." when they do not.
QString estado(const TfrmCadastroUsuario &j)
{
    QString s;
    for (const QPushButton *b : {j.btnNovo, j.btnAlterar, j.btnCancelar, j.btnSalvar, j.btnSair})
        s += b->isEnabled() ? QLatin1Char('E') : QLatin1Char('-');
    // One disabled edit is enough for ".", while "+" needs all five enabled.
    bool edicoes = true;
    // The list type is spelled out because the widgets are of different classes, from which the
    // compiler could not deduce a common element type.
    for (const QWidget *w :
         std::initializer_list<const QWidget *>{j.edtLogin, j.edtSenha, j.edtPerfil, j.cbxPerfil, j.edtDepto})
        edicoes = edicoes && w->isEnabled();
    return s + (edicoes ? QLatin1Char('+') : QLatin1Char('.'));
}

// Typed letters pass through the edits' conversion: "novo.op" becomes "NOVO.OP" in the login and
// "OutrA" becomes "outra" in the password. Tests that want a text left as it is use setText()
// instead.
void teclar(QWidget *campo, const QString &texto)
{
    for (const QChar c : texto)
        QTest::sendKeyEvent(QTest::Click, campo, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Searches column 1 of the listing for the exact login; an invalid index means that no row has it.
QModelIndex linhaDoLogin(const TfrmCadastroUsuario &j, const QString &login)
{
    const auto *m = j.DBGrid1->model();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 1).data().toString() == login)
            return m->index(r, 1);
    return {};
}

// Chooses the user in the listing as the operator does, with Enter on its row.
void escolher(TfrmCadastroUsuario &j, const QString &login)
{
    // The grid is on the listing page, which has to be in front for the grid to take the focus and
    // the key.
    j.PageControl1->setCurrentWidget(j.tsListagem);
    const QModelIndex i = linhaDoLogin(j, login);
    // The macro returns from this helper and not from the test that called it.
    QVERIFY2(i.isValid(), qPrintable(login));
    j.DBGrid1->setFocus();
    j.DBGrid1->setCurrentIndex(i);
    QTest::keyClick(j.DBGrid1, Qt::Key_Return);
}

// Fills a new user's fields by typing; the profile is chosen by name in the drop-down.
void preencher(TfrmCadastroUsuario &j, const QString &login, const QString &senha, const QString &nomePerfil,
               const QString &depto)
{
    teclar(j.edtLogin, login);
    teclar(j.edtSenha, senha);
    // findText() gives -1 for a name that is not in the list. Nothing is chosen then, and the
    // profile number stays as it was.
    const int i = j.cbxPerfil->findText(nomePerfil);
    if (i >= 0) {
        // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user,
        // so the signal is emitted by hand afterwards. With "Operador" chosen this way, edtPerfil
        // ends up with "2".
        j.cbxPerfil->setCurrentIndex(i);
        emit j.cbxPerfil->activated(i);
    }
    teclar(j.edtDepto, depto);
}

// Logs in as ADMIN through the login window.
void entrarComoAdministrador(TfrmPincipal &principal)
{
    TLogin login(&principal, &principal);
    login.show();
    QVERIFY(QTest::qWaitForWindowActive(&login));
    // setText() bypasses the typing conversion, so the name is given in capitals and the password
    // in small letters from the start.
    login.ValorNome->setText(QStringLiteral("ADMIN"));
    login.ValorSenha->setText(QStringLiteral("admin"));
    login.Entrar();
    // A failure here leaves only this helper, which is why callers ask QTest::currentTestFailed()
    // before they go on.
    QCOMPARE(login.result(), int(TLogin::Entrou));
}

} // namespace

class TstUsuarios : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void estados_data();
    void estados();
    void acesso_data();
    void acesso();
    void usuarioCriadoAquiEntraEOperadorSemPerfilNaoAbre();
    void alterarSemSenhaMantemASenha();
    void salvarRecusado_data();
    void salvarRecusado();
    void adminNaoSeAltera();
    void direitosNaoSobem_data();
    void direitosNaoSobem();
    void administradorAbreUsuariosComAssinaturasDeOutroCliente();
    void pesquisa_data();
    void pesquisa();
    void outraOrganizacaoNaoSeToma_data();
    void outraOrganizacaoNaoSeToma();
    void chaveComRegistrosNaoFicaLivre_data();
    void chaveComRegistrosNaoFicaLivre();
    void administradorMudaAChaveComOsRegistros_data();
    void administradorMudaAChaveComOsRegistros();

private:
    // Encrypts the candidate with the configured key and lets the server count the users whose
    // stored password equals the result. "1" means that it matches and "0" that it does not;
    // nothing is decrypted.
    QString senhaConfere(const QString &login, const QString &senha) const
    {
        return m_banco
            ->valor(QStringLiteral(
                        "SELECT COUNT(*) FROM cadusuario WHERE login = ? AND senha = AES_ENCRYPT(?, ?)"),
                    {login, senha, m_banco->configuracao().chaveAES()})
            .toString();
    }

    // Every row of the owner tables, as "table:key" per row, in order.
    QString donos() const
    {
        QStringList partes;
        // Each entry pairs a table with the column that holds the key, since the column is spelled
        // differently from table to table.
        for (const char *t : {"cadcliente:usuario", "cadmensagemsms:Usuario", "cadassinatura:usuario",
                              "cadhistoricomensagem:usuario", "cadhistoricomensagemitens:Usuario",
                              "cadhistoricomensagemlote:usuario", "MensagensToken:Usuario",
                              "MensagensTokenEnviadas:Usuario", "MensagensTokenFalhas:Usuario"}) {
            const QStringList tc = QString::fromLatin1(t).split(u':');
            // The column goes in as %1 and the table as %2, hence the swapped arguments. Sorting
            // inside GROUP_CONCAT makes two snapshots equal whenever the same keys are there,
            // whatever order the rows come in.
            partes << tc[0] + u'=' +
                          m_banco
                              ->valor(QStringLiteral("SELECT GROUP_CONCAT(%1 ORDER BY %1) FROM %2")
                                          .arg(tc[1], tc[0]))
                              .toString();
        }
        return partes.join(u'\n');
    }
    // Table and column names cannot be bound as query values, so they are written into the
    // statement, while the key itself is bound.
    int daChave(const char *tabela, const char *coluna, const QString &chave) const
    {
        return m_banco
            ->valor(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?")
                        .arg(QString::fromLatin1(tabela), QString::fromLatin1(coluna)),
                    {chave})
            .toInt();
    }
    // DEMO's history and queue, besides the demonstration's members, templates and signatures.
    void historicoEFilaDoDemo()
    {
        // Send 900 belongs to DEMO and 901 to FILA. DEMO's counts appear in the question that
        // administradorMudaAChaveComOsRegistros() expects, and FILA's rows are there to show that
        // a move leaves them alone.
        QCOMPARE(m_banco->executar(QStringLiteral(
                     "INSERT INTO cadhistoricomensagem (codmensagem, mensagem, data, hora, codfunc, qtd, usuario) "
                     "VALUES (900, 'Aviso', '2026-12-01', '10:00:00', 2, 2, 'DEMO'), "
                     "(901, 'Outro', '2026-12-01', '10:00:00', 3, 1, 'FILA')")),
                 QString());
        // Two items for DEMO, one sent and one failed, give the "2 itens do histórico" of the
        // question; the status makes no difference to the count.
        QCOMPARE(m_banco->executar(QStringLiteral(
                     "INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, telefone, status, CodUsuario, "
                     "Usuario) VALUES (900, 'Aviso', '(86)99912-3456', 'Enviado', '2', 'DEMO'), "
                     "(900, 'Aviso', '(86)99912-3400', 'Falhou', '2', 'DEMO'), "
                     "(901, 'Outro', '(86)99912-0000', 'Enviado', '3', 'FILA')")),
                 QString());
        QCOMPARE(m_banco->executar(QStringLiteral(
                     "INSERT INTO cadhistoricomensagemlote (codmensagem, maquina, usuario, situacao) VALUES "
                     "(900, 'estacao', 'DEMO', 'C')")),
                 QString());
        // One queued message for each organisation, so a move that ignored the key would change
        // FILA's count as well.
        QCOMPARE(m_banco->executar(QStringLiteral(
                     "INSERT INTO MensagensToken (telefone, Mensagem, Usuario, CodUsuario, Prioridade) VALUES "
                     "('(86)99912-3456', 'Na fila', 'DEMO', '2', 0), ('(86)99912-0000', 'Da fila', 'FILA', '3', 0)")),
                 QString());
        QCOMPARE(m_banco->executar(QStringLiteral(
                     "INSERT INTO MensagensTokenEnviadas (id, telefone, Mensagem, Usuario, CodUsuario, Remetente) "
                     "VALUES (1, '(86)99912-3456', 'Foi', 'DEMO', '2', 'm:1:a')")),
                 QString());
        QCOMPARE(m_banco->executar(QStringLiteral(
                     "INSERT INTO MensagensTokenFalhas (id, telefone, Mensagem, Usuario, CodUsuario, Remetente) "
                     "VALUES (2, '(86)99912-3456', 'Não foi', 'DEMO', '2', 'm:1:a')")),
                 QString());
    }

    // Besides the tables, it supplies the configuration whose AES key senhaConfere() uses.
    std::unique_ptr<TestDatabase> m_banco;
    // registros keeps the dialogs raised, in order; respostas, filled in before the click, answers
    // the questions.
    std::unique_ptr<DialogosRoteirizados> m_roteiro;
};

// Adds GERENTE as user 4 with profile 1 to the demonstration's rows. The tests also count on DEMO
// being user 2 and FILA user 3.
void TstUsuarios::init()
{
    m_banco = std::make_unique<TestDatabase>(QStringLiteral("usuarios"), TestDatabase::Conteudo::Demo);
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
    // A user whose profile carries both flags, besides the demonstration's operators (profile 2,
    // without them).
    QCOMPARE(m_banco->executar(
                 QStringLiteral("INSERT INTO cadusuario (codusur, login, senha, perfil, status, depto, "
                                "Serial) VALUES (4, 'GERENTE', AES_ENCRYPT('gerente', @chave), '1', "
                                "'S', 'Direção', '4')")),
             QString());
    // Installs a clock adjustment that ignores the time it is given, before any test logs in;
    // cleanup() replaces it with an empty one.
    Relogio::definirAjuste([](const QDateTime &) {});
    m_roteiro = std::make_unique<DialogosRoteirizados>();
    // Several tests point the session at a limited user or log in through the window, so the
    // administrator is put back for each test.
    sessao().CodigoDoLogin = QStringLiteral("1"); // the administrator, unless a test says otherwise
}

void TstUsuarios::cleanup()
{
    Relogio::definirAjuste({});
    m_roteiro.reset();
    m_banco.reset();
}

// A step is either "escolher " plus a login, which picks that row in the listing, or the name of a
// button without its "btn" prefix.
void TstUsuarios::estados_data()
{
    QTest::addColumn<QStringList>("passos");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("criação") << QStringList{} << QStringLiteral("E---E.");
    // "--EE-+" reads as Cancelar and Salvar on, the other buttons off and the edits open for
    // typing.
    QTest::newRow("Novo") << QStringList{QStringLiteral("Novo")} << QStringLiteral("--EE-+");
    QTest::newRow("linha escolhida") << QStringList{QStringLiteral("escolher DEMO")}
                                     << QStringLiteral("EE--E.");
    QTest::newRow("Alterar") << QStringList{QStringLiteral("escolher DEMO"), QStringLiteral("Alterar")}
                             << QStringLiteral("--EE-+");
    // The refusal also drops the chosen row: the word goes back to "E---E." and not to "EE--E.",
    // so Alterar needs a new choice.
    QTest::newRow("Alterar ADMIN") << QStringList{QStringLiteral("escolher ADMIN"), QStringLiteral("Alterar")}
                                   << QStringLiteral("E---E.");
    QTest::newRow("Cancelar") << QStringList{QStringLiteral("Novo"), QStringLiteral("Cancelar")}
                              << QStringLiteral("E---E.");
    // Saving without changing anything is accepted, and it also ends with no row chosen.
    QTest::newRow("Salvar aceito") << QStringList{QStringLiteral("escolher DEMO"), QStringLiteral("Alterar"),
                                                  QStringLiteral("Salvar")}
                                   << QStringLiteral("E---E.");
    // The fields are still empty, so the save is refused and the window stays in the insert for
    // the operator to complete it.
    QTest::newRow("Salvar recusado") << QStringList{QStringLiteral("Novo"), QStringLiteral("Salvar")}
                                     << QStringLiteral("--EE-+");
}

void TstUsuarios::estados()
{
    QFETCH(QStringList, passos);
    QFETCH(QString, esperado);
    TfrmCadastroUsuario j;
    j.show();
    QVERIFY(QTest::qWaitForWindowActive(&j));
    for (const QString &p : passos) {
        // "escolher " has nine characters, so mid(9) of "escolher DEMO" leaves "DEMO".
        if (p.startsWith(QLatin1String("escolher ")))
            escolher(j, p.mid(9));
        else
            j.findChild<QPushButton *>(QStringLiteral("btn") + p)->click();
    }
    QCOMPARE(estado(j), esperado);
    // "Ativo" follows the edits: it changes nothing outside an insert or a change.
    QCOMPARE(j.chkAtivo->isEnabled(), esperado.endsWith(QLatin1Char('+')));
}

void TstUsuarios::acesso_data()
{
    QTest::addColumn<QString>("codusur");
    QTest::addColumn<int>("permissao");
    QTest::addColumn<bool>("permitido");
    // The permission travels as an int and acesso() casts it back, so the enum need not be
    // declared to Qt's meta-type system.
    const int usuarios = int(AcessoPerfil::Permissao::CadUsuario);
    const int perfis = int(AcessoPerfil::Permissao::CadPerfil);
    QTest::newRow("administrador, usuários") << QStringLiteral("1") << usuarios << true;
    QTest::newRow("administrador, perfis") << QStringLiteral("1") << perfis << true;
    // User 4 is the GERENTE that init() adds, whose profile has both marks; user 2 below has
    // profile 2, which has neither.
    QTest::newRow("perfil com as marcas, usuários") << QStringLiteral("4") << usuarios << true;
    QTest::newRow("perfil com as marcas, perfis") << QStringLiteral("4") << perfis << true;
    QTest::newRow("perfil sem as marcas, usuários") << QStringLiteral("2") << usuarios << false;
    QTest::newRow("perfil sem as marcas, perfis") << QStringLiteral("2") << perfis << false;
    // No session and an unknown code are both refused: a right has to be found, it is not assumed.
    QTest::newRow("sem sessão") << QString() << usuarios << false;
    QTest::newRow("usuário inexistente") << QStringLiteral("99") << perfis << false;
}

// Calls the check directly, without a window. A grant must be silent and a refusal must raise
// exactly one dialog, so both the result and the count are compared.
void TstUsuarios::acesso()
{
    QFETCH(QString, codusur);
    QFETCH(int, permissao);
    QFETCH(bool, permitido);
    QCOMPARE(AcessoPerfil::liberar(nullptr, codusur, AcessoPerfil::Permissao(permissao)), permitido);
    QCOMPARE(m_roteiro->registros.size(), permitido ? 0 : 1);
}

// Goes the whole way: the administrator creates an operator through the menu, the operator logs
// in, and the same menu action then refuses to open the users window for it.
void TstUsuarios::usuarioCriadoAquiEntraEOperadorSemPerfilNaoAbre()
{
    TfrmPincipal principal;
    entrarComoAdministrador(principal);
    // The login helper can only return from itself when a check fails, so the test stops here
    // instead of going on without a session.
    if (QTest::currentTestFailed())
        return;
    QAction *usuarios = principal.findChild<QAction *>(QStringLiteral("CadUsuario"));
    QVERIFY(usuarios);

    // The administrator creates an operator of the profile "Operador" (without the flags).
    bool aberta = false;
    // trigger() returns only after the users window closes, so the work on it is queued beforehand
    // and runs in that window's event loop.
    QTimer::singleShot(0, this, [&] {
        TfrmCadastroUsuario *j = frmCadastroUsuario;
        if (!j)
            return;
        aberta = true;
        j->btnNovo->click();
        preencher(*j, QStringLiteral("novo.op"), QStringLiteral("senha-nova"), QStringLiteral("Operador"),
                  QStringLiteral("secretaria"));
        QCOMPARE(j->edtLogin->text(), QStringLiteral("NOVO.OP"));
        // The operator chose the profile by name; the number in this edit is what the row will
        // keep.
        QCOMPARE(j->edtPerfil->text(), QStringLiteral("2"));
        j->btnSalvar->click();
        QCOMPARE(estado(*j), QStringLiteral("E---E."));
        // Leaves through Sair, which closes the window and lets trigger() return.
        j->btnSair->click();
    });
    usuarios->trigger();
    QVERIFY(aberta);
    QVERIFY(!frmCadastroUsuario);
    QVERIFY2(m_roteiro->textos().isEmpty(), qPrintable(m_roteiro->textos().join('\n')));
    // The code is given at the insert, so it is read back by login for the checks that follow.
    const QString codusur =
        m_banco->valor(QStringLiteral("SELECT codusur FROM cadusuario WHERE login = 'NOVO.OP'")).toString();
    QVERIFY(!codusur.isEmpty());
    // Includes columns that the test did not fill in: status, codcaixa, LiberaPreco and Serial,
    // which repeats the user's own code. A user numbered 5 would read "2|S|SECRETARIA|1|N|5".
    // CONCAT_WS skips nulls, so a column left null would shorten the text and fail the comparison.
    QCOMPARE(m_banco
                 ->valor(QStringLiteral("SELECT CONCAT_WS('|', perfil, status, depto, codcaixa, LiberaPreco, "
                                        "Serial) FROM cadusuario WHERE codusur = ?"),
                         {codusur})
                 .toString(),
             QStringLiteral("2|S|SECRETARIA|1|N|") + codusur);

    // The new operator logs in through the login window, typing as an operator does.
    {
        // The block destroys the login window before the menu is used again.
        TLogin login(&principal, &principal);
        login.show();
        QVERIFY(QTest::qWaitForWindowActive(&login));
        login.ValorNome->setFocus();
        QTest::keyClicks(login.ValorNome, QStringLiteral("novo.op"));
        QTest::keyClick(login.ValorNome, Qt::Key_Return);
        teclar(login.ValorSenha, QStringLiteral("senha-nova"));
        QTest::keyClick(login.ValorSenha, Qt::Key_Return);
        QCOMPARE(login.result(), int(TLogin::Entrou));
    }
    // The session keeps the key, so the dot of "NOVO.OP" is gone. From here the rights are those
    // of the new operator and no longer the administrator's.
    QCOMPARE(sessao().UsuarioLogado, QStringLiteral("NOVOOP"));
    QCOMPARE(sessao().CodUsuarioLogado, codusur);

    // Without the flag, the users window does not open.
    m_roteiro->limpar();
    aberta = false;
    // Expected not to find a window. If one does open, it is closed so that trigger() returns and
    // the test fails instead of hanging.
    QTimer::singleShot(0, this, [&] {
        if (frmCadastroUsuario) {
            aberta = true;
            frmCadastroUsuario->close();
        }
    });
    usuarios->trigger();
    QVERIFY(!aberta);
    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros.first().titulo, QStringLiteral("Atenção"));
    QVERIFY(m_roteiro->ultimoTexto().contains(QStringLiteral("cadastro de usuários")));
}

// An empty password on a change means "keep the stored one". The first half proves that with the
// encrypted bytes; the second shows that a typed password does replace them.
void TstUsuarios::alterarSemSenhaMantemASenha()
{
    const QString antes =
        m_banco->valor(QStringLiteral("SELECT HEX(senha) FROM cadusuario WHERE login = 'DEMO'")).toString();
    TfrmCadastroUsuario j;
    j.show();
    QVERIFY(QTest::qWaitForWindowActive(&j));
    escolher(j, QStringLiteral("DEMO"));
    QCOMPARE(j.edtLogin->text(), QStringLiteral("DEMO"));
    // The stored password is never shown.
    QCOMPARE(j.edtSenha->text(), QString());
    j.btnAlterar->click();
    QCOMPARE(j.edtSenha->text(), QString());
    j.edtDepto->clear();
    teclar(j.edtDepto, QStringLiteral("biblioteca"));
    // Unticking "Ativo" stores status 'N'. Joined to the department "BIBLIOTECA", it gives the
    // "BIBLIOTECAN" expected below.
    j.chkAtivo->setChecked(false);
    j.btnSalvar->click();
    QVERIFY2(m_roteiro->textos().isEmpty(), qPrintable(m_roteiro->textos().join('\n')));
    QCOMPARE(
        m_banco->valor(QStringLiteral("SELECT HEX(senha) FROM cadusuario WHERE login = 'DEMO'")).toString(),
        antes);
    QCOMPARE(
        m_banco->valor(QStringLiteral("SELECT CONCAT(depto, status) FROM cadusuario WHERE login = 'DEMO'"))
            .toString(),
        QStringLiteral("BIBLIOTECAN"));
    QCOMPARE(senhaConfere(QStringLiteral("DEMO"), QStringLiteral("demo")), QStringLiteral("1"));

    // A password typed sets it, as the login compares it.
    escolher(j, QStringLiteral("DEMO"));
    // A save ends with no row chosen, so DEMO was picked again just above; otherwise Alterar would
    // be disabled and the click would do nothing.
    j.btnAlterar->click();
    teclar(j.edtSenha, QStringLiteral("OutrA"));
    QCOMPARE(j.edtSenha->text(), QStringLiteral("outra"));
    j.btnSalvar->click();
    QCOMPARE(senhaConfere(QStringLiteral("DEMO"), QStringLiteral("outra")), QStringLiteral("1"));
}

// Each row breaks one rule and keeps the other fields acceptable, so the message shows which check
// stopped the save.
void TstUsuarios::salvarRecusado_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("senha");
    QTest::addColumn<QString>("perfil");
    QTest::addColumn<QString>("depto");
    QTest::addColumn<QString>("mensagem");
    // salvarRecusado() also compares this text whole to recognise the rows with an empty field, so
    // it must equal the window's message letter for letter.
    const QString faltam = QStringLiteral("Existem campos que faltam ser preenchidos, por favor, verique");
    QTest::newRow("departamento vazio") << "NOVO"
                                        << "abc"
                                        << "2"
                                        << "" << faltam;
    QTest::newRow("senha vazia") << "NOVO"
                                 << ""
                                 << "2"
                                 << "SEC" << faltam;
    // "0" counts as filled in, so it gets past the check for empty fields and is refused because
    // no such profile exists.
    QTest::newRow("perfil 0") << "NOVO"
                              << "abc"
                              << "0"
                              << "SEC" << QStringLiteral("O perfil 0 não existe");
    QTest::newRow("perfil inexistente") << "NOVO"
                                        << "abc"
                                        << "99"
                                        << "SEC" << QStringLiteral("O perfil 99 não existe");
    QTest::newRow("login repetido") << "FILA"
                                    << "abc"
                                    << "2"
                                    << "SEC" << QStringLiteral("Já existe um usuário");
    // The key without punctuation owns the organisation's rows: "DE.MO" would work on DEMO's.
    QTest::newRow("login com a chave de outro")
        << "DE.MO"
        << "abc"
        << "2"
        << "SEC" << QStringLiteral("O login DE.MO tem a mesma chave (DEMO) do usuário DEMO");
    // Only a text put in by setText() can still have a capital here, since typed ones become small
    // letters.
    QTest::newRow("senha com maiúscula") << "NOVO"
                                         << "Abc"
                                         << "2"
                                         << "SEC" << QStringLiteral("maiúsculas");
}

void TstUsuarios::salvarRecusado()
{
    QFETCH(QString, login);
    QFETCH(QString, senha);
    QFETCH(QString, perfil);
    QFETCH(QString, depto);
    QFETCH(QString, mensagem);
    const int antes = m_banco->contar(QStringLiteral("cadusuario"));
    TfrmCadastroUsuario j;
    j.show();
    QVERIFY(QTest::qWaitForWindowActive(&j));
    j.btnNovo->click();
    // Put in as they are (a pasted or program-set text is not converted).
    j.edtLogin->setText(login);
    j.edtSenha->setText(senha);
    j.edtPerfil->setText(perfil);
    j.edtDepto->setText(depto);
    j.btnSalvar->click();
    // Exactly one dialog: the first rule broken ends the save, without a second message after it.
    QCOMPARE(m_roteiro->registros.size(), 1);
    QVERIFY2(m_roteiro->ultimoTexto().contains(mensagem), qPrintable(m_roteiro->ultimoTexto()));
    QCOMPARE(m_banco->contar(QStringLiteral("cadusuario")), antes);
    QCOMPARE(estado(j), QStringLiteral("--EE-+"));
    // Holds when the expected text is the whole message, as for the empty fields. Rows that give
    // only a fragment of a longer message do not come in here.
    if (m_roteiro->ultimoTexto() == mensagem) {
        // All four edits turn aqua, the filled ones too.
        for (const QLineEdit *e : {j.edtLogin, j.edtSenha, j.edtPerfil, j.edtDepto})
            QCOMPARE(e->palette().color(QPalette::Base), QColor(0x00, 0xFF, 0xFF));
    }
}

// The acting user, CHEFE, has a profile with the users right and nothing else, so any profile with
// other marks is beyond what it may give.
void TstUsuarios::direitosNaoSobem_data()
{
    QTest::addColumn<QString>("alvo");   // the user altered; empty: a new one
    QTest::addColumn<QString>("perfil"); // empty: as it is
    QTest::addColumn<QString>("senha");
    QTest::addColumn<QString>("mensagem"); // empty: saved
    // "NOVO" is also outside CHEFE's key, yet the rights message is the one expected, so the
    // profile has to be checked before the organisation. The next row uses CHEFE's own profile 3
    // and therefore reaches the organisation check.
    QTest::newRow("novo usuário no perfil 1")
        << QString() << "1"
        << "abc" << QStringLiteral("O perfil 1 tem direitos que o seu não tem (cadclient, cadperfil)");
    // Whatever the profile, a new user of another key is another organisation's.
    QTest::newRow("novo usuário no perfil dele")
        << QString() << "3"
        << "abc" << QStringLiteral("Você só pode criar usuários da sua organização (chave CHEFE)");
    // Refused because the profile is CHEFE's own, with a message different from the one about
    // rights it lacks.
    QTest::newRow("a si mesmo no perfil 1")
        << "CHEFE"
        << "1" << QString() << QStringLiteral("Você não pode trocar o seu próprio perfil.");
    QTest::newRow("outro no perfil 1") << "DEMO"
                                       << "1" << QString() << QStringLiteral("O perfil 1 tem direitos");
    QTest::newRow("senha de outra organização")
        << "DEMO" << QString() << "nova"
        << QStringLiteral(
               "Só o administrador do sistema pode trocar a senha de um usuário de outra organização.");
    // The one row that is saved: CHEFE keeps its login and profile and changes only its own
    // password.
    QTest::newRow("a própria senha") << "CHEFE" << QString() << "nova" << QString();
}

// A user whose profile has only "Cadastro de Usuários" raises nobody's rights and sets no
// password but its own.
void TstUsuarios::direitosNaoSobem()
{
    QFETCH(QString, alvo);
    QFETCH(QString, perfil);
    QFETCH(QString, senha);
    QFETCH(QString, mensagem);
    QCOMPARE(
        m_banco->executar(QStringLiteral("INSERT INTO cadperfil (codperfil, perfil, cadclient, cadperfil, "
                                         "cadusuario) VALUES (3, 'SO USUARIOS', 'N', 'N', 'S')")),
        QString());
    QCOMPARE(m_banco->executar(QStringLiteral(
                 "INSERT INTO cadusuario (codusur, login, senha, perfil, status, depto, Serial) VALUES "
                 "(7, 'CHEFE', AES_ENCRYPT('chefe', @chave), '3', 'S', 'Direção', '7')")),
             QString());
    // Switched before the window is made and used, so what follows runs with CHEFE's rights.
    sessao().CodigoDoLogin = QStringLiteral("7");
    // One text for all users, in order of code, with login, profile and encrypted password. If it
    // is unchanged after a refusal, neither the target nor anyone else was touched.
    const QString todos =
        QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS('|', codusur, login, perfil, HEX(senha)) "
                       "ORDER BY codusur) FROM cadusuario");
    const QString antes = m_banco->valor(todos).toString();
    TfrmCadastroUsuario j;
    j.show();
    QVERIFY(QTest::qWaitForWindowActive(&j));
    if (alvo.isEmpty()) {
        j.btnNovo->click();
        j.edtLogin->setText(QStringLiteral("NOVO"));
        j.edtDepto->setText(QStringLiteral("SEC"));
    } else {
        escolher(j, alvo);
        j.btnAlterar->click();
    }
    // An empty value leaves the profile that Alterar loaded, so that row tests the password alone.
    if (!perfil.isEmpty())
        j.edtPerfil->setText(perfil);
    j.edtSenha->setText(senha);
    j.btnSalvar->click();
    if (mensagem.isEmpty()) {
        QVERIFY2(m_roteiro->textos().isEmpty(), qPrintable(m_roteiro->textos().join('\n')));
        QCOMPARE(estado(j), QStringLiteral("E---E."));
        // Login and profile stay the same in the accepted row, so the difference can only come
        // from HEX(senha).
        QVERIFY(m_banco->valor(todos).toString() != antes);
    } else {
        QCOMPARE(m_roteiro->registros.size(), 1);
        // Compares the beginning only, because the rows leave out what the window may add after
        // it.
        QVERIFY2(m_roteiro->ultimoTexto().startsWith(mensagem), qPrintable(m_roteiro->ultimoTexto()));
        QCOMPARE(estado(j), QStringLiteral("--EE-+"));
        QCOMPARE(m_banco->valor(todos).toString(), antes);
    }
}

// Installations that ran the other clients have cadassinatura already; the administrator's
// session must not depend on whether this program created it.
void TstUsuarios::administradorAbreUsuariosComAssinaturasDeOutroCliente()
{
    // The table of the demonstration is replaced by one created here, with the other clients'
    // columns and no rows.
    QCOMPARE(m_banco->executar(QStringLiteral("DROP TABLE cadassinatura")), QString());
    QCOMPARE(m_banco->executar(QStringLiteral(
                 "CREATE TABLE cadassinatura (codassinatura int(11) NOT NULL AUTO_INCREMENT, Assinatura "
                 "varchar(60) DEFAULT NULL, usuario varchar(60) DEFAULT NULL, codusuario varchar(60) DEFAULT "
                 "NULL, PRIMARY KEY (codassinatura)) ENGINE=MyISAM DEFAULT CHARSET=latin1")),
             QString());
    // Clears the code that init() set, so the right to open the window has to come from the login
    // below.
    sessao() = Sessao{};
    TfrmPincipal principal;
    entrarComoAdministrador(principal);
    if (QTest::currentTestFailed())
        return;
    // As at start: the e-mail window is made, then the main window shows and creates the
    // message tables that are missing.
    new TfrmEmail(&principal);
    principal.show();
    QVERIFY(QTest::qWaitForWindowExposed(&principal));
    bool aberta = false;
    // Closing the window from the timer is what lets trigger() return; the flag records that it
    // really opened.
    QTimer::singleShot(0, this, [&] {
        if (frmCadastroUsuario) {
            aberta = true;
            frmCadastroUsuario->close();
        }
    });
    principal.findChild<QAction *>(QStringLiteral("CadUsuario"))->trigger();
    // Checked before the flag, so that if the window was refused the failure shows the dialog's
    // text and not just a false value.
    QVERIFY2(m_roteiro->textos().isEmpty(), qPrintable(m_roteiro->textos().join('\n')));
    QVERIFY(aberta);
}

// The session here is the administrator's own, so the refusal depends on the user chosen and not
// on who asks.
void TstUsuarios::adminNaoSeAltera()
{
    const QString antes =
        m_banco
            ->valor(QStringLiteral("SELECT CONCAT_WS('|', login, HEX(senha), perfil, depto) "
                                   "FROM cadusuario WHERE codusur = 1"))
            .toString();
    TfrmCadastroUsuario j;
    j.show();
    QVERIFY(QTest::qWaitForWindowActive(&j));
    escolher(j, QStringLiteral("ADMIN"));
    j.btnAlterar->click();
    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros.first().texto, QStringLiteral("Não é possível alterar o usuário ADMIN."));
    QCOMPARE(m_roteiro->registros.first().titulo, QStringLiteral("Atenção!"));
    // With Alterar off and the login locked, the refused change leaves no edit open that could
    // still be saved.
    QVERIFY(!j.btnAlterar->isEnabled());
    QVERIFY(!j.edtLogin->isEnabled());
    QCOMPARE(
        m_banco
            ->valor(QStringLiteral("SELECT CONCAT_WS('|', login, HEX(senha), perfil, depto) FROM cadusuario "
                                   "WHERE codusur = 1"))
            .toString(),
        antes);
}

// The search goes to the first login that is not before the typed text. In the order ADMIN, DEMO,
// FILA, GERENTE, "B" has no match and lands on DEMO, and "DEMOX" comes after DEMO and lands on
// FILA.
void TstUsuarios::pesquisa_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("login");
    QTest::newRow("A") << QStringLiteral("a") << QStringLiteral("ADMIN");
    QTest::newRow("B segue para DEMO") << QStringLiteral("b") << QStringLiteral("DEMO");
    QTest::newRow("DEMO") << QStringLiteral("demo") << QStringLiteral("DEMO");
    QTest::newRow("DEMOX segue para FILA") << QStringLiteral("demox") << QStringLiteral("FILA");
    QTest::newRow("G") << QStringLiteral("g") << QStringLiteral("GERENTE");
}

void TstUsuarios::pesquisa()
{
    QFETCH(QString, texto);
    QFETCH(QString, login);
    TfrmCadastroUsuario j;
    j.show();
    QVERIFY(QTest::qWaitForWindowActive(&j));
    j.PageControl1->setCurrentWidget(j.tsListagem);
    j.edtPesquisa->setFocus();
    QTest::keyClicks(j.edtPesquisa, texto);
    // The box turns typed letters into capitals, which is how "demo" can match the login DEMO.
    QCOMPARE(j.edtPesquisa->text(), texto.toUpper());
    // Reads the grid's current row, since the search moves the selection and does not filter the
    // listing down to one row.
    const QModelIndex atual = j.DBGrid1->currentIndex();
    QVERIFY(atual.isValid());
    QCOMPARE(j.DBGrid1->model()->index(atual.row(), 1).data().toString(), login);
}

void TstUsuarios::outraOrganizacaoNaoSeToma_data()
{
    QTest::addColumn<QString>("alvo"); // the user altered; empty: a new one
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("mensagem"); // empty: saved
    // FILA renames DEMO to free its key, then creates a "DEMO" with a password of its own.
    QTest::newRow("renomear a outra organização")
        << "DEMO" << "DEMOX" << QStringLiteral("Você só pode alterar usuários da sua organização (chave FILA).");
    // The login does not change here, so it is the attempt to alter another organisation's user
    // that is refused, not a change of key.
    QTest::newRow("alterar a outra organização sem mudar o login")
        << "DEMO" << "DEMO" << QStringLiteral("Você só pode alterar usuários da sua organização (chave FILA).");
    // The key DEMO is neither free nor FILA's, so two rules are broken; the clash with an existing
    // user is the one reported.
    QTest::newRow("criar na chave de outra organização")
        << QString() << "DE.MO" << QStringLiteral("O login DE.MO tem a mesma chave (DEMO) do usuário DEMO");
    // The key NOVA clashes with nobody, so the save gets as far as the rule that new users must
    // have the key FILA.
    QTest::newRow("criar outra organização")
        << QString() << "NOVA" << QStringLiteral("Você só pode criar usuários da sua organização (chave FILA)");
    QTest::newRow("mudar a própria chave")
        << "FILA" << "FILAX" << QStringLiteral("Só o administrador do sistema pode mudar a chave de um login");
    // "FI.LA" without the dot is still FILA: the spelling changes, the key does not, and the save
    // is accepted.
    QTest::newRow("o próprio login com a mesma chave") << "FILA" << "FI.LA" << QString();
}

// A user with the users right but not administrator works only on its own organisation's key.
void TstUsuarios::outraOrganizacaoNaoSeToma()
{
    QFETCH(QString, alvo);
    QFETCH(QString, login);
    QFETCH(QString, mensagem);
    QCOMPARE(m_banco->executar(QStringLiteral(
                 "INSERT INTO cadperfil (codperfil, perfil, cadclient, cadperfil, cadusuario) VALUES "
                 "(3, 'SO USUARIOS', 'N', 'N', 'S')")),
             QString());
    // FILA gets the new profile, which has only the users right, and so becomes the limited user
    // of this test.
    QCOMPARE(m_banco->executar(QStringLiteral("UPDATE cadusuario SET perfil = '3' WHERE login = 'FILA'")), QString());
    sessao().CodigoDoLogin = QStringLiteral("3"); // FILA
    const QString todos = QStringLiteral(
        "SELECT GROUP_CONCAT(CONCAT_WS('|', codusur, login, perfil, HEX(senha)) ORDER BY codusur) FROM cadusuario");
    const QString antes = m_banco->valor(todos).toString();
    // Taken together with the users' snapshot: a save could leave cadusuario as it was and still
    // move rows in the owner tables.
    const QString registros = donos();
    TfrmCadastroUsuario j;
    j.show();
    QVERIFY(QTest::qWaitForWindowActive(&j));
    if (alvo.isEmpty()) {
        j.btnNovo->click();
        teclar(j.edtSenha, QStringLiteral("minha"));
        teclar(j.edtDepto, QStringLiteral("sec"));
        // FILA's own profile, so the refusals expected cannot come from rights that FILA lacks.
        j.edtPerfil->setText(QStringLiteral("3"));
    } else {
        escolher(j, alvo);
        j.btnAlterar->click();
        j.edtLogin->clear();
    }
    teclar(j.edtLogin, login);
    j.btnSalvar->click();
    // Holds for the accepted row as well: a login respelled under the same key must not move any
    // row.
    QCOMPARE(donos(), registros);
    if (mensagem.isEmpty()) {
        QVERIFY2(m_roteiro->textos().isEmpty(), qPrintable(m_roteiro->textos().join('\n')));
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT login FROM cadusuario WHERE codusur = 3")).toString(), login);
        return;
    }
    QCOMPARE(m_roteiro->registros.size(), 1);
    QVERIFY2(m_roteiro->ultimoTexto().startsWith(mensagem), qPrintable(m_roteiro->ultimoTexto()));
    QCOMPARE(estado(j), QStringLiteral("--EE-+"));
    QCOMPARE(m_banco->valor(todos).toString(), antes);
}

void TstUsuarios::chaveComRegistrosNaoFicaLivre_data()
{
    QTest::addColumn<QString>("alvo"); // the user the administrator alters; empty: a new one
    QTest::newRow("novo usuário") << QString();
    QTest::newRow("outro usuário renomeado") << "FILA";
}

// Rows left under a key by a user renamed elsewhere keep the key taken, for the administrator
// too.
void TstUsuarios::chaveComRegistrosNaoFicaLivre()
{
    QFETCH(QString, alvo);
    // Renames directly in the table, past the window that would move the rows. No user has the key
    // DEMO any more, but its rows remain, so a comparison with the other logins alone would find
    // the key free.
    QCOMPARE(m_banco->executar(QStringLiteral("UPDATE cadusuario SET login = 'ANTIGA' WHERE login = 'DEMO'")),
             QString());
    const int usuarios = m_banco->contar(QStringLiteral("cadusuario"));
    const QString registros = donos();
    TfrmCadastroUsuario j;
    j.show();
    QVERIFY(QTest::qWaitForWindowActive(&j));
    if (alvo.isEmpty()) {
        j.btnNovo->click();
        teclar(j.edtSenha, QStringLiteral("minha"));
        teclar(j.edtDepto, QStringLiteral("sec"));
        j.edtPerfil->setText(QStringLiteral("2"));
    } else {
        escolher(j, alvo);
        j.btnAlterar->click();
        j.edtLogin->clear();
    }
    teclar(j.edtLogin, QStringLiteral("DE.MO"));
    j.btnSalvar->click();
    // A single refusal, even for the administrator: taking over a key that has rows is not offered
    // as a question.
    QCOMPARE(m_roteiro->registros.size(), 1);
    // The number of members is counted in the table and not written here, so the test does not
    // depend on how many the demonstration has.
    const QString membros =
        QStringLiteral("%1 membros").arg(daChave("cadcliente", "usuario", QStringLiteral("DEMO")));
    QVERIFY2(m_roteiro->ultimoTexto().startsWith(
                 QStringLiteral("A chave DEMO do login DE.MO já tem registros de uma organização (") + membros),
             qPrintable(m_roteiro->ultimoTexto()));
    // Covers the row that tries to create a user; the next check also covers the one that renames
    // FILA.
    QCOMPARE(m_banco->contar(QStringLiteral("cadusuario")), usuarios);
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM cadusuario WHERE login = 'DE.MO'")).toInt(), 0);
    QCOMPARE(donos(), registros);
}

// There is no row for "Não" with a failing table, because after that answer no move is attempted
// and the trigger would never fire.
void TstUsuarios::administradorMudaAChaveComOsRegistros_data()
{
    QTest::addColumn<bool>("sim");
    QTest::addColumn<bool>("falha"); // the last owner table refuses the move
    QTest::newRow("Não") << false << false;
    QTest::newRow("Sim") << true << false;
    QTest::newRow("Sim, a última tabela recusa") << true << true;
}

// The administrator renames DEMO to another key: after a question that names the counts, every
// row of DEMO goes with it at once; DEMO's key owns nothing afterwards.
void TstUsuarios::administradorMudaAChaveComOsRegistros()
{
    QFETCH(bool, sim);
    QFETCH(bool, falha);
    historicoEFilaDoDemo();
    // The refusal comes from the last owner table, when the others have already been updated, so
    // the test shows that their changes are undone too.
    if (falha)
        QCOMPARE(m_banco->executar(QStringLiteral(
                     "CREATE TRIGGER recusa_mudanca BEFORE UPDATE ON MensagensTokenFalhas FOR EACH ROW "
                     "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'mudanca recusada'")),
                 QString());
    const QString chave = QStringLiteral("DEMO");
    const int membros = daChave("cadcliente", "usuario", chave);
    const int modelos = daChave("cadmensagemsms", "Usuario", chave);
    const int assinaturas = daChave("cadassinatura", "usuario", chave);
    // With a count of zero, the comparisons further on would pass without proving that those rows
    // had moved.
    QVERIFY(membros > 0 && modelos > 0 && assinaturas > 0);
    const QString registros = donos();
    const QString acessos = m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM login")).toString();

    TfrmCadastroUsuario j;
    j.show();
    QVERIFY(QTest::qWaitForWindowActive(&j));
    escolher(j, QStringLiteral("DEMO"));
    j.btnAlterar->click();
    j.edtLogin->clear();
    // Typed in small letters, it becomes the login "ESCOLA.DEMO", whose key is ESCOLADEMO.
    teclar(j.edtLogin, QStringLiteral("escola.demo"));
    // The answer has to be in place before the click, because the question is asked during the
    // save.
    m_roteiro->respostas = {sim ? Dialogos::Botao::Sim : Dialogos::Botao::Nao};
    j.btnSalvar->click();

    QCOMPARE(m_roteiro->registros.size(), falha ? 2 : 1); // the question, and the error
    // A reference into registros, so it is read before limpar() empties the list further down.
    const auto &pergunta = m_roteiro->registros.first();
    QCOMPARE(pergunta.tipo, DialogosRoteirizados::Registro::Tipo::Pergunta);
    // The three counts taken above fill %1 to %3. The remaining numbers are fixed by
    // historicoEFilaDoDemo(): 1 send, 2 items, 1 batch, 1 queued, 1 sent and 1 failed message,
    // with FILA's rows left out.
    QCOMPARE(pergunta.texto,
             QStringLiteral("O login DEMO é a chave (DEMO) dos registros da organização: %1 membros, %2 modelos de "
                            "mensagem, %3 assinaturas, 1 envios do histórico, 2 itens do histórico, 1 lotes "
                            "enviados, 1 mensagens na fila, 1 mensagens enviadas pela fila, 1 mensagens que a fila "
                            "não enviou.\n\nMudar o login para ESCOLA.DEMO leva todos esses registros para a chave "
                            "ESCOLADEMO. Deseja mudar o login e levar os registros?")
                 .arg(membros)
                 .arg(modelos)
                 .arg(assinaturas));
    if (falha) {
        // Everything the other tables took went back: nothing changed.
        QVERIFY2(m_roteiro->ultimoTexto().contains(QStringLiteral("mudanca recusada")) &&
                     m_roteiro->ultimoTexto().endsWith(QStringLiteral("Nada foi mudado.")),
                 qPrintable(m_roteiro->ultimoTexto()));
    }
    // A "Não" and a failed move must end alike: rows and login as they were, and the edit still
    // open to try again or cancel.
    if (!sim || falha) {
        QCOMPARE(donos(), registros);
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT login FROM cadusuario WHERE codusur = 2")).toString(),
                 QStringLiteral("DEMO"));
        QCOMPARE(estado(j), QStringLiteral("--EE-+"));
        return;
    }
    QCOMPARE(estado(j), QStringLiteral("E---E."));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT login FROM cadusuario WHERE codusur = 2")).toString(),
             QStringLiteral("ESCOLA.DEMO"));
    // Builds the expected snapshot by replacing the key in the old one. This works on sorted lists
    // because ESCOLADEMO, like DEMO, comes before FILA, so the order stays the same.
    QString esperado = registros;
    esperado.replace(QStringLiteral("DEMO"), QStringLiteral("ESCOLADEMO"));
    QCOMPARE(donos(), esperado);
    QCOMPARE(daChave("cadcliente", "usuario", QStringLiteral("ESCOLADEMO")), membros);
    // FILA's rows stay FILA's; the access log keeps the sessions as they were.
    QCOMPARE(daChave("MensagensToken", "Usuario", QStringLiteral("FILA")), 1);
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM login")).toString(), acessos);

    // DEMO's key owns nothing now: a new DEMO starts empty.
    m_roteiro->limpar();
    // The save would be refused if any members had stayed behind, as
    // chaveComRegistrosNaoFicaLivre() shows, so its silence here confirms that the key was freed.
    j.btnNovo->click();
    teclar(j.edtLogin, QStringLiteral("demo"));
    teclar(j.edtSenha, QStringLiteral("nova"));
    j.edtPerfil->setText(QStringLiteral("2"));
    teclar(j.edtDepto, QStringLiteral("sec"));
    j.btnSalvar->click();
    QVERIFY2(m_roteiro->textos().isEmpty(), qPrintable(m_roteiro->textos().join('\n')));
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM cadusuario WHERE login = 'DEMO'")).toInt(), 1);
}

// Supplies main() with a QApplication, which the windows need; the moc output follows because the
// test class is declared in this .cpp file.
QTEST_MAIN(TstUsuarios)
#include "tst_usuarios.moc"
