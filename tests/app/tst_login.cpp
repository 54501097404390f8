/*
 * Drives the login window with simulated keys and clicks over a demonstration database, then
 * checks the session, the main window's captions and the rows left in the login table. Before each
 * test init() prepares the database, an empty session and a clock callback that merely records,
 * and cleanup() undoes the clock and the database. Tests that expect boxes declare a scripted
 * dialog object ahead of the windows, and its records show what the operator would have seen.
 * Further tests restart a private server, connect without TLS, cancel the login and compare the
 * clock with the server's.
 */
#include "Conexao.h"
#include "Despacho.h"
#include "Dialogos.h"
#include "Inicio.h"
#include "Relogio.h"
#include "Sessao.h"
#include "TestDatabase.h"
#include "frmLogin.h"
#include "uPrincipal.h"

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlQuery>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

class TstLogin : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void saudacao_data();
    void saudacao();
    void loginPontuadoIniciaASessao();
    void senhaErradaMantemAJanela();
    void loginRecusado_data();
    void loginRecusado();
    void sairDoCampoSenhaNaoEnvia_data();
    void sairDoCampoSenhaNaoEnvia();
    void senhaInicial_data();
    void senhaInicial();
    void caixasDaNovaSenhaSeguemOCampo();
    void senhaAcentuadaDeOutroCliente_data();
    void senhaAcentuadaDeOutroCliente();
    void sessaoSobreviveAoReinicioDoServidor();
    void conexaoSemTLSAvisadaNaPartida_data();
    void conexaoSemTLSAvisadaNaPartida();
    void cancelarEEsc_data();
    void cancelarEEsc();
    void relogioDoServidor_data();
    void relogioDoServidor();

private:
    // Held by pointer so that a test can swap it: the restart test puts in a database on its own
    // server and releases it before that server goes.
    std::unique_ptr<TestDatabase> m_banco;
    // Times the application asked the machine's clock to be set to, in order of request.
    QList<QDateTime> m_ajustes;
};

namespace {

// Has a dot, a hyphen and a slash, the three marks that the session's user key is expected to
// drop.
const QString kLoginPontuado = QStringLiteral("AB.CD-EF/GH");

// Key presses with the text of each character, accented ones included (as a keyboard with
// dead keys delivers them).
void teclar(QWidget *campo, const QString &texto)
{
    // The character travels in the event's text, so the key code can be 0. The loop sends one
    // UTF-16 unit at a time, which is enough for the characters used here; one outside the basic
    // plane would arrive in two halves.
    for (const QChar c : texto)
        QTest::sendKeyEvent(QTest::Click, campo, Qt::Key(0), QString(c), Qt::NoModifier);
}

// Types the login and the password and leaves the password field with Enter.
void digitar(TLogin &janela, const QString &login, const QString &senha)
{
    // The field is not emptied here. A second call on the same window must deal with the old text
    // first, as loginRecusado() does.
    janela.ValorNome->setFocus();
    QTest::keyClicks(janela.ValorNome, login);
    QTest::keyClick(janela.ValorNome, Qt::Key_Return);
    // Makes sure the password is not typed into some other field. On failure QCOMPARE leaves just
    // this helper: the failure is recorded, but the calling test goes on to its own checks.
    QCOMPARE(QApplication::focusWidget(), janela.ValorSenha);
    teclar(janela.ValorSenha, senha);
    QTest::keyClick(janela.ValorSenha, Qt::Key_Return);
}

// The real input boxes, every other box scripted.
class CaixasDeEntradaReais final : public Dialogos
{
public:
    // Takes over as the current dialogs from the scripted object, so it has to be declared after
    // that object.
    explicit CaixasDeEntradaReais(DialogosRoteirizados &roteiro) : m_roteiro(roteiro)
    {
        definirDialogos(this);
    }
    // Hands the boxes back to the scripted object, which is held by reference and must still exist
    // at this point. Declaration order in the test sees to that, as locals are destroyed in
    // reverse.
    ~CaixasDeEntradaReais() override { definirDialogos(&m_roteiro); }

    void mensagem(QWidget *pai, const QString &texto, const QString &titulo, Icone icone) override
    {
        m_roteiro.mensagem(pai, texto, titulo, icone);
    }
    Botao perguntar(QWidget *pai, const QString &texto, const QString &titulo, Icone icone,
                    const QList<Botao> &botoes) override
    {
        return m_roteiro.perguntar(pai, texto, titulo, icone, botoes);
    }
    std::optional<QString> entrada(QWidget *pai, const QString &titulo, const QString &prompt,
                                   const QString &inicial, const OpcoesEntrada &opcoes) override
    {
        // The one call that reaches a real box, so that the length, case and echo options act on
        // real key presses instead of being just recorded.
        return m_reais.entrada(pai, titulo, prompt, inicial, opcoes);
    }
    void erro(QWidget *pai, const QString &texto, const QString &detalhes) override
    {
        m_roteiro.erro(pai, texto, detalhes);
    }
    std::optional<QString> abrirArquivo(QWidget *pai, const QString &titulo, const QString &filtro,
                                        const QString &pasta) override
    {
        return m_roteiro.abrirArquivo(pai, titulo, filtro, pasta);
    }

private:
    DialogosRoteirizados &m_roteiro;
    DialogosReais m_reais;
};

// Counts entry rows alone: the rows for an exit or a cancelled login have tipo 'S' and are left
// out.
int entradas(const TestDatabase &banco)
{
    return banco.valor(QStringLiteral("SELECT COUNT(*) FROM login WHERE tipo = 'E'")).toInt();
}

} // namespace

void TstLogin::init()
{
    m_banco = std::make_unique<TestDatabase>(QStringLiteral("login"), TestDatabase::Conteudo::Demo);
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
    // executar() gives back an error text, so an empty string means success. The password is
    // encrypted with the key of the test's own configuration, the same one the other tests use
    // when they rewrite a password. The Serial, 77, is what the session must later show as the
    // user's code.
    QCOMPARE(m_banco->executar(
                 QStringLiteral("INSERT INTO cadusuario (login, senha, perfil, status, Serial, UsaToken) "
                                "VALUES (?, AES_ENCRYPT(?, ?), '2', 'S', '77', 'N')"),
                 {kLoginPontuado, QStringLiteral("segredo"), m_banco->configuracao().chaveAES()}),
             QString());
    // An ini file left by an earlier main window could carry its settings into this test.
    QFile::remove(TfrmPincipal::ArquivoIni());
    m_ajustes.clear();
    // Records the request in place of changing the clock of the machine that runs the tests.
    Relogio::definirAjuste([this](const QDateTime &d) { m_ajustes << d; });
    // The session is shared by the whole process. A user left by an earlier test would spoil the
    // checks that a refused login sets nothing.
    sessao() = Sessao{};
}

void TstLogin::cleanup()
{
    // Takes away the fixed time that saudacao() installs, so later tests read the current one. The
    // adjusting callback from init() captures this object, hence its replacement by one that does
    // nothing.
    Relogio::definirAgora({});
    Relogio::definirAjuste([](const QDateTime &) {});
    m_banco.reset();
}

// The rows stand on both sides of the limits. Noon already belongs to the afternoon, while
// 18:00:00 is still afternoon and the evening starts one second later. Midnight counts as morning.
void TstLogin::saudacao_data()
{
    QTest::addColumn<QTime>("hora");
    QTest::addColumn<QString>("inicio");
    QTest::newRow("11:59:59") << QTime(11, 59, 59) << QStringLiteral("Bom dia usuário ");
    QTest::newRow("12:00:00") << QTime(12, 0, 0) << QStringLiteral("Boa tarde usuário ");
    QTest::newRow("18:00:00") << QTime(18, 0, 0) << QStringLiteral("Boa tarde usuário ");
    QTest::newRow("18:00:01") << QTime(18, 0, 1) << QStringLiteral("Boa noite usuário ");
    QTest::newRow("00:00:00") << QTime(0, 0, 0) << QStringLiteral("Bom dia usuário ");
}

void TstLogin::saudacao()
{
    QFETCH(QTime, hora);
    QFETCH(QString, inicio);
    // Through the whole login, with the clock the greeting reads.
    Relogio::definirAgora([hora] { return QDateTime(QDate(2026, 12, 14), hora); });
    TfrmPincipal principal;
    TLogin janela(&principal, &principal);
    janela.show();
    // digitar() checks the focus widget, and the application has one only while a window of its
    // own is active.
    QVERIFY(QTest::qWaitForWindowActive(&janela));
    digitar(janela, QStringLiteral("demo"), QStringLiteral("demo"));
    QCOMPARE(janela.result(), int(TLogin::Entrou));
    // The greeting ends with the user's key: at 12:00:00 the label reads "Boa tarde usuário DEMO
    // !!!".
    QCOMPARE(principal.Label1->text(), inicio + QStringLiteral("DEMO !!!"));
    QVERIFY(principal.Label1->font().bold());
    QCOMPARE(principal.Label1->font().pointSize(), 10);
}

void TstLogin::loginPontuadoIniciaASessao()
{
    DialogosRoteirizados roteiro;
    TfrmPincipal principal;
    TLogin janela(&principal, &principal);
    janela.show();
    QVERIFY(QTest::qWaitForWindowActive(&janela));
    // The login field turns letters into capitals and the password field into small ones, so
    // "SEGREDO" arrives as the stored "segredo".
    digitar(janela, QStringLiteral("ab.cd-ef/gh"), QStringLiteral("SEGREDO")); // typed in the wrong case
    QCOMPARE(janela.ValorNome->text(), kLoginPontuado);
    QCOMPARE(janela.result(), int(TLogin::Entrou));
    QVERIFY(roteiro.registros.isEmpty());

    // Two forms of the name are in use from here on. The session, the logoff captions and the
    // login table hold the key without punctuation, ABCDEFGH, while the status bar and the open
    // user row keep AB.CD-EF/GH.
    QCOMPARE(sessao().UsuarioLogado, QStringLiteral("ABCDEFGH"));
    QCOMPARE(sessao().CodUsuarioLogado, QStringLiteral("77"));
    QCOMPARE(sessao().UsaToken, QStringLiteral("N"));
    QCOMPARE(principal.Label15->text(), QStringLiteral("Usa Token Próprio: N"));
    QCOMPARE(principal.StatusBar1[2]->text(), QStringLiteral(" Usuário:AB.CD-EF/GH"));
    QCOMPARE(principal.acaoLogoff->text(), QStringLiteral("Logoff de: ABCDEFGH"));
    QCOMPARE(principal.acaoLogoff->toolTip(), QStringLiteral("Logoff de: ABCDEFGH"));
    QCOMPARE(principal.btnLogoff->text(), QStringLiteral("Logoff de: ABCDEFGH"));

    QSqlQuery q(m_banco->db());
    // No WHERE clause: together with the last next() below, this proves that the login wrote one
    // row and nothing else, so a double submission would show.
    QVERIFY(q.exec(QStringLiteral("SELECT data, codusuario, usuario, tipo, host FROM login")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toDate(), QDate::currentDate());
    QCOMPARE(q.value(1).toString(), QStringLiteral("77"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("ABCDEFGH"));
    QCOMPARE(q.value(3).toString(), QStringLiteral("E"));
    // The host is compared with the session's value and not with a fixed name, because it depends
    // on the machine running the test.
    QCOMPARE(q.value(4).toString(), sessao().NomeHostLocal);
    QVERIFY(!q.next());
    // The login row stays open for the session.
    QCOMPARE(principal.QueryLogin.value(QStringLiteral("login")).toString(), kLoginPontuado);
}

void TstLogin::senhaErradaMantemAJanela()
{
    DialogosRoteirizados roteiro;
    TfrmPincipal principal;
    TLogin janela(&principal, &principal);
    janela.show();
    QVERIFY(QTest::qWaitForWindowActive(&janela));
    digitar(janela, QStringLiteral("demo"), QStringLiteral("errada"));
    QVERIFY(janela.isVisible());
    // One box for one attempt. A second record would mean that the Enter, or the focus moving away
    // after it, submitted the login again.
    QCOMPARE(roteiro.registros.size(), 1);
    QCOMPARE(roteiro.registros[0].texto, QStringLiteral("Senha ou login errado."));
    QCOMPARE(roteiro.registros[0].titulo, QStringLiteral("Informação"));
    QCOMPARE(roteiro.registros[0].icone, Dialogos::Icone::Aviso);
    QVERIFY(janela.ValorSenha->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), janela.ValorNome);
    // A failed attempt leaves no trace in the table, which is why the count after the second
    // attempt is 1 and not 2.
    QCOMPARE(entradas(*m_banco), 0);
    // The login typed is selected: typing replaces it.
    QCOMPARE(janela.ValorNome->selectedText(), QStringLiteral("DEMO"));
    QTest::keyClicks(janela.ValorNome, QStringLiteral("admin"));
    QCOMPARE(janela.ValorNome->text(), QStringLiteral("ADMIN"));

    // The operator tries again.
    QTest::keyClick(janela.ValorNome, Qt::Key_Return);
    QTest::keyClicks(janela.ValorSenha, QStringLiteral("admin"));
    QTest::keyClick(janela.ValorSenha, Qt::Key_Return);
    // The same window takes the second attempt, so the first one must not have left it closed or
    // holding the old password.
    QCOMPARE(janela.result(), int(TLogin::Entrou));
    QCOMPARE(sessao().UsuarioLogado, QStringLiteral("ADMIN"));
    QCOMPARE(entradas(*m_banco), 1);
}

void TstLogin::loginRecusado_data()
{
    QTest::addColumn<QString>("usuario"); // a user added as (login, status)
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("mensagem");
    // "Ativo" unticked locks the user out.
    QTest::newRow("inativo") << QStringLiteral("INATIVA") << QStringLiteral("N")
                             << QStringLiteral(
                                    "O usuário INATIVA está inativo e não pode entrar no sistema.");
    // A later user whose login differs from DEMO's only by punctuation would own DEMO's rows.
    QTest::newRow("chave de outro usuário")
        << QStringLiteral("DE.MO") << QStringLiteral("S")
        << QStringLiteral("O login DE.MO tem a mesma chave (DEMO) que o usuário DEMO");
}

// Both rows give the right password, "outra". The refusal can thus come only from the status or
// from the clash of keys, and the box has another title than the one for a wrong password.
void TstLogin::loginRecusado()
{
    QFETCH(QString, usuario);
    QFETCH(QString, status);
    QFETCH(QString, mensagem);
    QCOMPARE(m_banco->executar(
                 QStringLiteral("INSERT INTO cadusuario (login, senha, perfil, status, Serial, UsaToken) "
                                "VALUES (?, AES_ENCRYPT('outra', ?), '2', ?, '88', 'S')"),
                 {usuario, m_banco->configuracao().chaveAES(), status}),
             QString());
    DialogosRoteirizados roteiro;
    TfrmPincipal principal;
    TLogin janela(&principal, &principal);
    janela.show();
    QVERIFY(QTest::qWaitForWindowActive(&janela));
    digitar(janela, usuario, QStringLiteral("outra"));
    QVERIFY(janela.isVisible());
    QCOMPARE(roteiro.registros.size(), 1);
    // Compared by its beginning, since the row for the clashing key gives just the first part of
    // the message.
    QVERIFY2(roteiro.registros[0].texto.startsWith(mensagem), qPrintable(roteiro.registros[0].texto));
    QCOMPARE(roteiro.registros[0].titulo, QStringLiteral("Login não autorizado"));
    QVERIFY(janela.ValorSenha->text().isEmpty());
    // No session and no entry row.
    QCOMPARE(entradas(*m_banco), 0);
    // init() emptied the session, so these values show that the refused login stopped before
    // filling in any part of it that is checked here.
    QCOMPARE(sessao().UsuarioLogado, QString());
    QCOMPARE(sessao().CodigoDoLogin, QString());

    // The key's owner still logs in.
    roteiro.limpar();
    QTest::keyClick(janela.ValorNome, Qt::Key_Return);
    // digitar() adds to what the field holds, and the refused login is still there.
    janela.ValorNome->clear();
    digitar(janela, QStringLiteral("demo"), QStringLiteral("demo"));
    QCOMPARE(janela.result(), int(TLogin::Entrou));
    QCOMPARE(sessao().UsuarioLogado, QStringLiteral("DEMO"));
    // The session also keeps the numeric code of the user's row. DEMO has codusur 2 in the
    // demonstration data, the same row that the TLS test reads by that number.
    QCOMPARE(sessao().CodigoDoLogin, QStringLiteral("2"));
}

// Two rows are enough to use each way of leaving the field and each way of submitting once; the
// four combinations are not all run.
void TstLogin::sairDoCampoSenhaNaoEnvia_data()
{
    QTest::addColumn<bool>("porClique"); // the password field is left by a click, else by Tab
    QTest::addColumn<bool>("peloBotao"); // then submitted by "Entrar", else by Enter
    QTest::newRow("Tab, Entrar") << false << true;
    QTest::newRow("clique, Enter") << true << false;
}

// Leaving the password field submits nothing: the operator goes back to mend the login, and
// the login is submitted once by "Entrar" or by Enter in the password field.
void TstLogin::sairDoCampoSenhaNaoEnvia()
{
    QFETCH(bool, porClique);
    QFETCH(bool, peloBotao);
    DialogosRoteirizados roteiro;
    TfrmPincipal principal;
    TLogin janela(&principal, &principal);
    janela.show();
    QVERIFY(QTest::qWaitForWindowActive(&janela));
    QVERIFY(janela.BitBtn1->isVisible());
    QCOMPARE(janela.BitBtn1->text(), QStringLiteral("Entrar"));
    // isVisible() is also true for a button lying beyond the window's edge, so its whole rectangle
    // is checked against the window's.
    QVERIFY(janela.rect().contains(janela.BitBtn1->geometry()));
    QCOMPARE(janela.ValorSenha->toolTip(), QStringLiteral("Digite a sua senha (no máximo 20 caracteres)"));

    janela.ValorNome->setFocus();
    // A wrong login on purpose: if leaving the password field submitted it, the box for a wrong
    // login would appear among the records.
    QTest::keyClicks(janela.ValorNome, QStringLiteral("DEMX"));
    QTest::keyClick(janela.ValorNome, Qt::Key_Return);
    QTest::keyClicks(janela.ValorSenha, QStringLiteral("demo"));
    if (porClique)
        QTest::mouseClick(janela.ValorNome, Qt::LeftButton);
    else
        QTest::keyClick(janela.ValorSenha, Qt::Key_Tab);
    QVERIFY(janela.ValorSenha != QApplication::focusWidget());
    QVERIFY(roteiro.registros.isEmpty());
    QVERIFY(janela.isVisible());

    // The typo mended, the login goes once.
    janela.ValorNome->setFocus();
    // Removes the X, leaving "DEM"; the small "o" typed next becomes a capital and gives "DEMO".
    // The password typed earlier is not typed again, so it must have survived the trip back to
    // this field.
    QTest::keyClick(janela.ValorNome, Qt::Key_Backspace);
    QTest::keyClicks(janela.ValorNome, QStringLiteral("o"));
    QCOMPARE(janela.ValorNome->text(), QStringLiteral("DEMO"));
    if (peloBotao) {
        QTest::mouseClick(janela.BitBtn1, Qt::LeftButton);
    } else {
        janela.ValorSenha->setFocus();
        QTest::keyClick(janela.ValorSenha, Qt::Key_Return);
    }
    QVERIFY2(roteiro.registros.isEmpty(), qPrintable(roteiro.ultimoTexto()));
    QCOMPARE(janela.result(), int(TLogin::Entrou));
    QCOMPARE(sessao().UsuarioLogado, QStringLiteral("DEMO"));
    QCOMPARE(entradas(*m_banco), 1);
}

void TstLogin::senhaInicial_data()
{
    // Answers to the input boxes in the order they open; nullopt stands for a cancelled box.
    QTest::addColumn<QList<std::optional<QString>>>("respostas");
    // The password that must open the session afterwards. It stays "123" wherever the change is
    // dropped or refused.
    QTest::addColumn<QString>("senhaDepois");
    // The message expected after the boxes, or empty when none may appear.
    QTest::addColumn<QString>("mensagem");
    using R = QList<std::optional<QString>>;
    QTest::newRow("cancela") << R{std::nullopt} << QStringLiteral("123") << QString();
    // Spaces alone count as no answer: the change is dropped silently, just as when the box is
    // cancelled.
    QTest::newRow("em branco") << R{QStringLiteral("   ")} << QStringLiteral("123") << QString();
    QTest::newRow("segunda cancelada")
        << R{QStringLiteral("nova1"), std::nullopt} << QStringLiteral("123") << QString();
    QTest::newRow("diferentes") << R{QStringLiteral("nova1"), QStringLiteral("nova2")}
                                << QStringLiteral("123") << QStringLiteral("Mudança de senha não realizada.");
    // The spaces around the repetition do not make it different, and "nova1" is stored without
    // them.
    QTest::newRow("sucesso") << R{QStringLiteral("nova1"), QStringLiteral(" nova1 ")}
                             << QStringLiteral("nova1") << QString();
    // The euro sign is in Windows-1252 but not in ISO 8859-1, so this row fails if the password is
    // narrowed to the latter.
    QTest::newRow("acentuada") << R{QStringLiteral("pão€"), QStringLiteral("pão€")} << QStringLiteral("pão€")
                               << QString();
    // The longest password allowed; the row with 21 characters is the first length refused.
    QTest::newRow("vinte caracteres") << R{QString(20, QLatin1Char('x')), QString(20, QLatin1Char('x'))}
                                      << QString(20, QLatin1Char('x')) << QString();
    // What the login field can never type back is refused: the operator would be locked out.
    const QString naoRealizada = QStringLiteral("\nMudança de senha não realizada.");
    QTest::newRow("longa demais") << R{QString(21, QLatin1Char('x')), QString(21, QLatin1Char('x'))}
                                  << QStringLiteral("123")
                                  << QStringLiteral("A senha pode ter no máximo 20 caracteres.") +
                                         naoRealizada;
    // Refused even though both answers agree: typed at the login it would become "novasenha" and
    // no longer match.
    QTest::newRow("maiúsculas") << R{QStringLiteral("NovaSenha"), QStringLiteral("NovaSenha")}
                                << QStringLiteral("123")
                                << QStringLiteral(
                                       "A senha não pode ter letras maiúsculas: o campo de senha do login as "
                                       "digita em minúsculas.") +
                                       naoRealizada;
    QTest::newRow("fora do Windows-1252")
        << R{QStringLiteral("senha✓"), QStringLiteral("senha✓")} << QStringLiteral("123")
        << QStringLiteral("A senha tem caracteres que o campo de senha do login não aceita.") + naoRealizada;
}

void TstLogin::senhaInicial()
{
    QFETCH(QList<std::optional<QString>>, respostas);
    QFETCH(QString, senhaDepois);
    QFETCH(QString, mensagem);
    // Logging in with "123" is what makes the application ask for a new password, so DEMO is given
    // it first.
    QCOMPARE(m_banco->executar(
                 QStringLiteral("UPDATE cadusuario SET senha = AES_ENCRYPT('123', ?) WHERE login = 'DEMO'"),
                 {m_banco->configuracao().chaveAES()}),
             QString());
    DialogosRoteirizados roteiro;
    roteiro.entradas = respostas;
    TfrmPincipal principal;
    {
        // The inner block destroys this window before the later logins create theirs on the same
        // main window.
        TLogin janela(&principal, &principal);
        janela.show();
        QVERIFY(QTest::qWaitForWindowActive(&janela));
        digitar(janela, QStringLiteral("demo"), QStringLiteral("123"));
        QCOMPARE(janela.result(), int(TLogin::Entrou)); // the login goes on whatever the change did
    }
    QCOMPARE(roteiro.registros.first().titulo, QStringLiteral("NOVA SENHA"));
    QCOMPARE(roteiro.registros.first().texto, QStringLiteral("Digite uma nova senha"));
    // The box must set the same bounds as the login's password field, 20 characters in small
    // letters, or it could take a password that the field cannot repeat.
    const OpcoesEntrada campoSenha{20, Caixa::Baixa, true};
    QVERIFY(roteiro.registros.first().opcoes == campoSenha);
    // A cancelled or blank first answer ends the change, so the second box is expected only when
    // the row holds two answers.
    if (respostas.size() > 1)
        QCOMPARE(roteiro.registros.at(1).texto, QStringLiteral("Repita a nova senha"));
    // The input boxes are among the records but not in textos(): a successful change has two
    // records and an empty list here.
    QCOMPARE(roteiro.textos(), mensagem.isEmpty() ? QStringList{} : QStringList{mensagem});
    QCOMPARE(entradas(*m_banco), 1);

    // The stored password is the one a later login compares with.
    const QString senhaAntiga = QStringLiteral("123");
    // After a change the new password must enter and "123" must fail. Where nothing changed both
    // values are "123", and both rounds must enter.
    for (const QString &senha : {senhaDepois, senhaAntiga}) {
        roteiro.limpar();
        TLogin outra(&principal, &principal);
        outra.show();
        QVERIFY(QTest::qWaitForWindowActive(&outra));
        digitar(outra, QStringLiteral("demo"), senha);
        const bool deveEntrar = senha == senhaDepois;
        QCOMPARE(outra.result() == TLogin::Entrou, deveEntrar);
    }
}

void TstLogin::caixasDaNovaSenhaSeguemOCampo()
{
    QCOMPARE(m_banco->executar(
                 QStringLiteral("UPDATE cadusuario SET senha = AES_ENCRYPT('123', ?) WHERE login = 'DEMO'"),
                 {m_banco->configuracao().chaveAES()}),
             QString());
    // Capitals, characters Windows-1252 lacks (✓, Ł) and more than 20 characters, typed key by key.
    const QString digitada = QStringLiteral("ÁBC✓ŁdÉFGHIJKLMNOPQRSTUVWXYZ");
    // Checks the sample itself: 28 characters, of which 26 exist in Windows-1252.
    QCOMPARE(digitada.size(), 3 + 25);
    // The two characters that are dropped do not use up the limit. Of the 26 left, in small
    // letters, the first 20 are kept, which ends the text at "t" and loses "u" to "z".
    const QString esperada = QStringLiteral("ábcdéfghijklmnopqrst");

    DialogosRoteirizados roteiro;
    // Declared after the scripted object, whose place it takes until the end of the test; the
    // boxes that are not input boxes still go to the script.
    CaixasDeEntradaReais caixas(roteiro);
    QStringList vistas;
    QList<QLineEdit::EchoMode> ecos;
    QTimer operador;
    // Plays the operator. The login does not come back until the boxes are answered, so the typing
    // has to be done by a timer that keeps firing inside their event loops.
    connect(&operador, &QTimer::timeout, this, [&] {
        auto *caixa = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        // The timer may find the same box again before it is gone. The mark keeps it from being
        // typed into twice, while the second box, a new object without the mark, gets its turn.
        if (!caixa || caixa->property("respondida").toBool())
            return;
        caixa->setProperty("respondida", true);
        auto *campo = caixa->findChild<QLineEdit *>(QStringLiteral("edtEntrada"));
        QVERIFY(campo);
        teclar(campo, digitada);
        // Read before Return is pressed, as the box closes on that key.
        vistas << campo->text();
        ecos << campo->echoMode();
        QTest::keyClick(campo, Qt::Key_Return);
    });
    // Started ahead of the login, because nothing after digitar() runs while a box is open.
    operador.start(20);

    TfrmPincipal principal;
    {
        TLogin janela(&principal, &principal);
        janela.show();
        QVERIFY(QTest::qWaitForWindowActive(&janela));
        digitar(janela, QStringLiteral("demo"), QStringLiteral("123"));
        QCOMPARE(janela.result(), int(TLogin::Entrou));
    }
    operador.stop();
    // Two equal texts: the first box and the repetition both filtered the keys in the same way.
    QCOMPARE(vistas, QStringList({esperada, esperada}));
    QCOMPARE(ecos, QList<QLineEdit::EchoMode>({QLineEdit::Password, QLineEdit::Password}));
    QVERIFY2(roteiro.textos().isEmpty(), qPrintable(roteiro.textos().join(u'\n')));

    // What the boxes took is what the login field types back.
    roteiro.limpar();
    TLogin outra(&principal, &principal);
    outra.show();
    QVERIFY(QTest::qWaitForWindowActive(&outra));
    // The raw keys are typed again, not the filtered text, so this holds only if the login field
    // filters exactly as the boxes do.
    digitar(outra, QStringLiteral("demo"), digitada);
    QCOMPARE(outra.ValorSenha->text(), esperada);
    QCOMPARE(outra.result(), int(TLogin::Entrou));
}

// One byte for each character: "mãe" is 6D E3 65. In "pão€" the last byte, 80, is the euro sign in
// Windows-1252, whereas UTF-8 would need three bytes for it.
void TstLogin::senhaAcentuadaDeOutroCliente_data()
{
    QTest::addColumn<QString>("senha");
    QTest::addColumn<QString>("bytes"); // Windows-1252, as the other clients of the database write them
    QTest::newRow("mãe") << QStringLiteral("mãe") << QStringLiteral("6DE365");
    QTest::newRow("pão€") << QStringLiteral("pão€") << QStringLiteral("70E36F80");
    QTest::newRow("ação") << QStringLiteral("ação") << QStringLiteral("61E7E36F");
}

void TstLogin::senhaAcentuadaDeOutroCliente()
{
    QFETCH(QString, senha);
    QFETCH(QString, bytes);
    // The hexadecimal literal with _latin1 makes the server encrypt exactly these bytes, whatever
    // character set the connection uses. The application must then turn what is typed into the
    // same bytes for the comparison to succeed.
    QCOMPARE(m_banco->executar(QStringLiteral("UPDATE cadusuario SET senha = AES_ENCRYPT(_latin1 X'%1', ?) "
                                              "WHERE login = 'DEMO'")
                                   .arg(bytes),
                               {m_banco->configuracao().chaveAES()}),
             QString());
    DialogosRoteirizados roteiro;
    TfrmPincipal principal;
    TLogin janela(&principal, &principal);
    janela.show();
    QVERIFY(QTest::qWaitForWindowActive(&janela));
    digitar(janela, QStringLiteral("demo"), senha);
    // The field has to take the accented letters and the euro sign unchanged; a dropped character
    // would otherwise show up merely as a failed login.
    QCOMPARE(janela.ValorSenha->text(), senha);
    QCOMPARE(janela.result(), int(TLogin::Entrou));
    QVERIFY(roteiro.registros.isEmpty());
}

void TstLogin::sessaoSobreviveAoReinicioDoServidor()
{
    // A server of the test's own: the suite's shared one is never restarted.
    ServidorPrivado servidor;
    QVERIFY2(servidor.ok(), qPrintable(servidor.erro()));
    // Released first, since the assignment alone would build the new database while the old one
    // still existed.
    m_banco.reset();
    m_banco = std::make_unique<TestDatabase>(QStringLiteral("login_reinicio"), TestDatabase::Conteudo::Demo,
                                             &servidor);
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
    const QString nome = m_banco->nome();
    // The counts are asked of the server object, with the database's name, and not through
    // m_banco, whose connection is cut by the restarts.
    const auto contar = [&](const QString &sql) { return servidor.valor(sql, nome).toInt(); };

    DialogosRoteirizados roteiro;
    TfrmPincipal principal;
    {
        TLogin janela(&principal, &principal);
        janela.show();
        QVERIFY(QTest::qWaitForWindowActive(&janela));
        digitar(janela, QStringLiteral("fila"), QStringLiteral("fila")); // sends through the queue
        QCOMPARE(janela.result(), int(TLogin::Entrou));
    }

    // Stopping the server cuts the connection opened at login. The statements after the restart
    // must therefore work over a new one, without the operator logging in again.
    QVERIFY2(servidor.parar(), qPrintable(servidor.erro()));
    QVERIFY2(servidor.iniciar(), qPrintable(servidor.erro()));

    Despacho::EnvioIndividual envio;
    envio.telefone = QStringLiteral("(86)99999-1234");
    envio.texto = QStringLiteral("Reunião amanhã");
    // Called as the application would, with no step here to reconnect: recovering the connection
    // is left entirely to the code under test.
    Despacho::EnviarMensagemIndividual(*principal.ModemSMS1, envio);
    QCOMPARE(contar(QStringLiteral("SELECT COUNT(*) FROM MensagensToken WHERE telefone = '(86)99999-1234'")),
             1);
    // Exactly one history row and one queued item: zero would mean a statement lost with the old
    // connection, and two a statement repeated after reconnecting.
    QCOMPARE(contar(QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagem")), 1);
    QCOMPARE(
        contar(QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagemitens WHERE status = 'Na fila'")), 1);

    // And the exit row after another restart.
    QVERIFY2(servidor.parar(), qPrintable(servidor.erro()));
    QVERIFY2(servidor.iniciar(), qPrintable(servidor.erro()));
    // Needs the session as well as the connection, because the exit row carries the user's key,
    // FILA.
    principal.RegistrarSaida();
    QCOMPARE(contar(QStringLiteral("SELECT COUNT(*) FROM login WHERE tipo = 'S' AND usuario = 'FILA'")), 1);
    QVERIFY(roteiro.registros.isEmpty());
    // servidor is local and ends with this function, before cleanup() would release the database,
    // so the database has to go now.
    m_banco.reset();
}

void TstLogin::conexaoSemTLSAvisadaNaPartida_data()
{
    QTest::addColumn<QString>("permitir");
    QTest::newRow("sem TLS permitido") << QStringLiteral("S");
    QTest::newRow("sem TLS recusado") << QStringLiteral("N");
}

void TstLogin::conexaoSemTLSAvisadaNaPartida()
{
    QFETCH(QString, permitir);
    // The suite's server speaks no TLS; TLS is asked of it as of a server on another machine.
    QTemporaryDir pasta;
    QSettings arquivo(pasta.filePath(QStringLiteral("varuno.conf")), QSettings::IniFormat);
    arquivo.setValue(QStringLiteral("Banco/Host"), QStringLiteral("127.0.0.1"));
    arquivo.setValue(QStringLiteral("Banco/Porta"), TestDatabase::porta());
    arquivo.setValue(QStringLiteral("Banco/Usuario"), QStringLiteral("root"));
    arquivo.setValue(QStringLiteral("Banco/Nome"), m_banco->nome());
    arquivo.setValue(QStringLiteral("Banco/CertificadosCA"),
                     QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
    arquivo.setValue(QStringLiteral("Banco/ExigirTLS"), QStringLiteral("S"));
    arquivo.setValue(QStringLiteral("Banco/PermitirSemTLS"), permitir);
    // Puts the settings on disk now: conectar() finds them through the path in the environment
    // variable, while this object is still open.
    arquivo.sync();
    qputenv("VARUNO_CONFIG", arquivo.fileName().toLocal8Bit());
    // Runs on each way out, including a failed check that returns early, so the later tests do not
    // start with this file as their configuration.
    auto restaurar = qScopeGuard([] { qunsetenv("VARUNO_CONFIG"); });

    DialogosRoteirizados roteiro;
    const bool conectou = Inicio::conectar();
    // Both rows show one box. Its type tells them apart: a warning when the connection goes on, an
    // error when it is refused.
    QCOMPARE(roteiro.registros.size(), 1);
    const auto &caixa = roteiro.registros.first();
    if (permitir == QLatin1String("S")) {
        QVERIFY(conectou);
        QCOMPARE(caixa.tipo, DialogosRoteirizados::Registro::Tipo::Mensagem);
        QCOMPARE(caixa.titulo, QStringLiteral("Atenção"));
        QCOMPARE(caixa.texto,
                 QStringLiteral("A conexão com o banco de dados em 127.0.0.1 não é segura (sem TLS): "
                                "senhas e dados passam pela rede sem criptografia. Ela foi permitida por "
                                "Banco/PermitirSemTLS."));
        // The statements run: the session goes on over that connection.
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT login FROM cadusuario WHERE codusur = 2")).toString(),
                 QStringLiteral("DEMO"));
    } else {
        // With the permission set to "N" there is no fallback: the start-up gets false, and the
        // box says that the server offered no TLS.
        QVERIFY(!conectou);
        QCOMPARE(caixa.tipo, DialogosRoteirizados::Registro::Tipo::Erro);
        QVERIFY2(caixa.texto.contains(QStringLiteral("não ofereceu uma conexão segura (TLS)")),
                 qPrintable(caixa.texto));
    }
}

void TstLogin::cancelarEEsc_data()
{
    QTest::addColumn<bool>("esc");
    QTest::newRow("Cancelar") << false;
    QTest::newRow("Esc") << true;
}

void TstLogin::cancelarEEsc()
{
    QFETCH(bool, esc);
    DialogosRoteirizados roteiro;
    TfrmPincipal principal;
    // MostrarLogin() does not return while the window is open, so the operator's action is queued
    // and runs once the window's event loop does.
    QTimer::singleShot(0, this, [esc] {
        QVERIFY(Login);
        if (esc)
            QTest::keyClick(Login->ValorNome, Qt::Key_Escape);
        else
            Login->BitBtn2->click();
    });
    // False tells the caller that nobody logged in, and the global Login pointer must be null
    // again after the window closes.
    QVERIFY(!principal.MostrarLogin());
    QVERIFY(!Login);
    QVERIFY(roteiro.registros.isEmpty());
    // The two ways out differ in the table: Esc writes nothing, while "Cancelar" leaves one row of
    // tipo 'S' with code 0 and a fixed text in place of the user.
    if (esc) {
        QCOMPARE(m_banco->contar(QStringLiteral("login")), 0);
        return;
    }
    QSqlQuery q(m_banco->db());
    QVERIFY(q.exec(QStringLiteral("SELECT usuario, codusuario, tipo FROM login")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("Operação Cancelada"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("0"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("S"));
    QVERIFY(!q.next());
}

void TstLogin::relogioDoServidor_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("ajusta");
    QTest::newRow("servidor remoto") << QStringLiteral("127.0.0.1") << true;
    QTest::newRow("localhost") << QStringLiteral("localhost") << false;
}

void TstLogin::relogioDoServidor()
{
    QFETCH(QString, host);
    QFETCH(bool, ajusta);
    // Changed after init() has connected: the open connection stays as it is, and the windows
    // built below see the new host.
    configuracao().definir("Banco/Host", host);
    const QDateTime antes = m_banco->valor(QStringLiteral("SELECT NOW()")).toDateTime();
    TfrmPincipal principal;
    // The window is not shown. Building it is enough to ask for the adjustment, which falls
    // between the two readings of the server's time.
    TLogin janela(&principal, &principal);
    const QDateTime depois = m_banco->valor(QStringLiteral("SELECT NOW()")).toDateTime();
    if (!ajusta) {
        QVERIFY(m_ajustes.isEmpty());
        return;
    }
    QCOMPARE(m_ajustes.size(), 1);
    // Both limits are inclusive because NOW() counts whole seconds, and all three times may fall
    // in the same one.
    QVERIFY2(m_ajustes[0] >= antes && m_ajustes[0] <= depois, qPrintable(m_ajustes[0].toString()));
    // The server's NOW() has no fraction of a second; milliseconds here would point to a time
    // taken from the local clock.
    QCOMPARE(m_ajustes[0].time().msec(), 0);
}

QTEST_MAIN(TstLogin)
#include "tst_login.moc"
