#include "CamposMensagem.h"
#include "Dialogos.h"
#include "RegrasTexto.h"
#include "Sessao.h"
#include "TestDatabase.h"

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// The part of a sending window these rules work on.
struct Tela
{
    // Declared first because the initialisers below take its address as parent. The child widgets
    // are created with new and die with this window.
    QWidget janela;
    QLineEdit *edtCodigo = new QLineEdit(&janela);
    MemoMensagem *memo = new MemoMensagem(&janela);
    QLabel *lblRestantes = new QLabel(&janela);
    CampoTelefone *edtTelefone = new CampoTelefone(&janela);
    QLineEdit *edtOutro = new QLineEdit(&janela);

    Tela()
    {
        auto *l = new QVBoxLayout(&janela);
        for (QWidget *w :
             std::initializer_list<QWidget *>{edtCodigo, memo, lblRestantes, edtTelefone, edtOutro})
            l->addWidget(w);
        edtCodigo->setObjectName(QStringLiteral("edtCodigo"));
        memo->setObjectName(QStringLiteral("memo"));
        lblRestantes->setObjectName(QStringLiteral("lblRestantes"));
        edtTelefone->setObjectName(QStringLiteral("edtTelefone"));
        // Nothing has been counted yet at this point: contador() expects the label still to show
        // "..." right after construction.
        ligarContador(memo, lblRestantes);
    }

    // Focus and key events depend on an active window, so tests call this before they set the
    // focus.
    bool mostrar()
    {
        janela.show();
        return QTest::qWaitForWindowActive(&janela);
    }

    // The operator types a code and moves on with Tab.
    void sairDoCodigo(const QString &codigo)
    {
        // The rule acts when the focus leaves the field, so the field has to hold it first.
        // setText() replaces what stood there, which typing would not do.
        edtCodigo->setFocus(Qt::OtherFocusReason);
        edtCodigo->setText(codigo);
        // Tab order follows the order of creation, so the focus goes from the code to the memo.
        QTest::keyClick(edtCodigo, Qt::Key_Tab);
    }
};

// Compared letter for letter with the question the rule asks, so a change of wording there has to
// be made here too.
const QString kPergunta =
    QStringLiteral("Não foi encontrada essa mensagem em nossos registros. Deseja procurar em uma lista?");

} // namespace

// Qt Test runs initTestCase() first and each function ending in _data before the test it feeds,
// which then runs once per row. codigo_data() already queries m_banco, so the database must be
// created in initTestCase() and nowhere later.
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
    void telefoneApagar();
    void mascarado_data();
    void mascarado();
    void trocaDeMascaraGuardaOsDigitos();
    void contador_data();
    void contador();
    void limite_data();
    void limite();
    void assinatura();

private:
    // Lives as long as the test object; the database is dropped when this is destroyed.
    std::unique_ptr<TestDatabase> m_banco;
};

void TstCamposMensagem::initTestCase()
{
    // Demo content is needed because codigo_data() looks up two of its templates by title.
    m_banco = std::make_unique<TestDatabase>(QStringLiteral("camposmensagem"), TestDatabase::Conteudo::Demo);
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
    // Set before any lookup: the rows restricted to the user's own templates are relative to this
    // login.
    sessao().UsuarioLogado = QStringLiteral("DEMO");
}

void TstCamposMensagem::codigo_data()
{
    // Finds the code by title, so the table does not depend on the numbers the database gave the
    // templates. A missing title gives an empty string.
    auto cod = [this](const char *titulo) {
        return m_banco
            ->valor(QStringLiteral("SELECT codmensagem FROM cadmensagemsms WHERE titulo = ?"),
                    {QString::fromUtf8(titulo)})
            .toString();
    };
    const QString reuniao = cod("Reunião de pais");
    const QString aviso = cod("Aviso geral");
    // An empty code would quietly turn the rows for found templates into other cases, so the data
    // function stops here.
    QVERIFY(!reuniao.isEmpty() && !aviso.isEmpty());
    const QString textoReuniao =
        QString::fromUtf8("Atenção: reunião de pais e mestres na sexta-feira às 19h.");
    const QString textoAviso = QString::fromUtf8("Mensagem da administração.");

    QTest::addColumn<QString>("digitado");
    QTest::addColumn<bool>("somenteDoUsuario");
    QTest::addColumn<bool>("deUmaVez");
    QTest::addColumn<bool>("pergunta");
    QTest::addColumn<int>("resposta"); // to the question, when asked
    QTest::addColumn<QString>("codigoFinal");
    QTest::addColumn<QString>("memoFinal");
    // The answers travel through the table as int and are turned back into buttons in codigo().
    // Rows that ask nothing carry `nao` as a filler.
    const int nao = int(Dialogos::Botao::Nao);
    const int sim = int(Dialogos::Botao::Sim);
    const QString anterior = QStringLiteral("texto anterior");

    // No code: nothing asked, nothing changed.
    QTest::newRow("vazio, de uma vez") << QString() << true << true << false << nao << QString() << anterior;
    QTest::newRow("vazio, sem preencher") << QString() << false << false << false << nao << QString()
                                          << anterior;
    QTest::newRow("brancos") << QStringLiteral("  ") << true << true << false << nao << QStringLiteral("  ")
                             << anterior;
    // Nothing found: the memo keeps its text whatever the answer.
    QTest::newRow("não numérico") << QStringLiteral("1 OR 1=1") << false << true << true << nao << QString()
                                  << anterior;
    // With deUmaVez a code that leads to nothing is cleared, whichever button answers the
    // question.
    QTest::newRow("inexistente, não") << QStringLiteral("99999") << true << true << true << nao << QString()
                                      << anterior;
    QTest::newRow("inexistente, sim, nada escolhido")
        << QStringLiteral("99999") << true << true << true << sim << QString() << anterior;
    // Without deUmaVez the same unknown code stays in the field, although the question is still
    // asked.
    QTest::newRow("inexistente, sem preencher") << QStringLiteral("99999") << true << false << true << nao
                                                << QStringLiteral("99999") << anterior;
    // Found: the text stands in the memo; filling at once also rewrites the code.
    QTest::newRow("da organização") << QStringLiteral("0") + reuniao << true << true << false << nao
                                    << reuniao << textoReuniao;
    // The leading zero makes a rewrite visible. For code 3 the operator types "03": the row above
    // ends with "3", this one keeps "03", and both fill the memo.
    QTest::newRow("sem preencher o código") << QStringLiteral("0") + reuniao << false << false << false << nao
                                            << QStringLiteral("0") + reuniao << textoReuniao;
    // Another organisation's template: hidden where the query is narrowed, found where not.
    QTest::newRow("de outra organização, restrito")
        << aviso << true << true << true << nao << QString() << anterior;
    // The same code as in the row above; only somenteDoUsuario differs, and that decides between
    // the question and the text.
    QTest::newRow("de outra organização, livre")
        << aviso << false << true << false << nao << aviso << textoAviso;
}

void TstCamposMensagem::codigo()
{
    QFETCH(QString, digitado);
    QFETCH(bool, somenteDoUsuario);
    QFETCH(bool, deUmaVez);
    QFETCH(bool, pergunta);
    QFETCH(int, resposta);
    QFETCH(QString, codigoFinal);
    QFETCH(QString, memoFinal);

    Tela tela;
    int pesquisas = 0;
    // The search is replaced by a counter, so the row "inexistente, sim, nada escolhido" behaves
    // like a search dialog closed without a choice.
    new RegraCodigoMensagem(tela.edtCodigo, tela.memo,
                            {somenteDoUsuario, deUmaVez, [&pesquisas] { ++pesquisas; }});
    QVERIFY(tela.mostrar());
    // Gives the memo a text that must survive in each row where no template is found.
    tela.memo->setPlainText(QStringLiteral("texto anterior"));

    // Has to exist before the focus leaves the code, because the question comes up inside
    // sairDoCodigo() and is answered from `respostas`.
    DialogosRoteirizados operador;
    operador.respostas = {Dialogos::Botao(resposta)};
    tela.sairDoCodigo(digitado);

    QCOMPARE(tela.edtCodigo->text(), codigoFinal);
    QCOMPARE(tela.memo->toPlainText(), memoFinal);
    // One search for a question answered with Sim, none for Nao or for no question at all.
    QCOMPARE(pesquisas, pergunta && resposta == int(Dialogos::Botao::Sim) ? 1 : 0);
    // Counting the records also catches a question asked twice for a single exit from the field.
    QCOMPARE(operador.registros.size(), pergunta ? 1 : 0);
    if (pergunta) {
        const auto &r = operador.registros.first();
        QCOMPARE(r.tipo, DialogosRoteirizados::Registro::Tipo::Pergunta);
        QCOMPARE(r.texto, kPergunta);
        QCOMPARE(r.titulo, QStringLiteral("Atenção"));
        QCOMPARE(r.icone, Dialogos::Icone::Pergunta);
    }
    // The focus must end in the memo in each row, also after a question has interrupted the move.
    QCOMPARE(QApplication::focusWidget(), tela.memo);
}

// In codigo() the unknown code is cleared after a Sim with nothing chosen. Here the 7 set by the
// search must survive, so the rule may not clear the field once the search has filled it.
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
    tela.sairDoCodigo(QStringLiteral("99999"));
    QCOMPARE(operador.registros.size(), 1);
    QCOMPARE(tela.edtCodigo->text(), QStringLiteral("7"));
    QCOMPARE(tela.memo->toPlainText(), QStringLiteral("escolhida"));
}

// Switching to another window is not leaving the field: no question pops up for it.
void TstCamposMensagem::saidaDaJanelaNaoConta()
{
    Tela tela;
    // The search callback is left empty, as no question is expected that could lead to it.
    new RegraCodigoMensagem(tela.edtCodigo, tela.memo, {true, true, {}});
    QVERIFY(tela.mostrar());
    DialogosRoteirizados operador;
    tela.edtCodigo->setFocus(Qt::OtherFocusReason);
    QWidget outra;
    outra.show();
    outra.activateWindow();
    // Activation arrives asynchronously, so the records are compared only once the other window is
    // active.
    QVERIFY(QTest::qWaitForWindowActive(&outra));
    QCOMPARE(operador.registros.size(), 0);
    QCOMPARE(tela.edtCodigo->text(), QString());
}

void TstCamposMensagem::telefone_data()
{
    QTest::addColumn<QString>("digitado"); // typed key by key
    QTest::addColumn<QString>("colado");   // then pasted
    QTest::addColumn<QString>("mostrado");
    QTest::addColumn<QString>("valor");
    QTest::addColumn<bool>("completo");
    QTest::addColumn<bool>("sobreTudo"); // the paste replaces everything typed
    // The form of an eleven-digit number, with five digits before the hyphen; a ten-digit one has
    // four there.
    const QString onze = QStringLiteral("(86)99912-3456");
    QTest::newRow("intocado") << QString() << QString() << QString() << RegrasTexto::TelefoneVazio << false
                              << false;
    // Ten digits already make a complete number: 11 is the area code, then 7123 and 4567.
    QTest::newRow("dez dígitos") << QStringLiteral("1171234567") << QString()
                                 << QStringLiteral("(11)7123-4567") << QStringLiteral("(11)7123-4567") << true
                                 << false;
    // After ten digits the field stands at (86)9991-2345; the eleventh, a 6, moves the hyphen and
    // gives (86)99912-3456.
    QTest::newRow("o décimo primeiro muda a máscara")
        << QStringLiteral("86999123456") << QString() << onze << onze << true << false;
    // The final 7 would be a twelfth digit and leaves the field as it was.
    QTest::newRow("o décimo segundo é recusado")
        << QStringLiteral("869991234567") << QString() << onze << onze << true << false;
    QTest::newRow("letras ignoradas")
        << QStringLiteral("11a7123b4567") << QString() << QStringLiteral("(11)7123-4567")
        << QStringLiteral("(11)7123-4567") << true << false;
    // text() ends at the last digit typed, while valor() pads the open places with blanks up to
    // the full mask. The value keeps its length even for an incomplete number.
    QTest::newRow("incompleto") << QStringLiteral("11712") << QString() << QStringLiteral("(11)712")
                                << QStringLiteral("(11)712 -    ") << false << false;
    // The paste holds thirteen digits; without the leading 55 the eleven of the number remain.
    QTest::newRow("colado com +55") << QString() << QStringLiteral("+55 (86) 99912-3456") << onze << onze
                                    << true << false;
    QTest::newRow("colado com 55 e brancos")
        << QString() << QStringLiteral("55 86 99912 3456") << onze << onze << true << false;
    QTest::newRow("colado com DDD") << QString() << QStringLiteral("86 99912-3456") << onze << onze << true
                                    << false;
    QTest::newRow("colado em dígitos")
        << QString() << QStringLiteral("86999123456") << onze << onze << true << false;
    // The two digits typed count together with the nine pasted: 2 + 9 = 11, a complete number.
    QTest::newRow("colado o resto") << QStringLiteral("86") << QStringLiteral("99912-3456") << onze << onze
                                    << true << false;
    // Twelve digits pasted, less the 55, leave ten, so the mask falls back from the eleven-digit
    // form. The typed number does not count, because the selection is replaced.
    QTest::newRow("colado sobre tudo")
        << QStringLiteral("11987654321") << QStringLiteral("55 86 9912 3456")
        << QStringLiteral("(86)9912-3456") << QStringLiteral("(86)9912-3456") << true << true;
    // 2 + 10 digits make twelve. The paste is refused as a whole instead of being cut to the nine
    // that would fit, so only the typed 86 remains.
    QTest::newRow("colagem de doze dígitos recusada")
        << QStringLiteral("86") << QStringLiteral("1234567890") << QStringLiteral("(86")
        << QStringLiteral("(86)    -    ") << false << false;
}

void TstCamposMensagem::telefone()
{
    QFETCH(QString, digitado);
    QFETCH(QString, colado);
    QFETCH(QString, mostrado);
    QFETCH(QString, valor);
    QFETCH(bool, completo);
    QFETCH(bool, sobreTudo);
    Tela tela;
    QVERIFY(tela.mostrar());
    tela.edtTelefone->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(tela.edtTelefone, digitado);
    // With everything selected the paste replaces the typed digits instead of adding to them.
    if (sobreTudo)
        tela.edtTelefone->selectAll();
    if (!colado.isEmpty()) {
        QGuiApplication::clipboard()->setText(colado);
        // Pastes with the keys, as the operator would, so the field's own handling of the paste
        // takes part.
        QTest::keyClick(tela.edtTelefone, Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(tela.edtTelefone->text(), mostrado);
    QCOMPARE(tela.edtTelefone->valor(), valor);
    // The value must be the same when read through the Qt property by name.
    QCOMPARE(tela.edtTelefone->property("valor").toString(), valor);
    // Each row with some input leaves at least one digit in the field, so it is empty exactly when
    // nothing was typed or pasted.
    QCOMPARE(tela.edtTelefone->vazio(), digitado.isEmpty() && colado.isEmpty());
    QCOMPARE(tela.edtTelefone->completo(), completo);
    // The mask's own verdict has to agree with completo(), for ten digits as well as for eleven.
    QCOMPARE(tela.edtTelefone->hasAcceptableInput(), completo);
}

// Backspace and Delete beside a literal erase the digit beyond it; the mask follows the count.
void TstCamposMensagem::telefoneApagar()
{
    Tela tela;
    QVERIFY(tela.mostrar());
    CampoTelefone *campo = tela.edtTelefone;
    campo->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(campo, QStringLiteral("86999123456"));
    QTest::keyClick(campo, Qt::Key_Backspace);
    // Ten digits are left, so the hyphen moves back by one place.
    QCOMPARE(campo->text(), QStringLiteral("(86)9991-2345"));
    campo->setCursorPosition(9); // just after the hyphen
    QTest::keyClick(campo, Qt::Key_Backspace);
    // The hyphen itself cannot be erased, so the 1 before it goes: 86 9991 2345 becomes 86 9992
    // 345. The cursor then stands at 7, where the 1 was.
    QCOMPARE(campo->text(), QStringLiteral("(86)9992-345"));
    QCOMPARE(campo->cursorPosition(), 7);
    campo->setCursorPosition(3); // just before the closing bracket
    QTest::keyClick(campo, Qt::Key_Delete);
    // Delete skips the bracket and takes the first 9 behind it: 86 9992 345 becomes 86 9923 45.
    QCOMPARE(campo->text(), QStringLiteral("(86)9923-45"));
    QTest::keyClick(campo, Qt::Key_Backspace);
    // Backspace now takes the 6 of the area code, and the digits behind it move up: 89 9234 5.
    QCOMPARE(campo->text(), QStringLiteral("(89)9234-5"));

    // A stored number comes back as it was: also without its area code, which no longer makes
    // it complete.
    campo->setValor(QStringLiteral("(  )9123-4567"));
    // The blanks of the area code keep their places; the eight digits must not slide into the
    // brackets.
    QCOMPARE(campo->valor(), QStringLiteral("(  )9123-4567"));
    QVERIFY(!campo->completo());
    campo->setValor(QStringLiteral("(86)99912-3456"));
    QCOMPARE(campo->text(), QStringLiteral("(86)99912-3456"));
    QVERIFY(campo->completo());
    // The empty mask, not an empty string, is the value that clears the field.
    campo->setValor(RegrasTexto::TelefoneVazio);
    QCOMPARE(campo->valor(), RegrasTexto::TelefoneVazio);
    QVERIFY(campo->vazio());
}

void TstCamposMensagem::mascarado_data()
{
    QTest::addColumn<QString>("mascara");
    QTest::addColumn<QString>("entrada");
    QTest::addColumn<QString>("valor");
    QTest::addColumn<bool>("preenchido");
    QTest::addColumn<bool>("vazio");
    // The rows tell three states apart: filled, empty, and partly filled, which is neither of the
    // two.
    const QString cpf = CampoMascarado::MascaraCpf, cnpj = CampoMascarado::MascaraCnpj,
                  cep = CampoMascarado::MascaraCep, data = CampoMascarado::MascaraData;
    QTest::newRow("CPF formado") << cpf << QStringLiteral("529.982.247-25")
                                 << QStringLiteral("529.982.247-25") << true << false;
    QTest::newRow("CPF em dígitos") << cpf << QStringLiteral("52998224725")
                                    << QStringLiteral("529.982.247-25") << true << false;
    // The digits fill the mask from the left, 529 and then 9, and each open place stays a blank.
    QTest::newRow("CPF pela metade") << cpf << QStringLiteral("5299") << QStringLiteral("529.9  .   -  ")
                                     << false << false;
    // An empty field still returns the separators of its mask, so callers have to ask vazio() and
    // not compare with an empty string.
    QTest::newRow("CPF vazio") << cpf << QString() << QStringLiteral("   .   .   -  ") << false << true;
    QTest::newRow("CNPJ") << cnpj << QStringLiteral("12345678000195") << QStringLiteral("12.345.678/0001-95")
                          << true << false;
    // Only the digits of the input count: 64000100 is laid into the mask again, which puts a point
    // after 64.
    QTest::newRow("CEP de outro formato")
        << cep << QStringLiteral("64000-100") << QStringLiteral("64.000-100") << true << false;
    QTest::newRow("data") << data << QStringLiteral("14/03/2012") << QStringLiteral("14/03/2012") << true
                          << false;
    QTest::newRow("data vazia") << data << QString() << QStringLiteral("  /  /    ") << false << true;
}

void TstCamposMensagem::mascarado()
{
    QFETCH(QString, mascara);
    QFETCH(QString, entrada);
    QFETCH(QString, valor);
    QFETCH(bool, preenchido);
    QFETCH(bool, vazio);
    // Needs no window, since setValor() works without focus.
    CampoMascarado campo(mascara);
    campo.setValor(entrada);
    QCOMPARE(campo.valor(), valor);
    QCOMPARE(campo.preenchido(), preenchido);
    QCOMPARE(campo.vazio(), vazio);
    QCOMPARE(campo.property("valor").toString(), valor);
}

// Choosing CNPJ after typing a CPF (and back) keeps the digits in their order.
void TstCamposMensagem::trocaDeMascaraGuardaOsDigitos()
{
    Tela tela;
    auto *campo = new CampoMascarado(CampoMascarado::MascaraCpf, &tela.janela);
    tela.janela.layout()->addWidget(campo);
    QVERIFY(tela.mostrar());
    campo->setFocus(Qt::OtherFocusReason);
    // Keys go in at the cursor, so it is put at the first place of the mask before typing.
    campo->home(false);
    QTest::keyClicks(campo, QStringLiteral("52998224725"));
    QCOMPARE(campo->valor(), QStringLiteral("529.982.247-25"));
    campo->setMascara(CampoMascarado::MascaraCnpj);
    // Eleven digits in a mask of fourteen: 52, 998, 224 and 725 fill it from the left and three
    // places stay blank, so the field no longer counts as filled.
    QCOMPARE(campo->valor(), QStringLiteral("52.998.224/725 -  "));
    QVERIFY(!campo->preenchido());
    campo->setMascara(CampoMascarado::MascaraCpf);
    // Nothing was lost on the way, so the first value comes back exactly.
    QCOMPARE(campo->valor(), QStringLiteral("529.982.247-25"));
}

void TstCamposMensagem::contador_data()
{
    QTest::addColumn<QString>("teclas"); // "\n" stands for Enter
    QTest::addColumn<QString>("texto");  // what leaves the memo
    QTest::addColumn<QString>("restantes");
    QTest::newRow("uma letra") << QStringLiteral("a") << QStringLiteral("a")
                               << QStringLiteral("159 Caracteres Restantes");
    // The line break leaves as CR LF and counts what it takes there.
    QTest::newRow("quebra de linha") << QStringLiteral("a\nb") << QStringLiteral("a\r\nb")
                                     << QStringLiteral("156 Caracteres Restantes");
    // Each break counts two: 1 + 2 + 2 + 1 = 6, and 160 - 6 = 154.
    QTest::newRow("linha em branco") << QStringLiteral("a\n\nb") << QStringLiteral("a\r\n\r\nb")
                                     << QStringLiteral("154 Caracteres Restantes");
}

void TstCamposMensagem::contador()
{
    QFETCH(QString, teclas);
    QFETCH(QString, texto);
    QFETCH(QString, restantes);
    Tela tela;
    QCOMPARE(tela.lblRestantes->text(), QStringLiteral("..."));
    QVERIFY(tela.mostrar());
    tela.memo->setFocus(Qt::OtherFocusReason);
    // Enter is sent as a key of its own; the other characters go through keyClicks().
    for (const QChar c : teclas) {
        if (c == u'\n')
            QTest::keyClick(tela.memo, Qt::Key_Return);
        else
            QTest::keyClicks(tela.memo, QString(c));
    }
    // textoDoMemo() gives the text with CR LF, the form the counter measures, while toPlainText()
    // has a single newline for a break.
    QCOMPARE(textoDoMemo(tela.memo), texto);
    QCOMPARE(tela.lblRestantes->text(), restantes);
    QTest::keyClick(tela.memo, Qt::Key_Backspace);
    // Each row ends in a letter, so Backspace takes exactly one character from the count.
    QCOMPARE(tela.lblRestantes->text(), RegrasTexto::CaracteresRestantes(int(texto.size()) - 1));
    tela.memo->setPlainText(QString(170, QLatin1Char('x')));
    // No limit is set on this memo; the counter goes below zero, 160 - 170 = -10, and does not
    // stop at 0.
    QCOMPARE(tela.lblRestantes->text(), QStringLiteral("-10 Caracteres Restantes"));
}

void TstCamposMensagem::limite_data()
{
    QTest::addColumn<QString>("inicial");  // put into the memo by the program
    QTest::addColumn<int>("cursor");       // where the operator stands; -1: at the end
    // With 20 of 190 characters selected and 30 pasted, only 20 go in: the text stays at 190, over
    // the limit but no longer than before.
    QTest::addColumn<int>("selecionados"); // characters selected after the cursor
    QTest::addColumn<QString>("acao");     // digitar ("\n" is Enter), colar, menu, soltar, compor, apagar
    QTest::addColumn<QString>("entrada");
    QTest::addColumn<QString>("final");
    QTest::addColumn<int>("restantes");
    // Different letters before and after the cursor show which side lost characters, which the
    // length alone would not tell.
    const auto a = [](int n) { return QString(n, QLatin1Char('a')); };
    const auto b = [](int n) { return QString(n, QLatin1Char('b')); };

    // 165 keys for 160 places: the last five are refused.
    QTest::newRow("digitado além de 160")
        << QString() << -1 << 0 << "digitar" << QString(165, QLatin1Char('x'))
        << QString(160, QLatin1Char('x')) << 0;
    // The text is full at 80 + 80, so the keys are refused in the middle too. Neither the b behind
    // the cursor nor the end of the text may give way for them.
    QTest::newRow("digitado no meio de 160") << a(80) + b(80) << 80 << 0 << "digitar"
                                             << "zz" << a(80) + b(80) << 0;
    // A long template: the operator's keys neither cut it nor eat the text before the cursor.
    QTest::newRow("digitado no meio de um modelo longo") << a(100) + b(90) << 100 << 0 << "digitar"
                                                         << "z" << a(100) + b(90) << -30;
    // 190 characters are 30 over the limit; typing at the very start must change nothing either.
    QTest::newRow("digitado no começo de um modelo longo") << a(100) + b(90) << 0 << 0 << "digitar"
                                                           << "zz" << a(100) + b(90) << -30;
    // A break needs two places, as it leaves as CR LF. With one place left it is refused and the 1
    // remains.
    QTest::newRow("Enter com um restante") << a(159) << -1 << 0 << "digitar"
                                           << "\n"
                                           << a(159) << 1;
    // 158 + 2 = 160: the break just fits and uses up the count.
    QTest::newRow("Enter com dois restantes") << a(158) << -1 << 0 << "digitar"
                                              << "\n"
                                              << a(158) + "\n"
                                              << 0;
    // Ten places are free, so the first ten of the sixteen pasted characters go in and the old
    // text stays whole behind them.
    QTest::newRow("colado no começo, só a cabeça") << a(150) << 0 << 0 << "colar"
                                                   << "0123456789ABCDEF"
                                                   << "0123456789" + a(150) << 0;
    QTest::newRow("colado pelo menu") << a(150) << 0 << 0 << "menu"
                                      << "0123456789ABCDEF"
                                      << "0123456789" + a(150) << 0;
    // Five places are free: 1, 2, the break with its two, and 4 fill them; the 5 is dropped.
    QTest::newRow("colado com quebra") << a(155) << -1 << 0 << "colar"
                                       << "12\n45" << a(155) + "12\n4" << 0;
    // After the 1 a single place is left, too little for the break. The paste ends there, so the 2
    // behind the break is not moved up to use that place.
    QTest::newRow("colado, a quebra não cabe") << a(158) << -1 << 0 << "colar"
                                               << "1\n2" << a(158) + "1" << 1;
    // Over a selection the text may keep its length, not grow.
    QTest::newRow("colado sobre seleção de um modelo longo")
        << a(190) << 10 << 20 << "colar" << QString(30, QLatin1Char('x'))
        << a(10) + QString(20, QLatin1Char('x')) + a(160) << -30;
    // Of the ten dropped characters five fit, 155 + 5 = 160, and they land at position 100.
    QTest::newRow("solto no meio") << a(155) << 100 << 0 << "soltar"
                                   << "0123456789" << a(100) + "01234" + a(55) << 0;
    // Over the limit already, so nothing of the drop is taken, though the drop event itself is
    // still accepted.
    QTest::newRow("solto num modelo longo") << a(190) << 100 << 0 << "soltar"
                                            << "0123456789" << a(190) << -30;
    // An input method's text (a phone keyboard, a dictation tool) is held the same way.
    QTest::newRow("método de entrada no meio") << a(155) << 100 << 0 << "compor"
                                               << "0123456789" << a(100) + "01234" + a(55) << 0;
    QTest::newRow("método de entrada num modelo longo") << a(190) << 100 << 0 << "compor"
                                                        << "0123456789" << a(190) << -30;
    // Deleting has to work above the limit as well, as it is how the operator shortens a long
    // template: 190 - 1 = 189, and 160 - 189 = -29.
    QTest::newRow("apagado de um modelo longo")
        << a(190) << -1 << 0 << "apagar" << QString() << a(189) << -29;
    // The empty entry presses no key; the row only checks that a loaded text of 200 stays whole
    // and shows 160 - 200 = -40.
    QTest::newRow("modelo de 200") << a(200) << -1 << 0 << "digitar" << QString() << a(200) << -40;
}

void TstCamposMensagem::limite()
{
    QFETCH(QString, inicial);
    QFETCH(int, cursor);
    QFETCH(int, selecionados);
    QFETCH(QString, acao);
    QFETCH(QString, entrada);
    QFETCH(QString, final);
    QFETCH(int, restantes);
    Tela tela;
    // Set before the text goes in, so that the comparison below shows the limit does not cut what
    // the program loads.
    tela.memo->setLimite(RegrasTexto::CaracteresPorMensagem);
    QVERIFY(tela.mostrar());
    tela.memo->setPlainText(inicial);
    QCOMPARE(tela.memo->toPlainText(), inicial); // what the program puts in stays whole
    tela.memo->setFocus(Qt::OtherFocusReason);
    QTextCursor c = tela.memo->textCursor();
    const int inicio = cursor < 0 ? int(inicial.size()) : cursor;
    c.setPosition(inicio);
    // Moves the cursor but keeps the anchor, which selects `selecionados` characters; with 0
    // nothing is selected.
    c.setPosition(inicio + selecionados, QTextCursor::KeepAnchor);
    // textCursor() returns a copy, so the change takes effect only when it is set back.
    tela.memo->setTextCursor(c);

    if (acao == QLatin1String("digitar")) {
        for (const QChar ch : entrada) {
            if (ch == u'\n')
                QTest::keyClick(tela.memo, Qt::Key_Return);
            else
                QTest::keyClicks(tela.memo, QString(ch));
        }
    } else if (acao == QLatin1String("colar")) {
        QApplication::clipboard()->setText(entrada);
        // The shortcut and the direct call of paste() in the next branch are two ways in, and the
        // limit has to hold for both.
        QTest::keyClick(tela.memo, Qt::Key_V, Qt::ControlModifier);
    } else if (acao == QLatin1String("menu")) {
        QApplication::clipboard()->setText(entrada); // the context menu's entry calls paste()
        tela.memo->paste();
    } else if (acao == QLatin1String("soltar")) {
        // Dragged from elsewhere and let go where the cursor stands.
        QMimeData dados;
        dados.setText(entrada);
        // cursorRect() is in viewport coordinates, which is why both events below go to the
        // viewport and not to the memo.
        const QPoint ponto = tela.memo->cursorRect().center();
        // A drop follows an accepted drag, so the enter event is sent and checked first. Both
        // events only point to `dados`, which therefore has to outlive them.
        QDragEnterEvent entra(ponto, Qt::CopyAction, &dados, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tela.memo->viewport(), &entra);
        QVERIFY(entra.isAccepted());
        QDropEvent solta(QPointF(ponto), Qt::CopyAction, &dados, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tela.memo->viewport(), &solta);
        QVERIFY(solta.isAccepted());
    } else if (acao == QLatin1String("compor")) {
        QInputMethodEvent composicao;
        // Only committed text is sent, with no preedit string before it, as when a whole word
        // arrives at once.
        composicao.setCommitString(entrada);
        QApplication::sendEvent(tela.memo, &composicao);
    } else if (acao == QLatin1String("apagar")) {
        QTest::keyClick(tela.memo, Qt::Key_Backspace);
    } else {
        // A misspelt action in the table fails here instead of passing as a row in which nothing
        // was done.
        QFAIL("ação desconhecida");
    }
    QCOMPARE(tela.memo->toPlainText(), final);
    QCOMPARE(tela.lblRestantes->text(), QStringLiteral("%1 Caracteres Restantes").arg(restantes));

    // Undo walks back to the program's text without ever bringing back what was cut.
    const int teto = std::max(RegrasTexto::CaracteresPorMensagem, int(inicial.size()));
    // The ceiling is 160, or the loaded length where that is greater: 190 for a template of 190.
    // It is checked after each step, and the cap of 200 steps keeps an undo history that does not
    // run out from hanging the test.
    for (int passo = 0; passo < 200 && tela.memo->document()->isUndoAvailable(); ++passo) {
        tela.memo->undo();
        QVERIFY(textoDoMemo(tela.memo).size() <= teto);
    }
    // setPlainText() clears the undo history, so the walk ends at the loaded text and not at an
    // empty memo.
    QCOMPARE(tela.memo->toPlainText(), inicial);
}

void TstCamposMensagem::assinatura()
{
    Tela tela;
    tela.memo->setLimite(RegrasTexto::CaracteresPorMensagem);
    tela.memo->setPlainText(QString::fromUtf8("Reunião amanhã."));
    acrescentarAssinatura(tela.memo, QStringLiteral("Secretaria da Escola Modelo"));
    QCOMPARE(tela.memo->toPlainText(), QString::fromUtf8("Reunião amanhã. Secretaria da Escola Modelo"));
    // 15 characters of text, one blank and 27 of signature make 43.
    QCOMPARE(tela.lblRestantes->text(), RegrasTexto::CaracteresRestantes(43));

    // Past the limit the signature is still put in whole.
    const QString longo(150, QLatin1Char('a'));
    tela.memo->setPlainText(longo);
    acrescentarAssinatura(tela.memo, QStringLiteral("Secretaria da Escola Modelo"));
    QCOMPARE(tela.memo->toPlainText(), longo + QStringLiteral(" Secretaria da Escola Modelo"));
    // 150 + 1 + 27 = 178, and 160 - 178 = -18: the limit holds back the operator's input, not the
    // signature.
    QCOMPARE(tela.lblRestantes->text(), QStringLiteral("-18 Caracteres Restantes"));
}

// QTEST_MAIN supplies the application object that the widgets need. The class with Q_OBJECT stands
// in a .cpp, so the moc output is included after it.
QTEST_MAIN(TstCamposMensagem)
#include "tst_camposmensagem.moc"
