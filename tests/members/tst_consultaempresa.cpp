/*
 * Drives the member form through its company lookup end to end: a document typed, the request
 * sent, the page filled, the row saved. A JSON file written once maps each CNPJ to a canned
 * answer, and two local servers started from it differ in their certificates and logs. Before a
 * test row, a new database, a dialog recorder and the settings of the first server are put in
 * place, and the request log is emptied. The tests then move the focus off the document field and
 * compare four traces: the page, the dialogs recorded, the row in cadcliente and the paths the
 * server logged.
 */
#include "CampoMascarado.h"
#include "CamposMensagem.h"
#include "Configuracao.h"
#include "Dialogos.h"
#include "Download.h"
#include "EmpresaConsultar.h"
#include "Sessao.h"
#include "TDBEdit.h"
#include "TestDatabase.h"
#include "UCadClientes.h"
#include "U_Captcha.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

// The company lookup of the member register against the stand-in service of
// tools/servicos (HTTPS, the test authority) and the private MariaDB.

namespace {

// First line of an answer that carries a company, and the status expected after such a lookup.
const QString kOk = QStringLiteral("OK");

// Thirteen lines of a company found; `trocas` replaces lines by their number (1 to 13).
QJsonArray empresa(const QHash<int, QString> &trocas = {})
{
    QStringList linhas = {kOk,
                          QStringLiteral("SEGREDO DA LINHA 2"),
                          QStringLiteral("PAPELARIA PIAUIENSE LTDA"),
                          QStringLiteral("15/03/2004"),
                          QStringLiteral("RUA AREOLINO DE ABREU"),
                          QStringLiteral("1234"),
                          QStringLiteral("SALA 201"),
                          QStringLiteral("CENTRO"),
                          QStringLiteral("TERESINA"),
                          QStringLiteral("PI"),
                          QStringLiteral("64.000-180"),
                          QStringLiteral("SEGREDO DA LINHA 12"),
                          QStringLiteral("PAPELARIA CENTRAL")};
    // Keys count from 1 while the list counts from 0, so key 3 replaces linhas[2], the company
    // name. A key outside 1 to 13 would index past the list, as nothing checks it here.
    for (auto it = trocas.cbegin(); it != trocas.cend(); ++it)
        linhas[it.key() - 1] = it.value();
    return QJsonArray::fromStringList(linhas);
}

// Wraps the lines in an object when an answer needs options such as a status or an encoding; an
// answer without options is stored as the bare array. "linhas" is inserted last, so it would
// replace a key of that name in `extra`.
QJsonObject resposta(const QJsonArray &linhas, const QJsonObject &extra = {})
{
    QJsonObject o = extra;
    o.insert(QStringLiteral("linhas"), linhas);
    return o;
}

// The fields the lookup fills, as the page shows them.
QStringList campos(const TfrmCadClientes &j)
{
    // The order is shared with `encontrada` in empresaEncontrada_data and with the columns that
    // gravado() joins. Moving a field here means moving it in both, or the comparisons fail on
    // good data.
    return {j.edtCliente->text(),     j.edtFantasia->text(),    j.edtEndereco->text(), j.edtNumero->text(),
            j.edtComplemento->text(), j.edtCep->valor(),        j.edtBairro->text(),   j.edtCidade->text(),
            j.edtUf->text(),          j.edtCodMunicipio->text()};
}

// 109 characters, against a name column of 80: what is kept is "COMERCIO " and 71 of the 100 X.
const QString kLonga = QStringLiteral("COMERCIO ") + QString(100, QLatin1Char('X'));
// 38 characters, against a column of 30, so "BAIRRO DE NOME MAIOR QUE A COL" is kept.
const QString kBairroLongo = QStringLiteral("BAIRRO DE NOME MAIOR QUE A COLUNA DELE");

// A server of the stand-in service, killed with the test.
struct Servidor
{
    QProcess processo;
    // Stays 0 until the script has printed its port, which makes 0 the mark of a server that did
    // not start.
    int porta = 0;
    // Log file the script receives as its last argument and pedidos() reads and removes.
    QString registro;

    // Starts the script and takes the first line it prints as its port. Returns false when nothing
    // is printed within 15 seconds or the line is not a positive number, since toInt() gives 0 for
    // text it cannot convert.
    bool iniciar(const QString &certificados, const QString &dados, const QString &arquivoRegistro)
    {
        registro = arquivoRegistro;
        // The script's errors go to the test's own error output, while its standard output stays
        // with QProcess, where the port is read.
        processo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        processo.start(QStringLiteral("/usr/bin/python3"),
                       {qEnvironmentVariable("VARUNO_SOURCE_DIR") +
                            QStringLiteral("/tools/servicos/consulta_empresas.py"),
                        certificados + QStringLiteral("/servidor.pem"),
                        certificados + QStringLiteral("/servidor.key"), dados, registro});
        if (!processo.waitForReadyRead(15000))
            return false;
        porta = processo.readLine().trimmed().toInt();
        return porta > 0;
    }
    ~Servidor()
    {
        // kill() merely asks for the end; the wait lets the process finish before QProcess is
        // destroyed, which would otherwise warn of a process still running.
        processo.kill();
        processo.waitForFinished();
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(porta); }
    // The paths asked since the last call.
    QStringList pedidos()
    {
        // Reading and removing go together: the removal is what makes the next call start from
        // nothing. A missing file, when no request came, gives an empty list.
        QFile f(registro);
        QStringList linhas;
        if (f.open(QIODevice::ReadOnly))
            linhas = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QFile::remove(registro);
        return linhas;
    }
};

} // namespace

// Qt Test calls initTestCase and cleanupTestCase once, and init and cleanup around each data row,
// so two rows of one test do not share a database or recorded dialogs. A slot whose name ends in
// _data fills the table of the slot named before the suffix.
class TstConsultaEmpresa : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void enderecoCodificado_data();
    void enderecoCodificado();
    void empresaEncontrada_data();
    void empresaEncontrada();
    void nadaMuda_data();
    void nadaMuda();
    void avisoEConsultaUnica();
    void empresaSemDataDeNascimento_data();
    void empresaSemDataDeNascimento();

private:
    // A member of DEMO with a foundation date and a municipality, opened for editing.
    QPointer<TfrmCadClientes> editarMembro(const QString &cnpj);
    // Leaves the document field, which runs the lookup.
    void sairDoDocumento(TfrmCadClientes *j);
    // Reads the row of m_codigo, so it needs a call to editarMembro before it in the same test.
    QString gravado() const;

    // The temporary directories are declared before the servers, and members are destroyed in
    // reverse order: the servers are killed before the certificates and logs they use are removed.
    QTemporaryDir m_certificados;
    QTemporaryDir m_outraAutoridade;
    QTemporaryDir m_arquivos;
    Servidor m_servidor;
    Servidor m_servidorDesconhecido; // a certificate of an authority the client does not trust
    std::unique_ptr<TestDatabase> m_banco;
    std::unique_ptr<DialogosRoteirizados> m_roteiro;
    // Code of the member inserted last by editarMembro.
    qint64 m_codigo = 0;
};

void TstConsultaEmpresa::initTestCase()
{
    // Run once per directory, the script gives two separate authorities. The client is configured
    // with the ca.pem of the first, so the second server's certificate cannot be verified.
    // execute() returns a negative number if the script cannot start or crashes, which fails the
    // comparison too.
    const QString gerar =
        qEnvironmentVariable("VARUNO_SOURCE_DIR") + QStringLiteral("/tools/servicos/gerar-certificados.sh");
    QCOMPARE(QProcess::execute(gerar, {m_certificados.path()}), 0);
    QCOMPARE(QProcess::execute(gerar, {m_outraAutoridade.path()}), 0);

    QJsonObject dados;
    dados.insert(QStringLiteral("11.222.333/0001-81"), empresa());
    // The key is the text as typed, with its delimiters. The service finds it just when the
    // encoded query decodes back to exactly this string.
    dados.insert(QStringLiteral("1&cnpj=2#3 /4+5"), empresa());
    // Two values longer than their columns and a day that does not exist, so that one row shows
    // both the cutting and the date being refused.
    dados.insert(QStringLiteral("11.111.111/0001-01"),
                 empresa({{3, kLonga}, {8, kBairroLongo}, {4, QStringLiteral("31/02/2004")}}));
    dados.insert(QStringLiteral("11.111.111/0001-02"),
                 empresa({{4, QStringLiteral("2004-03-15")}, {9, QStringLiteral("CIDADE NENHUMA")}}));
    dados.insert(QStringLiteral("11.111.111/0001-03"),
                 resposta(empresa(), {{QStringLiteral("fimDeLinha"), QStringLiteral("\r\n")}}));
    // In Windows-1252 the "Ã" of "JOÃO" is the byte C3 followed by the "O", 4F. UTF-8 needs a byte
    // from 80 to BF after C3, so the answer is not valid UTF-8 and has to be read the other way.
    dados.insert(QStringLiteral("11.111.111/0001-04"),
                 resposta(empresa({{3, QStringLiteral("JOÃO & FILHOS")},
                                   {9, QStringLiteral("SÃO LUÍS")},
                                   {10, QStringLiteral("MA")}}),
                          {{QStringLiteral("codificacao"), QStringLiteral("cp1252")}}));
    // A path without a host keeps the scheme and server of the request, so this redirection stays
    // in HTTPS and ends at the company found.
    dados.insert(QStringLiteral("11.111.111/0001-05"),
                 QJsonObject{{QStringLiteral("redirecionar"),
                              QStringLiteral("/buscacnpj.aspx?cnpj=11.222.333%2F0001-81")}});
    // Still thirteen lines, the last twelve empty: the count is right, and the first line alone
    // makes this a message of the service.
    dados.insert(
        QStringLiteral("11.111.111/0001-06"),
        QJsonArray::fromStringList(
            {QStringLiteral("CNPJ baixado na Receita"), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}}));
    QJsonArray doze = empresa();
    doze.removeLast();
    dados.insert(QStringLiteral("22.222.222/0001-01"), doze);
    // The body is a complete company, so nothing but the status can make this lookup fail.
    dados.insert(QStringLiteral("22.222.222/0001-02"),
                 resposta(empresa(), {{QStringLiteral("status"), 500}}));
    // The target names the company that exists, so the refusal comes from the scheme and not from
    // an unknown CNPJ.
    dados.insert(
        QStringLiteral("22.222.222/0001-03"),
        QJsonObject{{QStringLiteral("redirecionar"),
                     QStringLiteral("http://127.0.0.1:9/buscacnpj.aspx?cnpj=11.222.333%2F0001-81")}});
    // Redirects to itself, and so ends just by the client's limit on redirections.
    dados.insert(QStringLiteral("22.222.222/0001-04"),
                 QJsonObject{{QStringLiteral("redirecionar"),
                              QStringLiteral("/buscacnpj.aspx?cnpj=22.222.222%2F0001-04")}});
    dados.insert(QStringLiteral("22.222.222/0001-05"),
                 empresa({{13, QString(Download::LimiteResposta, QLatin1Char('A'))}}));
    // The delay has to outlast the 300 ms timer of avisoEConsultaUnica, which looks at the window
    // while the answer is pending.
    dados.insert(QStringLiteral("33.333.333/0001-01"), resposta(empresa(), {{QStringLiteral("atraso"), 2}}));
    const QString arquivo = m_arquivos.filePath(QStringLiteral("empresas.json"));
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(dados).toJson());
    // Closing writes out what is buffered, so the file is complete before a server is started with
    // it.
    f.close();

    QVERIFY(m_servidor.iniciar(m_certificados.path(), arquivo, m_arquivos.filePath(QStringLiteral("a.log"))));
    QVERIFY(m_servidorDesconhecido.iniciar(m_outraAutoridade.path(), arquivo,
                                           m_arquivos.filePath(QStringLiteral("b.log"))));
}

void TstConsultaEmpresa::cleanupTestCase()
{
    // Done here, while the application object still exists, since a widget must not outlive it.
    // Deleting a null pointer does nothing, so this also holds if the window was not created.
    delete F_Captcha;
}

void TstConsultaEmpresa::init()
{
    m_banco =
        std::make_unique<TestDatabase>(QStringLiteral("consultaempresa"), TestDatabase::Conteudo::Esquema);
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
    m_roteiro = std::make_unique<DialogosRoteirizados>();
    // Set again before each row because nadaMuda points this setting elsewhere.
    configuracao().definir("Empresas/HostConsulta", m_servidor.host());
    configuracao().definir("Empresas/CertificadosCA", m_certificados.filePath(QStringLiteral("ca.pem")));
    sessao().UsuarioLogado = QStringLiteral("DEMO");
    sessao().CodUsuarioLogado = QStringLiteral("2");
    // Each municipality has a part: Teresina is the city of the company found, Parnaíba the one
    // the edited member starts with, and São Luís proves the search with accents. executar()
    // returns an empty text on success, hence the comparison.
    QCOMPARE(m_banco->executar(QStringLiteral(
                 "INSERT INTO u_nfe_municipios (id, iduf, nome, uf, codpais, pais, CEPMU) VALUES "
                 "(2211001, 22, 'Teresina', 'PI', 1058, 'Brasil', '64000-000'), "
                 "(2207702, 22, 'Parnaíba', 'PI', 1058, 'Brasil', '64200-000'), "
                 "(2111300, 21, 'São Luís', 'MA', 1058, 'Brasil', '65000-000')")),
             QString());
    // Drops the paths logged by earlier rows, so that a test counts its own requests.
    m_servidor.pedidos();
}

void TstConsultaEmpresa::cleanup()
{
    // Menus are top-level widgets too, and go with their window.
    QList<QPointer<TfrmCadClientes>> janelas;
    // The windows are collected first and deleted afterwards. Deleting one takes its menus with
    // it, which would leave dangling pointers in the list being walked; a QPointer turns null
    // instead, and deleting null does nothing.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *j = qobject_cast<TfrmCadClientes *>(w))
            janelas << j;
    for (const auto &j : janelas)
        delete j.data();
    // Comes after the windows are deleted, so no form is left when the dialog recorder and the
    // database go.
    m_roteiro.reset();
    m_banco.reset();
}

// Inserts a member whose values differ from those of the service, so an overwritten field shows at
// once. Returns a null pointer if the insert fails or the window does not become active, so
// callers check it before use.
QPointer<TfrmCadClientes> TstConsultaEmpresa::editarMembro(const QString &cnpj)
{
    if (!m_banco
             ->executar(
                 QStringLiteral("INSERT INTO cadcliente (cliente, fantasia, cnpj, endereco, numero, "
                                "complemento, cep, bairro, cidade, uf, codmunicipio, DtFundacao, usuario) "
                                "VALUES ('ANTIGA', 'VELHA', ?, 'RUA VELHA', '9', 'CASA', "
                                "'64.200-000', 'BAIRRO VELHO', 'PARNAIBA', 'PI', 2207702, "
                                "'2001-02-03', 'DEMO')"),
                 {cnpj})
             .isEmpty())
        return {};
    // The insert names no code, so it is read back as the highest one in the table.
    m_codigo = m_banco->valor(QStringLiteral("SELECT MAX(codcli) FROM cadcliente")).toLongLong();
    QPointer<TfrmCadClientes> j = new TfrmCadClientes;
    j->show();
    // Qt sends focus events to widgets of the active window; without this wait, leaving the
    // document field might not start the lookup.
    if (!QTest::qWaitForWindowActive(j))
        return {};
    j->AbrirMembro(m_codigo);
    j->btnEditar->click();
    return j;
}

void TstConsultaEmpresa::sairDoDocumento(TfrmCadClientes *j)
{
    // The focus must first be in the document field, for otherwise moving it to edtRg would not
    // make that field lose it. The lookup runs its own event processing inside the second call, so
    // the page is filled, or the error recorded, when this returns.
    j->edtCnpj->setFocus(Qt::TabFocusReason);
    j->edtRg->setFocus(Qt::TabFocusReason);
}

QString TstConsultaEmpresa::gravado() const
{
    // Gives one text such as "ANTIGA|VELHA|RUA VELHA|9|...|2207702|2001-02-03". CONCAT_WS skips
    // NULL columns, so a lost value shortens the text and the comparison fails.
    return m_banco
        ->valor(
            QStringLiteral("SELECT CONCAT_WS('|', cliente, fantasia, endereco, numero, complemento, cep, "
                           "bairro, cidade, uf, codmunicipio, DtFundacao) FROM cadcliente WHERE codcli = ?"),
            {m_codigo})
        .toString();
}

// The CNPJ reaches the service whole: what the query would read as a delimiter is encoded,
// and the service reads back the text that was typed.
void TstConsultaEmpresa::enderecoCodificado_data()
{
    QTest::addColumn<QString>("cnpj");
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<QString>("status");
    QTest::newRow("CNPJ completo") << QStringLiteral("11.222.333/0001-81")
                                   << QStringLiteral("/buscacnpj.aspx?cnpj=11.222.333%2F0001-81") << kOk;
    QTest::newRow("& # espaço / +") << QStringLiteral("1&cnpj=2#3 /4+5")
                                    << QStringLiteral("/buscacnpj.aspx?cnpj=1%26cnpj%3D2%233%20%2F4%2B5")
                                    << kOk;
    // The blanks of an unfilled mask are sent as they are: runs of 2, 3, 4 and 2 spaces become as
    // many %20. The file has no such key, and the status is the service's reply to an unknown
    // CNPJ.
    QTest::newRow("incompleto") << QStringLiteral("11.2  .   /    -  ")
                                << QStringLiteral(
                                       "/buscacnpj.aspx?cnpj=11.2%20%20.%20%20%20%2F%20%20%20%20-%20%20")
                                << QStringLiteral("CNPJ inválido");
}

void TstConsultaEmpresa::enderecoCodificado()
{
    QFETCH(QString, cnpj);
    QFETCH(QString, caminho);
    QFETCH(QString, status);
    // Calls the lookup without the form, with the host and authority set by init(). Comparing the
    // whole list also shows that one request was made, not several.
    TEmpresaConsultar consulta;
    consulta.Consultar(cnpj);
    QCOMPARE(m_servidor.pedidos(), QStringList{caminho});
    QCOMPARE(consulta.Status, status);
}

void TstConsultaEmpresa::empresaEncontrada_data()
{
    QTest::addColumn<QString>("cnpj");
    QTest::addColumn<QStringList>("pagina");
    QTest::addColumn<QString>("linha");
    const QStringList encontrada = {QStringLiteral("PAPELARIA PIAUIENSE LTDA"),
                                    QStringLiteral("PAPELARIA CENTRAL"),
                                    QStringLiteral("RUA AREOLINO DE ABREU"),
                                    QStringLiteral("1234"),
                                    QStringLiteral("SALA 201"),
                                    QStringLiteral("64.000-180"),
                                    QStringLiteral("CENTRO"),
                                    QStringLiteral("TERESINA"),
                                    QStringLiteral("PI"),
                                    QStringLiteral("2211001")};
    // The page as found with `trocas` (position in `encontrada` → text), and the row saved
    // with the foundation date `data`.
    auto linha = [&encontrada](const char *nome, const QString &cnpj, const QHash<int, QString> &trocas,
                               const QString &data) {
        // A copy, so the changes of one row do not reach the next. The saved row is derived from
        // the page: its ten fields joined by "|" and then the date, as gravado() builds it.
        QStringList pagina = encontrada;
        // Positions count from 0 in page order, unlike the line numbers of empresa(): the city is
        // 7 here and 9 there.
        for (auto it = trocas.cbegin(); it != trocas.cend(); ++it)
            pagina[it.key()] = it.value();
        QTest::newRow(nome) << cnpj << pagina << pagina.join(QLatin1Char('|')) + QLatin1Char('|') + data;
    };
    // The service's 15/03/2004 as the database writes it.
    const QString abertura = QStringLiteral("2004-03-15");
    linha("encontrada", QStringLiteral("11.222.333/0001-81"), {}, abertura);
    linha("CR LF", QStringLiteral("11.111.111/0001-03"), {}, abertura);
    linha("redirecionada em HTTPS", QStringLiteral("11.111.111/0001-05"), {}, abertura);
    // Name and neighbourhood cut to their columns (80, 30); an impossible date keeps the
    // member's foundation date.
    linha("valores longos, data inválida", QStringLiteral("11.111.111/0001-01"),
          {{0, kLonga.left(80)}, {6, kBairroLongo.left(30)}}, QStringLiteral("2001-02-03"));
    // A city the municipalities lack keeps the member's code; a date year first is a date.
    linha("município ausente, data ISO", QStringLiteral("11.111.111/0001-02"),
          {{7, QStringLiteral("CIDADE NENHUMA")}, {9, QStringLiteral("2207702")}}, abertura);
    // An answer that is not UTF-8 is read as Windows-1252; the city is found by its upper
    // case with accents.
    linha("Windows-1252", QStringLiteral("11.111.111/0001-04"),
          {{0, QStringLiteral("JOÃO & FILHOS")},
           {7, QStringLiteral("SÃO LUÍS")},
           {8, QStringLiteral("MA")},
           {9, QStringLiteral("2111300")}},
          abertura);
}

void TstConsultaEmpresa::empresaEncontrada()
{
    QFETCH(QString, cnpj);
    QFETCH(QStringList, pagina);
    QFETCH(QString, linha);
    auto j = editarMembro(cnpj);
    QVERIFY(j);
    // The lookup depends on the document being a CNPJ, so the form must have recognised it as one
    // when the member was opened.
    QVERIFY(j->rbCNPJ->isChecked());
    sairDoDocumento(j);
    QCOMPARE(m_roteiro->textos(), QStringList{});
    QCOMPARE(campos(*j), pagina);
    // The notice must be gone and the inputs unlocked, or the member could not be saved.
    QVERIFY(!janelaCaptcha().isVisible());
    QVERIFY(j->edtCliente->isEnabled());
    QVERIFY(j->btnSalvar->isEnabled());
    j->btnSalvar->click();
    QCOMPARE(j->estado(), TfrmCadClientes::Estado::Navegando);
    QCOMPARE(gravado(), linha);
    // Lines 2 and 12 reach no column.
    QCOMPARE(m_banco
                 ->valor(QStringLiteral("SELECT COUNT(*) FROM cadcliente WHERE CONCAT_WS('|', cliente, "
                                        "fantasia, endereco, numero, complemento, bairro, cidade, uf, rg, "
                                        "contato) LIKE '%SEGREDO%'"))
                 .toInt(),
             0);
}

// A first line other than "OK" is shown as it is in a plain box; every failure reaches the
// standard error display. Either way the member stays as it was.
void TstConsultaEmpresa::nadaMuda_data()
{
    QTest::addColumn<QString>("cnpj");
    QTest::addColumn<QString>("host");   // "" the test server, else the setting
    QTest::addColumn<QString>("trecho"); // of an error; the whole text of a status
    QTest::addColumn<bool>("erro");
    QTest::newRow("desconhecido") << QStringLiteral("44.444.444/0001-44") << QString()
                                  << QStringLiteral("CNPJ inválido") << false;
    QTest::newRow("mensagem do serviço") << QStringLiteral("11.111.111/0001-06") << QString()
                                         << QStringLiteral("CNPJ baixado na Receita") << false;
    QTest::newRow("12 linhas") << QStringLiteral("22.222.222/0001-01") << QString()
                               << QStringLiteral("respondeu com 12 linha(s)") << true;
    QTest::newRow("status 500") << QStringLiteral("22.222.222/0001-02") << QString()
                                << QStringLiteral("código de erro 500") << true;
    QTest::newRow("redirecionada para http")
        << QStringLiteral("22.222.222/0001-03") << QString() << QStringLiteral("não é HTTPS") << true;
    QTest::newRow("redirecionamentos sem fim")
        << QStringLiteral("22.222.222/0001-04") << QString() << QStringLiteral("mais de 5 vezes") << true;
    QTest::newRow("resposta grande demais") << QStringLiteral("22.222.222/0001-05") << QString()
                                            << QStringLiteral("passa de 1048576 bytes") << true;
    // "desconhecido" is a mark that nadaMuda replaces by the address of the second server, whose
    // port is not known until it starts. The CNPJ itself exists there, so the certificate is what
    // stops the lookup.
    QTest::newRow("certificado de outra autoridade")
        << QStringLiteral("11.222.333/0001-81") << QStringLiteral("desconhecido")
        << QStringLiteral("certificado do servidor não é confiável") << true;
    QTest::newRow("servidor fora do ar")
        << QStringLiteral("11.222.333/0001-81") << QStringLiteral("127.0.0.1:9")
        << QStringLiteral("não foi possível conectar") << true;
    // One blank, because an empty text means the test server. nadaMuda trims it, so the setting
    // ends up empty.
    QTest::newRow("servidor não configurado") << QStringLiteral("11.222.333/0001-81") << QStringLiteral(" ")
                                              << QStringLiteral("Empresas/HostConsulta") << true;
    // A host that brings its own path and query would absorb the path added after it, so the
    // setting is refused instead of asked.
    QTest::newRow("servidor com caminho")
        << QStringLiteral("11.222.333/0001-81") << QStringLiteral("127.0.0.1/outra?x=")
        << QStringLiteral("não é válido") << true;
}

void TstConsultaEmpresa::nadaMuda()
{
    QFETCH(QString, cnpj);
    QFETCH(QString, host);
    QFETCH(QString, trecho);
    QFETCH(bool, erro);
    if (host == QLatin1String("desconhecido"))
        configuracao().definir("Empresas/HostConsulta", m_servidorDesconhecido.host());
    else if (!host.isEmpty())
        configuracao().definir("Empresas/HostConsulta", host.trimmed());
    auto j = editarMembro(cnpj);
    QVERIFY(j);
    // Taken after the form has loaded the member, so it holds the fields as shown, masks included.
    const QStringList antes = campos(*j);
    sairDoDocumento(j);
    // Exactly one box: a failure reported twice is as wrong as a silent one. The check also
    // ensures that first() has an element.
    QCOMPARE(m_roteiro->registros.size(), 1);
    const auto &caixa = m_roteiro->registros.first();
    if (erro) {
        QCOMPARE(caixa.tipo, DialogosRoteirizados::Registro::Tipo::Erro);
        QVERIFY2(caixa.texto.contains(trecho), qPrintable(caixa.texto));
    } else {
        QCOMPARE(caixa.tipo, DialogosRoteirizados::Registro::Tipo::Mensagem);
        QCOMPARE(caixa.texto, trecho);
        QCOMPARE(caixa.icone, Dialogos::Icone::Nenhum);
    }
    QCOMPARE(campos(*j), antes);
    QVERIFY(!janelaCaptcha().isVisible());
    QVERIFY(j->edtCliente->isEnabled());
    QVERIFY(j->btnCancelar->isEnabled());
    // Saving writes whatever the form holds, so a value changed out of sight would show in the
    // row.
    j->btnSalvar->click();
    QCOMPARE(gravado(), QStringLiteral("ANTIGA|VELHA|RUA VELHA|9|CASA|64.200-000|BAIRRO VELHO|PARNAIBA|PI|"
                                       "2207702|2001-02-03"));
}

// While a slow answer is awaited the notice is up, the window keeps running its events with
// its inputs locked, refuses to close, and leaving the document again asks nothing more.
void TstConsultaEmpresa::avisoEConsultaUnica()
{
    auto j = editarMembro(QStringLiteral("33.333.333/0001-01"));
    QVERIFY(j);
    // Each flag starts at the opposite of what is expected, `fechou` as true and the others as
    // false, so a timer that did not run cannot pass for a success.
    bool durante = false, visivel = false, travada = false, fechou = true, consultando = false;
    QString titulo, rotulo;
    QSize tamanho;
    QPoint centro;
    // Fires inside sairDoDocumento, which is still waiting for the answer; that is why the locals
    // captured by reference are alive. With j as its context, the timer is cancelled if the window
    // is deleted.
    QTimer::singleShot(300, j, [&] {
        durante = true;
        TF_Captcha &aviso = janelaCaptcha();
        visivel = aviso.isVisible();
        titulo = aviso.windowTitle();
        rotulo = aviso.Label1->text();
        tamanho = aviso.size();
        centro = aviso.frameGeometry().center();
        consultando = j->consultandoEmpresa();
        travada = !j->edtCnpj->isEnabled() && !j->edtCliente->isEnabled() && !j->btnSalvar->isEnabled() &&
                  !j->btnCancelar->isEnabled();
        // close() returns false when the window refuses, and the QPointer checked later shows that
        // it was not deleted either.
        fechou = j->close();
        // The document field left once more: no second request.
        QFocusEvent saida(QEvent::FocusOut, Qt::TabFocusReason);
        // Sent straight to the field, because it is disabled by now and could not lose the focus
        // in the normal way.
        QApplication::sendEvent(j->edtCnpj, &saida);
    });
    sairDoDocumento(j);
    QVERIFY(durante);
    QVERIFY(visivel);
    QCOMPARE(titulo, QStringLiteral("Conectando..."));
    QCOMPARE(rotulo, QStringLiteral("Conectado..."));
    QCOMPARE(tamanho, QSize(389, 84));
    QCOMPARE(centro, QGuiApplication::primaryScreen()->availableGeometry().center());
    QVERIFY(consultando);
    QVERIFY(travada);
    QVERIFY(!fechou);
    QVERIFY(j);
    // The field was left twice, once by the focus and once by the event sent above, and the log
    // still has one path.
    QCOMPARE(m_servidor.pedidos().size(), 1);
    QCOMPARE(m_roteiro->textos(), QStringList{});
    QCOMPARE(j->edtCliente->text(), QStringLiteral("PAPELARIA PIAUIENSE LTDA"));
    QVERIFY(!janelaCaptcha().isVisible());
    QVERIFY(!j->consultandoEmpresa());
    QVERIFY(j->edtCnpj->isEnabled());
    QVERIFY(j->btnSalvar->isEnabled());
    // The focus reaches the field the operator was moving to.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(j->edtRg));
}

// With the register's checks on, a company found by the lookup is saved without a birth date:
// its foundation date stands for it. Without a foundation date the birth date is still asked.
void TstConsultaEmpresa::empresaSemDataDeNascimento_data()
{
    QTest::addColumn<QString>("cnpj");
    // An empty notice means that the save goes through; a text is the one message expected when it
    // is refused.
    QTest::addColumn<QString>("aviso");
    QTest::addColumn<QString>("fundacao");
    QTest::newRow("fundação da consulta") << QStringLiteral("11.222.333/0001-81") << QString()
                                          << QStringLiteral("2004-03-15");
    // The answer carries 31/02/2004, which is no date, and a new member has no earlier foundation
    // date to keep.
    QTest::newRow("consulta sem data válida")
        << QStringLiteral("11.111.111/0001-01") << QStringLiteral("Campo de Data de Nascimento não está preenchido")
        << QString();
}

void TstConsultaEmpresa::empresaSemDataDeNascimento()
{
    QFETCH(QString, cnpj);
    QFETCH(QString, aviso);
    QFETCH(QString, fundacao);
    QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO cadparametos (CriticaCadCli) VALUES ('S')")), QString());
    QPointer<TfrmCadClientes> j = new TfrmCadClientes;
    j->show();
    QVERIFY(QTest::qWaitForWindowActive(j));
    // A new member, unlike the other form tests: editarMembro would bring a foundation date of its
    // own and hide the case without one.
    j->btnNovo->click();
    j->rbCNPJ->setChecked(true);
    j->edtCnpj->setValor(cnpj);
    sairDoDocumento(j);
    QVERIFY2(m_roteiro->textos().isEmpty(), qPrintable(m_roteiro->ultimoTexto()));
    // The phone is not among the fields the lookup fills, so it is typed here.
    j->edtTel1->setValor(QStringLiteral("(86)3222-1234"));
    j->btnSalvar->click();
    QCOMPARE(m_roteiro->textos(), aviso.isEmpty() ? QStringList{} : QStringList{aviso});
    // After a refused save the form stays in inclusion, with the record still open.
    QCOMPARE(j->estado(), aviso.isEmpty() ? TfrmCadClientes::Estado::Navegando : TfrmCadClientes::Estado::Incluindo);
    // COALESCE turns a missing date into "-", so a saved company reads "-|2004-03-15": no birth
    // date, and the foundation date of the lookup. After a refused save there is no row, and the
    // value converts to an empty text.
    const QVariant gravada = m_banco->valor(
        QStringLiteral("SELECT CONCAT(COALESCE(dtnascimento, '-'), '|', COALESCE(DtFundacao, '-')) FROM cadcliente "
                       "WHERE cnpj = ?"),
        {cnpj});
    QCOMPARE(gravada.toString(), fundacao.isEmpty() ? QString() : QStringLiteral("-|") + fundacao);
}

// Creates the application object and runs the slots. The include after it is needed because a
// class with Q_OBJECT is declared in a .cpp, so its moc output must be compiled here.
QTEST_MAIN(TstConsultaEmpresa)
#include "tst_consultaempresa.moc"
