/*
 * Exercises the fields of a sending window with real widgets and simulated keys: the lookup of a
 * message code on leaving its field, the masked telephone, the counter of remaining characters,
 * the text limit and the signature. Each test builds its own Tela, while the demo database is
 * opened once and shared by the run. Questions to the operator are answered by a
 * DialogosRoteirizados, whose records are then compared. Tests that depend on keys or focus first
 * wait for the window to become active.
 */
#include "CamposMensagem.h"
#include "Dialogos.h"
#include "RegrasTexto.h"
#include "Sessao.h"
#include "TestDatabase.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// The part of a sending window these rules work on.
struct Tela
{
    // Must stay the first member: the fields below are created in declaration order with this
    // window as their parent, and it deletes them when the Tela goes. Qt's default Tab order also
    // follows creation, which puts the memo right after the code.
    QWidget janela;
    QLineEdit *edtCodigo = new QLineEdit(&janela);
    QPlainTextEdit *memo = new QPlainTextEdit(&janela);
    QLabel *lblRestantes = new QLabel(&janela);
    CampoTelefone *edtTelefone = new CampoTelefone(&janela);
    QLineEdit *edtOutro = new QLineEdit(&janela);

    Tela()
    {
        auto *l = new QVBoxLayout(&janela);
        for (QWidget *w : std::initializer_list<QWidget *>{edtCodigo, memo, lblRestantes, edtTelefone, edtOutro})
            l->addWidget(w);
        edtCodigo->setObjectName(QStringLiteral("edtCodigo"));
        memo->setObjectName(QStringLiteral("memo"));
        lblRestantes->setObjectName(QStringLiteral("lblRestantes"));
        edtTelefone->setObjectName(QStringLiteral("edtTelefone"));
        // Connected for every test, so the label follows the memo also where the limit or the
        // signature changes the text.
        ligarContador(memo, lblRestantes);
    }

    bool mostrar()
    {
        janela.show();
        // False when the window does not become active in time, so callers wrap mostrar() in
        // QVERIFY instead of sending keys to a window without focus.
        return QTest::qWaitForWindowActive(&janela);
    }

    // The operator types a code and moves on with Tab.
    void sairDoCodigo(const QString &codigo)
    {
        // The field needs the focus first, otherwise Tab would not make it lose any. The key is
        // delivered synchronously, so a question it raises is asked inside this call and its
        // answer must be scripted beforehand.
        edtCodigo->setFocus(Qt::OtherFocusReason);
        edtCodigo->setText(codigo);
        QTest::keyClick(edtCodigo, Qt::Key_Tab);
    }
};

// Compared word for word with the question recorded in codigo().
const QString kPergunta =
    QStringLiteral("Não foi encontrada essa mensagem em nossos registros. Deseja procurar em uma lista?");

} // namespace

// Qt Test runs initTestCase first and then the test slots in declaration order; a slot ending in
// _data supplies the rows of the test with the same name.
class TstCamposMensagem : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void codigo_data();
    void codigo();
    void simAbreAPesquisa();
    void saidaDaJanelaNaoConta();
    void telefone_data();
    void telefone();
    void contador();
    void limite();
    void assinatura();

private:
    std::unique_ptr<TestDatabase> m_banco;
};

void TstCamposMensagem::initTestCase()
{
    m_banco = std::make_unique<TestDatabase>(QStringLiteral("camposmensagem"), TestDatabase::Conteudo::Demo);
    // A failure here makes Qt Test skip the remaining tests, so none of them runs without the
    // database.
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
    // Stays set for the whole run; the rows with somenteDoUsuario are looked up under this user.
    sessao().UsuarioLogado = QStringLiteral("DEMO");
}

void TstCamposMensagem::codigo_data()
{
    // Finds the codes by title, so the rows do not depend on the numbers the demo data happens to
    // give.
    auto cod = [this](const char *titulo) {
        return m_banco->valor(QStringLiteral("SELECT codmensagem FROM cadmensagemsms WHERE titulo = ?"),
                              {QString::fromUtf8(titulo)}).toString();
    };
    const QString reuniao = cod("Reunião de pais");
    const QString aviso = cod("Aviso geral");
    // An empty code would quietly turn the rows for existing messages into further cases of an
    // empty field.
    QVERIFY(!reuniao.isEmpty() && !aviso.isEmpty());
    const QString textoReuniao = QString::fromUtf8("Atenção: reunião de pais e mestres na sexta-feira às 19h.");
    const QString textoAviso = QString::fromUtf8("Mensagem da administração.");

    // The order of the columns must match the values streamed into each row, and their names and
    // types the QFETCH lines of codigo().
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<bool>("somenteDoUsuario");
    QTest::addColumn<bool>("deUmaVez");
    QTest::addColumn<bool>("pergunta");
    QTest::addColumn<QString>("codigoFinal");
    QTest::addColumn<QString>("memoFinal");

    // Nothing found and No answered: the memo is emptied in every window.
    QTest::newRow("vazio, de uma vez") << QString() << true << true << true << QString() << QString();
    // Without filling at once an empty code ends up as "0", whereas the row above leaves the field
    // empty.
    QTest::newRow("vazio, sem preencher") << QString() << false << false << true << QStringLiteral("0") << QString();
    // Text that is not a number is expected to count as not found, even with the search not
    // restricted to the user.
    QTest::newRow("não numérico") << QStringLiteral("1 OR 1=1") << false << true << true << QString() << QString();
    QTest::newRow("inexistente") << QStringLiteral("99999") << true << true << true << QString() << QString();
    // Found: the text stands in the memo; filling at once also rewrites the code.
    QTest::newRow("da organização") << QStringLiteral("0") + reuniao << true << true << false << reuniao
                                    << textoReuniao;
    // The zero in front makes a rewrite visible: for code 7, "07" stays as typed here and becomes
    // "7" in the row above.
    QTest::newRow("sem preencher o código") << QStringLiteral("0") + reuniao << false << false << false
                                            << QStringLiteral("0") + reuniao << textoReuniao;
    // Another organisation's template: hidden where the query is narrowed, found where not.
    QTest::newRow("de outra organização, restrito") << aviso << true << true << true << QString() << QString();
    QTest::newRow("de outra organização, livre") << aviso << false << true << false << aviso << textoAviso;
}

void TstCamposMensagem::codigo()
{
    QFETCH(QString, digitado);
    QFETCH(bool, somenteDoUsuario);
    QFETCH(bool, deUmaVez);
    QFETCH(bool, pergunta);
    QFETCH(QString, codigoFinal);
    QFETCH(QString, memoFinal);

    Tela tela;
    int pesquisas = 0;
    // The callback only counts how often the search is opened. The scripted answer is No, so the
    // count must still be 0 at the end.
    new RegraCodigoMensagem(tela.edtCodigo, tela.memo, {somenteDoUsuario, deUmaVez, [&pesquisas] { ++pesquisas; }});
    QVERIFY(tela.mostrar());
    // Gives the memo something to lose, so an empty memo at the end proves that the rule cleared
    // it.
    tela.memo->setPlainText(QStringLiteral("texto anterior"));

    DialogosRoteirizados operador;
    operador.respostas = {Dialogos::Botao::Nao};
    tela.sairDoCodigo(digitado);

    QCOMPARE(tela.edtCodigo->text(), codigoFinal);
    QCOMPARE(tela.memo->toPlainText(), memoFinal);
    QCOMPARE(pesquisas, 0);
    // A message that was found must raise no question at all; one that was not found raises
    // exactly one.
    QCOMPARE(operador.registros.size(), pergunta ? 1 : 0);
    if (pergunta) {
        const auto &r = operador.registros.first();
        QCOMPARE(r.tipo, DialogosRoteirizados::Registro::Tipo::Pergunta);
        QCOMPARE(r.texto, kPergunta);
        QCOMPARE(r.titulo, QStringLiteral("Atenção"));
        QCOMPARE(r.icone, Dialogos::Icone::Pergunta);
    }
    // Tab must lead to the memo in every row, also after a question has been asked and answered.
    QCOMPARE(QApplication::focusWidget(), tela.memo);
}

void TstCamposMensagem::simAbreAPesquisa()
{
    Tela tela;
    // The search dialog fills code and memo itself.
    auto pesquisa = [&tela] {
        tela.edtCodigo->setText(QStringLiteral("7"));
        tela.memo->setPlainText(QStringLiteral("escolhida"));
    };
    new RegraCodigoMensagem(tela.edtCodigo, tela.memo, {true, true, pesquisa});
    QVERIFY(tela.mostrar());
    DialogosRoteirizados operador;
    operador.respostas = {Dialogos::Botao::Sim};
    tela.sairDoCodigo(QString());
    // One question only, and the values set by the search must survive: the rule may not clear the
    // memo or rewrite the code after the callback has run.
    QCOMPARE(operador.registros.size(), 1);
    QCOMPARE(tela.edtCodigo->text(), QStringLiteral("7"));
    QCOMPARE(tela.memo->toPlainText(), QStringLiteral("escolhida"));
}

// Switching to another window is not leaving the field: no question pops up for it.
void TstCamposMensagem::saidaDaJanelaNaoConta()
{
    Tela tela;
    // Neither a search nor an answer is supplied, since leaving for another window should need
    // neither.
    new RegraCodigoMensagem(tela.edtCodigo, tela.memo, {true, true, {}});
    QVERIFY(tela.mostrar());
    DialogosRoteirizados operador;
    tela.edtCodigo->setFocus(Qt::OtherFocusReason);
    QWidget outra;
    outra.show();
    outra.activateWindow();
    // Waiting until the other window is active ensures that the code field has really lost the
    // focus; without it the zero below could pass before anything happened.
    QVERIFY(QTest::qWaitForWindowActive(&outra));
    QCOMPARE(operador.registros.size(), 0);
    QCOMPARE(tela.edtCodigo->text(), QString());
}

void TstCamposMensagem::telefone_data()
{
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<QString>("valor");
    QTest::addColumn<bool>("completo");
    QTest::newRow("intocado") << QString() << RegrasTexto::TelefoneVazio << false;
    QTest::newRow("completo") << QStringLiteral("1171234567") << QStringLiteral("(11)7123-4567") << true;
    QTest::newRow("letras ignoradas") << QStringLiteral("11a7123b4567") << QStringLiteral("(11)7123-4567") << true;
    // Missing digits stay as blanks in their places, so the value keeps its 13 characters: 4 for
    // the area code with brackets, 4 digits, the dash and 4 more.
    QTest::newRow("incompleto") << QStringLiteral("11712") << QStringLiteral("(11)712 -    ") << false;
}

void TstCamposMensagem::telefone()
{
    QFETCH(QString, digitado);
    QFETCH(QString, valor);
    QFETCH(bool, completo);
    Tela tela;
    QVERIFY(tela.mostrar());
    tela.edtTelefone->setFocus(Qt::OtherFocusReason);
    // Puts the cursor at the start of the mask, so that the digits fill it from the first
    // position.
    tela.edtTelefone->home(false);
    QTest::keyClicks(tela.edtTelefone, digitado);
    QCOMPARE(tela.edtTelefone->valor(), valor);
    QCOMPARE(tela.edtTelefone->valor().size(), 13);
    QCOMPARE(tela.edtTelefone->hasAcceptableInput(), completo);
    // The value must also be readable as a Qt property, under the name "valor".
    QCOMPARE(tela.edtTelefone->property("valor").toString(), valor);

    // A stored number comes back as it was, also without its area code.
    tela.edtTelefone->setValor(QStringLiteral("(  )9123-4567"));
    QCOMPARE(tela.edtTelefone->valor(), QStringLiteral("(  )9123-4567"));
    tela.edtTelefone->setValor(RegrasTexto::TelefoneVazio);
    QCOMPARE(tela.edtTelefone->valor(), RegrasTexto::TelefoneVazio);
}

void TstCamposMensagem::contador()
{
    Tela tela;
    // Connecting the counter does not fill the label; the count first appears when the text
    // changes.
    QCOMPARE(tela.lblRestantes->text(), QStringLiteral("..."));
    QVERIFY(tela.mostrar());
    tela.memo->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(tela.memo, Qt::Key_A);
    QCOMPARE(tela.lblRestantes->text(), QStringLiteral("159 Caracteres Restantes"));
    QTest::keyClick(tela.memo, Qt::Key_Backspace);
    QCOMPARE(tela.lblRestantes->text(), QStringLiteral("160 Caracteres Restantes"));
    // 160 - 170 = -10: the count goes below zero instead of stopping there, and text set by the
    // program counts like typed text.
    tela.memo->setPlainText(QString(170, QLatin1Char('x')));
    QCOMPARE(tela.lblRestantes->text(), QStringLiteral("-10 Caracteres Restantes"));
}

void TstCamposMensagem::limite()
{
    Tela tela;
    limitarTexto(tela.memo, 200);
    QVERIFY(tela.mostrar());
    tela.memo->setFocus(Qt::OtherFocusReason);
    // Leaves room for exactly 5 of the 200 characters.
    tela.memo->insertPlainText(QString(195, QLatin1Char('a')));
    tela.memo->moveCursor(QTextCursor::Start);
    // Of a paste that does not fit, only its head goes in, where the cursor stands.
    tela.memo->insertPlainText(QStringLiteral("0123456789"));
    // Of the ten characters pasted, "01234" fits: 5 + 195 = 200. The counter still works from 160,
    // hence 160 - 200 = -40.
    QCOMPARE(tela.memo->toPlainText(), QStringLiteral("01234") + QString(195, QLatin1Char('a')));
    QCOMPARE(tela.lblRestantes->text(), QStringLiteral("-40 Caracteres Restantes"));
    // With the memo full, a typed key must add nothing.
    QTest::keyClick(tela.memo, Qt::Key_B);
    QCOMPARE(tela.memo->toPlainText().size(), 200);
}

void TstCamposMensagem::assinatura()
{
    // The window is not shown here, as the test sends no keys and needs no focus.
    Tela tela;
    tela.memo->setPlainText(QString::fromUtf8("Reunião amanhã."));
    acrescentarAssinatura(tela.memo, QStringLiteral("Secretaria da Escola Modelo"));
    QCOMPARE(tela.memo->toPlainText(), QString::fromUtf8("Reunião amanhã. Secretaria da Escola Modelo"));
    // The signature is joined with one space: 15 + 1 + 27 = 43 characters, and the label must
    // already count them.
    QCOMPARE(tela.lblRestantes->text(), RegrasTexto::CaracteresRestantes(43));
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TstCamposMensagem)
#include "tst_camposmensagem.moc"
