// The batch window "Enviar Mensagem" and its birthday template pick list, driven through their
// controls, against the private MariaDB and the virtual modem.

#include "AmbienteDeJanela.h"
#include "ArquivoEnvio.h"
#include "Historico.h"
#include "Configuracao.h"
#include "Despacho.h"
#include "Dialogos.h"
#include "Janelas.h"
#include "ModemConectado.h"
#include "ModemSMS.h"
#include "ProgressoLote.h"
#include "Respostas.h"
#include "Sessao.h"
#include "TestDatabase.h"
#include "Windows1252.h"
#include "uEnviarMensagem.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <memory>

namespace {

// The text typed into the memo and the tail it must leave on a line of the send file: the bar that
// parts number from text, the accents dropped, the line break turned into one space, then CR LF.
// The two constants change together.
const QString kTexto = QStringLiteral("Atenção:\nreunião às 19h");
const QByteArray kLinha = "|Atencao: reuniao as 19h\r\n";

// The "Lista Completa" of the login DEMO in period 2011, in the order of the grid:
// ANA (86)9911-0001, BRUNO (86)3322-0002 (a landline: an empty line), CARLA (86)6611-0003,
// DAVI (86)9911-0004, EVA (86)8811-0005; the mobiles, stored with eight local digits, are
// written with their ninth.
QByteArray linhaDe(int linha)
{
    // The nine stored digits turned into the eleven that are dialled: (86)9911-0001 becomes 86 + 9
    // + 99110001. The argument counts from 1, as the operator counts the rows of the grid, hence
    // the minus one below; 0 or 6 would run off the list.
    static const QList<QByteArray> digitos{"86999110001", "", "86966110003", "86999110004", "86988110005"};
    const QByteArray d = digitos.at(linha - 1);
    // A landline still takes up its line in the file, as a bare CR LF without bar or text.
    return d.isEmpty() ? QByteArray("\r\n") : d + kLinha;
}

// Reads the display text of one column straight from the model, in row order, so a comparison
// checks contents and ordering together. An empty grid gives an empty list.
QStringList coluna(const QTableView *grade, int c)
{
    QStringList valores;
    const QAbstractItemModel *modelo = grade->model();
    for (int linha = 0; linha < modelo->rowCount(); ++linha)
        valores << modelo->index(linha, c).data().toString();
    return valores;
}

// Closes the first modal window that opens over `janela` and tells its class.
void fecharModalQuandoAbrir(QWidget *janela, QString &classe)
{
    // A modal dialog blocks the code that opens it, so the watcher has to be armed before the
    // action and fires from the dialog's own event loop. It is a child of `janela` and goes with
    // it. `classe` is held by reference and must live until the timer has fired.
    auto *espera = new QTimer(janela);
    espera->setInterval(0);
    QObject::connect(espera, &QTimer::timeout, espera, [espera, janela, &classe] {
        QWidget *modal = QApplication::activeModalWidget();
        // Keeps polling while there is no modal window, while the modal one is `janela` itself, or
        // while the dialog exists but is not yet on screen.
        if (!modal || modal == janela || !modal->isVisible())
            return;
        // Stopped before the close, so that a later tick cannot close a second window. The timer
        // is running its own slot here, hence deleteLater and not delete.
        espera->stop();
        espera->deleteLater();
        // Taken before the close, while the dialog is certain to exist.
        classe = QString::fromLatin1(modal->metaObject()->className());
        modal->close();
    });
    espera->start();
}

} // namespace

// Each test opens the real window over fresh demo data, queues the operator's answers in
// m_roteiro, clicks, and then compares four witnesses: the dialogs recorded, the files in the data
// folder, the messages the virtual modem received and the history tables. Answers must be queued
// before the click, because a lot runs to its end inside it. Qt Test pairs a slot with the one of
// the same name ending in _data and runs init and cleanup around each row.
class TstEnviarMensagem : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void listas_data();
    void listas();
    void criarTxt_data();
    void criarTxt();
    void enterNosIntervalosNaoEnvia();
    void enviaOArquivoEscolhido_data();
    void enviaOArquivoEscolhido();
    void erroNoMeioParaOLote();
    void aniversariantes();
    void descadastradosFicamDeFora_data();
    void descadastradosFicamDeFora();
    void recusasDosAniversariantes_data();
    void recusasDosAniversariantes();
    void codigoDoModelo_data();
    void codigoDoModelo();
    void assinaturaDoLote();
    void naoNaoEnviaNada_data();
    void naoNaoEnviaNada();
    void pesquisaNiver_data();
    void pesquisaNiver();

private:
    // Returns null when the window does not reach the screen in time, so callers check the result
    // before using it.
    TfrmEnviarMensagem *abrir(TModemSMS &modem);
    std::unique_ptr<TModemSMS> conectarComJanela(const ModemVirtual &vm);
    void membro(int codcli, const QString &cliente, const QVariant &responsavel, const QString &celular,
                const QString &nascimento, const QString &usuario, const QString &periodo, int turma = 1);
    QStringList arquivosDaPasta() const;
    QString codigoDoTitulo(const QString &titulo) const;

    AmbienteDeJanela m_ambiente;
    TestDatabase *m_banco = nullptr;           // m_ambiente's
    DialogosRoteirizados *m_roteiro = nullptr; // m_ambiente's
    // Becomes null by itself when a test deletes the window, so cleanup does not delete it twice.
    QPointer<QWidget> m_janela;
};

void TstEnviarMensagem::init()
{
    m_ambiente.preparar(QStringLiteral("enviarmensagem"), TestDatabase::Conteudo::Demo,
                        AmbienteDeJanela::PastaDeDados);
    // A failure here ends init and Qt Test skips the test function; the two pointers below are
    // taken from an environment known to be ready.
    QVERIFY2(m_ambiente.ok(), qPrintable(m_ambiente.erro()));
    m_banco = &m_ambiente.banco();
    m_roteiro = &m_ambiente.roteiro();
    // The two tabs read different periods, so the members of one list do not turn up in the other.
    // With the ninth digit switched on, a mobile stored with eight local digits is dialled with
    // nine.
    configuracao().definir("Escola/PeriodoLista", QStringLiteral("2011"));
    configuracao().definir("Escola/PeriodoAniversariantes", QStringLiteral("2013"));
    configuracao().definir("Telefones/NonoDigito", QStringLiteral("S"));
    // DEMO selects the rows and templates this login sees. DEMO and "2" come back as usuario and
    // codfunc in the history row that aniversariantes() checks.
    sessao() = Sessao{
        QStringLiteral("DEMO"), QStringLiteral("2"), QStringLiteral("S"), QStringLiteral("estacao"), {}};

    // Inserted out of order: the grid orders them by the person responsible.
    const QString hoje = QStringLiteral("DATE_SUB(CURDATE(), INTERVAL 8 YEAR)");
    membro(101, "Aluno E", "EVA", "(86)8811-0005", "NULL", "DEMO", "2011");
    membro(102, "Aluno C", "CARLA", "(86)6611-0003", "NULL", "DEMO", "2011");
    membro(103, "Aluno A1", "ANA", "(86)9911-0001", "NULL", "DEMO", "2011");
    membro(104, "Aluno A2", "ANA", "(86)9999-9999", "NULL", "DEMO", "2011"); // ANA's second child
    membro(105, "Aluno D", "DAVI", "(86)9911-0004", "NULL", "DEMO", "2011");
    membro(106, "Aluno B", "BRUNO", "(86)3322-0002", "NULL", "DEMO", "2011");
    // These four stay off the 2011 list for one reason each: no person responsible, a phone mask
    // without digits, another period, another login. GIL is the one row expected when listas()
    // switches to 2012.
    membro(107, "Sem responsável", QVariant(), "(86)9911-0007", "NULL", "DEMO", "2011");
    membro(108, "Sem telefone", "FABIO", "(  )    -    ", "NULL", "DEMO", "2011");
    membro(109, "Outro período", "GIL", "(86)9911-0009", "NULL", "DEMO", "2012");
    membro(110, "Outra organização", "ALICE", "(86)9911-0010", "NULL", "ADMIN", "2011");

    // The first four are the birthday grid; the other four each miss it by one condition: the day,
    // the period, the login, or no birth date. Zeca is in class 2 and so comes last although he is
    // inserted first. Eight years back from 29 February 2024 is 29 February 2016, so the fixture
    // keeps its day in a leap year too.
    membro(201, "Zeca Niver", QVariant(), "(86)9922-0001", hoje, "DEMO", "2013", 2);
    membro(202, "Bia Niver", QVariant(), "(86)3322-0002", hoje, "DEMO", "2013");
    membro(203, "Caio Niver", QVariant(), "(  )    -    ", hoje, "DEMO", "2013");
    membro(204, "Ana Niver", QVariant(), "(86)8822-0004", hoje, "DEMO", "2013");
    membro(205, "Niver ontem", QVariant(), "(86)9922-0005",
           QStringLiteral("DATE_SUB(DATE_SUB(CURDATE(), INTERVAL 1 DAY), INTERVAL 8 YEAR)"), "DEMO", "2013");
    membro(206, "Niver de outro período", QVariant(), "(86)9922-0006", hoje, "DEMO", "2012");
    membro(207, "Niver de outra organização", QVariant(), "(86)9922-0007", hoje, "ADMIN", "2013");
    membro(208, "Sem nascimento", QVariant(), "(86)9922-0008", "NULL", "DEMO", "2013");
}

void TstEnviarMensagem::cleanup()
{
    // The window goes first, while the database its grids read is still there. Deleting a null
    // pointer, when the test has already destroyed the window, does nothing.
    delete m_janela.data();
    m_ambiente.desfazer();
}

// Writes the member and the enrolment that ties him to a class and a period. `nascimento` is
// pasted into the statement as SQL, so it must be an expression such as NULL or DATE_SUB(...), not
// a bare date; the other values are bound.
void TstEnviarMensagem::membro(int codcli, const QString &cliente, const QVariant &responsavel,
                               const QString &celular, const QString &nascimento, const QString &usuario,
                               const QString &periodo, int turma)
{
    // executar() answers with the error text, empty on success. A failed QCOMPARE returns from
    // this helper alone: the enrolment below is skipped, but the caller goes on with the test
    // already marked as failed.
    QCOMPARE(
        m_banco->executar(QStringLiteral("INSERT INTO cadcliente (codcli, cliente, reponsavel, resp_celular, "
                                         "dtnascimento, usuario) VALUES (?, ?, ?, ?, %1, ?)")
                              .arg(nascimento),
                          {codcli, cliente, responsavel, celular, usuario}),
        QString());
    QCOMPARE(
        m_banco->executar(
            QStringLiteral("INSERT INTO cadmatricula (codcli, codturma, periodoletivo) VALUES (?, ?, ?)"),
            {codcli, turma, periodo}),
        QString());
}

TfrmEnviarMensagem *TstEnviarMensagem::abrir(TModemSMS &modem)
{
    auto *janela = new TfrmEnviarMensagem(nullptr, modem);
    // Kept before the window is shown, so that cleanup frees it even when the wait below fails and
    // null is returned.
    m_janela = janela;
    janela->show();
    if (!QTest::qWaitForWindowExposed(janela))
        return nullptr;
    return janela;
}

// The modem as the main window keeps it: the window goes on painting while it answers, and
// the progress of a lot reaches the open batch window.
std::unique_ptr<TModemSMS> TstEnviarMensagem::conectarComJanela(const ModemVirtual &vm)
{
    auto modem = conectar(vm, TModemSMSModelo::modGenerico, 1500);
    // Sending happens inside a click handler. Without these events the window would neither
    // repaint nor react until the lot was over.
    modem->DefinirOcioso([] { QCoreApplication::processEvents(); });
    // Captures nothing and looks the window up at each call. The global is null once the window is
    // gone, which listas() checks at its end, so the callback can outlive it.
    modem->OnProgresso = [](int atual, int total) {
        if (frmProgressoLote)
            frmProgressoLote->MostrarProgresso(atual, total);
    };
    return modem;
}

QStringList TstEnviarMensagem::arquivosDaPasta() const
{
    // Names alone, without the path, since the tests compare them with names such as "mensagens
    // 1-4.txt".
    return QDir(m_ambiente.pastaDeDados()).entryList(QDir::Files | QDir::NoDotAndDotDot);
}

QString TstEnviarMensagem::codigoDoTitulo(const QString &titulo) const
{
    // Looked up by title, so that most tests need not know the codes of the demo data. The login
    // is not part of the search, so a title has to be unique across the organisations.
    return m_banco->valor(QStringLiteral("SELECT codmensagem FROM cadmensagemsms WHERE titulo = ?"), {titulo})
        .toString();
}

void TstEnviarMensagem::listas_data()
{
    // Empty leaves the period that init() set: 2011 for the list, 2013 for the birthdays.
    QTest::addColumn<QString>("periodoLista"); // empty: the default
    QTest::addColumn<QString>("periodoNiver"); // empty: the default
    QTest::addColumn<QStringList>("responsaveis");
    QTest::addColumn<QStringList>("telefones");
    QTest::addColumn<QStringList>("aniversariantes");
    QTest::addColumn<QStringList>("naLista"); // numbers on the login's list, as it keeps them
    QTest::addColumn<QString>("registros");
    // The grid shows the numbers as they are stored, without the ninth digit, and keeps BRUNO's
    // landline although no message can go to it. ANA has two members but one row.
    QTest::newRow("períodos padrão") << QString() << QString()
                                     << QStringList{"ANA", "BRUNO", "CARLA", "DAVI", "EVA"}
                                     << QStringList{"(86)9911-0001", "(86)3322-0002", "(86)6611-0003",
                                                    "(86)9911-0004", "(86)8811-0005"}
                                     << QStringList{"Ana Niver", "Bia Niver", "Caio Niver", "Zeca Niver"}
                                     << QStringList{} << QStringLiteral("5 Registro(s)");
    // Members 109 and 206 are both in 2012, and each shows up in one grid: GIL has no birth date,
    // and the birthday member has no person responsible.
    QTest::newRow("períodos da configuração")
        << QStringLiteral("2012") << QStringLiteral("2012") << QStringList{"GIL"} << QStringList{"(86)9911-0009"}
        << QStringList{"Niver de outro período"} << QStringList{} << QStringLiteral("1 Registro(s)");
    // The list holds them in other forms (the ninth digit, bare digits); ANA's row is her lowest
    // member's, whose number is listed: she is left out as the lot leaves her out. A listed
    // number of another period's list changes nothing.
    QTest::newRow("números que pediram SAIR")
        << QString() << QString() << QStringList{"BRUNO", "CARLA", "EVA"}
        << QStringList{"(86)3322-0002", "(86)6611-0003", "(86)8811-0005"}
        << QStringList{"Ana Niver", "Bia Niver", "Caio Niver", "Zeca Niver"}
        << QStringList{"(86)99911-0001", "86999110004", "(86)9911-0009"}
        << QStringLiteral("3 Registro(s). 2 número(s) pediram para não receber mensagens e ficam de fora.");
}

void TstEnviarMensagem::listas()
{
    QFETCH(QString, periodoLista);
    QFETCH(QString, periodoNiver);
    QFETCH(QStringList, responsaveis);
    QFETCH(QStringList, telefones);
    QFETCH(QStringList, aniversariantes);
    QFETCH(QStringList, naLista);
    QFETCH(QString, registros);
    // The numbers and periods are set before abrir(), because the grids are already filled when it
    // returns. Three numbers are listed in the last row, but the label counts two, ANA's and
    // DAVI's, since the third belongs to GIL in 2012: 5 - 2 = 3 rows.
    for (const QString &numero : naLista)
        QVERIFY(Respostas::DescadastrarManual(QStringLiteral("DEMO"), numero, QStringLiteral("Pediu")));
    if (!periodoLista.isEmpty())
        configuracao().definir("Escola/PeriodoLista", periodoLista);
    if (!periodoNiver.isEmpty())
        configuracao().definir("Escola/PeriodoAniversariantes", periodoNiver);
    // A modem that is not connected is enough here, as nothing is sent.
    TModemSMS modem;
    TfrmEnviarMensagem *janela = abrir(modem);
    QVERIFY(janela);

    QCOMPARE(janela->windowTitle(), QStringLiteral("Enviar Mensagem"));
    QCOMPARE(janela->size(), QSize(854, 583));
    QCOMPARE(janela->PageControl1->currentWidget(), janela->tsAniversariantes);
    // The window registers itself through its progress interface. The cast gives both sides the
    // same pointer type, and with it the address of that base and not of the whole object.
    QCOMPARE(frmProgressoLote, static_cast<IProgressoLote *>(janela));
    QVERIFY(!janela->btnEnviar->isEnabled());
    QCOMPARE(janela->lblContador->text(), QStringLiteral("..."));

    QCOMPARE(coluna(janela->dbgLista, 0), responsaveis);
    QCOMPARE(coluna(janela->dbgLista, 1), telefones);
    QCOMPARE(janela->lblRegistro->text(), registros);
    QCOMPARE(coluna(janela->dbgAniversariantes, 0), aniversariantes);
    // Counts the rows of the grid, not the messages that would go out: the landline and the member
    // without a phone are included.
    QCOMPARE(janela->lblRegistroNiver->text(), QStringLiteral("%1 Registro(s)").arg(aniversariantes.size()));
    // The server works out and formats the expected date, so it rests on the same clock as the
    // fixture.
    const QString nascido =
        m_banco->valor(QStringLiteral("SELECT DATE_FORMAT(DATE_SUB(CURDATE(), INTERVAL 8 YEAR), '%d/%m/%Y')"))
            .toString();
    for (const QString &data : coluna(janela->dbgAniversariantes, 1))
        QCOMPARE(data, nascido);
    // Opening the window asks nothing and warns of nothing.
    QVERIFY(m_roteiro->registros.isEmpty());

    // Destroying the window must clear the global, or the next progress callback would reach a
    // dead object.
    delete janela;
    QVERIFY(!frmProgressoLote);
}

void TstEnviarMensagem::criarTxt_data()
{
    QTest::addColumn<QString>("primeira");
    QTest::addColumn<QString>("fim");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("arquivo"); // empty: refused, nothing written
    // Grid rows expected in the file, counted from 1 and in order; linhaDe() turns each into its
    // bytes.
    QTest::addColumn<QList<int>>("linhas");
    QTest::addColumn<QString>("recusa");

    // The refusals are compared in full, so each row also shows which check caught it, not merely
    // that something did.
    const QString naoNumero =
        QStringLiteral("Informe a linha inicial e a linha final do intervalo como números inteiros.");
    const QString ordem = QStringLiteral(
        "A linha inicial deve ser 1 ou maior, e menor que a linha final (a linha final não é incluída).");
    // The final line is left out: 1 to 4 writes rows 1, 2 and 3.
    QTest::newRow("1-4 escreve 1 a 3")
        << "1"
        << "4" << kTexto << "mensagens 1-4.txt" << QList<int>{1, 2, 3} << QString();
    QTest::newRow("uma linha") << "4"
                               << "5" << kTexto << "mensagens 4-5.txt" << QList<int>{4} << QString();
    // A final line past the end is accepted and the rows stop at 5, but the file name keeps the 99
    // that was typed.
    QTest::newRow("até o fim da lista")
        << "3"
        << "99" << kTexto << "mensagens 3-99.txt" << QList<int>{3, 4, 5} << QString();
    QTest::newRow("a última linha") << "5"
                                    << "6" << kTexto << "mensagens 5-6.txt" << QList<int>{5} << QString();
    // The name is built from the numbers read, not from the text typed: " 2 " and "04" give
    // "mensagens 2-4.txt".
    QTest::newRow("brancos e zeros à esquerda")
        << " 2 "
        << "04" << kTexto << "mensagens 2-4.txt" << QList<int>{2, 3} << QString();
    // With the final line left out, 3 to 3 would hold no row, so it is refused like a reversed
    // interval.
    QTest::newRow("3-3") << "3"
                         << "3" << kTexto << QString() << QList<int>{} << ordem;
    QTest::newRow("invertido") << "4"
                               << "2" << kTexto << QString() << QList<int>{} << ordem;
    QTest::newRow("linha zero") << "0"
                                << "2" << kTexto << QString() << QList<int>{} << ordem;
    // 6 to 9 is a well-formed interval, but the list has 5 rows, so the start itself is out of
    // reach and there would be nothing to write.
    QTest::newRow("além do fim") << "6"
                                 << "9" << kTexto << QString() << QList<int>{}
                                 << QStringLiteral(
                                        "A linha inicial passa do fim da lista, que tem 5 registro(s).");
    // The limits become part of a file name, so text that is not a number has to be refused before
    // a path is made of it.
    QTest::newRow("caminho no lugar do número") << "..\\x"
                                                << "2" << kTexto << QString() << QList<int>{} << naoNumero;
    QTest::newRow("vazios") << ""
                            << "" << kTexto << QString() << QList<int>{} << naoNumero;
    // The whole field must be a number; "2x" is not read as 2.
    QTest::newRow("letras no fim") << "1"
                                   << "2x" << kTexto << QString() << QList<int>{} << naoNumero;
    // In this row and the next the interval is valid, so the refusal can come from the text alone.
    QTest::newRow("texto em branco") << "1"
                                     << "4" << QStringLiteral(" \n\t ") << QString() << QList<int>{}
                                     << ArquivoEnvio::MensagemVazia;
    // The bar separates number and text on each line of the file, so it may not appear in the
    // message.
    QTest::newRow("texto com barra") << "1"
                                     << "4" << QStringLiteral("a|b") << QString() << QList<int>{}
                                     << ArquivoEnvio::MensagemComSeparador;
}

void TstEnviarMensagem::criarTxt()
{
    QFETCH(QString, primeira);
    QFETCH(QString, fim);
    QFETCH(QString, texto);
    QFETCH(QString, arquivo);
    QFETCH(QList<int>, linhas);
    QFETCH(QString, recusa);
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm);
    TfrmEnviarMensagem *janela = abrir(*modem);
    QVERIFY(janela);
    // The window opens on the birthday tab. The controls of this test are on the other one and
    // must be showing to take a click.
    janela->PageControl1->setCurrentWidget(janela->tsListaCompleta);
    janela->memMensagemLista->setPlainText(texto);
    janela->Edit1->setText(primeira);
    janela->Edit2->setText(fim);
    // An empty optional stands for Cancel. The test thus ends after the file is written, with
    // nothing sent; the refused rows never reach the dialog.
    m_roteiro->arquivos << std::nullopt; // the operator cancels the file dialog
    QTest::mouseClick(janela->BitBtn1, Qt::LeftButton);

    QVERIFY(vm.enviadas().isEmpty());
    if (arquivo.isEmpty()) {
        // Exactly one message box, and the folder still empty: the checks come before the file is
        // created.
        QCOMPARE(m_roteiro->textos(), QStringList{recusa});
        QCOMPARE(m_roteiro->registros[0].titulo, QStringLiteral("Atenção"));
        QVERIFY(arquivosDaPasta().isEmpty());
        return;
    }
    QCOMPARE(arquivosDaPasta(), QStringList{arquivo});
    QFile f(m_ambiente.pastaDeDados() + QLatin1Char('/') + arquivo);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray esperado;
    // For rows 1 to 3 this gives ANA's line, a bare CR LF for BRUNO, and CARLA's line.
    for (int linha : linhas)
        esperado += linhaDe(linha);
    QCOMPARE(f.readAll(), esperado);
    // The gauge counts rows of the list, not of the interval: for 4 to 5 it stands at 4 of 5, and
    // for 3 to 99 at 5 of 5.
    QCOMPARE(janela->Gauge1->value(), linhas.last());
    QCOMPARE(janela->Gauge1->maximum(), 5);

    // The success message comes first and the file dialog after it. The exact count shows that
    // Cancel is followed by no question and no further message.
    QCOMPARE(m_roteiro->registros.size(), 2);
    QCOMPARE(m_roteiro->registros[0].texto, QStringLiteral("Arquivo Gerado com Sucesso em ") +
                                                QDir::toNativeSeparators(m_ambiente.pastaDeDados()));
    QCOMPARE(m_roteiro->registros[1].tipo, DialogosRoteirizados::Registro::Tipo::Arquivo);
    QCOMPARE(m_roteiro->registros[1].titulo, QStringLiteral("Abrir arquivo"));
}

void TstEnviarMensagem::enterNosIntervalosNaoEnvia()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm);
    TfrmEnviarMensagem *janela = abrir(*modem);
    QVERIFY(janela);
    // Focus moves are seen only in an active window, so the checks of focusWidget() below need
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(janela));
    janela->PageControl1->setCurrentWidget(janela->tsListaCompleta);
    janela->memMensagemLista->setPlainText(kTexto);

    janela->Edit1->setFocus();
    QTest::keyClicks(janela->Edit1, QStringLiteral("1"));
    // Return here and the keypad's Enter in the second field are different key codes, and both
    // must move the focus on.
    QTest::keyClick(janela->Edit1, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), janela->Edit2);
    QTest::keyClicks(janela->Edit2, QStringLiteral("4"));
    QTest::keyClick(janela->Edit2, Qt::Key_Enter);
    QCOMPARE(QApplication::focusWidget(), janela->BitBtn1);
    QTest::keyClick(janela->BitBtn1, Qt::Key_Return);

    // Text and interval are valid, so a pressed button would have left a file and a message box.
    // Finding neither shows that Enter stopped at the focus, even on the button itself.
    QCOMPARE(janela->Edit1->text(), QStringLiteral("1"));
    QCOMPARE(janela->Edit2->text(), QStringLiteral("4"));
    QVERIFY(m_roteiro->registros.isEmpty());
    QVERIFY(arquivosDaPasta().isEmpty());
    QVERIFY(vm.enviadas().isEmpty());
    QVERIFY(janela->isVisible());
}

void TstEnviarMensagem::enviaOArquivoEscolhido_data()
{
    QTest::addColumn<bool>("criarTxt"); // "Criar .txt" of rows 1-5, else "Enviar" (Button7)
    QTest::addColumn<bool>("outro");    // the operator picks another file than the one written
    QTest::addColumn<QStringList>("numeros");
    QTest::addColumn<QList<QByteArray>>("textos");
    const QByteArray lista = "Atencao: reuniao as 19h";
    // Rows 1 to 4 are written, and BRUNO's empty line is passed over: three messages for four
    // rows.
    QTest::newRow("Criar .txt, o arquivo gerado")
        << true << false << QStringList{"86999110001", "86966110003", "86999110004"}
        << QList<QByteArray>{lista, lista, lista};
    // The lot follows the file the operator picks, not the one just written. Its \xe9 byte must
    // arrive as it is, while text typed in the window loses its accents. The space after \xe9 also
    // ends the escape, which would swallow a hex digit.
    QTest::newRow("Criar .txt, outro arquivo") << true << true << QStringList{"8677770001", "8677770002"}
                                               << QList<QByteArray>{"Outro", "Outro \xe9 2"};
    QTest::newRow("Enviar") << false << true << QStringList{"8677770001", "8677770002"}
                            << QList<QByteArray>{"Outro", "Outro \xe9 2"};
}

void TstEnviarMensagem::enviaOArquivoEscolhido()
{
    QFETCH(bool, criarTxt);
    QFETCH(bool, outro);
    QFETCH(QStringList, numeros);
    QFETCH(QList<QByteArray>, textos);
    const QString outroArquivo = m_ambiente.pastaDeDados() + QStringLiteral("/escolhido.txt");
    {
        // The inner block closes the file, and so flushes it, before the window reads it.
        QFile f(outroArquivo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The middle line has no bar and must be skipped without stopping the lot: three lines,
        // two messages.
        f.write("8677770001|Outro\r\nsem barra\r\n8677770002|Outro \xe9 2\r\n");
    }
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm);
    TfrmEnviarMensagem *janela = abrir(*modem);
    QVERIFY(janela);
    janela->PageControl1->setCurrentWidget(janela->tsListaCompleta);
    janela->memMensagemLista->setPlainText(kTexto);
    janela->Edit1->setText(QStringLiteral("1"));
    janela->Edit2->setText(QStringLiteral("5"));
    // This name must match the interval typed above, because the scripted operator picks the file
    // by its path.
    m_roteiro->arquivos << (outro ? outroArquivo
                                  : m_ambiente.pastaDeDados() + QStringLiteral("/mensagens 1-5.txt"));
    m_roteiro->respostas << Dialogos::Botao::Sim;

    // While the lot runs the window shows its progress and refuses a second sending and closing.
    QStringList progresso;
    bool liberado = false;
    int insistencias = 0;
    // Replaces the idle callback of conectarComJanela(), so it has to process events itself at its
    // end. It runs while the modem waits, which makes it the one place where the window can be
    // watched in the middle of a lot.
    modem->DefinirOcioso([&] {
        if (!janela->pnlStatus->text().isEmpty() && !progresso.contains(janela->pnlStatus->text()))
            progresso << janela->pnlStatus->text();
        // Sticky: one idle moment with any of the three send buttons enabled is enough to fail the
        // check below.
        liberado = liberado || janela->BitBtn1->isEnabled() || janela->Button7->isEnabled() ||
                   janela->Button1->isEnabled();
        // The counter goes up before the attempts, so an idle call nested inside them does not
        // repeat them. Clicks, close, reject and Escape are all tried once, while the lot is
        // running.
        if (insistencias++ == 0) {
            janela->BitBtn1->click();
            janela->Button7->click();
            janela->close();
            janela->reject();
            QTest::keyClick(janela, Qt::Key_Escape);
        }
        QCoreApplication::processEvents();
    });
    // Returns when the lot is over, so the checks below need no waiting.
    QTest::mouseClick(criarTxt ? janela->BitBtn1 : janela->Button7, Qt::LeftButton);

    const auto enviadas = vm.enviadas();
    QStringList vistos;
    QStringList referencias;
    for (const auto &sms : enviadas) {
        vistos << sms.numero;
        referencias << sms.referencia;
    }
    QCOMPARE(vistos, numeros);
    for (int i = 0; i < enviadas.size(); ++i)
        QCOMPARE(enviadas[i].texto, textos[i]);
    // Without this, a callback that never ran would let the checks on the buttons and the closing
    // pass unproven.
    QVERIFY(insistencias > 0);
    QVERIFY(!liberado);
    QVERIFY(janela->isVisible());
    const int total = int(numeros.size());
    // The last step is missing on purpose: "3 de 3" is written when the last message is done and
    // the modem no longer idles. The callback sees "1 de 3" and "2 de 3", and the final text is
    // read from the panel afterwards.
    QStringList esperado;
    for (int i = 1; i < total; ++i)
        esperado << QStringLiteral("%1 de %2").arg(i).arg(total);
    QCOMPARE(progresso, esperado);
    QCOMPARE(janela->pnlStatus->text(), QStringLiteral("%1 de %1").arg(total));
    QCOMPARE(janela->ProgressBar1->value(), total);
    QCOMPARE(janela->ProgressBar1->maximum(), total);

    const QStringList caixas = m_roteiro->textos();
    QCOMPARE(caixas.last(), QStringLiteral("Enviadas: ") + referencias.join(QLatin1Char(',')));
    // "Criar .txt" first announces the file it wrote; "Enviar" has just the closing summary.
    // Questions and file dialogs are not among these texts.
    QCOMPARE(caixas.size(), criarTxt ? 2 : 1);
    const auto dialogosDeArquivo =
        std::count_if(m_roteiro->registros.cbegin(), m_roteiro->registros.cend(),
                      [](const auto &r) { return r.tipo == DialogosRoteirizados::Registro::Tipo::Arquivo; });
    QCOMPARE(dialogosDeArquivo, 1); // no second run
    QVERIFY(janela->BitBtn1->isEnabled());
    QVERIFY(janela->Button7->isEnabled());
    // The lot is one sending in the history, one item per number, each "Enviado".
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagem")), 1);
    QCOMPARE(m_banco
                 ->valor(QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagemitens WHERE status = ?"),
                         {Historico::Texto(Historico::EstadoItem::Enviado)})
                 .toInt(),
             total);

    // Once it has ended, the window closes as usual.
    QTest::mouseClick(janela->btnCancelar, Qt::LeftButton);
    QVERIFY(!janela->isVisible());
}

void TstEnviarMensagem::erroNoMeioParaOLote()
{
    // The virtual modem answers the second SMS with an error. Rows 1 to 5 give four recipients, so
    // one message has gone out and two are never tried.
    ModemVirtual vm({QStringLiteral("--fault"), QStringLiteral("cms-error@2:SMS")});
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm);
    TfrmEnviarMensagem *janela = abrir(*modem);
    QVERIFY(janela);
    janela->PageControl1->setCurrentWidget(janela->tsListaCompleta);
    janela->memMensagemLista->setPlainText(kTexto);
    janela->Edit1->setText(QStringLiteral("1"));
    janela->Edit2->setText(QStringLiteral("6"));
    m_roteiro->arquivos << m_ambiente.pastaDeDados() + QStringLiteral("/mensagens 1-6.txt");
    m_roteiro->respostas << Dialogos::Botao::Sim;
    QTest::mouseClick(janela->BitBtn1, Qt::LeftButton);

    const auto enviadas = vm.enviadas();
    QCOMPARE(enviadas.size(), 1);
    QCOMPARE(enviadas[0].numero, QStringLiteral("86999110001"));
    QCOMPARE(m_roteiro->registros.size(), 4); // file written, file dialog, question, error
    QCOMPARE(m_roteiro->registros[2].texto, QStringLiteral("Enviar a mensagem para 4 destinatário(s)?"));
    QCOMPARE(m_roteiro->registros[3].tipo, DialogosRoteirizados::Registro::Tipo::Erro);
    // A lot cut short must not end with the success summary, although one message did go out.
    for (const QString &t : m_roteiro->textos())
        QVERIFY2(!t.startsWith(QStringLiteral("Enviadas")), qPrintable(t));
    // The panel stays at the last message accepted, which tells the operator how far the lot got.
    QCOMPARE(janela->pnlStatus->text(), QStringLiteral("1 de 4"));
    QVERIFY(janela->BitBtn1->isEnabled());
    QVERIFY(janela->isVisible());
}

void TstEnviarMensagem::aniversariantes()
{
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm);
    TfrmEnviarMensagem *janela = abrir(*modem);
    QVERIFY(janela);
    // Ordered by class, then name; the landline and the empty number stay out of the lot.
    QCOMPARE(coluna(janela->dbgAniversariantes, 2),
             (QStringList{"1º Ano A", "1º Ano A", "1º Ano A", "2º Ano B"}));
    janela->memMensagemNiver->setPlainText(QStringLiteral("Parabéns! Feliz aniversário"));
    m_roteiro->respostas << Dialogos::Botao::Sim;
    QTest::mouseClick(janela->Button1, Qt::LeftButton);

    const auto enviadas = vm.enviadas();
    QCOMPARE(enviadas.size(), 2);
    // Ana, then Zeca, in the order of the grid. (86)8822-0004 is dialled as 86988220004, with the
    // ninth digit put in after the area code.
    QCOMPARE(enviadas[0].numero, QStringLiteral("86988220004"));
    QCOMPARE(enviadas[1].numero, QStringLiteral("86999220001"));
    for (const auto &sms : enviadas)
        QCOMPARE(sms.texto, QByteArray("Parabens! Feliz aniversario"));
    QCOMPARE(
        m_roteiro->textos(),
        QStringList{QStringLiteral("Enviadas: %1,%2").arg(enviadas[0].referencia, enviadas[1].referencia)});
    QCOMPARE(janela->pnlStatus->text(), QStringLiteral("2 de 2"));

    QSqlQuery q(m_banco->db());
    // The date is compared in the server, so no date has to be converted on this side.
    QVERIFY(q.exec(QStringLiteral("SELECT mensagem, qtd, usuario, codfunc, data = CURDATE() "
                                  "FROM cadhistoricomensagem")));
    QVERIFY(q.next());
    // The history keeps the text as it was sent, without accents, not as it was typed.
    QCOMPARE(q.value(0).toString(), QStringLiteral("Parabens! Feliz aniversario"));
    QCOMPARE(q.value(1).toInt(), 2);
    QCOMPARE(q.value(2).toString(), QStringLiteral("DEMO"));
    QCOMPARE(q.value(3).toString(), QStringLiteral("2"));
    QVERIFY(q.value(4).toBool());
    QVERIFY(!q.next());
    // One item per number, as it was dialled.
    QVERIFY(q.exec(
        QStringLiteral("SELECT telefone, status FROM cadhistoricomensagemitens ORDER BY codmensagemitem")));
    QStringList itens;
    while (q.next())
        itens << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
    QCOMPARE(itens, (QStringList{QStringLiteral("(86)98822-0004 Enviado"),
                                 QStringLiteral("(86)99922-0001 Enviado")}));
}

// A number that asked to receive nothing is left out of the birthday lot and of a send file,
// and the question says so.
void TstEnviarMensagem::descadastradosFicamDeFora_data()
{
    QTest::addColumn<bool>("niver"); // the birthday tab, else "Enviar" of a file (Button7)
    QTest::addColumn<QString>("naLista");
    QTest::addColumn<QString>("enviada");
    // The list holds the number without its ninth digit while the lot dials it with one. The match
    // must see past the form; Ana drops out and Zeca remains.
    QTest::newRow("aniversariantes") << true << QStringLiteral("86 8822-0004") << QStringLiteral("86999220001");
    // The opposite case: the list has the ninth digit and the file does not. The number that
    // remains is dialled just as the file writes it.
    QTest::newRow("arquivo") << false << QStringLiteral("(86)97777-0001") << QStringLiteral("8677770002");
}

void TstEnviarMensagem::descadastradosFicamDeFora()
{
    QFETCH(bool, niver);
    QFETCH(QString, naLista);
    QFETCH(QString, enviada);
    QVERIFY(Respostas::DescadastrarManual(QStringLiteral("DEMO"), naLista, QStringLiteral("Pediu")));
    const QString arquivo = m_ambiente.pastaDeDados() + QStringLiteral("/escolhido.txt");
    {
        QFile f(arquivo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("8677770001|Outro\r\n8677770002|Outro\r\n");
    }
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm);
    TfrmEnviarMensagem *janela = abrir(*modem);
    QVERIFY(janela);
    janela->memMensagemNiver->setPlainText(QStringLiteral("Parabéns!"));
    m_roteiro->arquivos << arquivo;
    m_roteiro->respostas << Dialogos::Botao::Sim;
    QTest::mouseClick(niver ? janela->Button1 : janela->Button7, Qt::LeftButton);

    const auto enviadas = vm.enviadas();
    QCOMPARE(enviadas.size(), 1);
    QCOMPARE(enviadas.first().numero, enviada);
    // Searched by its opening words, so the test does not depend on the dialogs that come before
    // it; the file row records a file dialog first.
    const auto pergunta =
        std::find_if(m_roteiro->registros.cbegin(), m_roteiro->registros.cend(),
                     [](const auto &r) { return r.texto.startsWith(QStringLiteral("Enviar a mensagem")); });
    // Checked before the iterator is used, since the end of the list must not be dereferenced.
    QVERIFY(pergunta != m_roteiro->registros.cend());
    QCOMPARE(pergunta->texto, QStringLiteral("Enviar a mensagem para 1 destinatário(s)?\r\n\r\n1 número(s) pediram "
                                             "para não receber mensagens e ficam de fora."));
}

void TstEnviarMensagem::recusasDosAniversariantes_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("recusa"); // empty: sent
    QTest::newRow("vazio") << QString() << ArquivoEnvio::MensagemVazia;
    QTest::newRow("brancos") << QStringLiteral(" \n \t") << ArquivoEnvio::MensagemVazia;
    // One character over the limit of 160.
    QTest::newRow("161") << QString(161, QLatin1Char('x')) << ModemSMSTexto::TextoLongoDemais;
    // "a", the break and 158 letters are 160 characters, yet the text is refused: here a line
    // break counts for more than one.
    QTest::newRow("160 com quebra de linha")
        << QStringLiteral("a\n") + QString(158, QLatin1Char('x')) << ModemSMSTexto::TextoLongoDemais;
    // Exactly at the limit. The accents are replaced one for one, so 160 of them become 160 plain
    // letters and the text still fits.
    QTest::newRow("160 com acentos") << QString(160, QChar(0xe3)) << QString();
}

void TstEnviarMensagem::recusasDosAniversariantes()
{
    QFETCH(QString, texto);
    QFETCH(QString, recusa);
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm);
    TfrmEnviarMensagem *janela = abrir(*modem);
    QVERIFY(janela);
    janela->memMensagemNiver->setPlainText(texto);
    // Queued for each row, but used just by the one that is sent; a refusal comes before the
    // question.
    m_roteiro->respostas << Dialogos::Botao::Sim;
    QTest::mouseClick(janela->Button1, Qt::LeftButton);

    if (recusa.isEmpty()) {
        // Two of the four in the grid, as in aniversariantes(): the landline and the empty number
        // get nothing.
        QCOMPARE(vm.enviadas().size(), 2);
        QCOMPARE(vm.enviadas()[0].texto, QByteArray(160, 'a'));
        QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagem")), 1);
        return;
    }
    QCOMPARE(m_roteiro->textos(), QStringList{recusa});
    QVERIFY(vm.enviadas().isEmpty());
    // A refused text leaves no trace in the history, not even a sending without items.
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagem")), 0);
}

void TstEnviarMensagem::naoNaoEnviaNada_data()
{
    QTest::addColumn<bool>("niver"); // the birthday tab, else "Enviar" of a chosen file
    QTest::addColumn<QString>("pergunta");
    // The question counts the numbers that would be dialled, so it says 2 although the grid has 4
    // rows.
    QTest::newRow("aniversariantes") << true << QStringLiteral("Enviar a mensagem para 2 destinatário(s)?");
    QTest::newRow("arquivo") << false << QStringLiteral("Enviar a mensagem para 2 destinatário(s)?");
}

void TstEnviarMensagem::naoNaoEnviaNada()
{
    QFETCH(bool, niver);
    QFETCH(QString, pergunta);
    const QString arquivo = m_ambiente.pastaDeDados() + QStringLiteral("/escolhido.txt");
    {
        QFile f(arquivo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("8677770001|Um\r\n8677770002|Dois\r\n");
    }
    ModemVirtual vm;
    QVERIFY(vm.pronto());
    auto modem = conectarComJanela(vm);
    TfrmEnviarMensagem *janela = abrir(*modem);
    QVERIFY(janela);
    if (!niver)
        janela->PageControl1->setCurrentWidget(janela->tsListaCompleta);
    janela->memMensagemNiver->setPlainText(QStringLiteral("Parabéns"));
    m_roteiro->arquivos << arquivo;
    m_roteiro->respostas << Dialogos::Botao::Nao;
    QTest::mouseClick(niver ? janela->Button1 : janela->Button7, Qt::LeftButton);

    const auto perguntas =
        std::count_if(m_roteiro->registros.cbegin(), m_roteiro->registros.cend(),
                      [](const auto &r) { return r.tipo == DialogosRoteirizados::Registro::Tipo::Pergunta; });
    // Asked once and not again. The question is also the last dialog recorded, so nothing follows
    // the No.
    QCOMPARE(perguntas, 1);
    QCOMPARE(m_roteiro->registros.last().texto, pergunta);
    QVERIFY(m_roteiro->textos().isEmpty());
    QVERIFY(vm.enviadas().isEmpty());
    // The history row must not be written before the operator has agreed.
    QCOMPARE(m_banco->contar(QStringLiteral("cadhistoricomensagem")), 0);
}

void TstEnviarMensagem::codigoDoModelo_data()
{
    QTest::addColumn<bool>("niver");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QString>("mensagem"); // what the memo holds after leaving the field
    QTest::addColumn<QString>("pesquisa"); // the pick list opened by the answer Yes
    const QString feriado = QStringLiteral("Não haverá aula na segunda-feira por causa do feriado.");
    QTest::newRow("lista, modelo do login") << false << "Feriado" << feriado << QString();
    // "Aviso geral" exists but belongs to another organisation. The code is treated as not found:
    // the memo stays empty and a question offers the pick list.
    QTest::newRow("lista, modelo de outra organização")
        << false << "Aviso geral" << QString() << QStringLiteral("TfrmPesquisarMensagens");
    QTest::newRow("aniversariantes, modelo do login") << true << "Feriado" << feriado << QString();
    // The same question, but each tab opens a pick list of its own class.
    QTest::newRow("aniversariantes, modelo de outra organização")
        << true << "Aviso geral" << QString() << QStringLiteral("TfrmPesquisaMensagemNiver");
}

void TstEnviarMensagem::codigoDoModelo()
{
    QFETCH(bool, niver);
    QFETCH(QString, titulo);
    QFETCH(QString, mensagem);
    QFETCH(QString, pesquisa);
    TModemSMS modem;
    TfrmEnviarMensagem *janela = abrir(modem);
    QVERIFY(janela);
    QVERIFY(QTest::qWaitForWindowActive(janela));
    janela->PageControl1->setCurrentWidget(niver ? janela->tsAniversariantes : janela->tsListaCompleta);
    QLineEdit *codigo = niver ? janela->edtCodCliNiver : janela->edtCodMensagem;
    QPlainTextEdit *memo = niver ? janela->memMensagemNiver : janela->memMensagemLista;
    QString aberta;
    // Both are prepared before the field is left, because the question and the pick list open from
    // there. A row with a valid code queues nothing, so its check for zero dialogs stands.
    if (!pesquisa.isEmpty()) {
        m_roteiro->respostas << Dialogos::Botao::Sim;
        fecharModalQuandoAbrir(janela, aberta);
    }
    // Setting the text does not look the code up; leaving the field does. The field must therefore
    // hold the focus first, so that moving it to the memo counts as leaving.
    codigo->setFocus();
    codigo->setText(codigoDoTitulo(titulo));
    memo->setFocus();
    // Waits with events running until the watcher has named and closed the pick list. With no list
    // expected both sides are empty and it passes at once.
    QTRY_COMPARE(aberta, pesquisa);
    QCOMPARE(memo->toPlainText(), mensagem);
    QCOMPARE(m_roteiro->registros.size(), pesquisa.isEmpty() ? 0 : 1);
}

void TstEnviarMensagem::assinaturaDoLote()
{
    TModemSMS modem;
    TfrmEnviarMensagem *janela = abrir(modem);
    QVERIFY(janela);
    janela->PageControl1->setCurrentWidget(janela->tsListaCompleta);
    QString aberta;
    // Armed before the click, which does not return until the modal list has been closed.
    fecharModalQuandoAbrir(janela, aberta);
    QTest::mouseClick(janela->btnAssinatura, Qt::LeftButton);
    QCOMPARE(aberta, QStringLiteral("TfrmPesquisarAssinaturaLote"));
}

void TstEnviarMensagem::pesquisaNiver_data()
{
    // The number of the radio button: 0 searches the code, 1 the title, 2 the message.
    QTest::addColumn<int>("filtro");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("titulos");
    // The search ignores case and matches from the beginning: "fer" finds "Feriado", while "RIADO"
    // from its middle finds nothing.
    QTest::newRow("título, começo") << 1 << QStringLiteral("fer") << QStringList{"Feriado"};
    QTest::newRow("título, meio não acha") << 1 << QStringLiteral("RIADO") << QStringList{};
    QTest::newRow("mensagem, começo") << 2 << QStringLiteral("FELIZ") << QStringList{"Aniversário"};
    // The word does occur in the message of "Feriado", "Não haverá aula na segunda-feira...", but
    // not at its start.
    QTest::newRow("mensagem, meio não acha") << 2 << QStringLiteral("AULA") << QStringList{};
    // The codes here are fixed, so these two rows depend on the numbering of the demo data.
    QTest::newRow("código") << 0 << QStringLiteral("2") << QStringList{"Feriado"};
    // Even an exact code must not bring up a template of another organisation.
    QTest::newRow("código de outra organização") << 0 << QStringLiteral("4") << QStringList{};
}

void TstEnviarMensagem::pesquisaNiver()
{
    QFETCH(int, filtro);
    QFETCH(QString, texto);
    QFETCH(QStringList, titulos);
    QWidget dono;
    QLineEdit codigo;
    QPlainTextEdit memo;
    QStringList iniciais;
    QStringList depoisDeDigitarSemFiltro;
    QStringList achados;
    // Starts as true so that the test fails if the lambda gives up early and never looks at the
    // buttons.
    bool algumFiltro = true;
    // abrirJanela() blocks until the list closes, so the whole dialogue with it has to run from a
    // timer fired inside its event loop. The lambda just collects values; a failing QVERIFY in it
    // would end the lambda and leave the list open.
    QTimer::singleShot(0, [&] {
        auto *d = frmPesquisaMensagemNiver;
        // If the list never becomes active it is closed here, or the test would hang in
        // abrirJanela().
        if (!d || !QTest::qWaitForWindowActive(d)) {
            if (d)
                d->reject();
            return;
        }
        algumFiltro = false;
        for (int i = 0; i < 3; ++i)
            algumFiltro = algumFiltro ||
                          d->findChild<QRadioButton *>(QStringLiteral("rdgFiltro%1").arg(i))->isChecked();
        iniciais = coluna(d->DBGrid1, 1);
        // With no filter chosen, typing must not narrow the list.
        QTest::keyClicks(d->edtLocaliza, QStringLiteral("x"));
        depoisDeDigitarSemFiltro = coluna(d->DBGrid1, 1);
        // Emptied first, or the "x" would stand before the text to search for and nothing would
        // match.
        d->edtLocaliza->clear();
        QTest::mouseClick(d->findChild<QRadioButton *>(QStringLiteral("rdgFiltro%1").arg(filtro)),
                          Qt::LeftButton);
        QTest::keyClicks(d->edtLocaliza, texto);
        achados = coluna(d->DBGrid1, 1);
        // With no row to choose, Escape closes the list, which must then report a rejection.
        if (achados.isEmpty()) {
            QTest::keyClick(d->edtLocaliza, Qt::Key_Escape);
            return;
        }
        // An operator's double click: the first click, then the second that makes it double.
        const QPoint ponto = d->DBGrid1->visualRect(d->DBGrid1->model()->index(0, 1)).center();
        QTest::mouseClick(d->DBGrid1->viewport(), Qt::LeftButton, {}, ponto);
        QTest::mouseDClick(d->DBGrid1->viewport(), Qt::LeftButton, {}, ponto);
        // Goes through the global and not through `d`, since the double click should already have
        // closed the list and left `d` unusable.
        if (frmPesquisaMensagemNiver && frmPesquisaMensagemNiver->isVisible())
            frmPesquisaMensagemNiver->reject(); // the double click failed: the checks below say so
    });
    const int resultado = abrirJanela(&dono, frmPesquisaMensagemNiver, &codigo, &memo);
    QVERIFY(!frmPesquisaMensagemNiver);
    QVERIFY(!algumFiltro);
    // Compared out here, where a failed check ends the test function itself.
    QCOMPARE(iniciais.size(), 3); // the login's own templates, of no other organisation
    QVERIFY(!iniciais.contains(QStringLiteral("Aviso geral")));
    QCOMPARE(depoisDeDigitarSemFiltro, iniciais);
    QCOMPARE(achados, titulos);
    // After a rejection the memo must be as it was before, with nothing written into it.
    if (titulos.isEmpty()) {
        QCOMPARE(resultado, int(QDialog::Rejected));
        QVERIFY(memo.toPlainText().isEmpty());
        return;
    }
    QCOMPARE(resultado, int(QDialog::Accepted));
    // Acceptance fills both fields of the caller, code and text, from the row that was double
    // clicked.
    QCOMPARE(codigo.text(), codigoDoTitulo(titulos.first()));
    QCOMPARE(
        memo.toPlainText(),
        m_banco
            ->valor(QStringLiteral("SELECT mensagem FROM cadmensagemsms WHERE titulo = ?"), {titulos.first()})
            .toString());
}

// Supplies main() with a QApplication, which the widgets need. The class is declared in a .cpp, so
// its moc output has to be included below it.
QTEST_MAIN(TstEnviarMensagem)
#include "tst_enviarmensagem.moc"
