/*
 * Compares the words on standard Qt widgets, and on the application's error box, with the
 * Brazilian Portuguese ones. The first slot installs the translations for the whole process, so
 * the others depend on it; QtTest runs it before them and skips them if it fails. Most widgets are
 * read without being shown, while the error box runs modally and is read from a timer callback.
 */
#include "Dialogos.h"
#include "Inicio.h"

#include <QApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

// What Qt itself shows (standard dialogs, their buttons, the edit fields' context menus) is in
// Brazilian Portuguese once the start-up installed Qt's own translations.
class TstIdioma : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void dialogoDeArquivo();
    void caixaDeMensagem();
    void caixaDeErroComDetalhes();
    void menuDoCampo();
    void datas();
};

void TstIdioma::initTestCase()
{
    QVERIFY2(Inicio::instalarPortugues(), "qt6-translations-l10n não está instalado");
}

void TstIdioma::dialogoDeArquivo()
{
    QFileDialog dialogo(nullptr, QStringLiteral("Enviar Foto"));
    // A platform dialog would give findChild() no Qt button box or labels to read.
    dialogo.setOption(QFileDialog::DontUseNativeDialog);
    dialogo.setAcceptMode(QFileDialog::AcceptOpen);
    auto *botoes = dialogo.findChild<QDialogButtonBox *>();
    QVERIFY(botoes);
    QStringList textos;
    for (QAbstractButton *b : botoes->buttons())
        textos << b->text().remove(QLatin1Char('&'));
    QVERIFY2(textos.contains(QStringLiteral("Abrir")), qPrintable(textos.join(QLatin1Char('|'))));
    QVERIFY2(textos.contains(QStringLiteral("Cancelar")), qPrintable(textos.join(QLatin1Char('|'))));
    QStringList rotulos;
    for (QLabel *l : dialogo.findChildren<QLabel *>())
        rotulos << l->text().remove(QLatin1Char('&'));
    QVERIFY2(rotulos.contains(QStringLiteral("Procurar em:")), qPrintable(rotulos.join(QLatin1Char('|'))));
}

void TstIdioma::caixaDeMensagem()
{
    QMessageBox caixa(QMessageBox::Question, QStringLiteral("Pergunta"), QStringLiteral("?"),
                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(caixa.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Cancelar"));
    QCOMPARE(caixa.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Sim"));
}

void TstIdioma::caixaDeErroComDetalhes()
{
    // The standard error box: the operator's words, the technical text behind "Detalhes".
    QString texto, detalhes;
    QStringList botoes;
    // Queued before the call because erro() holds this function until the box closes; the callback
    // runs in the box's own event loop.
    QTimer::singleShot(0, [&] {
        auto *caixa = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!caixa)
            return;
        texto = caixa->text();
        detalhes = caixa->detailedText();
        for (QAbstractButton *b : caixa->buttons())
            botoes << b->text().remove(QLatin1Char('&'));
        // Ends the modal loop, which lets erro() return.
        caixa->accept();
    });
    DialogosReais().erro(nullptr, QStringLiteral("Verifique se o servidor está ligado."),
                         QStringLiteral("Can't connect to server"));
    QCOMPARE(texto, QStringLiteral("Verifique se o servidor está ligado."));
    QCOMPARE(detalhes, QStringLiteral("Can't connect to server"));
    // The filter matches part of a caption in either case, so longer wording around "Detalhes"
    // passes.
    QVERIFY2(botoes.filter(QStringLiteral("Detalhes"), Qt::CaseInsensitive).size() == 1,
             qPrintable(botoes.join(QLatin1Char('|'))));
}

void TstIdioma::menuDoCampo()
{
    QLineEdit campo(QStringLiteral("texto"));
    // The caller owns this menu. Declared after the field, it is destroyed first.
    std::unique_ptr<QMenu> menu(campo.createStandardContextMenu());
    QStringList itens;
    // An action's text may carry its shortcut after a tab: "Copiar\tCtrl+C" is cut to "Copiar".
    for (QAction *a : menu->actions())
        itens << a->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
    QVERIFY2(itens.contains(QStringLiteral("Copiar")), qPrintable(itens.join(QLatin1Char('|'))));
    QVERIFY2(itens.contains(QStringLiteral("Colar")), qPrintable(itens.join(QLatin1Char('|'))));
}

void TstIdioma::datas()
{
    // Reads the default locale. Day 15 cannot pass for a month, so a month-first format fails.
    QCOMPARE(QLocale().toString(QDate(2026, 12, 15), QLocale::ShortFormat), QStringLiteral("15/12/2026"));
}

QTEST_MAIN(TstIdioma)
#include "tst_idioma.moc"
