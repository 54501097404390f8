// How the queue sender takes a message the modem driver did not send: the stage, the kind and
// the code of the failure decide alone.

#include "Fila.h"
#include "Rota.h"

#include <QtTest>

Q_DECLARE_METATYPE(TEtapaEnvio)
Q_DECLARE_METATYPE(TTipoFalha)
Q_DECLARE_METATYPE(Fila::Envio::Tipo)

class TstRota : public QObject
{
    Q_OBJECT

private slots:
    void julgarFalha_data();
    void julgarFalha();
};

void TstRota::julgarFalha_data()
{
    QTest::addColumn<TEtapaEnvio>("etapa");
    QTest::addColumn<TTipoFalha>("tipo");
    QTest::addColumn<int>("codigo");
    QTest::addColumn<Fila::Envio::Tipo>("decisao");
    QTest::addColumn<QString>("prefixo"); // of the error the sender logs

    using E = TEtapaEnvio;
    using T = TTipoFalha;
    using D = Fila::Envio::Tipo;
    const int tempo = 9997;
    const QString semResposta = QStringLiteral("modem sem resposta: ");
    const QString recusou = QStringLiteral("modem recusou: ");

    // Silence, or a port that fails: after Ctrl-Z nobody can say; before it the route is out.
    QTest::newRow("mudo ao texto") << E::Texto << T::TempoEsgotado << tempo << D::Incerta << QString();
    QTest::newRow("porta cai no texto") << E::Texto << T::Porta << 5 << D::Incerta << QString();
    QTest::newRow("mudo ao numero") << E::Destinatario << T::TempoEsgotado << tempo << D::RotaFalhou << semResposta;
    QTest::newRow("mudo ao AT") << E::Preparacao << T::TempoEsgotado << tempo << D::RotaFalhou << semResposta;
    QTest::newRow("porta some antes") << E::Preparacao << T::Porta << 2 << D::RotaFalhou << semResposta;
    QTest::newRow("porta fora de envio") << E::Nenhuma << T::Porta << 5 << D::RotaFalhou << semResposta;

    // The set-up refused, or the driver itself: every row would fail the same way.
    QTest::newRow("fora de linha") << E::Preparacao << T::Erro << -1 << D::RotaFalhou << recusou;
    QTest::newRow("cmgf, cme") << E::Preparacao << T::ErroCME << 10 << D::RotaFalhou << recusou;
    QTest::newRow("cmgf, cms 1") << E::Preparacao << T::ErroCMS << 1 << D::RotaFalhou << recusou;
    QTest::newRow("modem inativo") << E::Nenhuma << T::Componente << -1 << D::RotaFalhou << recusou;

    // The destination itself: against the row at once, whether for the number or the text.
    QTest::newRow("numero nao atribuido") << E::Destinatario << T::ErroCMS << 1 << D::Tentativa << QString();
    QTest::newRow("assinante nao identificado") << E::Destinatario << T::ErroCMS << 28 << D::Tentativa << QString();
    QTest::newRow("texto, cms 28") << E::Texto << T::ErroCMS << 28 << D::Tentativa << QString();

    // Any other refusal may be the SIM's: judged by the next rows.
    QTest::newRow("numero, cms 38") << E::Destinatario << T::ErroCMS << 38 << D::Recusada << QString();
    QTest::newRow("numero, cms sem causa") << E::Destinatario << T::ErroCMS << -1 << D::Recusada << QString();
    // A cause 1 of the equipment is not the number's.
    QTest::newRow("numero, cme 1") << E::Destinatario << T::ErroCME << 1 << D::Recusada << QString();
    QTest::newRow("numero, error") << E::Destinatario << T::Erro << -1 << D::Recusada << QString();
    QTest::newRow("chamada no numero") << E::Destinatario << T::Chamada << -1 << D::Recusada << QString();
    QTest::newRow("texto, cms 500") << E::Texto << T::ErroCMS << 500 << D::Recusada << QString();
    QTest::newRow("texto, error") << E::Texto << T::Erro << -1 << D::Recusada << QString();
    QTest::newRow("texto sem referencia") << E::Texto << T::Resposta << -1 << D::Recusada << QString();
}

void TstRota::julgarFalha()
{
    QFETCH(TEtapaEnvio, etapa);
    QFETCH(TTipoFalha, tipo);
    QFETCH(int, codigo);
    QFETCH(Fila::Envio::Tipo, decisao);
    QFETCH(QString, prefixo);
    const QString erro = QStringLiteral("Falha ao definir o número de telefone do destinatário.\r\n+CMS ERROR: 1");
    const Fila::Envio envio = Fila::julgarFalha({etapa, tipo, codigo}, erro);
    QCOMPARE(envio.tipo, decisao);
    QVERIFY(envio.referencia.isEmpty());
    // The route's failures go to the log as one line; the row's keep the driver's words.
    QCOMPARE(envio.erro, prefixo.isEmpty() ? erro : prefixo + Fila::emUmaLinha(erro));
}

QTEST_GUILESS_MAIN(TstRota)
#include "tst_rota.moc"
