// The individual sending window and its template pick list, driven through their controls,
// against the private MariaDB and the virtual modem.

#include "AmbienteDeJanela.h"
#include "Configuracao.h"
#include "CamposMensagem.h"
#include "Despacho.h"
#include "Historico.h"
#include "Dialogos.h"
#include "Inicio.h"
#include "ModemConectado.h"
#include "ModemSMS.h"
#include "QuandoAbrir.h"
#include "RegrasTexto.h"
#include "Relogio.h"
#include "Sessao.h"
#include "TestDatabase.h"
#include "Windows1252.h"
#include "uAssinaturas.h"
#include "uMensagemIndividual.h"
#include "uMensagensEnviadas.h"
#include "uPesquisarMembro.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

// The filter enum travels through QVariant as a column type of filtrosDaPesquisa_data and comes
// back out through QFETCH. Both need the metatype declared, and at global scope, before the first
// use of addColumn with it.
Q_DECLARE_METATYPE(TfrmPesquisarMensagemIndividual::Filtro)

namespace {

// The same mobile number in its two forms. The masked one is what the telephone field, the queue
// and the history hold, and the digits alone are what the modem dials. Tests compare each place
// with its own form, so a change to one constant needs the same change in the other.
const QString kNumero = QStringLiteral("(86)99912-3456");
const QString kDigitos = QStringLiteral("86999123456");
const QString kEmpresa = QStringLiteral("12345678000199");
// Quotes, a backslash, a closing parenthesis and an SQL comment in one text. It must reach the
// modem and the history as plain characters, which fails as soon as some statement is built by
// pasting the text in instead of binding it.
const QString kHostil = QStringLiteral("Diga \"oi\" \\ '); DROP TABLE cadhistoricomensagem; -- x");

// The modem as the main window keeps it: the window goes on painting while it answers.
std::unique_ptr<TModemSMS> conectarComJanela(const ModemVirtual &vm,
                                             TModemSMSModelo modelo = TModemSMSModelo::modGenerico)
{
    auto modem = conectar(vm, modelo, 1500);
    // The idle callback runs while the modem code waits for an answer. A test that installs its
    // own callback replaces this one, so it has to call processEvents itself or the window stops
    // handling events during the sending.
    modem->DefinirOcioso([] { QCoreApplication::processEvents(); });
    return modem;
}

// One row of the history's item table. The header code stays a QVariant so that a NULL, an item
// without a header, can be told from the number 0; falhas depends on that difference.
struct Item
{
    QVariant codmensagem;
    QString mensagem, telefone, status;
    QVariant codUsuario, usuario;
};

// Reads every item in the order of its own code, so a test that sends twice finds the second
// sending at index 1. A query that fails gives an empty list, which is why callers compare the
// size before they index into it.
QList<Item> itens(const TestDatabase &banco)
{
    QList<Item> lista;
    QSqlQuery q(banco.db());
    q.exec(QStringLiteral("SELECT codmensagem, mensagem, telefone, status, CodUsuario, Usuario "
                          "FROM cadhistoricomensagemitens ORDER BY codmensagemitem"));
    while (q.next())
        lista.append({q.value(0), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                      q.value(4), q.value(5)});
    return lista;
}

// Returns the display text of one column from top to bottom. Position in the list equals row in
// the model, so tests use indexOf on the result as a row number; a text that is not listed gives
// -1.
QStringList coluna(const QAbstractItemModel *modelo, int c)
{
    QStringList valores;
    for (int linha = 0; linha < modelo->rowCount(); ++linha)
        valores << modelo->index(linha, c).data().toString();
    return valores;
}

} // namespace

// QtTest runs each private slot as a test, once per row of the slot of the same name ending in
// _data, with init before and cleanup after every row. Each row therefore starts from a newly
// prepared environment and a fresh session. The usual path is to set the session and settings,
// build a modem, open the window with abrir, act through its controls, and then compare the boxes
// shown, the virtual modem's log and the tables.
class TstMensagemIndividual : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void estadoInicial_data();
    void estadoInicial();
    void custoEmModoPdu_data();
    void custoEmModoPdu();
    void camposDaMensagem();
    void envioPeloModem_data();
    void envioPeloModem();
    void longoComAcentos_data();
    void longoComAcentos();
    void envioPelaFila_data();
    void envioPelaFila();
    void falhas_data();
    void falhas();
    void numeroIncompleto_data();
    void numeroIncompleto();
    void numeroDescadastrado_data();
    void numeroDescadastrado();
    void foraDaJanela_data();
    void foraDaJanela();
    void modeloLongo();
    void quebrasDeLinha_data();
    void quebrasDeLinha();
    void modemMudo();
    void mesmoNumeroDuasVezes();
    void semEnvioDuplo();
    void bancoParadoDuranteOEnvio();
    void falhaAparecaEmEnviadas();
    void filtrosDaPesquisa_data();
    void filtrosDaPesquisa();
    void escolhaNaPesquisa_data();
    void escolhaNaPesquisa();
    void codigoDesconhecidoAbreAPesquisa();
    void sairDoCodigoGuardaOTexto_data();
    void sairDoCodigoGuardaOTexto();
    void assinatura();
    void membroPreencheONumero();

private:
    // Shows a new window and remembers it in m_janela for cleanup. It gives a null pointer when
    // the window never gets exposed, so each caller verifies the result before touching a control.
    // The window works on the modem passed in by reference, which must stay alive while the window
    // is used.
    TfrmMensagemIndividual *abrir(TModemSMS &modem);

    AmbienteDeJanela m_ambiente;
    TestDatabase *m_banco = nullptr;           // m_ambiente's
    DialogosRoteirizados *m_roteiro = nullptr; // m_ambiente's
    // A QPointer because the window can be gone before cleanup: some tests delete it themselves
    // and a dialog may be destroyed after closing. It then reads null, and deleting null does
    // nothing.
    QPointer<QWidget> m_janela;
};

void TstMensagemIndividual::init()
{
    // Prepares the demo data again for every row, so the counts and codes that the tests compare
    // do not depend on which tests ran before. The two pointers below are taken only after ok()
    // has been verified, and are taken anew each time.
    m_ambiente.preparar(QStringLiteral("individual"), TestDatabase::Conteudo::Demo);
    QVERIFY2(m_ambiente.ok(), qPrintable(m_ambiente.erro()));
    m_banco = &m_ambiente.banco();
    m_roteiro = &m_ambiente.roteiro();
    // User DEMO with code 2, on the modem route. Tests of the queue route change UsaToken to "N"
    // afterwards, and the next init brings this value back.
    sessao() = Sessao{
        QStringLiteral("DEMO"), QStringLiteral("2"), QStringLiteral("S"), QStringLiteral("estacao"), {}};
    // Only the user whose login equals this number gets the raised priority in the queue. DEMO
    // does not, and envioPelaFila checks both cases.
    configuracao().definir("Empresas/EmpresaPrioritaria", kEmpresa);
    // Set for each row because envioPeloModem turns it off in one of its rows. With "S" a mobile
    // number typed with eight digits is dialled with a ninth.
    configuracao().definir("Telefones/NonoDigito", QStringLiteral("S"));
}

void TstMensagemIndividual::cleanup()
{
    // The window goes first, while the environment it was opened in still stands. cleanup also
    // runs after a failed check, so a window left open by a test that returned early is removed
    // here as well.
    delete m_janela.data();
    m_ambiente.desfazer();
}

TfrmMensagemIndividual *TstMensagemIndividual::abrir(TModemSMS &modem)
{
    // Created without a parent, so nothing but m_janela keeps track of it. The pointer is stored
    // before the wait below, so that cleanup also deletes a window that never became exposed.
    auto *janela = new TfrmMensagemIndividual(nullptr, modem);
    m_janela = janela;
    janela->show();
    if (!QTest::qWaitForWindowExposed(janela))
        return nullptr;
    return janela;
}

void TstMensagemIndividual::estadoInicial_data()
{
    QTest::addColumn<bool>("duasBandejas");
    QTest::newRow("uma bandeja") << false;
    QTest::newRow("duas bandejas, a segunda em uso") << true;
}

void TstMensagemIndividual::estadoInicial()
{
    // The two rows differ only in the modem handed to the window. One tray needs no connection,
    // because only the opening state is read; two trays need a virtual modem with the "daruma"
    // personality, switched to the second tray before the window opens.
    QFETCH(bool, duasBandejas);
    std::unique_ptr<ModemVirtual> vm;
    std::unique_ptr<TModemSMS> modem;
    if (duasBandejas) {
        vm = std::make_unique<ModemVirtual>(
            QStringList{QStringLiteral("--personality"), QStringLiteral("daruma")});
        QVERIFY(vm->pronto());
        modem = conectarComJanela(*vm, TModemSMSModelo::modDaruma);
        modem->TrocarBandeja(TModemSMSSimCard::simCard2);
    } else {
        modem = std::make_unique<TModemSMS>();
        modem->SetModelo(TModemSMSModelo::modGenerico);
    }
    TfrmMensagemIndividual *janela = abrir(*modem);
    QVERIFY(janela);

    QCOMPARE(janela->windowTitle(), QStringLiteral("Enviar Mensagem Individual"));
    auto *telefone = janela->findChild<CampoTelefone *>(QStringLiteral("edtTelefone"));
    QVERIFY(telefone);
    // An untouched telephone field reads as the empty mask, not as an empty string, so the
    // comparison uses the constant. falhas relies on the same value when the number was never
    // typed.
    QCOMPARE(telefone->valor(), RegrasTexto::TelefoneVazio);
    QCOMPARE(janela->findChild<QLineEdit *>(QStringLiteral("edtCidade"))->text(),
             QStringLiteral("JUAZEIRO DO NORTE"));
    QCOMPARE(janela->findChild<QLineEdit *>(QStringLiteral("edtUf"))->text(), QStringLiteral("CE"));
    QVERIFY(janela->findChild<QLineEdit *>(QStringLiteral("edtCodMensagem"))->text().isEmpty());
    QVERIFY(janela->findChild<QToolButton *>(QStringLiteral("btnAssinatura")));
    QVERIFY(janela->findChild<QPlainTextEdit *>(QStringLiteral("memMensagem"))->toPlainText().isEmpty());
    // The counter shows dots until the text first changes. After typing and then "Limpar" it reads
    // "160 Caracteres Restantes" instead, which camposDaMensagem checks.
    QCOMPARE(janela->findChild<QLabel *>(QStringLiteral("lblContador"))->text(), QStringLiteral("..."));
    QCOMPARE(janela->findChild<QLabel *>(QStringLiteral("Label6"))->text(), QStringLiteral("Status"));
    QCOMPARE(janela->findChild<QPushButton *>(QStringLiteral("btnEnviar"))->text(), QStringLiteral("Enviar"));
    QCOMPARE(janela->findChild<QPushButton *>(QStringLiteral("Button1"))->text(), QStringLiteral("Limpar"));
    QCOMPARE(janela->findChild<QPushButton *>(QStringLiteral("btnSair"))->text(), QStringLiteral("Sai&r"));

    // Both the splitting box and the tray group exist but stay hidden. Visibility and enabling are
    // separate here: the group is invisible in both rows, yet it is enabled only with two trays,
    // and its checked button follows the modem's current tray.
    auto *quebrar = janela->findChild<QCheckBox *>(QStringLiteral("ckbQuebrarMensagem"));
    QCOMPARE(quebrar->text(), QStringLiteral("Quebrar mensagem grande e enviar em lote."));
    QVERIFY(!quebrar->isChecked());
    QVERIFY(!quebrar->isVisible());
    auto *bandeja = janela->findChild<QGroupBox *>(QStringLiteral("rdgBandeja"));
    QCOMPARE(bandeja->title(), QStringLiteral("Bandeja"));
    QVERIFY(!bandeja->isVisible());
    QCOMPARE(bandeja->isEnabled(), duasBandejas);
    auto *chip1 = janela->findChild<QRadioButton *>(QStringLiteral("rdgBandeja0"));
    auto *chip2 = janela->findChild<QRadioButton *>(QStringLiteral("rdgBandeja1"));
    QCOMPARE(chip1->text(), QStringLiteral("Chip 1"));
    QCOMPARE(chip2->text(), QStringLiteral("Chip 2"));
    QCOMPARE(chip2->isChecked(), duasBandejas);
    QCOMPARE(chip1->isChecked(), !duasBandejas);
}

// In PDU mode the counter reads the characters and the SMS in the coding the text would go
// in, names the characters that make it UCS-2, and "Manter acentos" shows both costs; with
// concatenation the memo takes what the parts hold. Off, the counter and limit stay.
void TstMensagemIndividual::custoEmModoPdu_data()
{
    QTest::addColumn<QString>("acentos");
    QTest::addColumn<QString>("concatenar");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("caixa");
    QTest::addColumn<QString>("contador");
    QTest::addColumn<QString>("dica");
    QTest::addColumn<int>("limite");

    // Twelve characters, "Reunião ç õ " with its final space, plus 131 letters x make 143. Without
    // accents that fits one SMS of 160. In UCS-2 a part of a concatenated message holds 67
    // characters, so 143 needs three parts.
    const QString aviso = QString::fromUtf8("Reunião ç õ ") + QString(131, QLatin1Char('x'));
    const QString setenta = QString::fromUtf8(" · ã, ç, õ: 70 caracteres por SMS");
    // Fourteen characters fit the 70 of a single UCS-2 SMS, so the cost is one SMS with or without
    // accents. The counter names ã but not à, since à belongs to the GSM 7-bit alphabet and does
    // not force UCS-2. Concatenation is off, so typing stops at 160.
    QTest::newRow("accents kept, one SMS")
        << "S" << "N" << QString::fromUtf8("Reunião às 19h") << true
        << QString::fromUtf8("14 caracteres · 1 SMS · ã: 70 caracteres por SMS")
        << QString::fromUtf8("1 SMS sem acentos · 1 SMS com acentos") << 160;
    // The counter reports three SMS although the test allows two parts: setPlainText is not cut to
    // the limit, and the cost is shown as it is. The typing limit comes from the 7-bit coding, two
    // parts of 153 characters, thus 306.
    QTest::newRow("accents kept, concatenated")
        << "S" << "S" << aviso << true << QString::fromUtf8("143 caracteres · 3 SMS") + setenta
        << QString::fromUtf8("1 SMS sem acentos · 3 SMS com acentos") << 2 * 153;
    QTest::newRow("accents removed, concatenated")
        << "N" << "S" << aviso << false << QString::fromUtf8("143 caracteres · 1 SMS")
        << QString::fromUtf8("1 SMS sem acentos · 3 SMS com acentos") << 2 * 153;
    // With both settings off the old counter remains, here 160 - 143 = 17. The tooltip is empty
    // and the "Manter acentos" box is hidden, so the value of the box column plays no part in this
    // row.
    QTest::newRow("text mode") << "N" << "N" << aviso << false << QStringLiteral("17 Caracteres Restantes")
                               << QString() << 160;
}

void TstMensagemIndividual::custoEmModoPdu()
{
    QFETCH(QString, acentos);
    QFETCH(QString, concatenar);
    QFETCH(QString, texto);
    QFETCH(bool, caixa);
    QFETCH(QString, contador);
    QFETCH(QString, dica);
    QFETCH(int, limite);

    // The settings are in place before the window is opened, since the test checks what they make
    // visible and checked at the start. Concatenation is what lets the memo take more than 160
    // characters, and the part limit of 2 keeps the numbers small.
    configuracao().definir("Mensagens/Acentos", acentos);
    configuracao().definir("Mensagens/Concatenar", concatenar);
    configuracao().definir("Mensagens/MaximoPartes", QStringLiteral("2"));
    // A failed QCOMPARE or QVERIFY returns from the function at once, so the settings are put back
    // by a guard instead of by lines at the end. Otherwise one failure would leave its settings to
    // the tests that follow.
    const auto desfazer = qScopeGuard([] {
        configuracao().definir("Mensagens/Acentos", QStringLiteral("N"));
        configuracao().definir("Mensagens/Concatenar", QStringLiteral("N"));
        configuracao().definir("Mensagens/MaximoPartes", QStringLiteral("6"));
    });
    TModemSMS modem;
    TfrmMensagemIndividual *janela = abrir(modem);
    QVERIFY(janela);
    auto *memo = janela->findChild<QPlainTextEdit *>(QStringLiteral("memMensagem"));
    auto *rotulo = janela->findChild<QLabel *>(QStringLiteral("lblContador"));
    auto *manter = janela->findChild<QCheckBox *>(QStringLiteral("chkAcentos"));
    QVERIFY(manter);
    QCOMPARE(manter->text(), QStringLiteral("Manter acentos"));
    // The box appears when either setting is on, but its initial state follows the accents setting
    // alone. That gives the row where it is visible and unchecked, from which the operator can
    // still ask for accents.
    QCOMPARE(manter->isVisible(), acentos == QLatin1String("S") || concatenar == QLatin1String("S"));
    QCOMPARE(manter->isChecked(), acentos == QLatin1String("S"));
    QVERIFY(!janela->findChild<QCheckBox *>(QStringLiteral("ckbQuebrarMensagem"))->isVisible());

    memo->setPlainText(texto);
    QCOMPARE(rotulo->text(), contador);
    QCOMPARE(manter->toolTip(), dica);
    // One click must change the counter and the second must restore the same text. For the
    // 143-character text with accents removed, the first click takes it from one SMS to three. The
    // even number of clicks also leaves the box as the settings had it for the typing check below.
    if (manter->isVisible()) {
        // The operator's choice counts at once.
        manter->click();
        QCOMPARE(manter->isChecked(), !caixa);
        QVERIFY(rotulo->text() != contador);
        manter->click();
        QCOMPARE(rotulo->text(), contador);
    }

    // Five keys more than the limit are sent and the surplus must be dropped: with two parts, 311
    // keys leave 306 characters. Real key events are needed, because text placed by setPlainText
    // is not held to the limit.
    memo->clear();
    memo->setFocus();
    QTest::keyClicks(memo, QString(limite + 5, QLatin1Char('x')));
    QCOMPARE(memo->toPlainText().size(), limite);
}

void TstMensagemIndividual::camposDaMensagem()
{
    TModemSMS modem;
    TfrmMensagemIndividual *janela = abrir(modem);
    QVERIFY(janela);
    auto *cidade = janela->findChild<QLineEdit *>(QStringLiteral("edtCidade"));
    // Emptied first because the field opens with the city from the demo data. Lower-case keys must
    // come out in capitals, and the city must survive the "Limpar" at the end of the test.
    cidade->setFocus();
    cidade->clear();
    QTest::keyClicks(cidade, QStringLiteral("crato"));
    QCOMPARE(cidade->text(), QStringLiteral("CRATO"));

    auto *memo = janela->findChild<QPlainTextEdit *>(QStringLiteral("memMensagem"));
    auto *contador = janela->findChild<QLabel *>(QStringLiteral("lblContador"));
    memo->setFocus();
    // 165 keys against a limit of 160: the last five are ignored and the counter stops at 0
    // instead of going negative.
    QTest::keyClicks(memo, QString(165, QLatin1Char('x')));
    QCOMPARE(memo->toPlainText().size(), 160);
    QCOMPARE(contador->text(), QStringLiteral("0 Caracteres Restantes"));

    // A paste keeps the head that fits, after the characters Windows-1252 lacks are gone.
    memo->setPlainText(QString(150, QLatin1Char('x')));
    // setPlainText leaves the cursor at the start, so without this move the paste would land
    // before the letters and the expected text would not match.
    memo->moveCursor(QTextCursor::End);
    QApplication::clipboard()->setText(QStringLiteral("Olá 😀 mundo cruel"));
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(memo->toPlainText(), QString(150, QLatin1Char('x')) + QStringLiteral("Olá  mundo"));
    QCOMPARE(contador->text(), QStringLiteral("0 Caracteres Restantes"));

    // "Limpar" empties the message and nothing else.
    janela->edtTelefone->setValor(kNumero);
    QTest::mouseClick(janela->findChild<QPushButton *>(QStringLiteral("Button1")), Qt::LeftButton);
    QVERIFY(memo->toPlainText().isEmpty());
    QCOMPARE(contador->text(), QStringLiteral("160 Caracteres Restantes"));
    QCOMPARE(janela->edtTelefone->valor(), kNumero);
    QCOMPARE(cidade->text(), QStringLiteral("CRATO"));
}

void TstMensagemIndividual::envioPeloModem_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("gravado");
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<QString>("nonoDigito"); // Telefones/NonoDigito
    QTest::addColumn<QString>("discado");    // what the modem records
    QTest::newRow("acentos") << QStringLiteral("Atenção") << QStringLiteral("Atencao") << kDigitos << "S"
                             << kDigitos;
    // The expected text comes from the program's own accent removal, so this row is about the
    // punctuation passing through unchanged in transit, while the row above fixes the removal
    // itself with a literal.
    QTest::newRow("aspas, barra, injeção")
        << kHostil << RegrasTexto::RetiraAcentuacao(kHostil) << kDigitos << "S" << kDigitos;
    // The digits after the area code start with 9, so the number is taken as a mobile and gets
    // another 9: 86 91113333 is dialled as 86 991113333. The next row repeats the number with the
    // setting off and expects it to be dialled as typed.
    QTest::newRow("celular de oito dígitos")
        << QStringLiteral("Oi") << QStringLiteral("Oi") << QStringLiteral("8691113333") << "S"
        << QStringLiteral("86991113333");
    QTest::newRow("oito dígitos, nono dígito desligado")
        << QStringLiteral("Oi") << QStringLiteral("Oi") << QStringLiteral("8691113333") << "N"
        << QStringLiteral("8691113333");
    // No mobile test here: a landline goes as typed.
    QTest::newRow("fixo") << QStringLiteral("Oi") << QStringLiteral("Oi") << QStringLiteral("8632214567")
                          << "S" << QStringLiteral("8632214567");
}

void TstMensagemIndividual::envioPeloModem()
{
    QFETCH(QString, texto);
    QFETCH(QString, gravado);
    QFETCH(QString, digitado);
    QFETCH(QString, nonoDigito);
    QFETCH(QString, discado);
    configuracao().definir("Telefones/NonoDigito", nonoDigito);
    // The two forms go to different places. The history item must show the number dialled, while
    // the telephone field and the table of extra numbers keep the number typed. They differ only
    // in the row where a ninth digit is added.
    const QString digitadoMascarado = RegrasTexto::TelefoneMascarado(digitado);
    const QString discadoMascarado = RegrasTexto::TelefoneMascarado(discado);
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm);
    TfrmMensagemIndividual *janela = abrir(*modem);
    QVERIFY(janela);

    // While the modem works, the window shows the progress and takes no second "Enviar".
    QStringList statusDuranteOEnvio;
    bool enviarLiberado = false;
    // Runs many times during the sending and gathers what the operator would see. The button's
    // state is accumulated with "or", so one moment in which "Enviar" was enabled is enough to
    // fail the check afterwards.
    modem->DefinirOcioso([&] {
        statusDuranteOEnvio << janela->Label6->text();
        enviarLiberado = enviarLiberado || janela->btnEnviar->isEnabled();
        QCoreApplication::processEvents();
    });
    QString statusNaCaixa;
    // Called when a box would be shown, which is the only moment to see the status line behind it.
    // The line still tells of the sending at that point and returns to "Status" only after the box
    // is done.
    m_roteiro->aoMostrar = [&](const DialogosRoteirizados::Registro &) {
        statusNaCaixa = janela->Label6->text();
    };

    janela->edtTelefone->setFocus();
    // The field is masked, so the typing has to begin at its first position. The comparison below
    // then proves that digits alone produce the punctuated number before anything is sent.
    janela->edtTelefone->setCursorPosition(0);
    QTest::keyClicks(janela->edtTelefone, digitado);
    QCOMPARE(janela->edtTelefone->valor(), digitadoMascarado);
    janela->memMensagem->setPlainText(texto);
    QTest::mouseClick(janela->btnEnviar, Qt::LeftButton);

    const auto enviadas = vm.enviadas();
    QCOMPARE(enviadas.size(), 1);
    QCOMPARE(enviadas[0].numero, discado);
    // The modem's log holds bytes, so the expected text is encoded as Windows-1252 before
    // comparing. Accents are already removed in it: "Atenção" arrives as "Atencao" while the memo
    // keeps what was typed.
    QCOMPARE(enviadas[0].texto, Windows1252::paraBytes(gravado));

    QCOMPARE(m_roteiro->registros.size(), 1);
    const auto &caixa = m_roteiro->registros[0];
    QCOMPARE(caixa.tipo, DialogosRoteirizados::Registro::Tipo::Mensagem);
    QVERIFY(caixa.titulo.isEmpty()); // a plain box
    // The reference the virtual modem gave to the SMS fills both places in the text, as arg
    // replaces every %1. This ties the box to the sending in the modem's log instead of to some
    // fixed number.
    QCOMPARE(caixa.texto,
             QStringLiteral("Mensagem envida com sucesso. Indice: %1\r\n\r\nUltima resposta: \r\n"
                            "+CMGS: %1\r\n\r\nOK")
                 .arg(enviadas[0].referencia));
    QVERIFY(!statusDuranteOEnvio.isEmpty());
    QCOMPARE(statusDuranteOEnvio.last(), QStringLiteral("Enviando a mensagem..."));
    QVERIFY(!enviarLiberado);
    QCOMPARE(statusNaCaixa, QStringLiteral("Enviando a mensagem..."));
    QCOMPARE(janela->Label6->text(), QStringLiteral("Status"));
    QVERIFY(janela->btnEnviar->isEnabled());
    QVERIFY(janela->memMensagem->isEnabled());
    // Ready for the next number.
    QCOMPARE(janela->edtTelefone->valor(), digitadoMascarado);
    QCOMPARE(janela->memMensagem->toPlainText(), texto);

    QSqlQuery q(m_banco->db());
    // One header with a quantity of 1, owned by the session's login and code. The last next() must
    // fail, which shows that the sending made a single header, and the header's code is then
    // matched with the one in its item.
    QVERIFY(q.exec(
        QStringLiteral("SELECT codmensagem, mensagem, qtd, usuario, codfunc FROM cadhistoricomensagem")));
    QVERIFY(q.next());
    const int cabecalho = q.value(0).toInt();
    QCOMPARE(q.value(1).toString(), gravado);
    QCOMPARE(q.value(2).toInt(), 1);
    QCOMPARE(q.value(3).toString(), QStringLiteral("DEMO"));
    QCOMPARE(q.value(4).toInt(), 2);
    QVERIFY(!q.next());
    const QList<Item> lista = itens(*m_banco);
    QCOMPARE(lista.size(), 1);
    QCOMPARE(lista[0].codmensagem.toInt(), cabecalho);
    QCOMPARE(lista[0].mensagem, gravado);
    QCOMPARE(lista[0].telefone, discadoMascarado); // the number dialled
    QCOMPARE(lista[0].status, QStringLiteral("Enviado"));
    QCOMPARE(lista[0].codUsuario.toString(), QStringLiteral("2"));
    QCOMPARE(lista[0].usuario.toString(), QStringLiteral("DEMO"));
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    // The table of extra numbers keeps the number as typed.
    QCOMPARE(
        m_banco->valor(QStringLiteral("SELECT Cidade FROM Telefone WHERE Telefone = ?"), {digitadoMascarado})
            .toString(),
        QStringLiteral("JUAZEIRO DO NORTE"));
}

// With concatenation on and accents removed by the settings, the operator checks "Manter
// acentos": a 300-character accented text reaches the modem as one message of UCS-2 SMS that
// join into exactly that text, one item keeps every SMS's reference, and the item is
// "Entregue" once every SMS's report came, "Não entregue" when one SMS is given up.
void TstMensagemIndividual::longoComAcentos_data()
{
    // The failing part is named to the virtual modem as the number, a slash and the part, so "/2"
    // fails the second of five. One failed part is enough for the whole item to end as "Não
    // entregue"; an empty value lets all of them be delivered.
    QTest::addColumn<QString>("falha");
    QTest::addColumn<QString>("estado");
    QTest::newRow("todas entregues") << "" << QStringLiteral("Entregue");
    QTest::newRow("uma parte falha") << kDigitos + QStringLiteral("/2") << QString::fromUtf8("Não entregue");
}

void TstMensagemIndividual::longoComAcentos()
{
    QFETCH(QString, falha);
    QFETCH(QString, estado);
    // Only concatenation is turned on. The accents setting stays off on purpose, so that the UCS-2
    // coding seen later can come only from the operator's click on "Manter acentos".
    configuracao().definir("Mensagens/Concatenar", QStringLiteral("S"));
    const auto desfazer = qScopeGuard([] { configuracao().definir("Mensagens/Concatenar", QStringLiteral("N")); });
    QStringList argumentos{QStringLiteral("--report-delay"), QStringLiteral("50")};
    if (!falha.isEmpty())
        argumentos << QStringLiteral("--report-fail") << falha;
    ModemVirtual vm(argumentos);
    QVERIFY(vm.pronto());
    // Holds the file of references used by the modem. It is declared before the modem, so it is
    // destroyed after it and the folder exists for as long as the modem does.
    QTemporaryDir pasta;
    auto modem = conectarEmPdu(vm, Despacho::OpcoesPdu(), pasta.filePath(QStringLiteral("referencias")), 1500);
    modem->DefinirOcioso([] { QCoreApplication::processEvents(); });
    QVERIFY(modem->ModoPdu());
    TfrmMensagemIndividual *janela = abrir(*modem);
    QVERIFY(janela);

    // The sentence has 79 characters, so four copies give 316 and the cut leaves 300. At 67
    // characters per UCS-2 part that is five SMS, four full ones of 268 characters and a fifth
    // with the remaining 32.
    const QString texto =
        QString::fromUtf8("Reunião de pais às 19h: traga a ficha de inscrição, a autorização e o caderno. ")
            .repeated(4)
            .left(300);
    QCOMPARE(texto.size(), 300);
    janela->edtTelefone->setValor(kNumero);
    janela->memMensagem->setFocus();
    // Typed as an input method commits accented letters.
    QInputMethodEvent digitado;
    digitado.setCommitString(texto);
    QCoreApplication::sendEvent(janela->memMensagem, &digitado);
    QCOMPARE(textoDoMemo(janela->memMensagem), texto);
    QVERIFY(!janela->chkAcentos->isChecked());
    janela->chkAcentos->click();
    QVERIFY(janela->lblContador->text().startsWith(QString::fromUtf8("300 caracteres · 5 SMS")));
    QTest::mouseClick(janela->btnEnviar, Qt::LeftButton);

    // The virtual modem's log: five UCS-2 parts of one concatenated message, in order.
    const QList<ModemVirtual::Sms> sms = vm.enviadas();
    QCOMPARE(sms.size(), 5);
    QString junto;
    QStringList referencias;
    // Parts are numbered from 1 and must come in order, all with the same concatenation reference,
    // or a telephone could not join them. Each part has its own message reference too; those are
    // collected in order to be compared with the box and with the history.
    for (qsizetype i = 0; i < sms.size(); ++i) {
        QCOMPARE(sms[i].codificacao, QStringLiteral("ucs2"));
        QCOMPARE(sms[i].parte, int(i + 1));
        QCOMPARE(sms[i].partes, 5);
        QCOMPARE(sms[i].referenciaConcatenada, sms[0].referenciaConcatenada);
        QCOMPARE(sms[i].numero, kDigitos);
        junto += QString::fromUtf8(sms[i].texto);
        referencias << sms[i].referencia;
    }
    QVERIFY(sms[0].referenciaConcatenada >= 0);
    QCOMPARE(junto, texto);
    QCOMPARE(m_roteiro->registros.size(), 1);
    QVERIFY2(m_roteiro->registros[0].texto.contains(referencias.join(QLatin1Char(','))),
             qPrintable(m_roteiro->registros[0].texto));
    // The setting comes back after the sending.
    QVERIFY(!modem->OpcoesPdu().Acentos);

    // One item, every SMS's reference beside it; its state once the reports came.
    const QList<Item> lista = itens(*m_banco);
    QCOMPARE(lista.size(), 1);
    QCOMPARE(lista[0].status, QStringLiteral("Enviado"));
    // One row per SMS hangs from the single item. Joining the references in part order must give
    // the same list as the modem's log, since the delivery reports are matched to the message
    // through them.
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT GROUP_CONCAT(referencia ORDER BY parte) FROM "
                                           "cadhistoricomensagemparte"))
                 .toString(),
             referencias.join(QLatin1Char(',')));
    // The reports arrive a little after the sending, so they are read repeatedly until all five
    // parts have a state. The five-second limit keeps a lost report from hanging the test; the
    // comparison after the loop then fails instead.
    QElapsedTimer relogio;
    relogio.start();
    while (m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagemparte WHERE situacao IS NOT NULL"))
                   .toInt() < 5 &&
           relogio.elapsed() < 5000) {
        Historico::LerRelatorios(*modem);
        QTest::qWait(50);
    }
    QCOMPARE(itens(*m_banco)[0].status, estado);
}

void TstMensagemIndividual::envioPelaFila_data()
{
    QTest::addColumn<QString>("usuario");
    QTest::addColumn<int>("prioridade");
    // The priority depends on who is logged in: 10 when the login equals the company set in init,
    // 0 for everyone else. No other value changes between the two rows.
    QTest::newRow("organização comum") << QStringLiteral("DEMO") << 0;
    QTest::newRow("empresa prioritária") << kEmpresa << 10;
}

void TstMensagemIndividual::envioPelaFila()
{
    QFETCH(QString, usuario);
    QFETCH(int, prioridade);
    sessao().UsuarioLogado = usuario;
    sessao().UsaToken = QStringLiteral("N");
    TModemSMS modem; // one tray and never activated: the queue does not need it
    modem.SetModelo(TModemSMSModelo::modGenerico);
    TfrmMensagemIndividual *janela = abrir(modem);
    QVERIFY(janela);
    QString statusNaCaixa;
    // The status line goes back to "Status" once the box is done, so its text for the queue has to
    // be caught while the box is up.
    m_roteiro->aoMostrar = [&](const DialogosRoteirizados::Registro &) {
        statusNaCaixa = janela->Label6->text();
    };

    janela->edtTelefone->setValor(kNumero);
    janela->edtCidade->setText(QStringLiteral("SÃO LUÍS"));
    janela->memMensagem->setPlainText(QStringLiteral("Atenção"));
    QTest::mouseClick(janela->btnEnviar, Qt::LeftButton);

    QCOMPARE(m_roteiro->textos(), QStringList{QStringLiteral("Mensagem colocada na fila de envio.")});
    // The status line tells what the box tells: the message waits in the queue.
    QCOMPARE(statusNaCaixa, QStringLiteral("Mensagem colocada na fila de envio."));
    QCOMPARE(janela->Label6->text(), QStringLiteral("Status"));
    // The queue keeps the masked number, unlike the modem, which gets digits alone. The text is
    // already without accents when it is queued, so whatever sends it later finds the same text
    // that the history holds.
    QSqlQuery q(m_banco->db());
    QVERIFY(q.exec(
        QStringLiteral("SELECT telefone, Mensagem, Usuario, CodUsuario, Prioridade FROM MensagensToken")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), kNumero);
    QCOMPARE(q.value(1).toString(), QStringLiteral("Atencao"));
    QCOMPARE(q.value(2).toString(), usuario);
    QCOMPARE(q.value(3).toString(), QStringLiteral("2"));
    QCOMPARE(q.value(4).toInt(), prioridade);
    QVERIFY(!q.next());
    QCOMPARE(
        m_banco
            ->valor(QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagem WHERE qtd = 1 AND usuario = ? "
                                   "AND mensagem = 'Atencao'"),
                    {usuario})
            .toInt(),
        1);
    // The item is recorded at once as "Na fila", and the city goes to the table of extra numbers
    // without its accents: "SÃO LUÍS" becomes "SAO LUIS".
    const QList<Item> lista = itens(*m_banco);
    QCOMPARE(lista.size(), 1);
    QCOMPARE(lista[0].status, QStringLiteral("Na fila"));
    QCOMPARE(lista[0].telefone, kNumero);
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT Cidade FROM Telefone WHERE Telefone = ?"), {kNumero})
                 .toString(),
             QStringLiteral("SAO LUIS"));
}

void TstMensagemIndividual::falhas_data()
{
    QTest::addColumn<QString>("telefone"); // empty: the field is left untouched
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("erro");
    // The column is left empty to mean that the test does not touch the field. The other rows give
    // a full number, so that the error they meet is the empty message or the inactive modem and
    // not the number.
    QTest::newRow("número intocado") << QString() << QStringLiteral("Oi") << "Informe o número do telefone.";
    QTest::newRow("brancos e quebras")
        << kNumero << QStringLiteral("  \n \n\t  ") << "Informe a mensagem a ser enviada.";
    QTest::newRow("modem inativo") << kNumero << QStringLiteral("Atenção") << Despacho::TextoModemInativo;
}

void TstMensagemIndividual::falhas()
{
    QFETCH(QString, telefone);
    QFETCH(QString, texto);
    QFETCH(QString, erro);
    // Has a model but no connection. The first two rows must be stopped by the checks on the
    // fields, and the third passes those and meets the inactive modem.
    TModemSMS modem;
    modem.SetModelo(TModemSMSModelo::modGenerico);
    TfrmMensagemIndividual *janela = abrir(modem);
    QVERIFY(janela);
    if (!telefone.isEmpty())
        janela->edtTelefone->setValor(telefone);
    janela->memMensagem->setPlainText(texto);
    QTest::mouseClick(janela->btnEnviar, Qt::LeftButton);

    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros[0].tipo, DialogosRoteirizados::Registro::Tipo::Erro);
    QCOMPARE(m_roteiro->registros[0].texto, erro);
    // The history stores the number as the field shows it, so an untouched field leaves the empty
    // mask in the item and not an empty string.
    const QString mascarado = telefone.isEmpty() ? RegrasTexto::TelefoneVazio : telefone;
    const QList<Item> lista = itens(*m_banco);
    QCOMPARE(lista.size(), 1);
    QCOMPARE(lista[0].status, QStringLiteral("Falhou"));
    QCOMPARE(lista[0].telefone, mascarado);
    // The failed text is recorded in the form it would have been sent in: line breaks as CR LF
    // first, then without accents. The memo itself must keep the original text, which the last
    // comparison of this test checks.
    QCOMPARE(lista[0].mensagem, RegrasTexto::RetiraAcentuacao(RegrasTexto::ComQuebrasCRLF(texto)));
    // Under a header of the login, as every sending: "Enviadas" lists it.
    QVERIFY(!lista[0].codmensagem.isNull());
    QCOMPARE(lista[0].usuario.toString(), sessao().UsuarioLogado);
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagem")), 1);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    // The window stays, with the fields as they were.
    QVERIFY(janela->isVisible());
    QCOMPARE(janela->Label6->text(), QStringLiteral("Status"));
    QVERIFY(janela->btnEnviar->isEnabled());
    QCOMPARE(janela->edtTelefone->valor(), mascarado);
    QCOMPARE(janela->memMensagem->toPlainText(), texto);
}

void TstMensagemIndividual::numeroIncompleto_data()
{
    QTest::addColumn<QString>("usaToken");
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<QString>("mascarado");
    // The mask keeps a blank for each digit still to come: six digits give "(88)9999-" and four
    // blanks. The row with nine digits leaves a single blank, the case that is easiest to take for
    // a whole number.
    QTest::newRow("modem, metade do número")
        << "S" << QStringLiteral("889999") << QStringLiteral("(88)9999-    ");
    QTest::newRow("fila, metade do número")
        << "N" << QStringLiteral("889999") << QStringLiteral("(88)9999-    ");
    QTest::newRow("modem, falta o último")
        << "S" << QStringLiteral("889999123") << QStringLiteral("(88)9999-123 ");
}

// A number cut short never reaches the modem, the queue, the history or the table of extra
// numbers: the operator is told and nothing else happens.
void TstMensagemIndividual::numeroIncompleto()
{
    QFETCH(QString, usaToken);
    QFETCH(QString, digitado);
    QFETCH(QString, mascarado);
    sessao().UsaToken = usaToken;
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm);
    TfrmMensagemIndividual *janela = abrir(*modem);
    QVERIFY(janela);
    // Connecting the modem has already produced commands and the demo data may hold telephones, so
    // both are counted just before the attempt. Only the difference tells whether the refused
    // sending touched the modem or the table.
    const int comandosAntes = int(vm.comandos().size());
    const int telefonesAntes = m_banco->contar(QStringLiteral("Telefone"));

    janela->edtTelefone->setFocus();
    janela->edtTelefone->setCursorPosition(0);
    QTest::keyClicks(janela->edtTelefone, digitado);
    QCOMPARE(janela->edtTelefone->valor(), mascarado);
    janela->memMensagem->setPlainText(QStringLiteral("Oi"));
    QTest::mouseClick(janela->btnEnviar, Qt::LeftButton);

    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros[0].tipo, DialogosRoteirizados::Registro::Tipo::Erro);
    QCOMPARE(m_roteiro->registros[0].texto, RegrasTexto::TelefoneIncompleto);
    // The command count must not move at all, which is stricter than finding no SMS sent: the
    // refusal comes before the modem is asked anything.
    QCOMPARE(vm.comandos().size(), comandosAntes);
    QVERIFY(vm.enviadas().isEmpty());
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagemitens")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagem")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("Telefone")), telefonesAntes);
    // The operator completes the number where it stands.
    QCOMPARE(janela->edtTelefone->valor(), mascarado);
    QVERIFY(janela->btnEnviar->isEnabled());
}

void TstMensagemIndividual::numeroDescadastrado_data()
{
    QTest::addColumn<QString>("usaToken");
    QTest::addColumn<QString>("naLista"); // the number as the list holds it
    // The list may hold the number in another form than the one typed. 86 99123456 without the
    // ninth digit and 86999123456 with it are the same telephone, and so are the masked number and
    // the bare digits. Each form must be recognised, on both routes.
    QTest::newRow("modem") << "S" << kNumero;
    QTest::newRow("queue") << "N" << kNumero;
    QTest::newRow("kept without the ninth digit") << "S" << "(86)9912-3456";
    QTest::newRow("kept in digits, queue") << "N" << kDigitos;
}

// A number on the organisation's list is refused with the day it left, in one box: nothing
// reaches the modem, the queue or the history.
void TstMensagemIndividual::numeroDescadastrado()
{
    QFETCH(QString, usaToken);
    QFETCH(QString, naLista);
    sessao().UsaToken = usaToken;
    // executar returns the error text, so an empty string means the row went in. The date is fixed
    // because the refusal quotes it: 2026-03-05 in the table appears as 05/03/2026 in the box.
    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO caddescadastro (usuario, telefone, desde, rota, motivo) "
                                              "VALUES ('DEMO', ?, '2026-03-05 10:20:00', 'modem', 'SAIR')"),
                               {naLista}),
             QString());
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm);
    TfrmMensagemIndividual *janela = abrir(*modem);
    QVERIFY(janela);
    const int comandosAntes = int(vm.comandos().size());

    janela->edtTelefone->setValor(kNumero);
    janela->memMensagem->setPlainText(QStringLiteral("Oi"));
    QTest::mouseClick(janela->btnEnviar, Qt::LeftButton);

    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros[0].tipo, DialogosRoteirizados::Registro::Tipo::Erro);
    QCOMPARE(m_roteiro->registros[0].texto,
             QStringLiteral("Este número pediu para não receber mensagens (SAIR em 05/03/2026)."));
    QCOMPARE(vm.comandos().size(), comandosAntes);
    QVERIFY(vm.enviadas().isEmpty());
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagemitens")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);

    // Off the list, the same number goes.
    QCOMPARE(m_banco->executar(QStringLiteral("UPDATE caddescadastro SET ate = NOW()"), QVariantList{}), QString());
    m_roteiro->limpar();
    QTest::mouseClick(janela->btnEnviar, Qt::LeftButton);
    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros[0].tipo, DialogosRoteirizados::Registro::Tipo::Mensagem);
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagemitens")), 1);
}

void TstMensagemIndividual::foraDaJanela_data()
{
    QTest::addColumn<QString>("usaToken");
    QTest::addColumn<QString>("dias"); // Envio/DiasDaSemana
    QTest::addColumn<QDateTime>("agora");
    QTest::addColumn<QDateTime>("abre"); // when the window opens; invalid: the queue route
    // Every time is given in the zone the test configures, so the result does not depend on the
    // zone of the machine. The window is 08:00 to 20:00: at 21:00 it opens the next day, at 07:59
    // the same day one minute later.
    const QTimeZone fuso("America/Recife");
    QTest::newRow("modem, depois das 20h") << "S" << QString() << QDateTime(QDate(2026, 12, 14), QTime(21, 0), fuso)
                                           << QDateTime(QDate(2026, 12, 15), QTime(8, 0), fuso);
    QTest::newRow("modem, antes das 8h") << "S" << QString() << QDateTime(QDate(2026, 12, 14), QTime(7, 59), fuso)
                                         << QDateTime(QDate(2026, 12, 14), QTime(8, 0), fuso);
    // 20 December 2026 is a Sunday. Ten in the morning lies inside the hours, so only the range
    // "seg-sab" closes the window, and the next opening is Monday the 21st at 08:00.
    QTest::newRow("modem, domingo") << "S" << QStringLiteral("seg-sab")
                                    << QDateTime(QDate(2026, 12, 20), QTime(10, 0), fuso)
                                    << QDateTime(QDate(2026, 12, 21), QTime(8, 0), fuso);
    QTest::newRow("fila") << "N" << QString() << QDateTime(QDate(2026, 12, 14), QTime(21, 0), fuso) << QDateTime();
}

// Outside the sending window (in the installation's time zone) the modem route sends nothing,
// records nothing and says when the window opens, the typed text kept; once it is open the same
// message goes. The queue route queues it: the queue's sender holds it until then.
void TstMensagemIndividual::foraDaJanela()
{
    QFETCH(QString, usaToken);
    QFETCH(QString, dias);
    QFETCH(QDateTime, agora);
    QFETCH(QDateTime, abre);
    sessao().UsaToken = usaToken;
    configuracao().definir("Envio/FusoHorario", QStringLiteral("America/Recife"));
    configuracao().definir("Envio/Janela", QStringLiteral("08:00-20:00"));
    configuracao().definir("Envio/DiasDaSemana", dias);
    QDateTime relogio = agora;
    // The program's clock reads the local variable by reference, so assigning to it later moves
    // the time for the window that is already open.
    Relogio::definirAgora([&relogio] { return relogio; });
    // Declared after the clock variable, so it runs before that variable is destroyed and the
    // program is not left with a function that refers to it. It also runs when a check fails
    // halfway, and empties the three settings.
    const auto restaurar = qScopeGuard([] {
        Relogio::definirAgora({});
        for (const char *chave : {"Envio/FusoHorario", "Envio/Janela", "Envio/DiasDaSemana"})
            configuracao().definir(chave, QString());
    });
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm);
    TfrmMensagemIndividual *janela = abrir(*modem);
    QVERIFY(janela);
    const int comandosAntes = int(vm.comandos().size());
    const QString texto = QStringLiteral("Reunião amanhã às 19h");
    janela->edtTelefone->setValor(kNumero);
    janela->memMensagem->setPlainText(texto);
    QTest::mouseClick(janela->btnEnviar, Qt::LeftButton);

    QCOMPARE(m_roteiro->registros.size(), 1);
    // An invalid opening time marks the queue row. There the message is accepted outside the hours
    // and waits in the queue, with nothing in the modem's log; the rest of the test is about the
    // modem route, hence the return.
    if (!abre.isValid()) {
        QCOMPARE(m_roteiro->registros[0].texto, Despacho::TextoNaFila);
        QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 1);
        QVERIFY(vm.enviadas().isEmpty());
        return;
    }
    QCOMPARE(m_roteiro->registros[0].tipo, DialogosRoteirizados::Registro::Tipo::Erro);
    QCOMPARE(m_roteiro->registros[0].texto,
             QStringLiteral("Fora da janela de envio: nada sai pelo modem até %1 às 08:00 (configurações "
                            "Envio/Janela e Envio/DiasDaSemana).")
                 .arg(abre.toString(QStringLiteral("dd/MM/yyyy"))));
    QCOMPARE(vm.comandos().size(), comandosAntes);
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagemitens")), 0);
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagem")), 0);
    QCOMPARE(janela->memMensagem->toPlainText(), texto);
    QCOMPARE(janela->edtTelefone->valor(), kNumero);
    QVERIFY(janela->btnEnviar->isEnabled());

    // Once the window opens the same message goes.
    relogio = abre;
    m_roteiro->limpar();
    QTest::mouseClick(janela->btnEnviar, Qt::LeftButton);
    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros[0].tipo, DialogosRoteirizados::Registro::Tipo::Mensagem);
    QCOMPARE(vm.enviadas().size(), 1);
    QCOMPARE(vm.enviadas().first().numero, kDigitos);
}

// A template of 200 characters, its picture's address at the end, stands whole in the memo;
// the operator's keys neither cut it nor lengthen it, and the modem refuses it as too long.
void TstMensagemIndividual::modeloLongo()
{
    const QString endereco = QStringLiteral(" http://fotos.escola.example/imagensup/convite-formatura.jpg");
    // The filling is worked out from the length of the address, so the template has exactly 200
    // characters whatever the address. Cut at 160, it would lose the end of the address.
    const QString modelo = QString(200 - endereco.size(), QLatin1Char('m')) + endereco;
    QCOMPARE(modelo.size(), 200);
    QCOMPARE(m_banco->executar(
                 QStringLiteral("INSERT INTO cadmensagemsms (codmensagem, titulo, mensagem, Usuario, "
                                "CodUsuario) VALUES (50, 'Convite', ?, 'DEMO', '2')"),
                 {modelo}),
             QString());
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm);
    TfrmMensagemIndividual *janela = abrir(*modem);
    QVERIFY(janela);

    janela->edtCodMensagem->setFocus();
    // The template is fetched when the code field is left, so the Tab is needed after the digits.
    // The counter then goes below zero, 160 - 200 = -40, showing how much has to be removed.
    QTest::keyClicks(janela->edtCodMensagem, QStringLiteral("50"));
    QTest::keyClick(janela->edtCodMensagem, Qt::Key_Tab);
    QCOMPARE(janela->memMensagem->toPlainText(), modelo);
    QCOMPARE(janela->lblContador->text(), QStringLiteral("-40 Caracteres Restantes"));

    janela->memMensagem->setFocus();
    // Keys are tried at the end, in the middle and at the start. A limit that shortens the text
    // after an insertion would push the end of the address out in the last two cases, so the text
    // must be unchanged after each.
    for (const int posicao : {200, 120, 0}) {
        QTextCursor c = janela->memMensagem->textCursor();
        c.setPosition(posicao);
        janela->memMensagem->setTextCursor(c);
        QTest::keyClicks(janela->memMensagem, QStringLiteral("xy"));
        QCOMPARE(janela->memMensagem->toPlainText(), modelo);
    }
    QCOMPARE(janela->lblContador->text(), QStringLiteral("-40 Caracteres Restantes"));

    janela->edtTelefone->setValor(kNumero);
    QTest::mouseClick(janela->btnEnviar, Qt::LeftButton);
    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros[0].tipo, DialogosRoteirizados::Registro::Tipo::Erro);
    QCOMPARE(m_roteiro->registros[0].texto,
             QStringLiteral(
                 "A quantidade máxima permitida de caracteres por mensagem de texto é de 160 caractes."));
    QVERIFY(vm.enviadas().isEmpty());
    // Beyond no SMS being sent, the send command itself must be absent: the length is checked
    // before the modem is involved. The attempt is still recorded as "Falhou", with all 200
    // characters.
    QVERIFY(!vm.comandos().join(u'\n').contains(QStringLiteral("AT+CMGS")));
    const QList<Item> lista = itens(*m_banco);
    QCOMPARE(lista.size(), 1);
    QCOMPARE(lista[0].status, QStringLiteral("Falhou"));
    QCOMPARE(lista[0].mensagem, modelo);
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagem")), 1);
    QCOMPARE(janela->memMensagem->toPlainText(), modelo);
}

void TstMensagemIndividual::quebrasDeLinha_data()
{
    QTest::addColumn<QString>("usaToken");
    QTest::newRow("modem") << "S";
    QTest::newRow("fila") << "N";
}

// The memo's line breaks leave as CR LF on either route and in the history, and the counter
// counts them as they leave.
void TstMensagemIndividual::quebrasDeLinha()
{
    QFETCH(QString, usaToken);
    sessao().UsaToken = usaToken;
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm);
    TfrmMensagemIndividual *janela = abrir(*modem);
    QVERIFY(janela);
    const QString gravado = QStringLiteral("Reuniao\r\nas 19h");

    janela->edtTelefone->setValor(kNumero);
    janela->memMensagem->setFocus();
    QTest::keyClicks(janela->memMensagem, QStringLiteral("Reuniao"));
    QTest::keyClick(janela->memMensagem, Qt::Key_Return); // Enter also moves the focus on
    janela->memMensagem->setFocus();
    QTest::keyClicks(janela->memMensagem, QStringLiteral("as 19h"));
    QCOMPARE(janela->memMensagem->toPlainText(), QStringLiteral("Reuniao\nas 19h"));
    // Seven characters, a CR LF counted as two and six more make 15, so 145 remain. The memo holds
    // a single line feed there, and counting it as one would show 146, more room than the message
    // has when it leaves.
    QCOMPARE(janela->lblContador->text(), QStringLiteral("145 Caracteres Restantes"));
    QTest::mouseClick(janela->btnEnviar, Qt::LeftButton);

    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros[0].tipo, DialogosRoteirizados::Registro::Tipo::Mensagem);
    // The same text is looked for where each route leaves it, in the modem's log or in the queue,
    // and the other place must be empty. The header and item of the history are compared for both.
    if (usaToken == QLatin1String("S")) {
        const auto enviadas = vm.enviadas();
        QCOMPARE(enviadas.size(), 1);
        QCOMPARE(enviadas[0].texto, Windows1252::paraBytes(gravado));
        QCOMPARE(m_banco->contar(QStringLiteral("MensagensToken")), 0);
    } else {
        QVERIFY(vm.enviadas().isEmpty());
        QCOMPARE(m_banco->valor(QStringLiteral("SELECT Mensagem FROM MensagensToken")).toString(), gravado);
    }
    QCOMPARE(m_banco->valor(QStringLiteral("SELECT mensagem FROM cadhistoricomensagem")).toString(), gravado);
    const QList<Item> lista = itens(*m_banco);
    QCOMPARE(lista.size(), 1);
    QCOMPARE(lista[0].status,
             usaToken == QLatin1String("S") ? QStringLiteral("Enviado") : QStringLiteral("Na fila"));
    QCOMPARE(lista[0].mensagem, gravado);
}

void TstMensagemIndividual::modemMudo()
{
    // The virtual modem connects normally and goes silent only at the send command, so the failure
    // happens in the middle of a sending, after every check on the fields has passed.
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("silent:AT+CMGS")});
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm);
    TfrmMensagemIndividual *janela = abrir(*modem);
    QVERIFY(janela);
    int esperas = 0;
    QString statusNaEspera;
    modem->DefinirOcioso([&] {
        ++esperas;
        statusNaEspera = janela->Label6->text();
        QCoreApplication::processEvents();
    });
    janela->edtTelefone->setValor(kNumero);
    janela->memMensagem->setPlainText(QStringLiteral("Oi"));
    QTest::mouseClick(janela->btnEnviar, Qt::LeftButton);

    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros[0].tipo, DialogosRoteirizados::Registro::Tipo::Erro);
    QVERIFY2(m_roteiro->registros[0].texto.startsWith(QStringLiteral("Erro de comunicação 9997")),
             qPrintable(m_roteiro->registros[0].texto));
    // The idle callback must have run more than once, which shows that the window was served
    // during the whole wait for the answer. The attempt ends with an error box, a "Falhou" item
    // and the button enabled again.
    QVERIFY(esperas > 1);
    QCOMPARE(statusNaEspera, QStringLiteral("Enviando a mensagem..."));
    QVERIFY(vm.enviadas().isEmpty());
    const QList<Item> lista = itens(*m_banco);
    QCOMPARE(lista.size(), 1);
    QCOMPARE(lista[0].status, QStringLiteral("Falhou"));
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagem")), 1);
    QVERIFY(janela->isVisible());
    QVERIFY(janela->btnEnviar->isEnabled());
}

void TstMensagemIndividual::mesmoNumeroDuasVezes()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm);
    TfrmMensagemIndividual *janela = abrir(*modem);
    QVERIFY(janela);
    janela->edtTelefone->setValor(kNumero);
    janela->memMensagem->setPlainText(QStringLiteral("Primeira"));
    QTest::mouseClick(janela->btnEnviar, Qt::LeftButton);
    // Only the text is replaced: the number stays in the field after a sending. The second sending
    // must make a header and an item of its own, but it must not add the number a second time to
    // the table of extra numbers.
    janela->memMensagem->setPlainText(QStringLiteral("Segunda"));
    QTest::mouseClick(janela->btnEnviar, Qt::LeftButton);

    QCOMPARE(vm.enviadas().size(), 2);
    QCOMPARE(m_roteiro->registros.size(), 2);
    for (const auto &r : std::as_const(m_roteiro->registros))
        QVERIFY2(r.texto.startsWith(QStringLiteral("Mensagem envida com sucesso.")), qPrintable(r.texto));
    QCOMPARE(
        m_banco->valor(QStringLiteral("SELECT COUNT(*) FROM Telefone WHERE Telefone = ?"), {kNumero}).toInt(),
        1);
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagem")), 2);
    const QList<Item> lista = itens(*m_banco);
    QCOMPARE(lista.size(), 2);
    QVERIFY(lista[0].codmensagem.toInt() != lista[1].codmensagem.toInt());
    QCOMPARE(lista[1].status, QStringLiteral("Enviado"));
}

void TstMensagemIndividual::semEnvioDuplo()
{
    // The modem takes its time over the number, so the operator has the chance to insist.
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("delay:AT+CMGS=:300")});
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm);
    TfrmMensagemIndividual *janela = abrir(*modem);
    QVERIFY(janela);
    int insistencias = 0;
    modem->DefinirOcioso([&] {
        // The counter is raised before the clicks, so a callback that comes in while these events
        // are handled does not start them again. Mouse, keyboard, "Sair" and closing the window
        // are all tried during the same attempt, and none may start a second sending or remove the
        // window under the first.
        if (insistencias++ == 0) {
            QTest::mouseClick(janela->btnEnviar, Qt::LeftButton);
            QTest::keyClick(janela->btnEnviar, Qt::Key_Space);
            QTest::mouseClick(janela->btnSair, Qt::LeftButton);
            janela->close();
        }
        QCoreApplication::processEvents();
    });
    janela->edtTelefone->setValor(kNumero);
    janela->memMensagem->setPlainText(QStringLiteral("Uma só vez"));
    QTest::mouseClick(janela->btnEnviar, Qt::LeftButton);

    QVERIFY(insistencias > 0);
    QCOMPARE(vm.enviadas().size(), 1);
    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagem")), 1);
    QCOMPARE(itens(*m_banco).size(), 1);
    QVERIFY(janela->isVisible()); // closing waited for the end of the attempt

    // Once it has ended, the window closes as usual.
    QTest::mouseClick(janela->btnSair, Qt::LeftButton);
    QVERIFY(!janela->isVisible());
}

// The database stops while the modem sends: one box, not an error, says the message went
// with its reference and that its record could not be written; the data folder's file lists
// it, and nothing in the history invites a second sending.
void TstMensagemIndividual::bancoParadoDuranteOEnvio()
{
    // A server of its own, because the test stops it. The other tests go on using theirs. The
    // database is declared after it and so is destroyed first, also when a check returns early.
    ServidorPrivado servidor;
    QVERIFY2(servidor.ok(), qPrintable(servidor.erro()));
    auto banco = std::make_unique<TestDatabase>(QStringLiteral("individual_parado"), TestDatabase::Conteudo::Demo,
                                                &servidor);
    QVERIFY2(banco->ok(), qPrintable(banco->erro()));
    QTemporaryDir dados;
    // The list of messages sent without a record is written to the data folder, so it points to a
    // temporary folder here and the file read later can hold only this test's line.
    configuracao().definir("Pastas/Dados", dados.path());
    // The delay on the SMS makes the modem code wait, and only during that wait does the callback
    // below get the chance to stop the server. Without the wait the history might be written
    // before the server is down.
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("delay:SMS:300")});
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm);
    TfrmMensagemIndividual *janela = abrir(*modem);
    QVERIFY(janela);
    bool parado = false;
    modem->DefinirOcioso([&] {
        if (!parado)
            parado = servidor.parar();
        QCoreApplication::processEvents();
    });
    janela->edtTelefone->setValor(kNumero);
    janela->memMensagem->setPlainText(QStringLiteral("Oi"));
    QTest::mouseClick(janela->btnEnviar, Qt::LeftButton);

    QVERIFY(parado);
    QCOMPARE(vm.enviadas().size(), 1);
    QCOMPARE(m_roteiro->registros.size(), 1);
    const auto &caixa = m_roteiro->registros[0];
    // The box is a message with a warning icon and not an error, since an error would suggest that
    // the sending can be repeated. The text must also name the file where the message was listed.
    QCOMPARE(caixa.tipo, DialogosRoteirizados::Registro::Tipo::Mensagem);
    QCOMPARE(caixa.icone, Dialogos::Icone::Aviso);
    QVERIFY2(caixa.texto.startsWith(
                 QStringLiteral("A mensagem foi enviada (referência 1), mas o histórico não pôde ser gravado: ")),
             qPrintable(caixa.texto));
    QVERIFY2(caixa.texto.contains(Despacho::ArquivoDeEnviadasSemRegistro()), qPrintable(caixa.texto));
    QFile anotadas(Despacho::ArquivoDeEnviadasSemRegistro());
    QVERIFY(anotadas.open(QIODevice::ReadOnly));
    // The file is read as Windows-1252, with tabs between the masked number, the reference and the
    // text. This line is the only record of the sending, as the history could not be reached.
    QVERIFY(Windows1252::deBytes(anotadas.readAll()).contains(QStringLiteral("\t") + kNumero +
                                                               QStringLiteral("\treferência 1\tOi")));
    QVERIFY(servidor.iniciar());
    // A plain query first shows that the restarted server answers for this database. Without it, a
    // failed read could pass for the count of 0 expected next.
    QCOMPARE(servidor.executar(QStringLiteral("SELECT 1"), banco->nome()), QString());
    QCOMPARE(servidor.valor(QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagemitens"), banco->nome()).toInt(),
             0);
    // The window goes before the database, and the database before its server. cleanup finds the
    // pointer null afterwards and has nothing left to delete.
    delete m_janela.data();
    banco.reset();
}

// A failed sending is recorded as every other: "Enviadas" lists it under its header, and
// "Reenviar falhas" reaches it.
void TstMensagemIndividual::falhaAparecaEmEnviadas()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm);
    // Connected and then deactivated, so the first sending fails on the inactive modem. The same
    // modem is activated again for the resending, which must really reach it.
    modem->Desativar();
    TfrmMensagemIndividual *janela = abrir(*modem);
    QVERIFY(janela);
    janela->edtTelefone->setValor(kNumero);
    janela->memMensagem->setPlainText(QStringLiteral("Reunião amanhã"));
    QTest::mouseClick(janela->btnEnviar, Qt::LeftButton);
    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros[0].texto, Despacho::TextoModemInativo);
    delete m_janela.data();

    modem->Ativar();
    m_roteiro->limpar();
    TfrmMensagensEnviadas enviadas(nullptr, *modem);
    enviadas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&enviadas));
    auto *cabecalhos = enviadas.dbgMensagem->model();
    // The header is found by its recorded text, which has no accents, and not by position, since
    // the demo data may list other sendings. A row of -1 means that the failed sending was not
    // listed.
    int linha = -1;
    for (int i = 0; i < cabecalhos->rowCount(); ++i)
        if (cabecalhos->index(i, 1).data().toString() == QStringLiteral("Reuniao amanha"))
            linha = i;
    QVERIFY2(linha >= 0, "o envio que falhou não está na lista");
    // The row may lie outside the visible part of the table, and a click needs a point inside the
    // viewport. Selecting the header is what loads the state counts read next.
    enviadas.dbgMensagem->scrollTo(cabecalhos->index(linha, 1));
    QTest::mouseClick(enviadas.dbgMensagem->viewport(), Qt::LeftButton, {},
                      enviadas.dbgMensagem->visualRect(cabecalhos->index(linha, 1)).center());
    QCOMPARE(enviadas.lblEstados->text(), QStringLiteral("Falhou: 1"));
    // The answer is set before the click because the question about resending comes up inside it.
    // The resending adds a new item and leaves the failed one as it was, so the header ends with
    // one of each.
    m_roteiro->respostas = {Dialogos::Botao::Sim};
    QTest::mouseClick(enviadas.btnReenviarFalhas, Qt::LeftButton);
    QCOMPARE(vm.enviadas().size(), 1);
    QCOMPARE(vm.enviadas().at(0).numero, kDigitos);
    QCOMPARE(enviadas.lblEstados->text(), QStringLiteral("Enviado: 1   Falhou: 1"));
}

void TstMensagemIndividual::filtrosDaPesquisa_data()
{
    using F = TfrmPesquisarMensagemIndividual::Filtro;
    QTest::addColumn<F>("filtro");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("titulos");
    const QString reuniao = QStringLiteral("Reunião de pais");
    const QString feriado = QStringLiteral("Feriado");
    const QString aniversario = QStringLiteral("Aniversário");
    const QString promocao = QStringLiteral("Promoção_1");
    // The expected titles also fix the order: the message filter sorts by the message text and the
    // title filter by the title. So "Promoção_1", whose text starts with "Desconto", comes before
    // "Aniversário", whose text starts with "Feliz", in the first row and after it in the second.
    QTest::newRow("mensagem, tudo, pelo texto")
        << F::FiltroMensagem << QString() << QStringList{reuniao, promocao, aniversario, feriado};
    QTest::newRow("título, tudo, pelo título")
        << F::FiltroTitulo << QString() << QStringList{aniversario, feriado, promocao, reuniao};
    // The text may stand anywhere in the title and in any case: "RIAD" is found inside "Feriado".
    // The filter by message works in the same way.
    QTest::newRow("título, parte") << F::FiltroTitulo << QStringLiteral("RIAD") << QStringList{feriado};
    QTest::newRow("mensagem, parte") << F::FiltroMensagem << QStringLiteral("ANIVERS")
                                     << QStringList{aniversario};
    QTest::newRow("código") << F::FiltroCodigo << QStringLiteral("2") << QStringList{feriado};
    QTest::newRow("código de outra organização") << F::FiltroCodigo << QStringLiteral("4") << QStringList{};
    // A database that compares "2X" with a number would read it as 2 and list "Feriado". The code
    // must be a number as a whole, or nothing is found.
    QTest::newRow("código com letras") << F::FiltroCodigo << QStringLiteral("2X") << QStringList{};
    // Percent and underscore are wildcards of LIKE and would match every template. They must count
    // as plain characters, so only the template that holds them is listed. Another organisation's
    // template also contains a percent sign and has to stay out.
    QTest::newRow("porcento é só porcento")
        << F::FiltroMensagem << QStringLiteral("%") << QStringList{promocao};
    QTest::newRow("sublinhado é só sublinhado")
        << F::FiltroTitulo << QStringLiteral("_") << QStringList{promocao};
    QTest::newRow("aspas e comentário")
        << F::FiltroMensagem << QStringLiteral("' OR 1=1 -- ") << QStringList{};
}

void TstMensagemIndividual::filtrosDaPesquisa()
{
    QFETCH(TfrmPesquisarMensagemIndividual::Filtro, filtro);
    QFETCH(QString, texto);
    QFETCH(QStringList, titulos);
    // Codes 1 to 3 are the demo's templates of DEMO, 4 that of ADMIN.
    QCOMPARE(m_banco->executar(
                 QStringLiteral("INSERT INTO cadmensagemsms (titulo, mensagem, Usuario, CodUsuario) "
                                "VALUES ('Promoção_1', 'Desconto de 50% na matrícula.', 'DEMO', '2'), "
                                "('Outra', 'Aviso 100% da administração.', 'ADMIN', '1')")),
             QString());
    QLineEdit codigo;
    QPlainTextEdit memo;
    auto *dialogo = new TfrmPesquisarMensagemIndividual(nullptr, &codigo, &memo);
    m_janela = dialogo;
    dialogo->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialogo));
    QCOMPARE(dialogo->windowTitle(), QStringLiteral("Pesquisar Mensagens"));
    auto *grade = dialogo->findChild<QTableView *>(QStringLiteral("DBGrid1"));
    // Opens on the filter "Mensagem", listing the organisation's templates.
    QVERIFY(dialogo->findChild<QRadioButton *>(QStringLiteral("rdgFiltro2"))->isChecked());
    // Three demo templates and the one added for DEMO make four. The one added for ADMIN must not
    // show up, whatever filter is used.
    QCOMPARE(grade->model()->rowCount(), 4);
    QCOMPARE(grade->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Título"));

    auto *localiza = dialogo->findChild<QLineEdit *>(QStringLiteral("edtLocaliza"));
    localiza->setText(texto);
    // The message filter is already chosen when the dialog opens, so clicking it would change
    // nothing and the button starts the search. For the others the click on the option is enough.
    // The option's name ends in the number of the enum value.
    if (filtro == TfrmPesquisarMensagemIndividual::FiltroMensagem) {
        QTest::mouseClick(dialogo->findChild<QPushButton *>(QStringLiteral("btnPesquisar")), Qt::LeftButton);
    } else {
        auto *item = dialogo->findChild<QRadioButton *>(QStringLiteral("rdgFiltro%1").arg(int(filtro)));
        QTest::mouseClick(item, Qt::LeftButton); // choosing the filter searches
        QVERIFY(item->isChecked());
    }
    QCOMPARE(coluna(grade->model(), 1), titulos);
    QVERIFY(m_roteiro->registros.isEmpty());
}

void TstMensagemIndividual::escolhaNaPesquisa_data()
{
    QTest::addColumn<QString>("modo");
    QTest::addColumn<bool>("escolhe");
    QTest::newRow("duplo clique") << QStringLiteral("duplo clique") << true;
    QTest::newRow("Enter") << QStringLiteral("Enter") << true;
    QTest::newRow("Sair") << QStringLiteral("Sair") << false;
}

void TstMensagemIndividual::escolhaNaPesquisa()
{
    QFETCH(QString, modo);
    QFETCH(bool, escolhe);
    // The two fields start with values that no template gives, so after "Sair" it is plain that
    // neither was touched. The dialog writes to them through the pointers it gets.
    QLineEdit codigo(QStringLiteral("999"));
    QPlainTextEdit memo(QStringLiteral("antes"));
    QPointer<TfrmPesquisarMensagemIndividual> dialogo =
        new TfrmPesquisarMensagemIndividual(nullptr, &codigo, &memo);
    m_janela = dialogo.data();
    dialogo->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialogo));
    auto *grade = dialogo->findChild<QTableView *>(QStringLiteral("DBGrid1"));
    const int linha = coluna(grade->model(), 1).indexOf(QStringLiteral("Feriado"));
    QVERIFY(linha >= 0);
    const QModelIndex indice = grade->model()->index(linha, 2);
    grade->setCurrentIndex(indice);

    if (modo == QLatin1String("duplo clique")) {
        const QPoint ponto = grade->visualRect(indice).center();
        QTest::mouseClick(grade->viewport(), Qt::LeftButton, {}, ponto);
        QTest::mouseDClick(grade->viewport(), Qt::LeftButton, {}, ponto);
    } else if (modo == QLatin1String("Enter")) {
        grade->setFocus();
        QTest::keyClick(grade, Qt::Key_Return);
    } else {
        QTest::mouseClick(dialogo->findChild<QPushButton *>(QStringLiteral("btnSair")), Qt::LeftButton);
    }
    // The dialog may be hidden or already destroyed after closing. The QPointer covers both, and
    // the check is repeated for a while because a destruction can come later through the event
    // loop.
    QTRY_VERIFY(!dialogo || !dialogo->isVisible());
    if (escolhe) {
        QCOMPARE(memo.toPlainText(),
                 QStringLiteral("Não haverá aula na segunda-feira por causa do feriado."));
        QCOMPARE(codigo.text(), QStringLiteral("2"));
    } else {
        QCOMPARE(memo.toPlainText(), QStringLiteral("antes"));
        QCOMPARE(codigo.text(), QStringLiteral("999"));
    }
}

void TstMensagemIndividual::codigoDesconhecidoAbreAPesquisa()
{
    TModemSMS modem;
    TfrmMensagemIndividual *janela = abrir(modem);
    QVERIFY(janela);
    m_roteiro->respostas = {Dialogos::Botao::Sim};
    QStringList listadas;
    // Set up before the Tab that causes the opening, because the list opens inside the handling of
    // that key. The function plays the operator: it notes the rows listed and picks "Aniversário"
    // with Enter.
    quandoAbrir<TfrmPesquisarMensagemIndividual>(
        frmPesquisarMensagemIndividual, [&](TfrmPesquisarMensagemIndividual *d) {
            listadas = coluna(d->DBGrid1->model(), 2);
            const int linha = coluna(d->DBGrid1->model(), 1).indexOf(QStringLiteral("Aniversário"));
            d->DBGrid1->setCurrentIndex(d->DBGrid1->model()->index(linha, 0));
            d->DBGrid1->setFocus();
            QTest::keyClick(d->DBGrid1, Qt::Key_Return);
        });

    // An unknown code: the field empties and the operator is asked.
    janela->edtCodMensagem->setFocus();
    QTest::keyClicks(janela->edtCodMensagem, QStringLiteral("4")); // ADMIN's template, not this login's
    QTest::keyClick(janela->edtCodMensagem, Qt::Key_Tab);

    // Code 4 exists but belongs to ADMIN, so for this login it counts as unknown: the operator is
    // asked once, and the list offered afterwards has only the login's three templates. The choice
    // then fills the text and puts its own code 3 in the field.
    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros[0].tipo, DialogosRoteirizados::Registro::Tipo::Pergunta);
    QVERIFY(!frmPesquisarMensagemIndividual);
    QCOMPARE(listadas.size(), 3); // the login's own templates only
    QVERIFY(!listadas.contains(QStringLiteral("Mensagem da administração.")));
    QCOMPARE(janela->memMensagem->toPlainText(),
             QStringLiteral("Feliz aniversário! A escola deseja um ótimo dia."));
    QCOMPARE(janela->edtCodMensagem->text(), QStringLiteral("3"));

    // A known code of the login fills both at once, without asking.
    janela->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(janela));
    janela->edtCodMensagem->setFocus();
    janela->edtCodMensagem->setText(QStringLiteral("2"));
    QTest::keyClick(janela->edtCodMensagem, Qt::Key_Tab);
    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(janela->memMensagem->toPlainText(),
             QStringLiteral("Não haverá aula na segunda-feira por causa do feriado."));
}

void TstMensagemIndividual::sairDoCodigoGuardaOTexto_data()
{
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<bool>("porClique"); // "Código:" is left by a click into the memo, else by Tab
    // Passed as an int and turned back into the button value in the test. In the rows where no
    // question is expected the answer is never used.
    QTest::addColumn<int>("resposta");   // to the question to search a list
    QTest::addColumn<bool>("pergunta");
    QTest::addColumn<bool>("pesquisa"); // the list opens (and is closed without a choice)
    QTest::addColumn<QString>("memo");  // empty: the text typed stays
    const int nao = int(Dialogos::Botao::Nao);
    const int sim = int(Dialogos::Botao::Sim);
    // An empty code is no unknown code: the operator only passes through the field, so there must
    // be no question, no list and no change to the text typed.
    QTest::newRow("vazio, Tab") << QString() << false << nao << false << false << QString();
    QTest::newRow("vazio, clique") << QString() << true << nao << false << false << QString();
    QTest::newRow("desconhecido, Tab, Não") << "999" << false << nao << true << false << QString();
    QTest::newRow("desconhecido, clique, Não") << "999" << true << nao << true << false << QString();
    QTest::newRow("desconhecido, Tab, Sim") << "999" << false << sim << true << true << QString();
    QTest::newRow("de outra organização, clique, Sim") << "4" << true << sim << true << true << QString();
    QTest::newRow("conhecido, clique")
        << "2" << true << nao << false << false
        << QStringLiteral("Não haverá aula na segunda-feira por causa do feriado.");
}

// The text typed into the memo survives leaving "Código:" unless a template was found.
void TstMensagemIndividual::sairDoCodigoGuardaOTexto()
{
    QFETCH(QString, codigo);
    QFETCH(bool, porClique);
    QFETCH(int, resposta);
    QFETCH(bool, pergunta);
    QFETCH(bool, pesquisa);
    QFETCH(QString, memo);
    TModemSMS modem;
    TfrmMensagemIndividual *janela = abrir(modem);
    QVERIFY(janela);
    bool abriu = false;
    // The list opens in some rows only: the watcher must not outlive `abriu`.
    const EsperaDeJanela espera(quandoAbrir<TfrmPesquisarMensagemIndividual>(
        frmPesquisarMensagemIndividual, [&](TfrmPesquisarMensagemIndividual *d) {
            abriu = true;
            // Closed without a choice, so saying "Sim" to the question must not be enough to lose
            // the text. The flag is raised first and shows whether the list opened at all.
            d->reject();
        }));
    m_roteiro->respostas = {Dialogos::Botao(resposta)};
    const QString digitado = QStringLiteral("Prova de matematica amanha as 8h");
    janela->memMensagem->setFocus();
    QTest::keyClicks(janela->memMensagem, digitado);
    QCOMPARE(janela->memMensagem->toPlainText(), digitado);

    janela->edtCodMensagem->setFocus();
    QTest::keyClicks(janela->edtCodMensagem, codigo);
    if (porClique)
        QTest::mouseClick(janela->memMensagem->viewport(), Qt::LeftButton);
    else
        QTest::keyClick(janela->edtCodMensagem, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != janela->edtCodMensagem);

    // The question is expected only for a code that was typed and not found. Only the row with a
    // known code replaces the typed text; in the others the memo must still hold it letter by
    // letter.
    QCOMPARE(m_roteiro->registros.size(), pergunta ? 1 : 0);
    if (pergunta)
        QCOMPARE(m_roteiro->registros.first().tipo, DialogosRoteirizados::Registro::Tipo::Pergunta);
    QTRY_COMPARE(abriu, pesquisa);
    QCOMPARE(janela->memMensagem->toPlainText(), memo.isEmpty() ? digitado : memo);
}

void TstMensagemIndividual::assinatura()
{
    TModemSMS modem;
    TfrmMensagemIndividual *janela = abrir(modem);
    QVERIFY(janela);
    janela->memMensagem->setPlainText(QStringLiteral("Oi"));
    bool abriu = false;
    // Set up before the click, as the list opens inside it. The signature is chosen by its text
    // and confirmed with Enter, and it must be added after the message with a space between, not
    // put in its place.
    quandoAbrir<TfrmPesquisarAssinatura>(frmPesquisarAssinatura, [&](TfrmPesquisarAssinatura *d) {
        abriu = true;
        const int linha =
            coluna(d->DBGrid1->model(), 1).indexOf(QStringLiteral("Secretaria da Escola Modelo"));
        QVERIFY(linha >= 0);
        d->DBGrid1->setCurrentIndex(d->DBGrid1->model()->index(linha, 1));
        d->DBGrid1->setFocus();
        QTest::keyClick(d->DBGrid1, Qt::Key_Return);
    });
    QTest::mouseClick(janela->btnAssinatura, Qt::LeftButton);
    QVERIFY(abriu);
    QVERIFY(!frmPesquisarAssinatura);
    QCOMPARE(janela->memMensagem->toPlainText(), QStringLiteral("Oi Secretaria da Escola Modelo"));
}

void TstMensagemIndividual::membroPreencheONumero()
{
    // Three members whose names start with "ZUL". One has a landline, an empty mask and a mobile,
    // in that order; one has a landline and NULLs; the last belongs to ADMIN. They cover the
    // choice of number, the refusal and the limit to the login's own members.
    QCOMPARE(
        m_banco->executar(QStringLiteral(
            "INSERT INTO cadcliente (cliente, tel1, tel2, tel3, cidade, uf, usuario, codusuario) VALUES "
            "('ZULMIRA COSTA', '(86)3222-0001', '(  )    -    ', '(86)9988-7766', 'PARNAIBA', 'PI', 'DEMO', "
            "'2'),"
            "('ZULEIDE FIXO', '(86)3222-0002', NULL, NULL, 'TERESINA', 'PI', 'DEMO', '2'),"
            "('ZULU DE OUTRA', '(86)9911-0000', NULL, NULL, 'TERESINA', 'PI', 'ADMIN', '1')")),
        QString());
    // The member list comes from the member register, plugged in as the program does at start.
    Inicio::ligarGanchos();
    TModemSMS modem;
    TfrmMensagemIndividual *janela = abrir(modem);
    QVERIFY(janela);
    QStringList listados;
    QString aviso;
    // Starts as true, the failing value, so the test also fails when the list never opens and the
    // function below never runs.
    bool fechouSemCelular = true;
    quandoAbrir<TfrmPesquisarMembro>(frmPesquisarMembro, [&](TfrmPesquisarMembro *d) {
        d->edtLocaliza->setText(QStringLiteral("ZUL"));
        listados = coluna(d->DBGrid1->model(), 1);
        // Picks a member by name through its position in the listed rows and confirms with Enter.
        // It is used twice on the same open list: first for the member who must be refused, then
        // for the one who closes it.
        const auto escolher = [&](const QString &nome) {
            d->DBGrid1->setCurrentIndex(d->DBGrid1->model()->index(int(listados.indexOf(nome)), 1));
            d->DBGrid1->setFocus();
            QTest::keyClick(d->DBGrid1, Qt::Key_Return);
        };
        // A member without a mobile number is refused; the list stays open.
        escolher(QStringLiteral("ZULEIDE FIXO"));
        aviso = m_roteiro->ultimoTexto();
        fechouSemCelular = !d->isVisible();
        escolher(QStringLiteral("ZULMIRA COSTA"));
    });
    QTest::mouseClick(janela->btnMembro, Qt::LeftButton);
    // Only the login's members whose name begins with the text.
    QCOMPARE(listados, (QStringList{QStringLiteral("ZULEIDE FIXO"), QStringLiteral("ZULMIRA COSTA")}));
    QCOMPARE(aviso, QStringLiteral("ZULEIDE FIXO não tem um número de celular em Tel 1, Tel 2 ou Tel 3."));
    QVERIFY(!fechouSemCelular);
    QVERIFY(!frmPesquisarMembro);
    // The first of tel1 to tel3 that is a mobile, and the member's city and state.
    QCOMPARE(janela->edtTelefone->valor(), QStringLiteral("(86)9988-7766"));
    QCOMPARE(janela->edtCidade->text(), QStringLiteral("PARNAIBA"));
    QCOMPARE(janela->edtUf->text(), QStringLiteral("PI"));
}

// Creates the QApplication the windows need and runs every slot. The class with Q_OBJECT is
// declared in a source file and not in a header, so the generated moc code has to be included
// after it.
QTEST_MAIN(TstMensagemIndividual)
#include "tst_mensagemindividual.moc"
