/*
 * Drives the main window TfrmPincipal through Qt Test, with ModemVirtual standing at the far end
 * of a serial port. Most tests publish the virtual port in the setting "Modem/PortasExtras", then
 * build the window, pick model, port and speed, and click btnAtivar. The outcome is read back from
 * the button text, the modem menus, the labels, the INI file and the dialogs collected by
 * DialogosRoteirizados. The setting has to be written before the window exists, because the port
 * is looked up in a list that the window has already filled. The database, the INI file and the
 * port setting are shared state, reset around every test row.
 */
#include "Configuracao.h"
#include "Dialogos.h"
#include "ModemSMS.h"
#include "ModemVirtual.h"
#include "ProgressoLote.h"
#include "QuandoAbrir.h"
#include "Sessao.h"
#include "TestDatabase.h"
#include "frmLogin.h"
#include "uMensagemIndividual.h"
#include "uPrincipal.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

class TstPainelModem : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before and cleanup() after every test function, and once per data row,
    // so rows of the same test share neither database nor INI file.
    void init();
    void cleanup();

    void primeiroInicioSemIni();
    void ativacaoQueFalhaNaoGravaIni_data();
    void ativacaoQueFalhaNaoGravaIni();
    void ativacaoGravaIniEReabreComEle();
    void portaSemModemVoltaAAtivar();
    void falhaNaAtivacao_data();
    void falhaNaAtivacao();
    void portaFechadaSobOModemAtivo_data();
    void portaFechadaSobOModemAtivo();
    void bandejaSoComDaruma_data();
    void bandejaSoComDaruma();
    void logoffENovoLoginMantemOModem_data();
    void logoffENovoLoginMantemOModem();
    void menuDeInformacoes();
    void progressoDoLote();

private:
    // Held by pointer so that init() can build a new database for every row and cleanup() can drop
    // it.
    std::unique_ptr<TestDatabase> m_banco;
};

namespace {

// True when every modem menu is enabled, and also for an empty list. It is not the opposite of
// algumMenuHabilitado: with one menu of several enabled, this gives false and the other gives
// true. Hence an active modem is checked with this one and an inactive modem with
// !algumMenuHabilitado, so a half-switched panel fails both checks.
bool menusHabilitados(TfrmPincipal &w)
{
    bool todos = true;
    for (QMenu *m : w.menusDoModem())
        todos = todos && m->isEnabled();
    return todos;
}

bool algumMenuHabilitado(TfrmPincipal &w)
{
    for (QMenu *m : w.menusDoModem()) {
        if (m->isEnabled())
            return true;
    }
    return false;
}

// Finds a label by its object name. An unknown name gives null, and the callers dereference the
// result at once, so the names must match those set in the window.
QLabel *rotulo(TfrmPincipal &w, const char *nome)
{
    return w.findChild<QLabel *>(QString::fromLatin1(nome));
}

// Model and port must already be in their lists: findText gives -1 for a missing text, and
// setCurrentIndex(-1) then clears the selection. The speed goes in as text, which lets a test
// enter a value such as "abc" that no list would offer.
void escolher(TfrmPincipal &w, const QString &modelo, const QString &porta, const QString &velocidade)
{
    w.cbxModelo->setCurrentIndex(w.cbxModelo->findText(modelo));
    w.cbxPorta->setCurrentIndex(w.cbxPorta->findText(porta));
    w.cbxVelocidade->setCurrentText(velocidade);
}

// Logs in as DEMO through the login window that the main window opens.
bool entrar(TfrmPincipal &w)
{
    // Queued before MostrarLogin is called because that call returns only after the login is over.
    // The timer fires once events are being processed, when Login already points to the open
    // window; filling the fields directly here would be too early.
    QTimer::singleShot(0, &w, [] {
        Login->ValorNome->setText(QStringLiteral("DEMO"));
        Login->ValorSenha->setText(QStringLiteral("demo"));
        Login->Entrar();
    });
    return w.MostrarLogin();
}

} // namespace

void TstPainelModem::init()
{
    m_banco = std::make_unique<TestDatabase>(QStringLiteral("painel"), TestDatabase::Conteudo::Demo);
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
    // A leftover INI would preselect model, port and speed, and would also defeat the checks that
    // a failed activation writes none.
    QFile::remove(TfrmPincipal::ArquivoIni());
}

void TstPainelModem::cleanup()
{
    // Runs after a failed test too, since a failing QVERIFY merely returns from the test function.
    // Neither the INI nor the extra port can therefore reach the next row.
    QFile::remove(TfrmPincipal::ArquivoIni());
    configuracao().definir("Modem/PortasExtras", QString());
    m_banco.reset();
}

void TstPainelModem::primeiroInicioSemIni()
{
    // Declared before the window, so it is in place for any message the window raises and outlives
    // it.
    DialogosRoteirizados roteiro;
    TfrmPincipal w;
    QCOMPARE(w.cbxModelo->count(), 4);
    QCOMPARE(w.cbxModelo->itemText(3), QStringLiteral("modGenerico"));
    // With no INI the window starts on no model and 115200, a combination that cannot be activated
    // until a model is picked.
    QCOMPARE(w.cbxModelo->currentText(), QStringLiteral("modNenhum"));
    QCOMPARE(w.cbxVelocidade->currentText(), QStringLiteral("115200"));
    QCOMPARE(w.btnAtivar->text(), QStringLiteral("Ativar"));
    QVERIFY(!algumMenuHabilitado(w));
    // The window is never shown in this test, so isVisible() would be false for every label.
    // isVisibleTo(&w) tells whether the label would appear if the window were shown.
    QVERIFY(!rotulo(w, "lblEmlinha")->isVisibleTo(&w));

    // The activation at the end of the login fails without a word.
    QVERIFY(entrar(w));
    QVERIFY(roteiro.registros.isEmpty());
    // The same missing model raises an error box when the button is clicked, as the next test
    // shows; after a login it must stay silent.
    QVERIFY(!w.ModemSMS1->Ativo());
    QVERIFY(!algumMenuHabilitado(w));
    QVERIFY(!QFile::exists(TfrmPincipal::ArquivoIni()));
}

// Each row has exactly one fault, with the other inputs valid, so the expected text does not
// depend on the order in which the window checks them.
void TstPainelModem::ativacaoQueFalhaNaoGravaIni_data()
{
    QTest::addColumn<QString>("modelo");
    QTest::addColumn<QString>("velocidade");
    QTest::addColumn<QString>("erro");
    QTest::addColumn<bool>("comPorta");
    QTest::newRow("sem modelo") << QStringLiteral("modNenhum") << QStringLiteral("115200")
                                << QStringLiteral("Modelo não definido") << true;
    QTest::newRow("velocidade não numérica") << QStringLiteral("modGenerico") << QStringLiteral("abc")
                                             << QStringLiteral("'abc' não é um valor inteiro válido") << true;
    // No port in the list: refused, not "activated" on a closed port.
    QTest::newRow("sem porta") << QStringLiteral("modGenerico") << QStringLiteral("115200")
                               << QStringLiteral("Porta não definida.") << false;
}

void TstPainelModem::ativacaoQueFalhaNaoGravaIni()
{
    QFETCH(QString, modelo);
    QFETCH(QString, velocidade);
    QFETCH(QString, erro);
    QFETCH(bool, comPorta);
    ModemVirtual modem;
    QVERIFY(modem.pronto());
    // Without a port the setting is emptied, so the virtual port is not offered even though the
    // modem behind it is running.
    configuracao().definir("Modem/PortasExtras", comPorta ? modem.porta() : QString());
    DialogosRoteirizados roteiro;
    TfrmPincipal w;
    escolher(w, modelo, modem.porta(), velocidade);
    if (!comPorta)
        w.cbxPorta->setCurrentIndex(-1);
    w.btnAtivar->click();
    // Comparing whole lists checks the number of dialogs as well as the text: a second message
    // would fail here.
    QCOMPARE(roteiro.textos(), QStringList{erro});
    QCOMPARE(w.btnAtivar->text(), QStringLiteral("Ativar"));
    QVERIFY(!algumMenuHabilitado(w));
    QVERIFY(!QFile::exists(TfrmPincipal::ArquivoIni()));
    QVERIFY(modem.comandos().isEmpty()); // the modem was not touched
}

void TstPainelModem::ativacaoGravaIniEReabreComEle()
{
    ModemVirtual modem;
    QVERIFY(modem.pronto());
    configuracao().definir("Modem/PortasExtras", modem.porta());
    DialogosRoteirizados roteiro;
    {
        // The inner scope destroys this window before the next one is built, so what the second
        // window shows can come only from what was saved.
        TfrmPincipal w;
        QVERIFY(w.cbxPorta->findText(modem.porta()) >= 0);
        // 9600 differs from the default 115200; with the default, the reopened window would look
        // right even if the speed were never read back.
        escolher(w, QStringLiteral("modGenerico"), modem.porta(), QStringLiteral("9600"));
        w.btnAtivar->click();
        QVERIFY2(roteiro.registros.isEmpty(), qPrintable(roteiro.ultimoTexto()));
        QVERIFY(w.ModemSMS1->Ativo());
        QCOMPARE(w.btnAtivar->text(), QStringLiteral("Desativar"));
        QVERIFY(menusHabilitados(w));
        QVERIFY(rotulo(w, "lblEmlinha")->isVisibleTo(&w));
        // The IMEI label is filled, as checked below, but stays hidden.
        QVERIFY(!rotulo(w, "lblIMEI")->isVisibleTo(&w));
        QCOMPARE(rotulo(w, "lblEmlinha")->text(), QStringLiteral("SMS em linha"));
        QCOMPARE(rotulo(w, "lblSincronismo")->text(), QStringLiteral("Sincronizado."));
        // The modem's "17,99", with the operator's decimal separator.
        QCOMPARE(rotulo(w, "lblNivelSinal")->text(),
                 QStringLiteral("Nível de Sinal: ") + QLocale().toString(17.99));
        QCOMPARE(rotulo(w, "lblIMEI")->text(), QStringLiteral("356938035643809"));
        QVERIFY(!rotulo(w, "lblOperadora")->text().isEmpty());

        QSettings ini(TfrmPincipal::ArquivoIni(), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("CONFIG/Modelo")).toString(), QStringLiteral("modGenerico"));
        QCOMPARE(ini.value(QStringLiteral("CONFIG/Porta")).toString(), modem.porta());
        QCOMPARE(ini.value(QStringLiteral("CONFIG/Velocidade")).toString(), QStringLiteral("9600"));

        // The same button switches off. Its text and the menus follow the modem's state.
        w.btnAtivar->click();
        QVERIFY(!w.ModemSMS1->Ativo());
        QCOMPARE(w.btnAtivar->text(), QStringLiteral("Ativar"));
        QVERIFY(!algumMenuHabilitado(w));
        QVERIFY(!rotulo(w, "lblEmlinha")->isVisibleTo(&w));
    }
    // Built after the switch-off, so this also shows that deactivating leaves the saved choice in
    // the INI.
    TfrmPincipal outra;
    QCOMPARE(outra.cbxModelo->currentText(), QStringLiteral("modGenerico"));
    QCOMPARE(outra.cbxPorta->currentText(), modem.porta());
    QCOMPARE(outra.cbxVelocidade->currentText(), QStringLiteral("9600"));

    // A saved port that is gone leaves the list without a selection.
    configuracao().definir("Modem/PortasExtras", QString());
    // The INI still names the port, but the list no longer holds it. The index must be -1 and not
    // 0, otherwise another port would be picked without the operator noticing.
    TfrmPincipal semPorta;
    QCOMPARE(semPorta.cbxPorta->currentIndex(), -1);
}

void TstPainelModem::portaSemModemVoltaAAtivar()
{
    // One modem that answers and, on another port, nothing that does.
    ModemVirtual modem;
    ModemVirtual mudo({QStringLiteral("--fault"), QStringLiteral("silent:AT")});
    QVERIFY(modem.pronto());
    QVERIFY(mudo.pronto());
    // Several extra ports go into the one setting, separated by a colon.
    configuracao().definir("Modem/PortasExtras", modem.porta() + QLatin1Char(':') + mudo.porta());
    DialogosRoteirizados roteiro;
    TfrmPincipal w;
    // Shown for real here, because isVisible() is used further down and would be false for any
    // label of a hidden window.
    w.show();
    escolher(w, QStringLiteral("modGenerico"), modem.porta(), QStringLiteral("115200"));
    w.btnAtivar->click();
    QVERIFY(w.ModemSMS1->Ativo());
    // Proves that the labels were filled once, so finding them empty after the failure means
    // something.
    QCOMPARE(rotulo(w, "lblOperadora")->text(), QStringLiteral("VIVO"));
    w.btnAtivar->click();
    // The successful activation wrote this file; it has to go, or the later check could not tell
    // that the failed one wrote nothing.
    QFile::remove(TfrmPincipal::ArquivoIni());

    escolher(w, QStringLiteral("modGenerico"), mudo.porta(), QStringLiteral("115200"));
    QString durante;
    bool barraTravada = false;
    bool janelaAberta = false;
    // Looks at the panel in the middle of the activation. The click below does not return until
    // the attempt ends, but events are handled meanwhile, so a tick after 200 ms lands inside the
    // wait for the silent modem.
    QTimer espia;
    espia.setInterval(200);
    connect(&espia, &QTimer::timeout, &w, [&] {
        durante = w.lblEstadoModem->text();
        // Read before the click below, which does nothing on a disabled button. If the button were
        // enabled, that click would open a window and janelaAberta would record it.
        barraTravada = !w.findChild<QToolButton *>(QStringLiteral("AdvGlowButton4"))->isEnabled();
        // No other window opens meanwhile, so the error box is never held behind one.
        w.findChild<QToolButton *>(QStringLiteral("AdvGlowButton4"))->click();
        janelaAberta = janelaAberta || QApplication::activeModalWidget();
        // One look is enough. A QTimer repeats by default, and a later tick, for instance during
        // the last activation of this test, would click the toolbar again.
        espia.stop();
    });
    espia.start();
    w.btnAtivar->click();

    // Would still be empty if no events had been handled during the attempt, so this also proves
    // that the window kept responding.
    QCOMPARE(durante, QStringLiteral("Conectando ao modem…"));
    QVERIFY(barraTravada);
    QVERIFY(!janelaAberta);
    QCOMPARE(roteiro.registros.size(), 1);
    QCOMPARE(roteiro.registros.first().tipo, DialogosRoteirizados::Registro::Tipo::Erro);
    const QString erro = roteiro.ultimoTexto();
    QVERIFY2(erro.startsWith(QStringLiteral("O modem não respondeu na porta \"%1\".").arg(mudo.porta())),
             qPrintable(erro));
    // The message must name the three things the operator can check.
    for (const char *verificar : {"cabo", "porta", "ligado"})
        QVERIFY2(erro.contains(QLatin1String(verificar)), qPrintable(erro));
    // The panel as for an inactive modem, nothing of the previous one left.
    QVERIFY(!w.ModemSMS1->Ativo());
    QCOMPARE(w.btnAtivar->text(), QStringLiteral("Ativar"));
    QVERIFY(w.btnAtivar->isEnabled());
    QVERIFY(!algumMenuHabilitado(w));
    // Text is checked as well as visibility: a label that is merely hidden would bring the
    // previous modem's data back when shown again.
    for (const char *nome : {"lblEmlinha", "lblSincronismo", "lblNivelSinal", "lblOperadora", "lblIMEI"})
        QVERIFY2(rotulo(w, nome)->text().isEmpty(), nome);
    QVERIFY(!rotulo(w, "lblOperadora")->isVisible());
    QVERIFY(w.lblEstadoModem->text().isEmpty());
    QVERIFY(w.findChild<QToolButton *>(QStringLiteral("AdvGlowButton4"))->isEnabled());
    QVERIFY(!QFile::exists(TfrmPincipal::ArquivoIni()));

    // The modem that answers is activated again from the same panel.
    escolher(w, QStringLiteral("modGenerico"), modem.porta(), QStringLiteral("115200"));
    // A failed attempt must leave the serial port and the panel fit for another one, without
    // building a new window.
    w.btnAtivar->click();
    QVERIFY(w.ModemSMS1->Ativo());
    QCOMPARE(w.btnAtivar->text(), QStringLiteral("Desativar"));
}

void TstPainelModem::falhaNaAtivacao_data()
{
    // "inicio" is only the start of the message, since the advice that follows is common to both
    // rows and is checked apart.
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QString>("inicio");
    QTest::newRow("sem resposta") << int(ESerialError::TimeoutOperacao)
                                  << QStringLiteral("O modem não respondeu na porta \"/dev/ttyUSB0\".");
    QTest::newRow("porta ausente") << 2
                                   << QStringLiteral(
                                          "Não foi possível ativar o modem na porta \"/dev/ttyUSB0\": "
                                          "Erro de comunicação 2: ");
}

// FalhaNaAtivacao is static and turns a port and an exception into text, so no window, modem or
// dialog is needed. The exception type decides: an ESerialError gets the port name and the advice,
// while another modem error passes through unchanged.
void TstPainelModem::falhaNaAtivacao()
{
    QFETCH(int, codigo);
    QFETCH(QString, inicio);
    const QString texto = TfrmPincipal::FalhaNaAtivacao(QStringLiteral("/dev/ttyUSB0"),
                                                        ESerialError(codigo, QStringLiteral("x")));
    QVERIFY2(texto.startsWith(inicio), qPrintable(texto));
    QVERIFY(texto.contains(QStringLiteral("se o modem está ligado")));
    // An error that is not the port's keeps its own words.
    QCOMPARE(TfrmPincipal::FalhaNaAtivacao(QStringLiteral("/dev/ttyUSB0"),
                                           EModemSMSException(QStringLiteral("Modelo não definido"))),
             QStringLiteral("Modelo não definido"));
}

void TstPainelModem::portaFechadaSobOModemAtivo_data()
{
    QTest::addColumn<bool>("envio"); // an individual sending, else the menu "Em linha?"
    QTest::newRow("envio individual") << true;
    QTest::newRow("Informações ▸ Em linha?") << false;
}

void TstPainelModem::portaFechadaSobOModemAtivo()
{
    QFETCH(bool, envio);
    // Held by pointer so that the modem can be destroyed halfway through the test while the window
    // lives on.
    auto modem = std::make_unique<ModemVirtual>();
    QVERIFY(modem->pronto());
    // Copied now because the name is still needed for the final checks, after the modem object is
    // gone.
    const QString porta = modem->porta();
    configuracao().definir("Modem/PortasExtras", porta);
    // There is no login in this test, so the session is filled in by hand.
    sessao() = Sessao{
        QStringLiteral("DEMO"), QStringLiteral("2"), QStringLiteral("S"), QStringLiteral("estacao"), {}};
    DialogosRoteirizados roteiro;
    TfrmPincipal w;
    w.show();
    escolher(w, QStringLiteral("modGenerico"), porta, QStringLiteral("115200"));
    w.btnAtivar->click();
    QVERIFY(w.ModemSMS1->Ativo());
    QCOMPARE(rotulo(w, "lblEmlinha")->text(), QStringLiteral("SMS em linha"));

    modem.reset(); // the modem is gone: its pseudo-terminal closes under the open port
    if (envio) {
        // Registered before the click that opens the window. The function closes the window at its
        // end, which lets the click return to the test.
        quandoAbrir<TfrmMensagemIndividual>(frmMensagemIndividual, [](TfrmMensagemIndividual *j) {
            // Number and text are filled in so that the sending gets as far as the port; the error
            // expected below is the port's.
            j->edtTelefone->setValor(QStringLiteral("(86)99912-3456"));
            j->memMensagem->setPlainText(QStringLiteral("Aviso"));
            j->btnEnviar->click();
            j->close();
        });
        w.findChild<QToolButton *>(QStringLiteral("AdvGlowButton4"))->click();
    } else {
        w.findChild<QAction *>(QStringLiteral("mnuInfo1"))->trigger();
    }

    // The operation fails with the port's error, once.
    QCOMPARE(roteiro.registros.size(), 1);
    QVERIFY2(roteiro.ultimoTexto().contains(QStringLiteral("Erro de comunicação 5")), qPrintable(roteiro.ultimoTexto()));
    // The panel no longer claims the modem: it says why and what to do.
    QVERIFY(!w.ModemSMS1->Ativo());
    // The component being inactive is not enough: the serial port must be closed too, so that the
    // next activation opens it anew.
    QVERIFY(!w.ModemSMS1->Device().Serial().Aberta());
    QCOMPARE(w.btnAtivar->text(), QStringLiteral("Ativar"));
    QVERIFY(!algumMenuHabilitado(w));
    QVERIFY(!rotulo(w, "lblEmlinha")->isVisibleTo(&w));
    QVERIFY(rotulo(w, "lblEmlinha")->text().isEmpty());
    // The dialog disappears once dismissed, while this text stays on the panel. It has to carry
    // the port, the error and the way to recover.
    const QString estado = w.lblEstadoModem->text();
    for (const QString &parte : {porta, QStringLiteral("Erro de comunicação 5"), QStringLiteral("Reconecte"),
                                 QStringLiteral("\"Ativar\"")})
        QVERIFY2(estado.contains(parte), qPrintable(estado));

    // The next activation starts afresh: its own error, the old notice gone.
    roteiro.limpar();
    // The port is still selected but nothing is behind it, so this attempt fails as well and
    // brings one new dialog. limpar() emptied the list before, which is why the count is 1 and not
    // 2.
    w.btnAtivar->click();
    QCOMPARE(roteiro.registros.size(), 1);
    QVERIFY(w.lblEstadoModem->text().isEmpty());
}

void TstPainelModem::bandejaSoComDaruma_data()
{
    // "personalidade" is what the virtual modem imitates and "modelo" is what the operator picks;
    // the two agree in both rows.
    QTest::addColumn<QString>("personalidade");
    QTest::addColumn<QString>("modelo");
    QTest::addColumn<bool>("bandeja");
    QTest::newRow("daruma") << QStringLiteral("daruma") << QStringLiteral("modDaruma") << true;
    QTest::newRow("generico") << QStringLiteral("generic") << QStringLiteral("modGenerico") << false;
}

void TstPainelModem::bandejaSoComDaruma()
{
    QFETCH(QString, personalidade);
    QFETCH(QString, modelo);
    QFETCH(bool, bandeja);
    ModemVirtual modem({QStringLiteral("--personality"), personalidade});
    QVERIFY(modem.pronto());
    configuracao().definir("Modem/PortasExtras", modem.porta());
    DialogosRoteirizados roteiro;
    TfrmPincipal w;
    escolher(w, modelo, modem.porta(), QStringLiteral("115200"));
    w.btnAtivar->click();
    QVERIFY2(roteiro.registros.isEmpty(), qPrintable(roteiro.ultimoTexto()));
    QVERIFY(w.ModemSMS1->Ativo());
    // This is the action's own visible property, so it holds even though the window is never
    // shown. The menu around it must be visible and enabled for both models.
    QCOMPARE(w.acaoTrocarBandeja()->isVisible(), bandeja);
    QVERIFY(w.menuMetodos()->menuAction()->isVisible());
    QVERIFY(w.menuMetodos()->isEnabled());
}

void TstPainelModem::logoffENovoLoginMantemOModem_data()
{
    QTest::addColumn<bool>("desligadoAntes"); // the operator switched the modem off before the logoff
    QTest::newRow("ligado") << false;
    QTest::newRow("desligado pelo operador") << true;
}

// Logging off as DEMO and on as ADMIN: a modem that was on stays on, one that was off is
// switched on; the menus that need no modem are open whatever its state.
void TstPainelModem::logoffENovoLoginMantemOModem()
{
    QFETCH(bool, desligadoAntes);
    ModemVirtual modem;
    QVERIFY(modem.pronto());
    configuracao().definir("Modem/PortasExtras", modem.porta());
    {
        // Written by hand so that the login finds a complete configuration to activate. The scope
        // matters: QSettings writes pending changes to the file when destroyed, before the window
        // is built.
        QSettings ini(TfrmPincipal::ArquivoIni(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("CONFIG/Modelo"), QStringLiteral("modGenerico"));
        ini.setValue(QStringLiteral("CONFIG/Porta"), modem.porta());
        ini.setValue(QStringLiteral("CONFIG/Velocidade"), QStringLiteral("115200"));
    }
    DialogosRoteirizados roteiro;
    TfrmPincipal w;
    w.show();
    QVERIFY(entrar(w)); // the login activates the modem
    QVERIFY(w.ModemSMS1->Ativo());
    QVERIFY(menusHabilitados(w));
    if (desligadoAntes) {
        w.btnAtivar->click();
        QVERIFY(!w.ModemSMS1->Ativo());
        QVERIFY(!algumMenuHabilitado(w));
    }
    // Covers both the menus and the entries inside them. It is called before the logoff and after
    // the new login, with the modem on in one row and off in the other.
    const auto cadastrosAbertos = [&w] {
        const auto *cadastros = w.findChild<QMenu *>(QStringLiteral("mnuCadastros"));
        const auto *menu = w.findChild<QMenu *>(QStringLiteral("mnuMenu"));
        return cadastros->isEnabled() && cadastros->menuAction()->isEnabled() && menu->isEnabled() &&
               menu->menuAction()->isEnabled() && w.findChild<QAction *>(QStringLiteral("CadUsuario"))->isEnabled() &&
               w.findChild<QAction *>(QStringLiteral("CadPefil"))->isEnabled() &&
               w.findChild<QAction *>(QStringLiteral("CadCliente"))->isEnabled();
    };
    QVERIFY(cadastrosAbertos());
    // Marks where the modem's command log stands, so that later only what arrived after the logoff
    // is examined.
    const int comandosAntes = int(modem.comandos().size());

    // Same arrangement as in entrar(): Logoff() opens the login window again and returns after it,
    // so the new login has to be queued first.
    QTimer::singleShot(0, &w, [] {
        Login->ValorNome->setText(QStringLiteral("ADMIN"));
        Login->ValorSenha->setText(QStringLiteral("admin"));
        Login->Entrar();
    });
    w.Logoff();
    QCOMPARE(sessao().UsuarioLogado, QStringLiteral("ADMIN"));
    QVERIFY(w.ModemSMS1->Ativo());
    QVERIFY(menusHabilitados(w));
    QVERIFY(cadastrosAbertos());
    QCOMPARE(w.btnAtivar->text(), QStringLiteral("Desativar"));
    // A modem left on is not opened and set up again: the activation's first command is not
    // sent a second time.
    const QStringList comandos = modem.comandos();
    QVERIFY(!comandos.isEmpty());
    // The first command ever logged comes from the first activation. If the log held 12 entries
    // before the logoff, mid(12) must contain that command again in the row where the operator had
    // switched the modem off (true == true), and must not in the row where it stayed on (false ==
    // false).
    QCOMPARE(comandos.mid(comandosAntes).contains(comandos.first()), desligadoAntes);
    QVERIFY2(roteiro.registros.isEmpty(), qPrintable(roteiro.ultimoTexto()));
}

void TstPainelModem::menuDeInformacoes()
{
    // A Brazilian desktop: the signal is shown with the comma.
    struct Localidade
    {
        // Initialised before the constructor body runs, so it captures the default locale before
        // that is replaced. The destructor restores it even when a failing check returns early;
        // otherwise the later tests would run with the Brazilian locale.
        QLocale anterior;
        Localidade() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
        ~Localidade() { QLocale::setDefault(anterior); }
    } localidade;
    ModemVirtual modem;
    QVERIFY(modem.pronto());
    configuracao().definir("Modem/PortasExtras", modem.porta());
    DialogosRoteirizados roteiro;
    TfrmPincipal w;
    escolher(w, QStringLiteral("modGenerico"), modem.porta(), QStringLiteral("115200"));
    w.btnAtivar->click();
    QVERIFY(w.ModemSMS1->Ativo());
    // Taken from the panel, so the menu is required to show the same IMEI as the label.
    const QString imei = rotulo(w, "lblIMEI")->text();
    QVERIFY(!imei.isEmpty());
    // Each entry raises one box, and the expected list below follows this order.
    w.findChild<QAction *>(QStringLiteral("mnuInfo1"))->trigger();
    w.findChild<QAction *>(QStringLiteral("mnuInfo2"))->trigger();
    w.findChild<QAction *>(QStringLiteral("mnuInfo3"))->trigger();
    w.findChild<QAction *>(QStringLiteral("mnuInfo6"))->trigger();
    QCOMPARE(roteiro.textos(),
             (QStringList{QStringLiteral("SMS em linha"), QStringLiteral("Sincronismo Atual: Sincronizado."),
                          QStringLiteral("IMEI: \r\n\r\n") + imei,
                          QStringLiteral("Nível de Sinal: \r\n\r\n17,99")}));
    QCOMPARE(rotulo(w, "lblNivelSinal")->text(), QStringLiteral("Nível de Sinal: 17,99"));
    QVERIFY(roteiro.registros.last().titulo.isEmpty()); // a plain message box
}

void TstPainelModem::progressoDoLote()
{
    // Stands in for the progress window and just records the pairs it is given.
    struct Janela : IProgressoLote
    {
        QList<QPair<int, int>> chamadas;
        void MostrarProgresso(int atual, int total) override { chamadas.append({atual, total}); }
    } janela;

    ModemVirtual modem;
    QVERIFY(modem.pronto());
    configuracao().definir("Modem/PortasExtras", modem.porta());
    DialogosRoteirizados roteiro;
    TfrmPincipal w;
    escolher(w, QStringLiteral("modGenerico"), modem.porta(), QStringLiteral("115200"));
    w.btnAtivar->click();
    QVERIFY(w.ModemSMS1->Ativo());

    // The same batch is sent twice below, once without and once with a progress receiver.
    TModemSMSMensagens lote;
    for (const char *numero : {"8699123456", "8688451200", "8699775544"}) {
        TModemSMSMensagem &m = lote.Novo();
        m.Numero = QString::fromLatin1(numero);
        m.Mensagem = QStringLiteral("Aviso");
    }
    QString indices;
    // With no progress window open the reports change nothing.
    w.ModemSMS1->EnviarLote(lote, indices);
    QVERIFY(janela.chamadas.isEmpty());

    // A plain global pointer to a local object. It must be null again before janela goes out of
    // scope, or a later batch would report to a destroyed object.
    frmProgressoLote = &janela;
    w.ModemSMS1->EnviarLote(lote, indices);
    frmProgressoLote = nullptr;
    // One report per message, counted from 1 and ending at the total, so the last pair is 3 of 3.
    QCOMPARE(janela.chamadas, (QList<QPair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    // Three messages in each of the two sendings: the first one went out too, although nobody
    // received its progress.
    QCOMPARE(modem.enviadas().size(), 6);
}

// Creates the QApplication that the widgets need and runs the slots. The .moc include below is
// required because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(TstPainelModem)
#include "tst_painelmodem.moc"
