/*
 * Drives the main window as a user would, clicking its buttons and triggering its menu entries,
 * and checks the result in the widgets, in the dialogs raised and in the database. The tests build
 * their own TestDatabase before the code under test runs, since the window works on the connection
 * and configuration that are then current. The session is global and is put back to the DEMO user
 * before each row. One HTTPS server, started once with freshly made certificates, serves the
 * update script; its directory and port are the state kept in the fixture. Dialogs are answered
 * and recorded by DialogosRoteirizados, so no test waits for a person.
 */
#include "Dialogos.h"
#include "Esquema.h"
#include "Inicio.h"
#include "Sessao.h"
#include "TestDatabase.h"
#include "UCadClientes.h"
#include "UEmail.h"
#include "frmLogin.h"
#include "uAssinaturas.h"
#include "uEnviarMensagem.h"
#include "uListaMensagem.h"
#include "uMensagemIndividual.h"
#include "uMensagensEnviadas.h"
#include "uPrincipal.h"
#include "uTrocarBandeja.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

class TstPrincipal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void barraDeFerramentas_data();
    void barraDeFerramentas();
    void menusEBarraDeStatus();
    void mostrarCriaAsTabelasUmaVez();
    void saida_data();
    void saida();
    void logoffRegistraSaidaEFechaLogin();
    void entradasAbremJanelas_data();
    void entradasAbremJanelas();
    void atualizacao_data();
    void atualizacao();
    void falhaDeConexaoEncerraSemMostrarSenha();

private:
    // Holds the certificates and, under www, the files the server hands out. It is a member
    // because the server keeps using these paths from the first test to cleanupTestCase, and the
    // directory is deleted with the object.
    QTemporaryDir m_certificados;
    QProcess m_servidor;
    // Stays 0 until the server has reported its port; initTestCase refuses to go on with 0.
    int m_portaHttps = 0;
};

namespace {

// Gives null when the window has no action of that name. Callers use the result without a check,
// so the name must match the object name set in the window exactly.
QAction *acao(QWidget &w, const char *nome)
{
    return w.findChild<QAction *>(QString::fromLatin1(nome));
}

// The values matter to other tests: saida expects the code "2" and the name "DEMO" in the row
// written on exit, and the logoff test looks for DEMO's exit row.
void sessaoDemo()
{
    sessao().UsuarioLogado = QStringLiteral("DEMO");
    sessao().CodUsuarioLogado = QStringLiteral("2");
    sessao().UsaToken = QStringLiteral("S");
}

} // namespace

// Runs once, in a fixed order: certificates, web directory, server, port. A failed check here
// makes Qt Test skip the test functions, so none of them meets a missing server.
void TstPrincipal::initTestCase()
{
    const QString fontes = qEnvironmentVariable("VARUNO_SOURCE_DIR") + QStringLiteral("/tests/app/");
    // QProcess::execute blocks until the script ends and gives a negative value if it could not
    // start or crashed, so 0 means that the script ran to its end and reported success.
    QCOMPARE(QProcess::execute(qEnvironmentVariable("VARUNO_SOURCE_DIR") +
                                   QStringLiteral("/tools/servicos/gerar-certificados.sh"),
                               {m_certificados.path()}),
             0);
    // Creates both levels at once. The server gets www as an argument, and atualizacao later
    // writes sistema/at.txt inside it.
    QDir(m_certificados.path()).mkpath(QStringLiteral("www/sistema"));
    m_servidor.start(QStringLiteral("/usr/bin/python3"),
                     {fontes + QStringLiteral("servidor_https.py"),
                      m_certificados.filePath(QStringLiteral("www")),
                      m_certificados.filePath(QStringLiteral("servidor.pem")),
                      m_certificados.filePath(QStringLiteral("servidor.key"))});
    // The server prints its port as its first line, so the first output also tells that it is up.
    // The wait ends with false after ten seconds, or earlier if the process dies.
    QVERIFY(m_servidor.waitForReadyRead(10000));
    // The trim takes off the line ending. Text that is not a number converts to 0, which the next
    // check refuses.
    m_portaHttps = m_servidor.readLine().trimmed().toInt();
    QVERIFY(m_portaHttps > 0);
}

void TstPrincipal::cleanupTestCase()
{
    // The wait after the kill lets the process end before its QProcess and the directory it serves
    // are destroyed with the fixture.
    m_servidor.kill();
    m_servidor.waitForFinished();
}

// Qt Test calls this before each test function and each data row. Without it the user left by the
// logoff test, FILA, would carry over to the tests that follow.
void TstPrincipal::init()
{
    sessaoDemo();
}

void TstPrincipal::barraDeFerramentas_data()
{
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("habilitado");
    QTest::addColumn<bool>("visivel");
    // The enabled state and the visible state are separate columns because they do not go
    // together: AdvGlowButton9 is enabled yet hidden, while AdvGlowButton8 is both disabled and
    // hidden.
    const struct
    {
        const char *nome, *texto;
        bool habilitado, visivel;
    } linhas[] = {{"btnCadCli", "Membros", true, true},          {"AdvGlowButton4", "Individual", true, true},
                  {"btnContatos", "Em Lote", true, true},        {"AdvGlowButton1", "Mensagens", true, true},
                  {"AdvGlowButton7", "Assinaturas", true, true}, {"AdvGlowButton5", "Enviadas", true, true},
                  {"AdvGlowButton6", "Recebidas", true, true}, {"AdvGlowButton10", "E-mails", true, true},
                  {"AdvGlowButton8", "Relatório", false, false}, {"AdvGlowButton9", ".txt", true, false},
                  {"btnLogoff", "Logoff", true, true},           {"btnSair", "Sair", true, true}};
    // The object name doubles as the row tag, so a failure names its button. The captions pass
    // through fromUtf8 because "Relatório" is not plain ASCII.
    for (const auto &l : linhas)
        QTest::newRow(l.nome) << QString::fromUtf8(l.nome) << QString::fromUtf8(l.texto) << l.habilitado
                              << l.visivel;
}

void TstPrincipal::barraDeFerramentas()
{
    QFETCH(QString, nome);
    QFETCH(QString, texto);
    QFETCH(bool, habilitado);
    QFETCH(bool, visivel);
    TestDatabase banco(QStringLiteral("principal_barra"));
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    TfrmPincipal w;
    w.resize(1600, 900);
    w.show();
    auto *b = w.findChild<QToolButton *>(nome);
    QVERIFY(b);
    QCOMPARE(b->text(), texto);
    QCOMPARE(b->isEnabled(), habilitado);
    // Asks whether the button would show when w does, which leaves out whether the window itself
    // is on screen at that moment.
    QCOMPARE(b->isVisibleTo(&w), visivel);
}

void TstPrincipal::menusEBarraDeStatus()
{
    TestDatabase banco(QStringLiteral("principal_menus"));
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    DialogosRoteirizados roteiro;
    TfrmPincipal w;
    w.show();
    QCOMPARE(w.windowTitle(), QStringLiteral("Orvale Sistemas - Gerenciador de SMS Varuno - v 40.5.7"));

    QStringList titulos, visiveis;
    // Two lists are kept because a menu can exist and be hidden: "Sobre" must be in the first list
    // and missing from the second. Both comparisons also fix the order of the menus.
    for (QMenu *m : w.menusPrincipais()) {
        titulos << m->title();
        if (m->menuAction()->isVisible())
            visiveis << m->title();
    }
    QCOMPARE(titulos, (QStringList{QStringLiteral("Cadastros"), QStringLiteral("Menu"),
                                   QString::fromUtf8("Informações"), QString::fromUtf8("Métodos"),
                                   QStringLiteral("Sobre")}));
    QCOMPARE(visiveis, (QStringList{QStringLiteral("Cadastros"), QStringLiteral("Menu"),
                                    QString::fromUtf8("Informações"), QString::fromUtf8("Métodos")}));
    QVERIFY(acao(w, "mnuEnviadas")->isEnabled());
    QVERIFY(!acao(w, "mnuTrocarBandeja")->isVisible()); // until a modem with two trays is active
    QVERIFY(acao(w, "mnuListarMensagens")->isVisible());
    for (int i = 1; i <= 9; ++i)
        QVERIFY(w.findChild<QAction *>(QStringLiteral("mnuInfo%1").arg(i))->isVisible());
    QCOMPARE(acao(w, "CadCliente")->text(), QStringLiteral("Membros"));

    QCOMPARE(w.StatusBar1.size(), 3);
    QCOMPARE(w.StatusBar1[0]->width(), 250);
    QCOMPARE(w.StatusBar1[2]->text(), QStringLiteral("Servidor: 127.0.0.1"));
    QCOMPARE(w.StatusBar1[2]->width(), 7 * int(w.StatusBar1[2]->text().size()));
    // The script was given no answers; an empty record proves that building and showing the window
    // raised no dialog.
    QVERIFY(roteiro.registros.isEmpty());
}

// Starts from an empty database, lets the first showing create the tables, and then uses one
// inserted row as a marker: if a later showing dropped and created the table again, the row would
// be gone.
void TstPrincipal::mostrarCriaAsTabelasUmaVez()
{
    TestDatabase banco(QStringLiteral("principal_mostrar"), TestDatabase::Conteudo::Vazio);
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    DialogosRoteirizados roteiro;
    // SHOW TABLES yields no row for a table that does not exist, so the value is null. This shows
    // that the table counted further down did not come with the test database.
    QVERIFY(banco.valor(QStringLiteral("SHOW TABLES LIKE 'cadassinatura'")).isNull());
    {
        TfrmPincipal w;
        w.show();
        // An empty string from executar means the statement worked, so this insert also proves
        // that showing the window created cadmensagemsms.
        QCOMPARE(banco.executar(QStringLiteral("INSERT INTO cadmensagemsms (titulo, Usuario) VALUES (?, ?)"),
                                {QStringLiteral("t"), QStringLiteral("DEMO")}),
                 QString());
        QCOMPARE(banco.contar(QStringLiteral("cadhistoricomensagem")), 0);
        QCOMPARE(banco.contar(QStringLiteral("cadassinatura")), 0);
        // Hiding and showing makes the same window go through its show handling a second time, now
        // with the tables in place.
        w.hide();
        w.show();
    }
    // The first window is already destroyed at the end of the block above, so this one repeats the
    // start of the program on a database that has its tables and the marker row.
    TfrmPincipal outra;
    outra.show();
    QCOMPARE(banco.contar(QStringLiteral("cadmensagemsms")), 1);
    QVERIFY(roteiro.registros.isEmpty());
}

// "caminho" is the object name of a button or action, or the word "close" for the window's own
// close. "linhas" is how many rows the exit must leave in the login table.
void TstPrincipal::saida_data()
{
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<int>("linhas");
    QTest::newRow("barra Sair") << QStringLiteral("btnSair") << 1;
    QTest::newRow("Cadastros Sair") << QStringLiteral("mnuCadastrosSair") << 1;
    QTest::newRow("caixa de fechar") << QStringLiteral("close") << 1;
    // This entry closes the window like the others but writes no exit row, hence the 0.
    QTest::newRow("Menu Sair") << QStringLiteral("mnuMenuSair") << 0;
}

void TstPrincipal::saida()
{
    QFETCH(QString, caminho);
    QFETCH(int, linhas);
    TestDatabase banco(QStringLiteral("principal_saida"));
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    TfrmPincipal w;
    w.show();
    // click() and trigger() run the connected slots before they return, and close() likewise
    // delivers its event at once, so the results can be checked right away without an event loop.
    if (caminho == QLatin1String("btnSair"))
        w.findChild<QToolButton *>(caminho)->click();
    else if (caminho == QLatin1String("close"))
        w.close();
    else
        w.findChild<QAction *>(caminho)->trigger();
    QVERIFY(!w.isVisible());
    QCOMPARE(banco.contar(QStringLiteral("login")), linhas);
    // With no row expected, the count was the last thing to check; the reading of the columns
    // below needs a row.
    if (linhas == 0)
        return;
    QSqlQuery q(banco.db());
    QVERIFY(q.exec(QStringLiteral("SELECT data, hora, codusuario, usuario, tipo, ip, host FROM login")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toDate(), QDate::currentDate());
    QVERIFY(q.value(1).isValid());
    QCOMPARE(q.value(2).toString(), QStringLiteral("2"));
    QCOMPARE(q.value(3).toString(), QStringLiteral("DEMO"));
    QCOMPARE(q.value(4).toString(), QStringLiteral("S"));
    // QHostAddress reports an unknown protocol for text it cannot parse, so this refuses an empty
    // value or a host name as well as an IPv6 address.
    QVERIFY(QHostAddress(q.value(5).toString()).protocol() == QAbstractSocket::IPv4Protocol);
    QCOMPARE(q.value(6).toString(), sessao().NomeHostLocal);
    // Needed besides the comparison above, which two empty names would pass.
    QVERIFY(!sessao().NomeHostLocal.isEmpty());
}

// Follows a logoff through to the next login: the exit row for DEMO, the closed query, the login
// window, the entry row for FILA, and the same main window still showing at the end.
void TstPrincipal::logoffRegistraSaidaEFechaLogin()
{
    TestDatabase banco(QStringLiteral("principal_logoff"), TestDatabase::Conteudo::Demo);
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    TfrmPincipal w;
    w.show();
    // Leaves a query open on purpose, so that the check made while the login window is up can tell
    // whether the logoff closed it.
    QVERIFY(w.QueryLogin.exec(QStringLiteral("SELECT 1")));
    QVERIFY(w.QueryLogin.next());
    bool loginAberto = false;
    bool consultaFechada = false;
    // The click below does not return until the login window closes, so the timer must be set
    // first. It fires in the event loop that runs during the click, the one point where the open
    // login can be seen and filled in.
    QTimer::singleShot(0, this, [&] {
        loginAberto = Login != nullptr;
        consultaFechada = !w.QueryLogin.isActive();
        // The exit row is written before the login window opens.
        QCOMPARE(
            banco.valor(QStringLiteral("SELECT COUNT(*) FROM login WHERE tipo = 'S' AND usuario = 'DEMO'"))
                .toInt(),
            1);
        // Emptying the name first makes sure that the "FILA" found after the click was put there
        // by the login.
        sessao().UsuarioLogado.clear();
        Login->ValorNome->setText(QStringLiteral("FILA"));
        Login->ValorSenha->setText(QStringLiteral("fila"));
        Login->Entrar();
    });
    w.findChild<QToolButton *>(QStringLiteral("btnLogoff"))->click();
    QVERIFY(loginAberto);
    QVERIFY(consultaFechada);
    QCOMPARE(sessao().UsuarioLogado, QStringLiteral("FILA"));
    QCOMPARE(banco.valor(QStringLiteral("SELECT COUNT(*) FROM login WHERE tipo = 'E' AND usuario = 'FILA'"))
                 .toInt(),
             1);
    QVERIFY(w.isVisible());
}

// Pairs an entry's object name with the class of the dialog it must open. Several entries lead to
// the same class, for instance three to TfrmMensagemIndividual, so each route is tried by itself.
void TstPrincipal::entradasAbremJanelas_data()
{
    QTest::addColumn<QString>("entrada");
    QTest::addColumn<QString>("janela");
    QTest::newRow("barra Individual")
        << QStringLiteral("AdvGlowButton4") << QStringLiteral("TfrmMensagemIndividual");
    QTest::newRow("Menu Individual") << QStringLiteral("mnuIndividual")
                                     << QStringLiteral("TfrmMensagemIndividual");
    QTest::newRow("Métodos Enviar Individual")
        << QStringLiteral("mnuEnviarIndividual") << QStringLiteral("TfrmMensagemIndividual");
    QTest::newRow("barra Assinaturas")
        << QStringLiteral("AdvGlowButton7") << QStringLiteral("TfrmAssinaturas");
    QTest::newRow("Cadastro Assinaturas")
        << QStringLiteral("mnuAssinaturas") << QStringLiteral("TfrmAssinaturas");
    QTest::newRow("barra Enviadas") << QStringLiteral("AdvGlowButton5")
                                    << QStringLiteral("TfrmMensagensEnviadas");
    QTest::newRow("Menu Enviadas") << QStringLiteral("mnuEnviadas")
                                   << QStringLiteral("TfrmMensagensEnviadas");
    QTest::newRow("Métodos Listar mensagens")
        << QStringLiteral("mnuListarMensagens") << QStringLiteral("TfrmListaMensagem");
    QTest::newRow("Métodos Trocar bandeja")
        << QStringLiteral("mnuTrocarBandeja") << QStringLiteral("TfrmTrocarBandeja");
    QTest::newRow("barra E-mails") << QStringLiteral("AdvGlowButton10") << QStringLiteral("TfrmEmail");
    // The button and the "Cadastros" entry are one action.
    QTest::newRow("barra Membros") << QStringLiteral("btnCadCli") << QStringLiteral("TfrmCadClientes");
    QTest::newRow("Cadastros Membros") << QStringLiteral("CadCliente") << QStringLiteral("TfrmCadClientes");
    QTest::newRow("Métodos Enviar em Lote")
        << QStringLiteral("mnuEnviarEmLote") << QStringLiteral("TfrmEnviarMensagem");
}

void TstPrincipal::entradasAbremJanelas()
{
    QFETCH(QString, entrada);
    QFETCH(QString, janela);
    TestDatabase banco(QStringLiteral("principal_rotas"), TestDatabase::Conteudo::Demo);
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    TfrmPincipal w;
    w.show();
    QStringList abertas;
    QWidget *dono = nullptr;
    // Closes every window the entry opens, counting them: one entry, one window.
    QTimer fechar;
    // An interval of 0 fires each time the event loop has nothing else pending. The timer keeps
    // running after the first dialog is closed, so it would also catch a second one opened by the
    // same entry.
    fechar.setInterval(0);
    connect(&fechar, &QTimer::timeout, this, [&] {
        // Takes the first global dialog pointer that is set; the last one serves as the default
        // and leaves d null when no dialog exists. A new window reachable from an entry needs its
        // pointer here, or nothing would close it and the click would not return.
        QDialog *d = frmMensagemIndividual ? static_cast<QDialog *>(frmMensagemIndividual)
                     : frmAssinaturas      ? static_cast<QDialog *>(frmAssinaturas)
                     : frmListaMensagem    ? static_cast<QDialog *>(frmListaMensagem)
                     : frmTrocarBandeja    ? static_cast<QDialog *>(frmTrocarBandeja)
                     : frmEmail            ? static_cast<QDialog *>(frmEmail)
                     : frmCadClientes      ? static_cast<QDialog *>(frmCadClientes)
                     : frmEnviarMensagem   ? static_cast<QDialog *>(frmEnviarMensagem)
                                           : static_cast<QDialog *>(frmMensagensEnviadas);
        // A pointer can be set before its dialog is shown; such a turn is skipped and the next one
        // tries again.
        if (!d || !d->isVisible())
            return;
        // The meta object gives the class of the real object even through a QDialog pointer, so
        // the name can be compared with the one in the data row.
        abertas << QString::fromLatin1(d->metaObject()->className());
        dono = d->parentWidget();
        QVERIFY(d->isModal());
        d->close();
    });
    fechar.start();
    // A tool button of that name is tried first; the names of menu entries match no tool button
    // and fall through to the action.
    if (auto *b = w.findChild<QToolButton *>(entrada))
        b->click();
    else
        w.findChild<QAction *>(entrada)->trigger();
    fechar.stop();
    // Comparing the whole list refuses three cases at once: no window, the wrong window, and more
    // than one window.
    QCOMPARE(abertas, QStringList{janela});
    QCOMPARE(dono, &w);
    // From here on, each global pointer must be null again once its dialog has closed; one left
    // set would make the next opening work with a stale window.
    QVERIFY(!frmMensagemIndividual);
    QVERIFY(!frmAssinaturas);
    QVERIFY(!frmMensagensEnviadas);
    QVERIFY(!frmListaMensagem);
    QVERIFY(!frmTrocarBandeja);
    QVERIFY(!frmEmail);
    QVERIFY(!frmCadClientes);
    QVERIFY(!frmEnviarMensagem);
}

// The script runs only when three things hold together: an https address, a server certificate
// signed by a configured authority, and the answer Sim. The last three rows each take one of them
// away.
void TstPrincipal::atualizacao_data()
{
    QTest::addColumn<QString>("esquemaEndereco");
    QTest::addColumn<bool>("confiaNaAutoridade");
    QTest::addColumn<Dialogos::Botao>("resposta");
    QTest::addColumn<bool>("executa");
    QTest::newRow("certificado confiável") << QStringLiteral("https") << true << Dialogos::Botao::Sim << true;
    QTest::newRow("certificado não confiável")
        << QStringLiteral("https") << false << Dialogos::Botao::Sim << false;
    QTest::newRow("http simples") << QStringLiteral("http") << true << Dialogos::Botao::Sim << false;
    QTest::newRow("resposta Não") << QStringLiteral("https") << true << Dialogos::Botao::Nao << false;
}

// Serves a small script, points the configuration at it and triggers the update. The data written,
// the dialogs and the table engines are then checked apart, because the script and the engine
// change do not depend on the same conditions.
void TstPrincipal::atualizacao()
{
    QFETCH(QString, esquemaEndereco);
    QFETCH(bool, confiaNaAutoridade);
    QFETCH(Dialogos::Botao, resposta);
    QFETCH(bool, executa);

    TestDatabase banco(QStringLiteral("principal_atualizacao"));
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    // The engine is named outright so that the change to MyISAM can be seen whatever the server's
    // default is.
    QCOMPARE(banco.executar(QStringLiteral("CREATE TABLE atualiza (n int) ENGINE=InnoDB")), QString());
    // Inside a quoted name two backquotes stand for one, so the table is called tab`ela. A
    // statement built from that name without doubling the backquote again would fail.
    QCOMPARE(banco.executar(QStringLiteral("CREATE TABLE `tab``ela` (x int) ENGINE=InnoDB")), QString());
    QCOMPARE(banco.executar(QStringLiteral("CREATE TABLE zzz (x int) ENGINE=InnoDB")), QString());

    // Written anew for each row into the directory that the running server already serves.
    QFile script(m_certificados.filePath(QStringLiteral("www/sistema/at.txt")));
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The second statement fails, as its table does not exist, and the fourth line is blank.
    // Finding 1, 2 and 3 afterwards proves that neither stops the statements that follow.
    script.write("INSERT INTO atualiza (n) VALUES (1)\r\n"
                 "INSERT INTO tabela_que_nao_existe VALUES (9)\r\n"
                 "INSERT INTO atualiza (n) VALUES (2)\r\n"
                 "\r\n"
                 "INSERT INTO atualiza (n) VALUES (3)\r\n");
    // Closing flushes the buffer; until then the server could read an empty or partial file.
    script.close();

    Configuracao cfg = banco.configuracao();
    // Only the scheme changes between rows; the port is that of the HTTPS server in the http row
    // too.
    cfg.definir("Atualizacao/Endereco",
                QStringLiteral("%1://127.0.0.1:%2/").arg(esquemaEndereco).arg(m_portaHttps));
    cfg.definir("Atualizacao/CertificadosCA",
                confiaNaAutoridade ? m_certificados.filePath(QStringLiteral("ca.pem")) : QString());
    // Has to come before the update is triggered, so that it finds the address and the authority
    // of this row.
    definirConfiguracao(cfg);

    DialogosRoteirizados roteiro;
    // The answer is queued before the trigger because the question is asked, and answered, during
    // it.
    roteiro.respostas << resposta;
    TfrmPincipal w;
    w.show();
    acao(w, "mnuAtualizacao")->trigger();

    QCOMPARE(roteiro.registros.first().texto, QStringLiteral("Deseja atualizar o banco de dados?"));
    QCOMPARE(roteiro.registros.first().titulo, QString::fromUtf8("Atenção"));
    QSqlQuery q(banco.db());
    QVERIFY(q.exec(QStringLiteral("SELECT n FROM atualiza ORDER BY n")));
    QList<int> valores;
    while (q.next())
        valores << q.value(0).toInt();
    // The rows are read in order of n, so the lists compare whatever order the server stored them
    // in.
    QCOMPARE(valores, executa ? (QList<int>{1, 2, 3}) : QList<int>{});

    if (executa) {
        QCOMPARE(roteiro.registros.size(), 2);
        QCOMPARE(roteiro.registros.last().texto,
                 QStringLiteral("Banco atualizado com sucesso!!!\n"
                                "Preferivelmente saia do sistema e o acesse logo em seguida."));
        QCOMPARE(roteiro.registros.last().icone, Dialogos::Icone::Aviso);
    } else {
        QCOMPARE(roteiro.registros.size(), 1);
    }
    // Every table, the one with a backquote in its name too, went to MyISAM unless refused.
    const int innodb = banco
                           .valor(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES "
                                                 "WHERE TABLE_SCHEMA = ? AND ENGINE = 'InnoDB' "
                                                 "AND TABLE_NAME IN ('atualiza', 'tab`ela', 'zzz')"),
                                  {banco.nome()})
                           .toInt();
    // The engine change hangs on the answer, not on the script: the untrusted and the plain http
    // rows run no statement, yet still expect 0 InnoDB tables of the three. Only the answer Não
    // leaves all 3.
    QCOMPARE(innodb, resposta == Dialogos::Botao::Sim ? 0 : 3);
    // But the queue sender's tables, which it writes in transactions, the queue and the record.
    for (const QString &tabela : Esquema::tabelasEmInnoDB())
        QCOMPARE(banco
                     .valor(QStringLiteral("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? "
                                           "AND TABLE_NAME = ?"),
                            {banco.nome(), tabela})
                     .toString(),
                 QStringLiteral("InnoDB"));
}

// Starts the program with a user the server refuses. The start must fail with a single dialog that
// carries the server's reason but not the password, and leave no main window.
void TstPrincipal::falhaDeConexaoEncerraSemMostrarSenha()
{
    QTemporaryDir dir;
    const QString caminho = dir.filePath(QStringLiteral("varuno.conf"));
    QFile f(caminho);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The port is that of the real test server, so the failure is a refused login and not a
    // refused connection; the "Access denied" looked for below comes from there.
    f.write(QStringLiteral(
                "[Banco]\nHost=127.0.0.1\nPorta=%1\nUsuario=ninguem\nSenha=Segredo-Muito-Forte\nNome=x\n")
                .arg(TestDatabase::porta())
                .toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    qputenv("VARUNO_CONFIG", caminho.toUtf8());
    DialogosRoteirizados roteiro;
    const int codigo = Inicio::executar();
    // Removed before the checks, because a failed check returns at once and would leave the
    // variable set for whatever runs next in this process.
    qunsetenv("VARUNO_CONFIG");
    QVERIFY(codigo != 0);
    QCOMPARE(roteiro.registros.size(), 1);
    const QString texto = roteiro.registros.first().texto;
    QVERIFY2(texto.contains(QStringLiteral("Access denied")), qPrintable(texto));
    QVERIFY(!texto.contains(QStringLiteral("Segredo-Muito-Forte")));
    QVERIFY(!frmPincipal);
}

QTEST_MAIN(TstPrincipal)
#include "tst_principal.moc"
