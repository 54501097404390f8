/*
 * Drives a data-entry window with synthetic keys, clipboard text, moves and closes, and checks
 * focus, colours, text and lifetime afterwards. Qt Test runs init() before a test function and
 * cleanup() after it, once per row when a matching _data() slot supplies rows, so the tests that
 * use m_janela start on a newly built, active window. That pointer is the state the tests share,
 * and it turns null by itself when the window is deleted. Tests of the free helper functions build
 * their own dialog, widget or grid on the stack instead.
 */
#include "CaixaDeLetras.h"
#include "EntradaWindows1252.h"
#include "Grades.h"
#include "Janelas.h"
#include "TDBEdit.h"
#include "Teclado.h"
#include "UModelo.h"
#include "Windows1252.h"

#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A window as the data-entry windows build theirs: a button in Panel1, edits in Panel2.
class JanelaTeste : public TfrmModelo
{
public:
    // The order of creation matters: Qt chains widgets for Tab in the order they are made, so
    // btnSalvar comes first and edtUltimo last among those that take focus. The tests on Enter and
    // Tab rely on this order, so a control added here changes what they expect.
    explicit JanelaTeste(QWidget *dono = nullptr) : TfrmModelo(dono)
    {
        setObjectName(QStringLiteral("frmTeste"));
        btnSalvar = new QPushButton(QStringLiteral("Salvar"), Panel1);
        btnSalvar->setObjectName(QStringLiteral("btnSalvar"));
        auto *conteudo = new QVBoxLayout(Panel2);
        edtNome = new QLineEdit(Panel2);
        edtNome->setObjectName(QStringLiteral("edtNome"));
        spnQtd = new QSpinBox(Panel2);
        spnQtd->setObjectName(QStringLiteral("spnQtd"));
        edtCidade = new TDBEdit(Panel2);
        edtCidade->setObjectName(QStringLiteral("edtCidade"));
        memo = new QPlainTextEdit(Panel2);
        memo->setObjectName(QStringLiteral("memo"));
        // Without this, Tab would insert a tab character in the memo, and the walk in
        // soAEdicaoComFocoFicaAmarela() would stop moving there.
        memo->setTabChangesFocus(true);
        edtUltimo = new QLineEdit(Panel2);
        edtUltimo->setObjectName(QStringLiteral("edtUltimo"));
        data = new QDateEdit(Panel2);
        data->setObjectName(QStringLiteral("data"));
        for (QWidget *w : {static_cast<QWidget *>(edtNome), static_cast<QWidget *>(spnQtd),
                           static_cast<QWidget *>(edtCidade), static_cast<QWidget *>(memo),
                           static_cast<QWidget *>(edtUltimo), static_cast<QWidget *>(data)})
            conteudo->addWidget(w);
        // The date edit is no stop for Enter in these tests: edtUltimo is the last control.
        data->setFocusPolicy(Qt::NoFocus);
    }

    QPushButton *btnSalvar;
    QLineEdit *edtNome;
    QSpinBox *spnQtd;
    TDBEdit *edtCidade;
    QPlainTextEdit *memo;
    QLineEdit *edtUltimo;
    QDateEdit *data;
};

// Reads the background from the widget's own palette, not from rendered pixels, so a colour
// painted by other means would go unnoticed.
QColor fundo(const QWidget *w)
{
    return w->palette().color(QPalette::Base);
}

} // namespace

class TstModelo : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test function and before each data row, so no row sees text, focus or
    // position left by the previous one.
    void init();
    void cleanup();
    void quadro();
    void enterAvancaEOControleRecebeATecla();
    void enterNoUltimoVoltaAoPrimeiro();
    void soAEdicaoComFocoFicaAmarela();
    void voltaParaATela_data();
    void voltaParaATela();
    void liberaAoFechar();
    void entradasSoAceitamWindows1252();
    void restricaoForaDaBase();
    void formatoData();
    void dialogoSimplesEnterEEsc();
    void converterCaixa_data();
    void converterCaixa();
    void larguraDeColuna_data();
    void larguraDeColuna();

private:
    // A QPointer because the window may delete itself during a test, as in liberaAoFechar(); it is
    // then null, and the delete in cleanup() does nothing.
    QPointer<JanelaTeste> m_janela;
};

void TstModelo::init()
{
    m_janela = new JanelaTeste;
    m_janela->show();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus checks need this wait. If it fails here, Qt Test skips the test function.
    QVERIFY(QTest::qWaitForWindowActive(m_janela));
}

void TstModelo::cleanup()
{
    delete m_janela.data();
}

void TstModelo::quadro()
{
    auto *p1 = m_janela->findChild<QFrame *>(QStringLiteral("Panel1"));
    auto *p2 = m_janela->findChild<QFrame *>(QStringLiteral("Panel2"));
    QVERIFY(p1 && p2);
    QCOMPARE(p1->height(), 41);
    QCOMPARE(p1->geometry().top(), 0);
    // Panel1 is 41 pixels high and covers rows 0 to 40, so Panel2 starts at row 41 with no gap.
    QCOMPARE(p2->geometry().top(), 41);
    // QRect::bottom() is top + height - 1: in a window 300 pixels high, the last row is 299.
    QCOMPARE(p2->geometry().bottom(), m_janela->height() - 1);
    QVERIFY(m_janela->testAttribute(Qt::WA_DeleteOnClose));
    // Hints: yellow, shown after 100 ms.
    QCOMPARE(QToolTip::palette().color(QPalette::ToolTipBase), QColor(Qt::yellow));
    // The hint is asked with the edit as its widget, so the answer comes from the style in force
    // for that control.
    QCOMPARE(
        m_janela->edtNome->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, m_janela->edtNome),
        100);
    // Centred on the screen at the first show.
    const QRect area = m_janela->screen()->availableGeometry();
    // The window system may place the window some time after show(), hence the retry. The one
    // pixel of slack absorbs the rounding when a width or height is halved.
    QTRY_VERIFY(qAbs(m_janela->frameGeometry().center().x() - area.center().x()) <= 1 &&
                qAbs(m_janela->frameGeometry().center().y() - area.center().y()) <= 1);
}

void TstModelo::enterAvancaEOControleRecebeATecla()
{
    // The focus change alone would not show that the edit handled the key; returnPressed, emitted
    // once, proves that it got the key as well.
    QSignalSpy enterNoNome(m_janela->edtNome, &QLineEdit::returnPressed);
    m_janela->edtNome->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(m_janela->edtNome, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), m_janela->spnQtd);
    QCOMPARE(enterNoNome.count(), 1);

    // The keypad's Enter moves on as well; in the memo the key still does its work.
    m_janela->memo->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(m_janela->memo, QStringLiteral("ab"));
    // The keypad key has its own code, Key_Enter, distinct from the Key_Return used above, so both
    // need to be covered.
    QTest::keyClick(m_janela->memo, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(QApplication::focusWidget(), m_janela->edtUltimo);
    // The line break shows the memo processed the key before focus left it.
    QCOMPARE(m_janela->memo->toPlainText(), QStringLiteral("ab\n"));
}

void TstModelo::enterNoUltimoVoltaAoPrimeiro()
{
    // The spy must exist before the key is sent, since it records only what is emitted after its
    // creation.
    QSignalSpy cliques(m_janela->btnSalvar, &QPushButton::clicked);
    QSignalSpy enterNoUltimo(m_janela->edtUltimo, &QLineEdit::returnPressed);
    m_janela->edtUltimo->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(m_janela->edtUltimo, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), m_janela->btnSalvar);
    QCOMPARE(enterNoUltimo.count(), 1);
    // The button the focus landed on is not pressed by the Enter that brought it there.
    QCOMPARE(cliques.count(), 0);
    // An Enter that reached a default button or accepted the dialog would have closed the window.
    QVERIFY(m_janela->isVisible());
}

void TstModelo::soAEdicaoComFocoFicaAmarela()
{
    // The spin box and the memo are left out on purpose of this list: focus on them must not
    // change which edit is yellow.
    const QList<QWidget *> edicoes = {m_janela->edtNome, m_janela->edtCidade, m_janela->edtUltimo};
    m_janela->btnSalvar->setFocus(Qt::OtherFocusReason);
    QWidget *amarela = nullptr;
    // Tab order: btnSalvar, edtNome, spin box, edtCidade, memo, edtUltimo, btnSalvar, edtNome.
    for (int passo = 0; passo < 7; ++passo) {
        // The key goes to whichever widget has the focus now, since the target changes with each
        // step. Seven steps from btnSalvar go once round the six stops and end on edtNome again.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *foco = QApplication::focusWidget();
        if (edicoes.contains(foco))
            amarela = foco; // a control that is no edit leaves the colours as they were
        for (QWidget *e : edicoes) {
            if (amarela)
                QCOMPARE(fundo(e), e == amarela ? QColor(Qt::yellow) : QColor(Qt::white));
        }
        // A spin box holds a QLineEdit of its own inside, which code that looks for line edits by
        // type would also find; it must not turn yellow.
        QVERIFY(fundo(m_janela->spnQtd->findChild<QLineEdit *>()) != QColor(Qt::yellow));
    }
    QCOMPARE(amarela, m_janela->edtNome);
}

// The first text is the row's label in the output; the second is what voltaParaATela() searches
// for words, so changing it changes which edges are tested.
void TstModelo::voltaParaATela_data()
{
    QTest::addColumn<QString>("borda");
    QTest::newRow("esquerda") << QStringLiteral("esquerda");
    QTest::newRow("topo") << QStringLiteral("topo");
    QTest::newRow("direita") << QStringLiteral("direita");
    QTest::newRow("base") << QStringLiteral("base");
    QTest::newRow("canto superior esquerdo") << QStringLiteral("superior esquerdo");
    QTest::newRow("canto inferior direito") << QStringLiteral("inferior direito");
}

// Moves the window partly off the screen and waits for it to come back to the nearest position
// where its whole frame fits. A corner row pushes it out on both axes at once.
void TstModelo::voltaParaATela()
{
    QFETCH(QString, borda);
    const QRect area = m_janela->screen()->availableGeometry();
    // The frame's size, title bar and borders included, because the limits below are for the whole
    // window as seen on the screen.
    const QSize tam = m_janela->frameGeometry().size();
    // A window larger than the area would have no position that fits, and xMax or yMax would fall
    // before the area's start.
    QVERIFY(tam.width() < area.width() && tam.height() < area.height());
    const int xMeio = area.x() + 20, yMeio = area.y() + 20;
    // The largest left position that keeps the right edge inside: with an area 1920 wide from 0
    // and a frame 400 wide it is 1520, so the "direita" row moves to 1610 and expects 1520.
    const int xMax = area.x() + area.width() - tam.width();
    const int yMax = area.y() + area.height() - tam.height();

    // An axis that the row doesn't name keeps its start, 20 pixels inside the area, and is
    // expected to stay there.
    QPoint para(xMeio, yMeio), esperado(xMeio, yMeio);
    // The cut-off word matches both "esquerda" and "esquerdo". Thus "superior esquerdo" meets this
    // condition and the next one, and both axes are pushed out.
    if (borda.contains(QLatin1String("esquerd")))
        para.rx() = area.x() - 70, esperado.rx() = area.x();
    if (borda.contains(QLatin1String("topo")) || borda.contains(QLatin1String("superior")))
        para.ry() = area.y() - 50, esperado.ry() = area.y();
    if (borda.contains(QLatin1String("direit")))
        para.rx() = xMax + 90, esperado.rx() = xMax;
    if (borda.contains(QLatin1String("base")) || borda.contains(QLatin1String("inferior")))
        para.ry() = yMax + 60, esperado.ry() = yMax;

    m_janela->move(para);
    QTRY_COMPARE(m_janela->frameGeometry().topLeft(), esperado);
}

void TstModelo::liberaAoFechar()
{
    // Closed from inside, while the opener still holds it: the opener must not free it twice.
    JanelaTeste *referencia = nullptr;
    // abrirJanela() blocks until the window closes, so the closing must be queued beforehand. The
    // lambda captures the variable by reference because it is still null here and is filled only
    // during the call.
    QTimer::singleShot(0, this, [&referencia] {
        QVERIFY(referencia);
        referencia->accept();
    });
    QCOMPARE(abrirJanela(nullptr, referencia), int(QDialog::Accepted));
    // The opener's variable must be null after the call, or it would point to a window that is
    // already gone.
    QVERIFY(!referencia);

    // Closed on its own, it frees itself.
    QPointer<JanelaTeste> janela = m_janela.data();
    // Closing deletes the window through WA_DeleteOnClose, and that happens later in the event
    // loop, hence the retry below. m_janela becomes null too, so cleanup() has nothing left to
    // delete.
    janela->close();
    QTRY_VERIFY(janela.isNull());
}

void TstModelo::entradasSoAceitamWindows1252()
{
    const QString comEmoji = QString::fromUtf8("Olá 😀 ação €!");
    // Two spaces stay together, the ones on either side of the dropped emoji. The euro sign stays
    // because Windows-1252 has it, though Latin-1 does not.
    const QString semEmoji = QString::fromUtf8("Olá  ação €!");
    QApplication::clipboard()->setText(comEmoji);
    // Makes sure the clipboard really carries the emoji; otherwise the paste would pass with
    // nothing to filter.
    QCOMPARE(QApplication::clipboard()->text(), comEmoji);

    // Watches the texts announced on the way, not just the final one: an edit that took the emoji
    // and removed it afterwards would still have shown it to listeners of textChanged.
    QSignalSpy mudancas(m_janela->edtNome, &QLineEdit::textChanged);
    m_janela->edtNome->setFocus(Qt::OtherFocusReason);
    m_janela->edtNome->paste();
    QCOMPARE(m_janela->edtNome->text(), semEmoji);
    // The emoji takes two QChars, so the clipboard text has 14 and the kept text 12; the cursor
    // must end at 12, not at a position counted with the emoji.
    QCOMPARE(m_janela->edtNome->cursorPosition(), int(semEmoji.size()));
    for (const auto &args : std::as_const(mudancas))
        QVERIFY(!args.at(0).toString().contains(QString::fromUtf8("😀")));

    m_janela->memo->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(m_janela->memo, QStringLiteral("x"));
    QTest::keyClick(m_janela->memo, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClicks(m_janela->memo, QStringLiteral("y"));
    // An emoji arrives as the text of an input method (the desktop's emoji picker) ...
    QInputMethodEvent composicao;
    composicao.setCommitString(QString::fromUtf8("😀"));
    QApplication::sendEvent(m_janela->memo, &composicao);
    // ... or as the text of a key.
    QKeyEvent tecla(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("😀"));
    QApplication::sendEvent(m_janela->memo, &tecla);
    QTest::keyClicks(m_janela->memo, QStringLiteral("z"));
    // "y" and "z" end up side by side because the two emojis sent between them left nothing
    // behind.
    QCOMPARE(m_janela->memo->toPlainText(), QStringLiteral("x") + semEmoji + QStringLiteral("yz"));
    // Undo walks back through what was kept and never brings back what was dropped.
    for (int passo = 0; passo < 20 && m_janela->memo->document()->isUndoAvailable(); ++passo) {
        // The limit of 20 steps keeps a faulty undo history from looping forever; the comparison
        // with an empty text after the loop requires that the history ran out within it.
        m_janela->memo->undo();
        QVERIFY(Windows1252::representavel(m_janela->memo->toPlainText()));
    }
    QCOMPARE(m_janela->memo->toPlainText(), QString());
    m_janela->memo->setPlainText(QStringLiteral("x"));
    // setPlainText() leaves the cursor at the start, and the paste would then land before the "x".
    m_janela->memo->moveCursor(QTextCursor::End);

    // A paste that gets past the keyboard (the context menu's entry calls paste()) is cleaned
    // all the same.
    m_janela->memo->paste();
    QCOMPARE(m_janela->memo->toPlainText(), QStringLiteral("x") + semEmoji);
}

// Applies the restriction to a plain QWidget, showing that it doesn't depend on the window's base
// class.
void TstModelo::restricaoForaDaBase()
{
    QWidget janela;
    auto *linha = new QLineEdit(&janela);
    auto *texto = new QTextEdit(&janela);
    auto *numero = new QLineEdit(&janela);
    auto *validador = new QIntValidator(0, 999, numero);
    numero->setValidator(validador);
    restringirEntradasWindows1252(&janela);
    // The second call is deliberate: repeating the restriction on the same window must neither
    // replace the validator nor change how text is filtered.
    restringirEntradasWindows1252(&janela);
    QCOMPARE(numero->validator(), validador); // a window's own validator stays

    linha->insert(QString::fromUtf8("a→b"));
    QCOMPARE(linha->text(), QStringLiteral("ab"));
    // Only the characters outside Windows-1252 are dropped, not the whole insertion: the Cyrillic
    // letter and the emoji go, "1" and "2" stay.
    texto->insertPlainText(QString::fromUtf8("Ж1😀2"));
    QCOMPARE(texto->toPlainText(), QStringLiteral("12"));
}

void TstModelo::formatoData()
{
    QCOMPARE(textoDeData(QDate(2024, 3, 5)), QStringLiteral("05/03/2024"));
    QCOMPARE(dataDeTexto(QStringLiteral("31/12/1999")), QDate(1999, 12, 31));
    // Read as day/month, this has month 31, so the result must be an invalid date rather than one
    // with the two numbers swapped.
    QVERIFY(!dataDeTexto(QStringLiteral("12/31/1999")).isValid());
    m_janela->data->setDate(QDate(2024, 3, 5));
    QCOMPARE(m_janela->data->text(), QStringLiteral("05/03/2024"));
}

// "desenhada" is the column's designed width in pixels, which acts as a minimum. The rows cover a
// wider value, a wider title, a column with room to spare and a text of 200 letters that meets the
// upper limit.
void TstModelo::larguraDeColuna_data()
{
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QString>("valor");
    QTest::addColumn<int>("desenhada");
    QTest::newRow("data mais larga que a coluna") << "Dt. Envio"
                                                  << "15/12/2026" << 20;
    QTest::newRow("título mais largo que a coluna") << "Perfil:"
                                                    << "1" << 10;
    QTest::newRow("coluna larga que sobra") << "Cód."
                                            << "7" << 300;
    QTest::newRow("texto longo fica no limite") << "Mensagem" << QString(200, QLatin1Char('W')) << 100;
}

// The test slot has the same name as the function it tests, so the call below needs the leading
// "::" to reach the free function instead of this member.
void TstModelo::larguraDeColuna()
{
    QFETCH(QString, titulo);
    QFETCH(QString, valor);
    QFETCH(int, desenhada);
    // Declared before the grid so that it is destroyed after it, as the view doesn't own its
    // model.
    QStandardItemModel modelo(1, 2);
    modelo.setHorizontalHeaderLabels({titulo, QStringLiteral("fim")});
    modelo.setItem(0, 0, new QStandardItem(valor));
    QTableView grade;
    grade.setModel(&modelo);
    ::larguraDeColuna(&grade, 0, desenhada);
    const int largura = grade.columnWidth(0);
    // Title and value may be drawn in different fonts, so each is measured with its own metrics
    // and the wider one counts.
    const int texto = std::max(grade.fontMetrics().horizontalAdvance(valor),
                               grade.horizontalHeader()->fontMetrics().horizontalAdvance(titulo));
    QVERIFY(largura >= desenhada);
    QVERIFY2(largura >= std::min(texto, LarguraMaximaAjustada), qPrintable(QString::number(largura)));
    // The limit holds back growth for long texts but doesn't shrink a column drawn wider than it,
    // so the upper bound is the larger of the two.
    QVERIFY(largura <= std::max(desenhada, LarguraMaximaAjustada));
}

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included after the
// class. The members defined further down need only their declarations here.
QTEST_MAIN(TstModelo)
#include "tst_modelo.moc"

void TstModelo::dialogoSimplesEnterEEsc()
{
    // A bare dialog, as the batch window is: its first button would be the default one.
    QDialog dialogo;
    auto *leiaute = new QVBoxLayout(&dialogo);
    auto *edtUm = new QLineEdit(&dialogo);
    auto *edtDois = new QLineEdit(&dialogo);
    // Inside a QDialog a push button has autoDefault on unless told otherwise, and Enter in an
    // edit would click it. The helpers called below must have turned that off by the time the
    // dialog is shown.
    auto *btnEnviar = new QPushButton(QStringLiteral("Enviar"), &dialogo);
    auto *btnSair = new QPushButton(QStringLiteral("Sair"), &dialogo);
    for (QWidget *w : {static_cast<QWidget *>(edtUm), static_cast<QWidget *>(edtDois),
                       static_cast<QWidget *>(btnEnviar), static_cast<QWidget *>(btnSair)})
        leiaute->addWidget(w);
    QObject::connect(btnSair, &QPushButton::clicked, &dialogo, &QDialog::reject);
    // Called once all the controls exist, and before the dialog is shown.
    enterAvancaFoco(&dialogo);
    escPressiona(&dialogo, btnSair);
    QSignalSpy envios(btnEnviar, &QPushButton::clicked);
    QSignalSpy saidas(btnSair, &QPushButton::clicked);
    dialogo.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialogo));
    QVERIFY(!btnEnviar->autoDefault() && !btnSair->autoDefault());

    edtUm->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(edtUm, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), edtDois);
    QTest::keyClick(edtDois, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), btnEnviar);
    // Enter brought the focus to btnEnviar but must not click it as well.
    QCOMPARE(envios.count(), 0);
    QVERIFY(dialogo.isVisible());

    // Sent to the other button, so that Esc has to find btnSair regardless of where the focus is.
    QTest::keyClick(btnEnviar, Qt::Key_Escape);
    // QDialog rejects on Esc by itself, so the closed dialog alone would prove little; the click
    // counted here shows that Esc went through the button.
    QCOMPARE(saidas.count(), 1);
    QCOMPARE(envios.count(), 0);
    QVERIFY(!dialogo.isVisible());
    QCOMPARE(dialogo.result(), int(QDialog::Rejected));
}

void TstModelo::converterCaixa_data()
{
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<bool>("maiusculas");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("acentos para cima") << QStringLiteral("são joão") << true << QStringLiteral("SÃO JOÃO");
    QTest::newRow("para baixo") << QStringLiteral("SeNhA ÀÇ") << false << QStringLiteral("senha àç");
    // Their capitals are not Windows-1252 (or not one letter): they stay as typed.
    QTest::newRow("micro e sz") << QStringLiteral("aµß") << true << QStringLiteral("Aµß");
    // This one is converted: its capital is outside Latin-1, at U+0178, but Windows-1252 has it.
    QTest::newRow("y com trema") << QStringLiteral("ÿ") << true << QStringLiteral("Ÿ");
}

void TstModelo::converterCaixa()
{
    QFETCH(QString, digitado);
    QFETCH(bool, maiusculas);
    QFETCH(QString, esperado);
    const Caixa caixa = maiusculas ? Caixa::Alta : Caixa::Baixa;
    ::converterCaixa(m_janela->edtNome, caixa);
    // The characters are then sent one at a time as the text of key events, because the conversion
    // is tested as typing, not as one insertion.
    m_janela->edtNome->setFocus(Qt::OtherFocusReason);
    for (const QChar c : digitado)
        QTest::sendKeyEvent(QTest::Click, m_janela->edtNome, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QCOMPARE(m_janela->edtNome->text(), esperado);
    // The conversion keeps the number of characters, so after typing the cursor must be at the
    // end, as if nothing had been replaced.
    QCOMPARE(m_janela->edtNome->cursorPosition(), esperado.size());
    // A text the program sets is shown as it is.
    m_janela->edtNome->setText(digitado);
    // For "são joão" typed as capitals, setText() must still show the small letters.
    QCOMPARE(m_janela->edtNome->text(), digitado);
}
