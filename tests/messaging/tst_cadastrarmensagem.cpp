/*
 * Drives the message-template register and its search dialog through their widgets, then checks
 * the toolbar state, the database rows and the files that reach a local FTP server. For each test
 * the environment supplies a prepared database and a queue of scripted dialog answers, so an
 * answer or a file name has to be queued before the click that asks for it. The picture tests also
 * start a ServidorFTP, point the settings at its port and only then open the window. Session data
 * and settings are global to the process, which is why some tests reset them by hand.
 */
#include "AmbienteDeJanela.h"
#include "BarraDoCadastro.h"
#include "CamposMensagem.h"
#include "Configuracao.h"
#include "Dialogos.h"
#include "Janelas.h"
#include "Relogio.h"
#include "Sessao.h"
#include "TestDatabase.h"
#include "uCadastrarMensagem.h"

#include <QAbstractItemModel>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>
#include <QScopeGuard>
#include <QtTest>
#include <memory>

namespace {

// The register's toolbar word, then Enviar Foto (E or -) and "m" when the memo takes text.
QString barra(const TfrmCadastrarMensagem &j)
{
    // The order of the appended letters matters, since tests compare the whole word: a register in
    // Incluir ends in "Em", and one that is browsing ends in "-" because a disabled memo adds
    // nothing.
    QString s = barraDoCadastro(j);
    s += j.btnEnviarFoto->isEnabled() ? QLatin1Char('E') : QLatin1Char('-');
    if (j.memMensagem->isEnabled())
        s += QLatin1Char('m');
    return s;
}

const QString kNavegando = kBarraNavegando + QStringLiteral("-");
const QString kIncluindo = kBarraIncluindo + QStringLiteral("Em");
const QString kAlterando = kBarraAlterando + QStringLiteral("Em");

// Where the pictures are published; nothing answers there, so the browser's load fails at
// once without leaving the machine.
const QString kServidorWeb = QStringLiteral("http://127.0.0.1:9");

// The one text expected for every network cause in falhasDeEnvio(); failures found before
// connecting have texts of their own, checked in causaDaFalha().
const QString kFalha =
    QStringLiteral("Erro ao enviar a imagem, verifique sua conexão com a internet e tente outra vez!");

// Reads the cells in the order the model gives them, so comparing the list checks the sorting as
// well as the content. In the register's grid column 0 is the code, 1 the title and 2 the text.
QStringList coluna(const QTableView *grade, int c)
{
    QStringList textos;
    const QAbstractItemModel *m = grade->model();
    for (int linha = 0; linha < m->rowCount(); ++linha)
        textos << m->index(linha, c).data().toString();
    return textos;
}

// Gives an invalid index when no row has the code, which lets a test assert that a template has
// left the listing.
QModelIndex linhaDoCodigo(const QTableView *grade, int codigo)
{
    const QAbstractItemModel *m = grade->model();
    for (int linha = 0; linha < m->rowCount(); ++linha)
        if (m->index(linha, 0).data().toInt() == codigo)
            return m->index(linha, 0);
    return {};
}

// Sends each character as a key event carrying its text, so the field's own typing rules apply
// (capitals, length limit). Accented letters work because the text counts and not the key code.
// setPlainText() would go past those rules.
void digitar(QWidget *campo, const QString &texto)
{
    for (const QChar c : texto)
        QTest::sendKeyEvent(QTest::Click, campo, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// visualRect() is in viewport coordinates, so the events go to the viewport and not to the table
// itself. The single click comes first because an item view takes a double click on a cell other
// than the last one pressed as a mere press, and no double click would be reported.
void clicarDuasVezes(QTableView *grade, const QModelIndex &i)
{
    const QPoint p = grade->visualRect(i).center();
    QTest::mouseClick(grade->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(grade->viewport(), Qt::LeftButton, {}, p);
}

// A local FTP server (pyftpdlib) on a folder of its own: with TLS required, or plain.
class ServidorFTP
{
public:
    ServidorFTP(const QString &certificados, bool tls)
    {
        QDir(m_raiz.path()).mkpath(QStringLiteral("."));
        // Standard output carries the port and the command log that this class parses; merging the
        // error channel would mix other lines into it.
        m_processo.setProcessChannelMode(QProcess::SeparateChannels);
        m_processo.start(
            QStringLiteral("/usr/bin/python3"),
            {qEnvironmentVariable("VARUNO_SOURCE_DIR") + QStringLiteral("/tests/messaging/servidor_ftps.py"),
             m_raiz.path(), certificados + QStringLiteral("/servidor.pem"),
             certificados + QStringLiteral("/servidor.key"),
             tls ? QStringLiteral("tls") : QStringLiteral("plain"), QStringLiteral("envio"),
             QStringLiteral("s3nha-secreta")});
        // The script's first output line is taken as the port it listens on. If nothing comes
        // within 15 seconds, or the line is not a number, the port is 0, so each test checks
        // porta() > 0 before going on.
        if (m_processo.waitForReadyRead(15000))
            m_porta = m_processo.readLine().trimmed().toInt();
    }
    ~ServidorFTP()
    {
        // Waiting for the process to end keeps it from still using the folder when m_raiz removes
        // it, and QProcess from being destroyed while its child runs.
        m_processo.kill();
        m_processo.waitForFinished();
    }
    int porta() const { return m_porta; }
    QString raiz() const { return m_raiz.path(); }
    // The command lines the server received so far.
    QStringList comandos()
    {
        // Reading drains the process's buffer, so the output is gathered in m_registro and split
        // again at each call. A second call therefore still returns the earlier commands, and a
        // line that arrived in two pieces is joined.
        m_registro += QString::fromUtf8(m_processo.readAllStandardOutput());
        QStringList linhas;
        // "CMD AUTH TLS" becomes "AUTH TLS"; lines without the prefix are skipped, and trimmed()
        // drops a trailing carriage return.
        for (const QString &l : m_registro.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (l.startsWith(QLatin1String("CMD ")))
                linhas << l.mid(4).trimmed();
        return linhas;
    }
    QStringList arquivos(const QString &pasta) const
    {
        // A folder that was never created gives an empty list, the same as one without files, so
        // "nothing was uploaded" needs no separate check.
        return QDir(m_raiz.path() + QLatin1Char('/') + pasta).entryList(QDir::Files, QDir::Name);
    }

private:
    // Declared before m_processo so that it is destroyed after it: the folder outlives the server
    // that writes there.
    QTemporaryDir m_raiz;
    QProcess m_processo;
    QString m_registro;
    int m_porta = 0;
};

} // namespace

// QtTest runs the private slots in the order they are declared. init() and cleanup() surround
// every data row and not just every function, so no row may count on what an earlier one stored.
class TstCadastrarMensagem : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void barraDeFerramentas_data();
    void barraDeFerramentas();
    void novoSalvaDoOperador();
    void falhaAoSalvarMantemOTexto();
    void soAsDoOperador();
    void alterarEExcluirNuncaTocamOutraOrganizacao_data();
    void alterarEExcluirNuncaTocamOutraOrganizacao();
    void pesquisaDoCadastro_data();
    void pesquisaDoCadastro();
    void contador_data();
    void contador();

    void dialogoListaPorTituloEDevolve();
    void dialogoCodigoContem();

    void envioDeFoto_data();
    void envioDeFoto();
    void duasFotosDoisNomes();
    void falhasDeEnvio_data();
    void falhasDeEnvio();
    void causaDaFalha_data();
    void causaDaFalha();
    void enderecoQueNaoCabe();
    void cliqueDuploNoEndereco();

private:
    // The two pointers below are taken from this object in init(), after preparar(), and are to be
    // used only between init() and cleanup().
    AmbienteDeJanela m_ambiente;
    TestDatabase *m_banco = nullptr;           // m_ambiente's
    DialogosRoteirizados *m_roteiro = nullptr; // m_ambiente's
    // Holds the server's certificate and key together with the authority that the upload is told
    // to trust.
    QTemporaryDir m_certificados;
    // A second, unrelated authority: trusting it makes the same server certificate fail
    // verification.
    QTemporaryDir m_outraAutoridade;
    QTemporaryDir m_arquivos;
    QString m_jpeg;
    QString m_bmp;

    QPointer<TfrmCadastrarMensagem> abrirCadastro()
    {
        // The QPointer turns null if the window deletes itself on closing, which
        // barraDeFerramentas() relies on. It is also null when the window never became active, so
        // callers check it before use.
        QPointer<TfrmCadastrarMensagem> j = new TfrmCadastrarMensagem;
        j->show();
        if (!QTest::qWaitForWindowActive(j))
            return {};
        return j;
    }
    // Points the picture settings at `porta`, trusting the CA in `autoridade`.
    void configurarServidor(int porta, const QString &autoridade,
                            const QString &senha = QStringLiteral("s3nha-secreta"))
    {
        // Works on a copy and installs it whole once every key is set. It has to run before the
        // upload click; the tests call it before opening the window. The default password is the
        // one ServidorFTP hands to its script, so only the wrong-password case passes another.
        Configuracao c = configuracao();
        c.definir("Imagens/ServidorFTP", QStringLiteral("127.0.0.1"));
        c.definir("Imagens/PortaFTP", QString::number(porta));
        c.definir("Imagens/UsuarioFTP", QStringLiteral("envio"));
        c.definir("Imagens/SenhaFTP", senha);
        c.definir("Imagens/CertificadosCA", autoridade + QStringLiteral("/ca.pem"));
        c.definir("Imagens/ServidorWeb", kServidorWeb);
        definirConfiguracao(c);
    }
    // Opens the register editing the template `codigo` (Novo when -1), with `texto` typed.
    QPointer<TfrmCadastrarMensagem> editando(int codigo, const QString &texto = QString())
    {
        auto j = abrirCadastro();
        if (!j)
            return {};
        if (codigo < 0) {
            j->btnNovo->click();
        } else {
            // Goes through the listing as a user would, so the template has to be among the rows
            // shown to this login.
            clicarDuasVezes(j->DBGrid1, linhaDoCodigo(j->DBGrid1, codigo));
        }
        // A null texto leaves the memo as the register opened it; contador() depends on that to
        // see the stored text. The text is set and not typed, so it does not pass through key
        // events.
        if (!texto.isNull())
            j->memMensagem->setPlainText(texto);
        return j;
    }
};

void TstCadastrarMensagem::initTestCase()
{
    // The script runs once for each folder and so creates two independent authorities.
    // VARUNO_SOURCE_DIR must point at the source tree; if the script cannot start, execute()
    // returns a negative number and the comparison with 0 stops the run here.
    const QString gerar =
        qEnvironmentVariable("VARUNO_SOURCE_DIR") + QStringLiteral("/tools/servicos/gerar-certificados.sh");
    QCOMPARE(QProcess::execute(gerar, {m_certificados.path()}), 0);
    QCOMPARE(QProcess::execute(gerar, {m_outraAutoridade.path()}), 0);

    // Width and height differ, so the size check after the conversion would also notice swapped
    // sides.
    QImage imagem(8, 6, QImage::Format_RGB32);
    imagem.fill(QColor(200, 30, 30));
    m_jpeg = m_arquivos.filePath(QStringLiteral("foto.jpg"));
    m_bmp = m_arquivos.filePath(QStringLiteral("FOTO.BMP"));
    QVERIFY(imagem.save(m_jpeg, "JPG"));
    QVERIFY(imagem.save(m_bmp, "BMP"));
}

void TstCadastrarMensagem::init()
{
    // The environment is prepared before its database and dialog script are taken by address, and
    // its error text is reported if that did not succeed.
    m_ambiente.preparar(QStringLiteral("cadastrarmensagem"), TestDatabase::Conteudo::Demo);
    QVERIFY2(m_ambiente.ok(), qPrintable(m_ambiente.erro()));
    m_banco = &m_ambiente.banco();
    m_roteiro = &m_ambiente.roteiro();
    // The session outlives a single test, and the failure tests assert that this name is still
    // empty after an upload that did not succeed.
    sessao().NomeImagem.clear();
    // A fixed clock makes the time part of the picture names predictable: 9:05:04 must appear as
    // 090504.
    Relogio::definirAgora([] { return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 4)); });
}

void TstCadastrarMensagem::cleanup()
{
    m_ambiente.desfazer();
}

void TstCadastrarMensagem::barraDeFerramentas_data()
{
    // Each step is a word that barraDeFerramentas() turns into a click or typed text; "sim" and
    // "nao" both press Excluir and differ in the answer given.
    QTest::addColumn<QStringList>("passos");
    QTest::addColumn<QString>("esperada");
    QTest::addColumn<int>("pagina"); // 0 Detalhes, 1 Listagem
    // The register opens on the listing. The other rows end on Detalhes, even after cancelling,
    // saving or deleting.
    QTest::newRow("abertura") << QStringList{} << kNavegando << 1;
    QTest::newRow("novo") << QStringList{"novo"} << kIncluindo << 0;
    QTest::newRow("novo, cancelar") << QStringList{"novo", "cancelar"} << kNavegando << 0;
    QTest::newRow("novo, salvar") << QStringList{"novo", "titulo", "salvar"} << kNavegando << 0;
    // A double click in the listing right after opening edits that template.
    QTest::newRow("linha") << QStringList{"linha"} << kAlterando << 0;
    QTest::newRow("linha, salvar") << QStringList{"linha", "salvar"} << kNavegando << 0;
    QTest::newRow("linha, excluir sim") << QStringList{"linha", "sim"} << kNavegando << 0;
    QTest::newRow("linha, excluir não") << QStringList{"linha", "nao"} << kNavegando << 0;
}

void TstCadastrarMensagem::barraDeFerramentas()
{
    QFETCH(QStringList, passos);
    QFETCH(QString, esperada);
    QFETCH(int, pagina);
    auto j = abrirCadastro();
    QVERIFY(j);
    for (const QString &p : passos) {
        if (p == QLatin1String("novo"))
            j->btnNovo->click();
        else if (p == QLatin1String("titulo"))
            digitar(j->edtTitulo, QStringLiteral("aviso"));
        else if (p == QLatin1String("salvar"))
            j->btnSalvar->click();
        else if (p == QLatin1String("cancelar"))
            j->btnCancelar->click();
        else if (p == QLatin1String("linha"))
            clicarDuasVezes(j->DBGrid1, j->DBGrid1->model()->index(0, 0));
        else {
            // Any word not handled above ends up here as an answer to Excluir, so a new kind of
            // step needs its own branch before this one. The answer is queued first because the
            // click asks for it at once.
            m_roteiro->respostas << (p == QLatin1String("sim") ? Dialogos::Botao::Sim : Dialogos::Botao::Nao);
            j->btnExcluir->click();
        }
    }
    QCOMPARE(barra(*j), esperada);
    QCOMPARE(j->PageControl1->currentIndex(), pagina);
    // Only a browsing register closes.
    j->close();
    // Closing may delete the window or just hide it, so the pointer is tested before isVisible()
    // is called. In the rows that end in Incluir or Alterar the window has to stay open.
    QCOMPARE(j.isNull() || !j->isVisible(), esperada == kNavegando);
}

void TstCadastrarMensagem::novoSalvaDoOperador()
{
    auto j = editando(-1);
    QVERIFY(j);
    // Typed in small letters and expected in capitals, including the accented one: the field
    // converts while typing, and the stored title is then found by its capitals.
    digitar(j->edtTitulo, QStringLiteral("reunião"));
    QCOMPARE(j->edtTitulo->text(), QStringLiteral("REUNIÃO"));
    j->memMensagem->setFocus();
    digitar(j->memMensagem, QStringLiteral("Reunião às 19h"));
    j->btnSalvar->click();
    QVERIFY2(m_roteiro->registros.isEmpty(), qPrintable(m_roteiro->ultimoTexto()));
    // The placeholder takes a column name, so each check below reads another field of the same new
    // row.
    const QString sql = QStringLiteral("SELECT %1 FROM cadmensagemsms WHERE titulo = 'REUNIÃO'");
    QCOMPARE(m_banco->valor(sql.arg(QStringLiteral("mensagem"))).toString(),
             QStringLiteral("Reunião às 19h"));
    // The login's name and its code are both stored with the template, though the test typed
    // neither.
    QCOMPARE(m_banco->valor(sql.arg(QStringLiteral("Usuario"))).toString(), QStringLiteral("DEMO"));
    QCOMPARE(m_banco->valor(sql.arg(QStringLiteral("CodUsuario"))).toString(), QStringLiteral("2"));
    // After saving, the window must show the code the row has in the database.
    QCOMPARE(j->edtCodigo->text(), m_banco->valor(sql.arg(QStringLiteral("codmensagem"))).toString());
    QVERIFY(coluna(j->DBGrid1, 1).contains(QStringLiteral("REUNIÃO")));
}

void TstCadastrarMensagem::falhaAoSalvarMantemOTexto()
{
    auto j = editando(-1, QStringLiteral("Texto que não pode se perder"));
    QVERIFY(j);
    // Typed before the table is changed, so only the save itself meets the altered column.
    digitar(j->edtTitulo, QStringLiteral("titulo"));
    // The table refuses every write from now on.
    QCOMPARE(m_banco->executar(QStringLiteral("ALTER TABLE cadmensagemsms CHANGE titulo outro varchar(40)")),
             QString());
    // Counted after the ALTER and before the click, so an unchanged count shows that the refused
    // save left no row behind.
    const int antes = m_banco->contar(QStringLiteral("cadmensagemsms"));
    j->btnSalvar->click();
    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros.first().tipo, DialogosRoteirizados::Registro::Tipo::Erro);
    // The register has to stay in Incluir with both fields as typed, so that the operator can try
    // again.
    QCOMPARE(barra(*j), kIncluindo);
    QCOMPARE(j->memMensagem->toPlainText(), QStringLiteral("Texto que não pode se perder"));
    QCOMPARE(j->edtTitulo->text(), QStringLiteral("TITULO"));
    QCOMPARE(m_banco->contar(QStringLiteral("cadmensagemsms")), antes);
}

void TstCadastrarMensagem::soAsDoOperador()
{
    auto j = abrirCadastro();
    QVERIFY(j);
    // The prepared data holds three templates for this login and one of the administration, which
    // must not be listed.
    const QStringList textos = coluna(j->DBGrid1, 2);
    QCOMPARE(textos.size(), 3);
    QVERIFY(!textos.contains(QStringLiteral("Mensagem da administração.")));
    // Ordered by the text, as the "Mensagem" filter lists.
    QStringList ordenados = textos;
    // Sorts a copy by the rules of the locale; only the first row is then compared with the grid.
    std::sort(ordenados.begin(), ordenados.end(),
              [](const QString &a, const QString &b) { return QString::localeAwareCompare(a, b) < 0; });
    QCOMPARE(textos.first(), ordenados.first());
}

void TstCadastrarMensagem::alterarEExcluirNuncaTocamOutraOrganizacao_data()
{
    QTest::addColumn<bool>("excluir");
    QTest::newRow("salvar") << false;
    QTest::newRow("excluir") << true;
}

// A template that changed hands while it was open (or whose code was reused by another
// organisation) is never written by this login.
void TstCadastrarMensagem::alterarEExcluirNuncaTocamOutraOrganizacao()
{
    QFETCH(bool, excluir);
    // The code is looked up by title, so the test does not depend on the numbers given in the
    // prepared data.
    const int codigo =
        m_banco->valor(QStringLiteral("SELECT codmensagem FROM cadmensagemsms WHERE titulo = 'Feriado'"))
            .toInt();
    auto j = editando(codigo, QStringLiteral("Alterado por DEMO"));
    QVERIFY(j);
    QCOMPARE(barra(*j), kAlterando);
    // Changes the owner behind the open window, which still shows the template as its own. Only
    // Usuario changes and CodUsuario keeps its value, so the register has to check the name at the
    // moment it writes.
    QCOMPARE(
        m_banco->executar(QStringLiteral("UPDATE cadmensagemsms SET Usuario = 'ADMIN' WHERE codmensagem = ?"),
                          {codigo}),
        QString());
    if (excluir) {
        m_roteiro->respostas << Dialogos::Botao::Sim;
        j->btnExcluir->click();
    } else {
        j->btnSalvar->click();
    }
    // The original text proves both cases: a save would have left "Alterado por DEMO" here, and a
    // delete would have left no row to read.
    QCOMPARE(
        m_banco->valor(QStringLiteral("SELECT mensagem FROM cadmensagemsms WHERE codmensagem = ?"), {codigo})
            .toString(),
        QStringLiteral("Não haverá aula na segunda-feira por causa do feriado."));
    // The listing is read again after the attempt, so the template that changed hands is no longer
    // in it.
    QVERIFY(linhaDoCodigo(j->DBGrid1, codigo) == QModelIndex());
}

void TstCadastrarMensagem::pesquisaDoCadastro_data()
{
    // The number is cast to the register's Filtro: in these rows 0 looks in the code, 1 in the
    // title and 2 in the text.
    QTest::addColumn<int>("filtro");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("titulos");
    // The code has to match whole: "1" finds template 1 but neither 10 nor 21. The search dialog
    // differs, as dialogoCodigoContem() shows.
    QTest::newRow("código exato") << 0 << QStringLiteral("1") << QStringList{"UM"};
    QTest::newRow("código não numérico") << 0 << QStringLiteral("1X") << QStringList{};
    QTest::newRow("código vazio") << 0 << QString() << QStringList{};
    QTest::newRow("título contém, ordenado")
        << 1 << QStringLiteral("E") << QStringList{"CEM%", "DEZ_A", "VINTE E UM"};
    QTest::newRow("título que não há") << 1 << QStringLiteral("XYZ") << QStringList{};
    // As SQL wildcards "%" and "_" would each match all four titles of the login. Finding one
    // title apiece shows that they are searched as plain characters.
    QTest::newRow("porcento literal") << 1 << QStringLiteral("%") << QStringList{"CEM%"};
    QTest::newRow("sublinhado literal") << 1 << QStringLiteral("_") << QStringList{"DEZ_A"};
    QTest::newRow("mensagem contém") << 2 << QStringLiteral("texto 2") << QStringList{"VINTE E UM"};
}

void TstCadastrarMensagem::pesquisaDoCadastro()
{
    QFETCH(int, filtro);
    QFETCH(QString, texto);
    QFETCH(QStringList, titulos);
    // Clears the prepared templates so that the expected lists depend only on the rows below.
    // "ONZE A" belongs to another login and contains an "E", so it would appear in the title
    // search if the owner were ignored.
    QCOMPARE(m_banco->executar(QStringLiteral("DELETE FROM cadmensagemsms")), QString());
    QCOMPARE(m_banco->executar(QStringLiteral(
                 "INSERT INTO cadmensagemsms (codmensagem, titulo, mensagem, Usuario, CodUsuario) VALUES "
                 "(1, 'UM', 'texto 1', 'DEMO', '2'), (10, 'DEZ_A', 'texto 10', 'DEMO', '2'), "
                 "(21, 'VINTE E UM', 'texto 21', 'DEMO', '2'), (100, 'CEM%', 'texto 100', 'DEMO', '2'), "
                 "(11, 'ONZE A', 'texto 11', 'ADMIN', '1')")),
             QString());
    auto j = abrirCadastro();
    QVERIFY(j);
    j->edtLocaliza->setText(texto);
    // The text is already in place because choosing the filter must list the matches by itself,
    // before Pesquisar is pressed.
    j->escolherFiltro(TfrmCadastrarMensagem::Filtro(filtro));
    QCOMPARE(coluna(j->DBGrid1, 1), titulos);
    // "Pesquisar" gives the same.
    j->btnPesquisar->click();
    QCOMPARE(coluna(j->DBGrid1, 1), titulos);
}

void TstCadastrarMensagem::contador_data()
{
    // guardados is the length stored before opening, and tamanhoFinal the length expected after
    // typing and again after saving.
    QTest::addColumn<int>("guardados");
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<int>("tamanhoFinal");
    QTest::addColumn<QString>("rotulo");
    QTest::addColumn<QString>("concatenar");
    // A stored template longer than what can be typed opens whole.
    QTest::newRow("190 guardados") << 190 << QString() << 190 << QStringLiteral("-30 Caracteres Restantes") << "N";
    // The "a" brings the text to 160 and the "b" is refused, which leaves 0 remaining.
    QTest::newRow("159 e mais dois") << 159 << QStringLiteral("ab") << 160
                                     << QStringLiteral("0 Caracteres Restantes") << "N";
    // Already over the limit: the new character is refused but nothing is cut, and the counter
    // shows 160 - 190 = -30.
    QTest::newRow("190 e mais um") << 190 << QStringLiteral("c") << 190
                                   << QStringLiteral("-30 Caracteres Restantes") << "N";
    // With concatenation a template holds the parts Mensagens/MaximoPartes allows (6 x 153).
    QTest::newRow("concatenada") << 900 << QStringLiteral("ab") << 902
                                 << QString::fromUtf8("902 caracteres · 6 SMS") << "S";
    // The limit is 6 x 153 = 918, so from 917 the "a" fits and the "b" does not. In the row above,
    // 902 characters need six parts because five hold only 765.
    QTest::newRow("concatenada no limite") << 917 << QStringLiteral("ab") << 918
                                           << QString::fromUtf8("918 caracteres · 6 SMS") << "S";
}

void TstCadastrarMensagem::contador()
{
    QFETCH(int, guardados);
    QFETCH(QString, digitado);
    QFETCH(int, tamanhoFinal);
    QFETCH(QString, rotulo);
    QFETCH(QString, concatenar);
    configuracao().definir("Mensagens/Concatenar", concatenar);
    // A failed QCOMPARE returns from the function at once; the guard still sets the setting back
    // to N, so later tests do not run with concatenation on.
    const auto desfazer = qScopeGuard([] { configuracao().definir("Mensagens/Concatenar", QStringLiteral("N")); });
    // Written straight to the table, since 190 characters could not be typed into the memo.
    QCOMPARE(
        m_banco->executar(QStringLiteral("UPDATE cadmensagemsms SET mensagem = ? WHERE titulo = 'Feriado'"),
                          {QString(guardados, QLatin1Char('x'))}),
        QString());
    const int codigo =
        m_banco->valor(QStringLiteral("SELECT codmensagem FROM cadmensagemsms WHERE titulo = 'Feriado'"))
            .toInt();
    auto j = editando(codigo);
    QVERIFY(j);
    QCOMPARE(j->memMensagem->toPlainText().size(), guardados);
    j->memMensagem->setFocus();
    // Puts the cursor after the stored text, so the typed characters are added at its end.
    j->memMensagem->moveCursor(QTextCursor::End);
    digitar(j->memMensagem, digitado);
    QCOMPARE(j->memMensagem->toPlainText().size(), tamanhoFinal);
    QCOMPARE(j->lblContador->text(), rotulo);
    j->btnSalvar->click();
    // CHAR_LENGTH counts characters and not bytes. Saving must keep a text that is over the limit
    // at its full length.
    QCOMPARE(
        m_banco
            ->valor(QStringLiteral("SELECT CHAR_LENGTH(mensagem) FROM cadmensagemsms WHERE codmensagem = ?"),
                    {codigo})
            .toInt(),
        tamanhoFinal);
}

void TstCadastrarMensagem::dialogoListaPorTituloEDevolve()
{
    QWidget dono;
    QLineEdit codigo;
    QPlainTextEdit memo;
    QStringList vistos;
    // abrirJanela() does not return until the dialog closes, so the steps are queued beforehand
    // and run inside the dialog's own event loop. The captured locals stay alive for the same
    // reason.
    QTimer::singleShot(0, [&] {
        auto *d = frmPesquisarMensagens;
        if (!d || !QTest::qWaitForWindowActive(d))
            return;
        vistos = coluna(d->DBGrid1, 1);
        // Rows count from 0, so row 1 in title order is "Feriado", the template whose text and
        // code are expected below.
        const QModelIndex i = d->DBGrid1->model()->index(1, 0);
        d->DBGrid1->setFocus();
        d->DBGrid1->setCurrentIndex(i);
        QTest::keyClick(d->DBGrid1, Qt::Key_Return);
        // If Return did not close the dialog, rejecting it ends the event loop, and the test then
        // fails on the result instead of hanging.
        if (frmPesquisarMensagens && frmPesquisarMensagens->isVisible())
            frmPesquisarMensagens->reject();
    });
    QCOMPARE(abrirJanela(&dono, frmPesquisarMensagens, &codigo, &memo), int(QDialog::Accepted));
    // Every template of the login, by title.
    QCOMPARE(vistos, (QStringList{"Aniversário", "Feriado", "Reunião de pais"}));
    QCOMPARE(memo.toPlainText(), QStringLiteral("Não haverá aula na segunda-feira por causa do feriado."));
    QCOMPARE(codigo.text(),
             m_banco->valor(QStringLiteral("SELECT codmensagem FROM cadmensagemsms WHERE titulo = 'Feriado'"))
                 .toString());
}

void TstCadastrarMensagem::dialogoCodigoContem()
{
    QCOMPARE(m_banco->executar(QStringLiteral("DELETE FROM cadmensagemsms")), QString());
    // Searching "1" must find 1, 10 and 21, because here the code only has to contain it. 22 does
    // not contain it, and 31 does but belongs to another login.
    QCOMPARE(m_banco->executar(QStringLiteral(
                 "INSERT INTO cadmensagemsms (codmensagem, titulo, mensagem, Usuario, CodUsuario) VALUES "
                 "(1, 'UM', 't', 'DEMO', '2'), (10, 'DEZ', 't', 'DEMO', '2'), (21, 'VINTE E UM', 't', "
                 "'DEMO', '2'), "
                 "(22, 'VINTE E DOIS', 't', 'DEMO', '2'), (31, 'DE OUTRA', 't', 'ADMIN', '1')")),
             QString());
    QWidget dono;
    QLineEdit codigo;
    QPlainTextEdit memo;
    QStringList achados;
    QTimer::singleShot(0, [&] {
        auto *d = frmPesquisarMensagens;
        if (!d || !QTest::qWaitForWindowActive(d))
            return;
        d->edtLocaliza->setText(QStringLiteral("1"));
        d->escolherFiltro(TfrmPesquisaMensagemBase::FiltroCodigo);
        achados = coluna(d->DBGrid1, 0);
        d->btnSair->click();
    });
    QCOMPARE(abrirJanela(&dono, frmPesquisarMensagens, &codigo, &memo), int(QDialog::Rejected));
    // Sorted as text so that the check does not depend on the order in which the dialog lists the
    // codes.
    achados.sort();
    QCOMPARE(achados, (QStringList{"1", "10", "21"}));
    // Sair hands nothing back.
    QVERIFY(codigo.text().isEmpty());
    QVERIFY(memo.toPlainText().isEmpty());
}

void TstCadastrarMensagem::envioDeFoto_data()
{
    // separador is what must stand between the text and the address: one space, or nothing when
    // the text already ends in a blank.
    QTest::addColumn<bool>("bitmap");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("separador");
    QTest::newRow("jpeg") << false << QStringLiteral("Veja a foto") << QStringLiteral(" ");
    QTest::newRow("bmp vira jpeg") << true << QStringLiteral("Veja a foto") << QStringLiteral(" ");
    QTest::newRow("texto que termina em branco") << false << QStringLiteral("Veja: ") << QString();
}

void TstCadastrarMensagem::envioDeFoto()
{
    QFETCH(bool, bitmap);
    QFETCH(QString, texto);
    QFETCH(QString, separador);
    ServidorFTP servidor(m_certificados.path(), true);
    QVERIFY(servidor.porta() > 0);
    configurarServidor(servidor.porta(), m_certificados.path());
    auto j = editando(-1, texto);
    QVERIFY(j);
    m_roteiro->arquivos << (bitmap ? m_bmp : m_jpeg);
    j->btnEnviarFoto->click();

    // textos() holds the message boxes only; the file dialog is recorded in registros without
    // appearing here.
    QCOMPARE(m_roteiro->textos(), QStringList{QStringLiteral("Imagem enviada com sucesso")});
    const QStringList enviados = servidor.arquivos(QStringLiteral("www/imagensup/DEMO"));
    QCOMPARE(enviados.size(), 1);
    const QString nome = enviados.first();
    // The name is "img", then day, month, year, hour, minute and second of the fixed clock, then
    // "_" and a number from 0 to 999 without leading zeros. The extension is .jpg even when the
    // chosen file was a bitmap.
    QVERIFY2(QRegularExpression(QStringLiteral("^img07032026090504_(0|[1-9][0-9]{0,2})\\.jpg$"))
                 .match(nome)
                 .hasMatch(),
             qPrintable(nome));
    QFile recebido(servidor.raiz() + QStringLiteral("/www/imagensup/DEMO/") + nome);
    QVERIFY(recebido.open(QIODevice::ReadOnly));
    const QByteArray bytes = recebido.readAll();
    // A bitmap is encoded anew, so only its format and size can be checked; a JPEG must arrive
    // byte for byte as it was on disk.
    if (bitmap) {
        QVERIFY(bytes.startsWith("\xFF\xD8")); // a JPEG, not the bitmap
        QCOMPARE(QImage::fromData(bytes).size(), QSize(8, 6));
    } else {
        QFile original(m_jpeg);
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(bytes, original.readAll());
    }
    // The public address leaves out the "www" folder that the FTP path has, so the two paths are
    // built separately.
    const QString endereco = kServidorWeb + QStringLiteral("/imagensup/DEMO/") + nome;
    QCOMPARE(j->lblLinkImagem->text(), endereco);
    QCOMPARE(j->memMensagem->toPlainText(), texto + separador + endereco);
    QVERIFY(j->WebBrowser1);
    // The browser takes the address asynchronously, so this polls for up to 15 seconds instead of
    // comparing once.
    QTRY_COMPARE_WITH_TIMEOUT(j->WebBrowser1->url().toString(), endereco, 15000);
    QCOMPARE(sessao().NomeImagem, nome);
    // The password travelled inside TLS only: the login came after AUTH.
    const QStringList comandos = servidor.comandos();
    QVERIFY(!comandos.isEmpty());
    QVERIFY(comandos.first().startsWith(QLatin1String("AUTH")));
    // Saves as well, to show that the address stays in the stored text and not only in the memo.
    j->btnSalvar->click();
    QCOMPARE(m_banco
                 ->valor(QStringLiteral("SELECT mensagem FROM cadmensagemsms WHERE codmensagem = ?"),
                         {j->edtCodigo->text().toInt()})
                 .toString(),
             texto + separador + endereco);
}

void TstCadastrarMensagem::duasFotosDoisNomes()
{
    ServidorFTP servidor(m_certificados.path(), true);
    QVERIFY(servidor.porta() > 0);
    configurarServidor(servidor.porta(), m_certificados.path());
    auto j = editando(-1, QStringLiteral("Fotos"));
    QVERIFY(j);
    // Within the same second of the fixed clock.
    m_roteiro->arquivos << m_jpeg << m_jpeg;
    j->btnEnviarFoto->click();
    // Kept before the second click, which replaces the name in the session. With the clock fixed,
    // the names can differ only in the number after the underscore.
    const QString primeira = sessao().NomeImagem;
    j->btnEnviarFoto->click();
    QCOMPARE(m_roteiro->textos(), (QStringList{QStringLiteral("Imagem enviada com sucesso"),
                                               QStringLiteral("Imagem enviada com sucesso")}));
    // Two files on the server show that the second upload did not overwrite the first.
    QCOMPARE(servidor.arquivos(QStringLiteral("www/imagensup/DEMO")).size(), 2);
    QVERIFY(sessao().NomeImagem != primeira);
}

void TstCadastrarMensagem::falhasDeEnvio_data()
{
    QTest::addColumn<QString>("caso");
    QTest::newRow("servidor sem TLS") << QStringLiteral("plain");
    QTest::newRow("certificado de outra autoridade") << QStringLiteral("autoridade");
    QTest::newRow("senha errada") << QStringLiteral("senha");
    QTest::newRow("servidor fora do ar") << QStringLiteral("fora");
}

void TstCadastrarMensagem::falhasDeEnvio()
{
    QFETCH(QString, caso);
    // The server runs in every case, even "fora", so that its folder and command log can be
    // examined afterwards.
    ServidorFTP servidor(m_certificados.path(), caso != QLatin1String("plain"));
    QVERIFY(servidor.porta() > 0);
    int porta = servidor.porta();
    if (caso == QLatin1String("fora")) {
        // Listening on a port chosen by the system and letting the object go at the end of the
        // block gives a port with no listener, so the connection is refused.
        QTcpServer livre;
        QVERIFY(livre.listen(QHostAddress::LocalHost));
        porta = livre.serverPort(); // closed again before the upload
    }
    configurarServidor(
        porta, caso == QLatin1String("autoridade") ? m_outraAutoridade.path() : m_certificados.path(),
        caso == QLatin1String("senha") ? QStringLiteral("outra") : QStringLiteral("s3nha-secreta"));
    auto j = editando(-1, QStringLiteral("Texto intacto"));
    QVERIFY(j);
    m_roteiro->arquivos << m_jpeg;
    // The pattern accepts any warning that is not empty. It has to be registered before the click,
    // and QtTest fails the test if no warning arrives, so the failure must also be logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
    j->btnEnviarFoto->click();
    QCOMPARE(m_roteiro->textos(), QStringList{kFalha});
    QCOMPARE(j->memMensagem->toPlainText(), QStringLiteral("Texto intacto"));
    QVERIFY(j->lblLinkImagem->text().isEmpty());
    QVERIFY(sessao().NomeImagem.isEmpty());
    QVERIFY(servidor.arquivos(QStringLiteral("www/imagensup/DEMO")).isEmpty());
    QCOMPARE(barra(*j), kIncluindo);
    // No password ever crosses a connection without TLS, nor does the upload go on there.
    const QStringList comandos = servidor.comandos();
    // The wrong-password case is left out because there the credentials do reach the server,
    // inside TLS.
    if (caso == QLatin1String("plain") || caso == QLatin1String("autoridade")) {
        for (const QString &c : comandos)
            QVERIFY2(!c.startsWith(QLatin1String("USER")) && !c.startsWith(QLatin1String("PASS")),
                     qPrintable(c));
    }
}

void TstCadastrarMensagem::causaDaFalha_data()
{
    QTest::addColumn<QString>("semChave"); // the setting left empty
    QTest::addColumn<QString>("arquivo");  // the file chosen
    QTest::addColumn<QString>("texto");    // how the box begins
    QTest::addColumn<bool>("dialogo");     // whether the file dialog was shown
    // Both settings share this beginning; which of them is empty shows only in the key name, which
    // causaDaFalha() looks for in the same box.
    const QString semServidor = QStringLiteral("O servidor de imagens não está configurado.");
    QTest::newRow("sem servidor") << "Imagens/ServidorFTP" << QStringLiteral("foto.jpg") << semServidor
                                  << false;
    QTest::newRow("sem endereço público")
        << "Imagens/ServidorWeb" << QStringLiteral("foto.jpg") << semServidor << false;
    // No key is emptied here. The file was never created, so the cause appears only after the file
    // dialog has returned its name.
    QTest::newRow("imagem ilegível") << QString() << QStringLiteral("nao-ha.jpg")
                                     << QStringLiteral("Não foi possível ler a imagem ") << true;
}

void TstCadastrarMensagem::causaDaFalha()
{
    QFETCH(QString, semChave);
    QFETCH(QString, arquivo);
    QFETCH(QString, texto);
    QFETCH(bool, dialogo);
    ServidorFTP servidor(m_certificados.path(), true);
    QVERIFY(servidor.porta() > 0);
    configurarServidor(servidor.porta(), m_certificados.path());
    if (!semChave.isEmpty()) {
        // Starts from the values configurarServidor() has just installed and empties one key, so
        // every other setting is valid and cannot be the cause.
        Configuracao c = configuracao();
        c.definir(semChave.toLatin1().constData(), QString());
        definirConfiguracao(c);
    }
    auto j = editando(-1, QStringLiteral("Texto intacto"));
    QVERIFY(j);
    m_roteiro->arquivos << m_arquivos.filePath(arquivo);
    j->btnEnviarFoto->click();
    // The cause, never the network failure's text.
    QCOMPARE(m_roteiro->textos().size(), 1);
    QVERIFY2(m_roteiro->ultimoTexto().startsWith(texto), qPrintable(m_roteiro->ultimoTexto()));
    if (!semChave.isEmpty())
        QVERIFY2(m_roteiro->ultimoTexto().contains(semChave), qPrintable(m_roteiro->ultimoTexto()));
    // The first record is the file dialog only when the settings passed, so incomplete settings
    // must be reported before the operator is asked for a file.
    QCOMPARE(m_roteiro->registros.first().tipo == DialogosRoteirizados::Registro::Tipo::Arquivo, dialogo);
    QCOMPARE(j->memMensagem->toPlainText(), QStringLiteral("Texto intacto"));
    QVERIFY(sessao().NomeImagem.isEmpty());
    QCOMPARE(barra(*j), kIncluindo);
    // Gives a command time to arrive and lets QProcess collect the server's output; without the
    // wait an empty list could just mean that nothing had been read yet.
    QTest::qWait(100);
    QVERIFY(servidor.comandos().isEmpty()); // nothing was tried
}

void TstCadastrarMensagem::enderecoQueNaoCabe()
{
    ServidorFTP servidor(m_certificados.path(), true);
    QVERIFY(servidor.porta() > 0);
    configurarServidor(servidor.porta(), m_certificados.path());
    // The text alone is 160 characters. With a space and an address of at least 57 it would reach
    // 218 or more, beyond the 200 named in the refusal.
    const QString texto(160, QLatin1Char('x'));
    auto j = editando(-1, texto);
    QVERIFY(j);
    m_roteiro->arquivos << m_jpeg;
    j->btnEnviarFoto->click();
    QCOMPARE(m_roteiro->registros.size(), 2); // the file dialog and the refusal
    QVERIFY(m_roteiro->ultimoTexto().contains(QLatin1String("200 caracteres")));
    QCOMPARE(j->memMensagem->toPlainText(), texto);
    // Refused before connecting.
    QTest::qWait(200);
    QVERIFY(servidor.comandos().isEmpty());
}

void TstCadastrarMensagem::cliqueDuploNoEndereco()
{
    // No server is started here: a double click on the address only builds text from the settings
    // and the session, so the port is never used.
    configurarServidor(21, m_certificados.path());
    auto j = editando(-1, QStringLiteral("Oi"));
    QVERIFY(j);
    // Before any upload of this login the address is its folder.
    QTest::mouseDClick(j->lblLinkImagem, Qt::LeftButton);
    QCOMPARE(j->memMensagem->toPlainText(), QStringLiteral("Oi http://127.0.0.1:9/imagensup/DEMO/"));
    // Set by hand in place of an upload. The address is built from the session at each double
    // click, so the second one ends in this name, and a space separates it from the first.
    sessao().NomeImagem = QStringLiteral("img01012026000000_7.jpg");
    QTest::mouseDClick(j->lblLinkImagem, Qt::LeftButton);
    QCOMPARE(j->memMensagem->toPlainText(),
             QStringLiteral("Oi http://127.0.0.1:9/imagensup/DEMO/ "
                            "http://127.0.0.1:9/imagensup/DEMO/img01012026000000_7.jpg"));
    // While browsing it changes nothing.
    j->btnCancelar->click();
    // Read after cancelling, since that may itself change the memo; the comparison then shows the
    // effect of the double click alone.
    const QString mostrada = j->memMensagem->toPlainText();
    QTest::mouseDClick(j->lblLinkImagem, Qt::LeftButton);
    QCOMPARE(j->memMensagem->toPlainText(), mostrada);
}

// Provides main() with an application object and runs the slots. The .moc include has to follow
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TstCadastrarMensagem)
#include "tst_cadastrarmensagem.moc"
