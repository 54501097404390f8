// From the main window against the virtual modem: a member answers a lot with "SAIR"; the
// reply shows in "Mensagens Recebidas" with the member's name, and the next lot to the member's
// city leaves the number out and says so.

#include "Configuracao.h"
#include "Dialogos.h"
#include "Respostas.h"
#include "CamposMensagem.h"
#include "ModemSMS.h"
#include "ModemVirtual.h"
#include "Sessao.h"
#include "TestDatabase.h"
#include "frmLogin.h"
#include "uCriarArquivo.h"
#include "uMensagensRecebidas.h"
#include "uPrincipal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>

class TstSaida : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sairDeixaONumeroDeFora();

private:
    // A lot of "Criar Arquivos" to the members of `cidade`, through the main window's modem;
    // returns the question asked before it.
    QString loteParaACidade(TfrmPincipal &w, const QString &cidade);

    std::unique_ptr<TestDatabase> m_banco;
    std::unique_ptr<DialogosRoteirizados> m_roteiro;
};

void TstSaida::init()
{
    m_banco = std::make_unique<TestDatabase>(QStringLiteral("saida"), TestDatabase::Conteudo::Demo);
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
    m_roteiro = std::make_unique<DialogosRoteirizados>();
    QFile::remove(TfrmPincipal::ArquivoIni());
    QCOMPARE(m_banco->executar(
                 QStringLiteral("INSERT INTO cadcliente (cliente, tel1, cidade, uf, usuario, codusuario) VALUES "
                                "('Maria Saída', '(86)99977-1234', 'Vila Saída', 'PI', 'DEMO', '2'), "
                                "('José Fica', '(86)99977-5678', 'Vila Saída', 'PI', 'DEMO', '2')")),
             QString());
}

void TstSaida::cleanup()
{
    QFile::remove(TfrmPincipal::ArquivoIni());
    configuracao().definir("Modem/PortasExtras", QString());
    m_roteiro.reset();
    m_banco.reset();
}

QString TstSaida::loteParaACidade(TfrmPincipal &w, const QString &cidade)
{
    TfrmCriarArquivo janela(nullptr, *w.ModemSMS1);
    janela.show();
    if (!QTest::qWaitForWindowExposed(&janela))
        return QStringLiteral("a janela não abriu");
    janela.CheckBox2->setChecked(true);
    janela.DBLookupComboBox2->setCurrentText(cidade);
    emit janela.DBLookupComboBox2->activated(janela.DBLookupComboBox2->currentIndex());
    janela.memMensagemLista->setPlainText(QStringLiteral("Reunião amanhã às 19h"));
    m_roteiro->registros.clear();
    m_roteiro->respostas = {Dialogos::Botao::Sim};
    QTest::mouseClick(janela.Button2, Qt::LeftButton);
    return m_roteiro->registros.isEmpty() ? QString() : m_roteiro->registros.first().texto;
}

void TstSaida::sairDeixaONumeroDeFora()
{
    QTemporaryDir pasta;
    const QString sim = pasta.filePath(QStringLiteral("sim.txt"));
    QVERIFY(QFile(sim).open(QIODevice::WriteOnly));
    ModemVirtual vm({QStringLiteral("--reply"), QStringLiteral("SAIR"), QStringLiteral("--reply-delay"),
                     QStringLiteral("200"), QStringLiteral("--messages"), sim});
    QVERIFY(vm.pronto());
    configuracao().definir("Modem/PortasExtras", vm.porta());
    TfrmPincipal w;
    QTimer::singleShot(0, &w, [] {
        Login->ValorNome->setText(QStringLiteral("DEMO"));
        Login->ValorSenha->setText(QStringLiteral("demo"));
        Login->Entrar();
    });
    QVERIFY(w.MostrarLogin());
    sessao().UsaToken = QStringLiteral("S");
    w.cbxModelo->setCurrentIndex(w.cbxModelo->findText(QStringLiteral("modGenerico")));
    w.cbxPorta->setCurrentIndex(w.cbxPorta->findText(vm.porta()));
    w.btnAtivar->click();
    QVERIFY(w.ModemSMS1->Ativo());

    // The first lot goes to both members of the city; the modem answers each SMS with "SAIR".
    QCOMPARE(loteParaACidade(w, QStringLiteral("Vila Saída")), QStringLiteral("Enviar a mensagem para 2 destinatário(s)?"));
    QCOMPARE(vm.enviadas().size(), 2);

    // Within a minute the button shows both replies.
    auto *recebidas = w.findChild<QToolButton *>(QStringLiteral("AdvGlowButton6"));
    QVERIFY(recebidas);
    QTRY_COMPARE_WITH_TIMEOUT(recebidas->text(), QStringLiteral("Recebidas (2)"), 60000);

    TfrmMensagensRecebidas janela(nullptr, *w.ModemSMS1);
    janela.show();
    QVERIFY(QTest::qWaitForWindowExposed(&janela));
    QStringList linhas;
    for (int i = 0; i < janela.grdRecebidas->rowCount(); ++i)
        linhas << janela.grdRecebidas->item(i, 2)->text() + QLatin1Char('|') + janela.grdRecebidas->item(i, 3)->text();
    linhas.sort();
    QCOMPARE(linhas, (QStringList{QStringLiteral("José Fica|SAIR"), QStringLiteral("Maria Saída|SAIR")}));
    janela.close();

    // José comes back; the next lot to the city goes to him alone and says why.
    QVERIFY(Respostas::Recadastrar(QStringLiteral("DEMO"), QStringLiteral("(86)99977-5678"),
                                   QStringLiteral("Pediu para voltar")));
    QCOMPARE(loteParaACidade(w, QStringLiteral("Vila Saída")),
             QStringLiteral("Enviar a mensagem para 1 destinatário(s)?\r\n\r\n1 número(s) pediram para não receber "
                            "mensagens e ficam de fora."));
    const auto enviadas = vm.enviadas();
    QCOMPARE(enviadas.size(), 3);
    QCOMPARE(enviadas.last().numero, QStringLiteral("86999775678"));
}

QTEST_MAIN(TstSaida)
#include "tst_saida.moc"
