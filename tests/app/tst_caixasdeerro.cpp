// What the operator sees when the database server is away: one box per failed action, in
// Portuguese and saying what to check, the driver's own words under the box's details.
#include "Dialogos.h"
#include "Sessao.h"
#include "TestDatabase.h"
#include "uPrincipal.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

class TstCaixasDeErro : public QObject
{
    Q_OBJECT
private slots:
    void servidorParado_data();
    void servidorParado();
};

void TstCaixasDeErro::servidorParado_data()
{
    QTest::addColumn<QString>("entrada");
    QTest::newRow("Membros") << QStringLiteral("CadCliente");
    QTest::newRow("Mensagens") << QStringLiteral("AdvGlowButton1");
    QTest::newRow("Enviadas") << QStringLiteral("AdvGlowButton5");
    QTest::newRow("E-mails") << QStringLiteral("Emails");
    QTest::newRow("Em Lote") << QStringLiteral("btnContatos");
}

void TstCaixasDeErro::servidorParado()
{
    QFETCH(QString, entrada);
    // A server of the test's own: the suite's shared one is never stopped.
    ServidorPrivado servidor;
    QVERIFY2(servidor.ok(), qPrintable(servidor.erro()));
    TestDatabase banco(QStringLiteral("caixas"), TestDatabase::Conteudo::Demo, &servidor);
    QVERIFY2(banco.ok(), qPrintable(banco.erro()));
    sessao() = Sessao{
        QStringLiteral("DEMO"), QStringLiteral("2"), QStringLiteral("S"), QStringLiteral("estacao"), {}};
    DialogosRoteirizados roteiro;
    TfrmPincipal w;
    w.show();
    QVERIFY2(servidor.parar(), qPrintable(servidor.erro()));

    // The window opens all the same; the test closes it.
    QTimer fechar;
    fechar.setInterval(20);
    connect(&fechar, &QTimer::timeout, this, [] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            d->reject();
    });
    fechar.start();
    if (auto *b = w.findChild<QToolButton *>(entrada))
        b->click();
    else
        w.findChild<QAction *>(entrada)->trigger();
    fechar.stop();

    QCOMPARE(roteiro.registros.size(), 1);
    const DialogosRoteirizados::Registro &caixa = roteiro.registros.first();
    QCOMPARE(caixa.tipo, DialogosRoteirizados::Registro::Tipo::Erro);
    for (const QString &parte :
         {QStringLiteral("servidor de banco de dados"), QStringLiteral("127.0.0.1"), QStringLiteral("rede")})
        QVERIFY2(caixa.texto.contains(parte), qPrintable(caixa.texto));
    for (const QString &ingles : {QStringLiteral("QMYSQL"), QStringLiteral("Can't")})
        QVERIFY2(!caixa.texto.contains(ingles), qPrintable(caixa.texto));
    QVERIFY2(caixa.detalhes.contains(QStringLiteral("Can't connect")), qPrintable(caixa.detalhes));
}

QTEST_MAIN(TstCaixasDeErro)
#include "tst_caixasdeerro.moc"
