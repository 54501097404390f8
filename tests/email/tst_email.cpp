/*
 * Drives the e-mail window from end to end against real SMTP servers run as Python child
 * processes. Those servers start once for the whole suite and record what they receive as JSON
 * files in a folder each. Every test then gets a new demonstration database, configuration, fixed
 * clock and script of dialog answers. A test points the parameters row at one server, clicks the
 * window's buttons, and compares the status texts with what that server wrote down. Answers have
 * to be queued before the click that asks for them, and the parameters set before the send.
 */
#include "Configuracao.h"
#include "Dialogos.h"
#include "EnvioEmail.h"
#include "Relogio.h"
#include "Sessao.h"
#include "TestDatabase.h"
#include "UEmail.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// These two go both to the server processes as the login they accept and to the parameters row as
// the login the window uses. A refused login therefore comes from a row that passes another
// password on purpose.
const QString kUsuarioSmtp = QStringLiteral("escola@escolamodelo.example");
const QString kSenhaSmtp = QStringLiteral("Senha-Do-Servidor-9");
// Kept out of the members' addresses below: the To header carries this one, while the raw message
// is checked to hold none of theirs.
const QString kRemetente = QStringLiteral("secretaria@escolamodelo.example");
// The addresses of DEMO's members in the demonstration data.
const QStringList kEnderecosDemo = {QStringLiteral("ana@example.org"), QStringLiteral("bruno@example.org"),
                                    QStringLiteral("carla@example.org"), QStringLiteral("davi@example.org"),
                                    QStringLiteral("elisa@example.org")};

// Status texts of a send that works, in order. The window adds a sixth after these, the result
// line with the address count and the attachments, so tests append it to this list.
const QStringList kStatusEnviado = {QStringLiteral("Preparando para enviar e-mail..."),
                                    QStringLiteral("Conectando com o servidor..."),
                                    QStringLiteral("Enviando E-mail..."),
                                    QStringLiteral("Enviado com Sucesso..."),
                                    QStringLiteral("Desconectando...")};
// Also the sequence for a refused login or a rejected certificate: whatever fails before the
// message itself is reported as not having connected.
const QStringList kStatusNaoConectou = {QStringLiteral("Preparando para enviar e-mail..."),
                                        QStringLiteral("Conectando com o servidor..."),
                                        QStringLiteral("Não conectou ao Servidor de E-Mail!"),
                                        QStringLiteral("Desconectando..."),
                                        QStringLiteral("E-Mail não enviado")};
// Here the connection and login succeed and the message is then refused. Neither the "Enviando"
// text nor the "Não conectou" text shows up, which tells this case from the one above.
const QStringList kStatusFalhaNoEnvio = {
    QStringLiteral("Preparando para enviar e-mail..."), QStringLiteral("Conectando com o servidor..."),
    QStringLiteral("Desconectando..."), QStringLiteral("E-Mail não enviado")};

// One server of the test: its folder of received mail and its port.
struct Servidor
{
    // Neither QTemporaryDir nor QProcess can be copied, so shared pointers let the struct live in
    // a QHash. Copies refer to the same folder and process, and the folder is deleted with the
    // last of them.
    std::shared_ptr<QTemporaryDir> pasta;
    std::shared_ptr<QProcess> processo;
    // Stays 0 until the process has reported the port it listens on.
    int porta = 0;

    // Reads the folder anew on each call, in file name order. A file with broken JSON still
    // counts, as an empty object, so it shows up in the size checks instead of vanishing.
    QList<QJsonObject> mensagens() const
    {
        QList<QJsonObject> lista;
        const QStringList arquivos =
            QDir(pasta->path()).entryList({QStringLiteral("mensagem-*.json")}, QDir::Files, QDir::Name);
        for (const QString &a : arquivos) {
            QFile f(pasta->filePath(a));
            if (f.open(QIODevice::ReadOnly))
                lista << QJsonDocument::fromJson(f.readAll()).object();
        }
        return lista;
    }
    // One JSON object per line, one line per login attempt. A missing file gives an empty list,
    // which the tests read as no attempt made.
    QList<QJsonObject> autenticacoes() const
    {
        QList<QJsonObject> lista;
        QFile f(pasta->filePath(QStringLiteral("autenticacoes.jsonl")));
        if (f.open(QIODevice::ReadOnly))
            while (!f.atEnd()) {
                const QByteArray linha = f.readLine().trimmed();
                if (!linha.isEmpty())
                    lista << QJsonDocument::fromJson(linha).object();
            }
        return lista;
    }
    // Const because it changes the folder's content and no member. The server keeps running, so
    // this is what separates one test's mail from the next.
    void limpar() const
    {
        QDir d(pasta->path());
        const auto arquivos = d.entryList(QDir::Files);
        for (const QString &a : arquivos)
            d.remove(a);
    }
};

// An entry that is not a string becomes an empty one, so the list keeps the length of the array.
QStringList textos(const QJsonArray &a)
{
    QStringList l;
    for (const auto &v : a)
        l << v.toString();
    return l;
}

// Key presses with the text of each character, accented ones included.
void teclar(QWidget *campo, const QString &texto)
{
    // Key_unknown carries no meaning of its own, so the field goes by the text of the event. That
    // way "ã" needs no keyboard layout that has it.
    for (const QChar c : texto)
        QTest::sendKeyEvent(QTest::Click, campo, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The server wraps binary content in base64 to fit it into JSON. A missing field decodes to an
// empty array and then fails the comparison it is used in.
QByteArray base64(const QJsonValue &v)
{
    return QByteArray::fromBase64(v.toString().toLatin1());
}

} // namespace

// Qt Test runs the private slots in the order declared, with init() and cleanup() around each data
// row, not just around each function. A slot ending in _data feeds rows to its namesake and is not
// run as a test.
class TstEmail : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void enviaComAnexo_data();
    void enviaComAnexo();
    void semAnexoUmaParteEArquivoAntigoIgnorado();
    void anexarDeNovoSubstitui();
    void naoEnviado_data();
    void naoEnviado();
    void contaIncompletaAntesDaPergunta_data();
    void contaIncompletaAntesDaPergunta();
    void pesquisaEFiltroDeCidade();
    void destinatarios_data();
    void destinatarios();

private:
    // Points the parameters row at a server of the test and opens the window as DEMO.
    void usarServidor(const QString &modo, const QString &senha = kSenhaSmtp);
    // Sends from the window, answering Yes; returns the status texts shown.
    QStringList enviar(TfrmEmail &janela);
    void anexar(TfrmEmail &janela, const QStringList &arquivos);

    // Filled once by the certificate script: the test authority's ca.pem, and the servers'
    // certificate and key. It has to last as long as the servers and the windows that read it.
    QTemporaryDir m_certificados;
    // Keyed by the names in initTestCase. Looking up an unknown name with [] inserts an entry with
    // port 0 and null pointers, so a new mode has to be added there first.
    QHash<QString, Servidor> m_servidores;
    std::unique_ptr<TestDatabase> m_banco;
    // Stands in for the person at the screen: tests queue answers and file choices in it and
    // afterwards read which boxes came up.
    std::unique_ptr<DialogosRoteirizados> m_roteiro;
    // Shared by all tests and not emptied between them; a test that reuses a file name overwrites
    // the file. It also serves as the data folder of the configuration.
    QTemporaryDir m_arquivos;
};

void TstEmail::initTestCase()
{
    const QString fontes = qEnvironmentVariable("VARUNO_SOURCE_DIR");
    // execute() waits for the script and returns its exit code, so the certificates are in place
    // before a server is started with them.
    QCOMPARE(QProcess::execute(fontes + QStringLiteral("/tools/servicos/gerar-certificados.sh"),
                               {m_certificados.path()}),
             0);
    // TLS from the first byte belongs to port 465 and STARTTLS to every other port, 587 above
    // all: those two servers listen on their real ports (the suite runs as root).
    const std::pair<QString, int> servidores[] = {{QStringLiteral("starttls"), 0},
                                                  {QStringLiteral("implicito"), 465},
                                                  {QStringLiteral("semtls"), 0},
                                                  {QStringLiteral("starttls587"), 587}};
    // The name is the key in m_servidores and the mode is what the script understands.
    // "starttls587" runs the same mode as "starttls" and differs in its fixed port. A port of 0
    // leaves the choice to the server.
    for (const auto &[nome, portaFixa] : servidores) {
        const QString modo = nome == QLatin1String("starttls587") ? QStringLiteral("starttls") : nome;
        Servidor s;
        s.pasta = std::make_shared<QTemporaryDir>();
        s.processo = std::make_shared<QProcess>();
        // Standard output is left for the port number alone, while the script's errors go straight
        // to the test's own output.
        s.processo->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        s.processo->start(QStringLiteral("/usr/bin/python3"),
                          {fontes + QStringLiteral("/tests/email/servidor_smtp.py"), s.pasta->path(), modo,
                           m_certificados.filePath(QStringLiteral("servidor.pem")),
                           m_certificados.filePath(QStringLiteral("servidor.key")), kUsuarioSmtp, kSenhaSmtp,
                           QString::number(portaFixa)});
        // The first line printed is the port, and it also signals that the server is up. A script
        // that dies or prints nothing fails here, with the server's name, after at most 15
        // seconds.
        QVERIFY2(s.processo->waitForReadyRead(15000), qPrintable(nome));
        s.porta = s.processo->readLine().trimmed().toInt();
        // toInt() gives 0 for text that is not a number, so a garbled line is caught here too.
        QVERIFY(s.porta > 0);
        m_servidores.insert(nome, std::move(s));
    }
}

void TstEmail::cleanupTestCase()
{
    // Waiting after the kill lets each process end before its QProcess is destroyed; otherwise Qt
    // warns about a process still running.
    for (auto &s : m_servidores) {
        s.processo->kill();
        s.processo->waitForFinished();
    }
}

void TstEmail::init()
{
    m_banco = std::make_unique<TestDatabase>(QStringLiteral("email"), TestDatabase::Conteudo::Demo);
    QVERIFY2(m_banco->ok(), qPrintable(m_banco->erro()));
    // A changed copy takes effect once definirConfiguracao() gets it. Each test starts again from
    // the database's own configuration, so a setting altered by one test does not reach the next.
    Configuracao c = m_banco->configuracao();
    c.definir("Email/Remetente", kRemetente);
    c.definir("Email/CertificadosCA", m_certificados.filePath(QStringLiteral("ca.pem")));
    c.definir("Pastas/Dados", m_arquivos.path());
    definirConfiguracao(c);
    sessao().UsuarioLogado = QStringLiteral("DEMO");
    sessao().CodUsuarioLogado = QStringLiteral("2");
    // The message body ends with the time of sending, so a fixed clock is what allows the body to
    // be compared as a whole.
    Relogio::definirAgora([] { return QDateTime(QDate(2026, 12, 14), QTime(10, 47, 31)); });
    m_roteiro = std::make_unique<DialogosRoteirizados>();
    for (const auto &s : m_servidores)
        s.limpar();
}

// The clock and the dialog script reach beyond this object, so they are withdrawn after each test,
// and the database goes last.
void TstEmail::cleanup()
{
    Relogio::definirAgora({});
    m_roteiro.reset();
    m_banco.reset();
}

// SSLEmail is "N" for "starttls" and "semtls" and "S" for "implicito" and "starttls587", so
// STARTTLS is tried with both values. executar() returns the error text, empty on success. A
// failure here ends this helper and not its caller, which runs on with the failure recorded.
void TstEmail::usarServidor(const QString &modo, const QString &senha)
{
    QCOMPARE(
        m_banco->executar(QStringLiteral("UPDATE cadparametos SET HostEmail = '127.0.0.1', PortaEmail = ?, "
                                         "UsernameEmail = ?, PasswordEmail = ?, SSLEmail = ?"),
                          {QString::number(m_servidores[modo].porta), kUsuarioSmtp, senha,
                           modo == QLatin1String("starttls") || modo == QLatin1String("semtls")
                               ? QStringLiteral("N")
                               : QStringLiteral("S")}),
        QString());
}

QStringList TstEmail::enviar(TfrmEmail &janela)
{
    QStringList status;
    const auto ligacao =
        connect(&janela, &TfrmEmail::statusAlterado, this, [&](const QString &t) { status << t; });
    // Queued before the click because the question is asked while click() is still running.
    m_roteiro->respostas << Dialogos::Botao::Sim;
    // The list is returned right after this, so the whole send, last status included, has to be
    // over when click() returns.
    janela.btnEnviar->click();
    // The lambda writes to a local list. Without this, a later status from the same window would
    // write to a list that is gone.
    disconnect(ligacao);
    return status;
}

// The button asks a question first and then for files, so both answers are queued. The window
// stays open and keeps the archive it made, ready for enviar().
void TstEmail::anexar(TfrmEmail &janela, const QStringList &arquivos)
{
    m_roteiro->respostas << Dialogos::Botao::Sim;
    m_roteiro->listasDeArquivos << arquivos;
    janela.btnAnexar->click();
}

// Together the rows cover both ways into TLS: "implicito" is encrypted from the first byte, and
// the other two upgrade a plain connection.
void TstEmail::enviaComAnexo_data()
{
    QTest::addColumn<QString>("modo");
    QTest::newRow("STARTTLS") << QStringLiteral("starttls");
    QTest::newRow("TLS implícito na 465") << QStringLiteral("implicito");
    // The usual parameters row: port 587 with SSLEmail "S" goes through STARTTLS.
    QTest::newRow("SSLEmail S na 587") << QStringLiteral("starttls587");
}

void TstEmail::enviaComAnexo()
{
    QFETCH(QString, modo);
    usarServidor(modo);
    // Members that must not add an address: a blank one, a malformed one, a repeated one
    // (blanks and case apart), and another organisation's member.
    QCOMPARE(
        m_banco->executar(QStringLiteral(
            "INSERT INTO cadcliente (cliente, email, usuario, cidade) VALUES "
            "('Zeca Vazio', '', 'DEMO', 'Teresina'), ('Zeca Errado', 'não é endereço', 'DEMO', 'Teresina'), "
            "('Zeca Repetido', '  ANA@example.org ', 'DEMO', 'Teresina'), "
            "('Zeca Sem', NULL, 'DEMO', 'Teresina'), ('Outro', 'outro@example.org', 'FILA', 'Teresina')")),
        QString());

    // 70009 bytes, including some that are not valid text, so a step that treated the file as text
    // or cut it short would change the result.
    const QByteArray binario = QByteArray::fromHex("00ff10e9c3a70d0a1a") + QByteArray(70000, 'x');
    const QString acentuado = m_arquivos.filePath(QStringLiteral("relatório de presença.bin"));
    const QString texto = m_arquivos.filePath(QStringLiteral("aviso.txt"));
    for (const auto &[caminho, dados] :
         {std::pair{acentuado, binario}, std::pair{texto, QByteArray("Reunião às 19h\n")}}) {
        // The file is closed at the end of each pass, so its content is on disk before the window
        // reads it.
        QFile f(caminho);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(dados);
    }

    TfrmEmail janela;
    janela.show();
    // Typed in lower case; the Subject header is expected in capitals.
    teclar(janela.edtAssunto, QStringLiteral("reunião de pais"));
    janela.memMensagem->setPlainText(QStringLiteral("Linha um\nLinha dois, com acentuação"));
    anexar(janela, {acentuado, texto});
    QVERIFY(!janela.anexo().isEmpty());

    const QStringList status = enviar(janela);
    // The result stays: how many addresses got the message, and the files it carried.
    const QString resultado =
        QStringLiteral("E-Mail enviado com Sucesso! 5 endereços; anexos: relatório de presença.bin, aviso.txt");
    // Five sent statuses and the result make six. Of the five members inserted above none counts,
    // so the total stays at the five of the demonstration data.
    QCOMPARE(status, kStatusEnviado + QStringList{resultado});
    QCOMPARE(janela.StatusBar1->text(), resultado);
    QVERIFY2(m_roteiro->textos().isEmpty(), qPrintable(m_roteiro->textos().join('\n')));
    // The archive is used up by the send, so a second click would not attach it again.
    QVERIFY(janela.anexo().isEmpty());

    const auto mensagens = m_servidores[modo].mensagens();
    // One message with five recipients, not five messages.
    QCOMPARE(mensagens.size(), 1);
    const QJsonObject m = mensagens.first();
    QVERIFY(m[QStringLiteral("tls")].toBool());
    QVERIFY(m[QStringLiteral("autenticado")].toBool());
    QCOMPARE(m[QStringLiteral("de")].toString(), kRemetente);
    QStringList para = textos(m[QStringLiteral("para")].toArray());
    QCOMPARE(para.size(), kEnderecosDemo.size());
    // The order of the recipients is not part of the contract, nor is which spelling of the
    // repeated address is kept. Sorting and lower case make the list comparable with
    // kEnderecosDemo, which is already in that form.
    para.sort(Qt::CaseInsensitive);
    for (QString &e : para)
        e = e.toLower();
    QCOMPARE(para, kEnderecosDemo);
    const QString saudacao = m[QStringLiteral("saudacao")].toString();
    // The greeting has to be a well-formed host name. Putting "x@" in front lets the address check
    // judge it as a domain.
    QVERIFY2(EnvioEmail::enderecoValido(QStringLiteral("x@") + saudacao), qPrintable(saudacao));

    const QJsonObject cab = m[QStringLiteral("cabecalhos")].toObject();
    // Members receive the message through the envelope alone. The visible recipient is the sender
    // itself, so no member sees another's address.
    QCOMPARE(cab[QStringLiteral("To")].toString(), kRemetente);
    QCOMPARE(cab[QStringLiteral("Subject")].toString(), QStringLiteral("REUNIÃO DE PAIS"));
    QCOMPARE(cab[QStringLiteral("From")].toString(), QStringLiteral("DEMO <%1>").arg(kRemetente));
    QCOMPARE(cab[QStringLiteral("X-Priority")].toString(), QStringLiteral("1 (Highest)"));
    QCOMPARE(cab[QStringLiteral("Importance")].toString(), QStringLiteral("High"));
    QVERIFY(!cab.contains(QStringLiteral("Cc")) && !cab.contains(QStringLiteral("Bcc")));
    const QByteArray bruto = base64(m[QStringLiteral("bruto")]);
    // Checked on the raw bytes because both blanks after the colon count, and parsing a header may
    // drop them.
    QVERIFY(bruto.contains("\r\nOrganization:  Orvale - Sistemas\r\n"));
    for (const QString &e : kEnderecosDemo)
        QVERIFY2(!bruto.toLower().contains(e.toUtf8()), qPrintable(e));

    QCOMPARE(m[QStringLiteral("tipo")].toString(), QStringLiteral("multipart/mixed"));
    const QJsonArray partes = m[QStringLiteral("partes")].toArray();
    QCOMPARE(partes.size(), 2);
    const QJsonObject corpo = partes[0].toObject();
    QCOMPARE(corpo[QStringLiteral("tipo")].toString(), QStringLiteral("text/plain"));
    QCOMPARE(corpo[QStringLiteral("charset")].toString(), QStringLiteral("utf-8"));
    // Line breaks typed as \n travel as \r\n. The window adds three lines to the text: one holding
    // a single blank, the user, and the time of sending.
    QCOMPARE(QString::fromUtf8(base64(corpo[QStringLiteral("dados")])),
             QStringLiteral(
                 "Linha um\r\nLinha dois, com acentuação\r\n \r\nDEMO\r\nEnviado em 14/12/2026 às 10:47:31"));
    const QJsonObject zip = partes[1].toObject();
    QCOMPARE(zip[QStringLiteral("tipo")].toString(), QStringLiteral("application/zip"));
    QCOMPARE(zip[QStringLiteral("nome")].toString(), QStringLiteral("Arquivos.zip"));
    QCOMPARE(zip[QStringLiteral("transferencia")].toString(), QStringLiteral("base64"));
    // Inside the archive the files keep their accented names and the order in which they were
    // chosen.
    const QJsonArray arquivos = zip[QStringLiteral("arquivos")].toArray();
    QCOMPARE(arquivos.size(), 2);
    QCOMPARE(arquivos[0].toObject()[QStringLiteral("nome")].toString(),
             QStringLiteral("relatório de presença.bin"));
    QCOMPARE(base64(arquivos[0].toObject()[QStringLiteral("dados")]), binario);
    QCOMPARE(arquivos[1].toObject()[QStringLiteral("nome")].toString(), QStringLiteral("aviso.txt"));
    QCOMPARE(base64(arquivos[1].toObject()[QStringLiteral("dados")]), QByteArray("Reunião às 19h\n"));
}

void TstEmail::semAnexoUmaParteEArquivoAntigoIgnorado()
{
    usarServidor(QStringLiteral("starttls"));
    // An archive left where an older installation kept it is not this window's: never sent.
    const QString antigo = configuracao().caminhoLocal(QStringLiteral("C:\\Arquivos.zip"));
    // The folder may not exist yet, and opening the file for writing would not create it.
    QDir().mkpath(QFileInfo(antigo).absolutePath());
    {
        QFile f(antigo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("PK antigo");
    }
    // Opened after the old archive is in place, so a window that looked for it on opening or on
    // sending would find it.
    TfrmEmail janela;
    janela.show();
    const QString resultado = QStringLiteral("E-Mail enviado com Sucesso! 5 endereços; sem anexo");
    QCOMPARE(enviar(janela), kStatusEnviado + QStringList{resultado});
    QCOMPARE(janela.StatusBar1->text(), resultado);
    const auto mensagens = m_servidores[QStringLiteral("starttls")].mensagens();
    QCOMPARE(mensagens.size(), 1);
    const QJsonObject m = mensagens.first();
    QCOMPARE(m[QStringLiteral("tipo")].toString(), QStringLiteral("text/plain"));
    const QJsonArray partes = m[QStringLiteral("partes")].toArray();
    QCOMPARE(partes.size(), 1);
    // The body ends with its three lines also when the message box is empty.
    QCOMPARE(QString::fromUtf8(base64(partes[0].toObject()[QStringLiteral("dados")])),
             QStringLiteral(" \r\nDEMO\r\nEnviado em 14/12/2026 às 10:47:31"));
    // Not sending it is half of the rule; the file must not be deleted either.
    QVERIFY(QFile::exists(antigo));
}

void TstEmail::anexarDeNovoSubstitui()
{
    usarServidor(QStringLiteral("starttls"));
    QStringList caminhos;
    for (const QString &nome :
         {QStringLiteral("primeiro.txt"), QStringLiteral("segundo.txt"), QStringLiteral("terceiro.txt")}) {
        caminhos << m_arquivos.filePath(nome);
        QFile f(caminhos.last());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(nome.toUtf8());
    }
    // Declared outside the block because it is checked once the window, which lives inside, has
    // been destroyed.
    QString pasta;
    {
        TfrmEmail janela;
        janela.show();
        anexar(janela, {caminhos[0]});
        anexar(janela, {caminhos[1], caminhos[2]});
        // Answering No to the question keeps the archive as it is.
        m_roteiro->respostas << Dialogos::Botao::Nao;
        janela.btnAnexar->click();
        // Taken before the send, which empties anexo(). An empty path would resolve to the working
        // directory, and that one does exist at the end.
        pasta = QFileInfo(janela.anexo()).absolutePath();
        const QString resultado =
            QStringLiteral("E-Mail enviado com Sucesso! 5 endereços; anexos: segundo.txt, terceiro.txt");
        QCOMPARE(enviar(janela), kStatusEnviado + QStringList{resultado});
        // The send used the archive up; attaching again makes a new one in the same place,
        // and the status bar still tells of the last send.
        anexar(janela, {caminhos[0]});
        // This last archive is never sent, so it is still there when the window closes and shows
        // that closing removes it.
        QVERIFY(QFile::exists(janela.anexo()));
        QCOMPARE(janela.StatusBar1->text(), resultado);
    }
    // Closing the window takes its archive and folder with it.
    QVERIFY(!pasta.isEmpty());
    QVERIFY(!QDir(pasta).exists());

    const auto mensagens = m_servidores[QStringLiteral("starttls")].mensagens();
    QCOMPARE(mensagens.size(), 1);
    // Part 0 is the text and part 1 the archive. The first attachment must be missing from it,
    // since the second choice replaces the archive instead of adding to it.
    const QJsonArray arquivos = mensagens.first()[QStringLiteral("partes")]
                                    .toArray()[1]
                                    .toObject()[QStringLiteral("arquivos")]
                                    .toArray();
    QStringList nomes;
    for (const auto &a : arquivos)
        nomes << a.toObject()[QStringLiteral("nome")].toString();
    QCOMPARE(nomes, (QStringList{QStringLiteral("segundo.txt"), QStringLiteral("terceiro.txt")}));
}

// The last column tells how far each row gets. Without TLS, or with an unknown certificate, the
// window has to stop before logging in. A wrong password is refused at the login, and a refused
// recipient comes after a good one.
void TstEmail::naoEnviado_data()
{
    QTest::addColumn<QString>("modo");
    QTest::addColumn<QString>("senha");
    QTest::addColumn<bool>("caDoTeste");
    QTest::addColumn<QString>("recusado");
    QTest::addColumn<QStringList>("status");
    QTest::addColumn<bool>("autenticacaoEsperada");
    QTest::newRow("servidor sem TLS")
        << QStringLiteral("semtls") << kSenhaSmtp << true << QString() << kStatusNaoConectou << false;
    QTest::newRow("senha errada") << QStringLiteral("starttls") << QStringLiteral("senha-errada") << true
                                  << QString() << kStatusNaoConectou << true;
    QTest::newRow("certificado de outra autoridade")
        << QStringLiteral("starttls") << kSenhaSmtp << false << QString() << kStatusNaoConectou << false;
    QTest::newRow("destinatário recusado")
        << QStringLiteral("starttls") << kSenhaSmtp << true << QStringLiteral("recusado@example.org")
        << kStatusFalhaNoEnvio << true;
}

void TstEmail::naoEnviado()
{
    QFETCH(QString, modo);
    QFETCH(QString, senha);
    QFETCH(bool, caDoTeste);
    QFETCH(QString, recusado);
    QFETCH(QStringList, status);
    QFETCH(bool, autenticacaoEsperada);
    usarServidor(modo, senha);
    if (!caDoTeste) {
        Configuracao c = configuracao();
        c.definir("Email/CertificadosCA", QString()); // the system's list, which does not hold the test CA
        definirConfiguracao(c);
    }
    // A sixth recipient beside the five good ones. One refusal is expected to stop the message for
    // all six.
    if (!recusado.isEmpty())
        QCOMPARE(m_banco->executar(QStringLiteral("INSERT INTO cadcliente (cliente, email, usuario) VALUES "
                                                  "('Recusado', ?, 'DEMO')"),
                                   {recusado}),
                 QString());
    const QString arquivo = m_arquivos.filePath(QStringLiteral("anexo.txt"));
    {
        QFile f(arquivo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("conteúdo");
    }
    TfrmEmail janela;
    janela.show();
    anexar(janela, {arquivo});
    // In these rows enviar() returns no result line; the last status is the failure text, and the
    // bar keeps it.
    QCOMPARE(enviar(janela), status);
    QCOMPARE(janela.StatusBar1->text(), QStringLiteral("E-Mail não enviado"));
    // A failed send uses the archive up as well, so the operator has to attach the files again.
    QVERIFY(janela.anexo().isEmpty());

    const Servidor &s = m_servidores[modo];
    QVERIFY(s.mensagens().isEmpty());
    const auto autenticacoes = s.autenticacoes();
    // The negation turns the list into a yes or no, as the column says whether there was a login
    // attempt, not how many.
    QCOMPARE(!autenticacoes.isEmpty(), autenticacaoEsperada);
    // Where a login was tried, it came after the connection had been encrypted.
    for (const auto &a : autenticacoes)
        QVERIFY(a[QStringLiteral("tls")].toBool());
    // The operator is told why, never with the password.
    const QStringList caixas = m_roteiro->textos();
    QCOMPARE(caixas.size(), 1);
    // In the wrong password row the two differ, so both the password used and the real one are
    // looked for.
    QVERIFY(!caixas.first().contains(senha));
    QVERIFY(!caixas.first().contains(kSenhaSmtp));
}

// Each row spoils one setting and leaves the other valid, so the box can name just one cause.
void TstEmail::contaIncompletaAntesDaPergunta_data()
{
    QTest::addColumn<QString>("remetente");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("causa"); // the setting the box names
    QTest::newRow("sem remetente") << QString() << QStringLiteral("127.0.0.1")
                                   << QStringLiteral("Email/Remetente");
    QTest::newRow("remetente inválido")
        << QStringLiteral("secretaria") << QStringLiteral("127.0.0.1") << QStringLiteral("Email/Remetente");
    QTest::newRow("sem servidor") << kRemetente << QString() << QStringLiteral("HostEmail");
}

void TstEmail::contaIncompletaAntesDaPergunta()
{
    QFETCH(QString, remetente);
    QFETCH(QString, host);
    QFETCH(QString, causa);
    usarServidor(QStringLiteral("starttls"));
    // Has to follow usarServidor(), which writes a valid host into the same column.
    QCOMPARE(m_banco->executar(QStringLiteral("UPDATE cadparametos SET HostEmail = ?"), {host}), QString());
    Configuracao c = configuracao();
    c.definir("Email/Remetente", remetente);
    definirConfiguracao(c);
    QStringList status;
    TfrmEmail janela;
    janela.show();
    connect(&janela, &TfrmEmail::statusAlterado, this, [&](const QString &t) { status << t; });
    // This answer should stay unused. If the window did ask, the question would be recorded as a
    // second entry and fail the count below.
    m_roteiro->respostas << Dialogos::Botao::Sim;
    janela.btnEnviar->click();
    // The cause, before any question: nothing is prepared or sent.
    QCOMPARE(m_roteiro->registros.size(), 1);
    QCOMPARE(m_roteiro->registros.first().tipo, DialogosRoteirizados::Registro::Tipo::Mensagem);
    QVERIFY2(m_roteiro->ultimoTexto().contains(causa), qPrintable(m_roteiro->ultimoTexto()));
    QVERIFY(status.isEmpty());
    QVERIFY(m_servidores[QStringLiteral("starttls")].mensagens().isEmpty());
}

void TstEmail::pesquisaEFiltroDeCidade()
{
    // A NULL address keeps a member off the list, while an empty one does not. The first is in
    // Teresina and the second in Picos, so a mistake in either changes the counts below.
    QCOMPARE(
        m_banco->executar(QStringLiteral("INSERT INTO cadcliente (cliente, email, usuario, cidade) VALUES "
                                         "('Sem endereço', NULL, 'DEMO', 'Teresina'), "
                                         "('Vazio', '', 'DEMO', 'Picos')")),
        QString());
    TfrmEmail janela;
    janela.show();
    // Fetches the model on every call, so it shows the list as it stands after each change of the
    // filter. Column 1 holds the name.
    auto nomes = [&janela] {
        QStringList l;
        const auto *m = janela.DBGrid1->model();
        for (int r = 0; r < m->rowCount(); ++r)
            l << m->index(r, 1).data().toString();
        return l;
    };
    // Only DEMO's members with an address (an empty one included), by name.
    QCOMPARE(nomes(), (QStringList{QStringLiteral("Ana Beatriz Araújo"), QStringLiteral("Bruno Conceição"),
                                   QStringLiteral("Carla D'Ávila"), QStringLiteral("Davi Ñandú Lima"),
                                   QStringLiteral("Elisa Gonçalves"), QStringLiteral("Vazio")}));
    const auto *cabecalho = janela.DBGrid1->model();
    QCOMPARE(cabecalho->headerData(2, Qt::Horizontal).toString(), QStringLiteral("E-mail"));
    QStringList cidades;
    for (int i = 0; i < janela.cbxCidade->count(); ++i)
        cidades << janela.cbxCidade->itemText(i);
    QCOMPARE(cidades,
             (QStringList{QStringLiteral("Parnaíba"), QStringLiteral("Picos"), QStringLiteral("Teresina")}));

    // Ticking the box filters at once by the city already selected, here Parnaíba, the first on
    // the list.
    janela.chkFiltrarCidade->setChecked(true);
    QVERIFY(janela.cbxCidade->isEnabled());
    QCOMPARE(nomes(), (QStringList{QStringLiteral("Davi Ñandú Lima"), QStringLiteral("Elisa Gonçalves")}));
    janela.cbxCidade->setCurrentIndex(2);
    // Qt emits activated when a person picks an item and not on setCurrentIndex(), so the test
    // emits it itself.
    emit janela.cbxCidade->activated(2);
    // Teresina has three members with an address; the one inserted with NULL would make four. With
    // two in Parnaíba and one in Picos they add up to the six of the unfiltered list.
    QCOMPARE(nomes().size(), 3);
    janela.chkFiltrarCidade->setChecked(false);
    QVERIFY(!janela.cbxCidade->isEnabled());
    QCOMPARE(nomes().size(), 6);
}

// The first row keeps the first spelling, without its outer blanks, and drops a repeat that
// differs in case. In the second, eight entries fail, each in its own way, and the good one comes
// last, so a bad entry must be skipped without ending the search.
void TstEmail::destinatarios_data()
{
    QTest::addColumn<QStringList>("entrada");
    QTest::addColumn<QStringList>("saida");
    QTest::newRow("brancos e repetidos")
        << QStringList{QStringLiteral(" a@x.org "), QStringLiteral("A@X.ORG"), QStringLiteral("b@x.org")}
        << QStringList{QStringLiteral("a@x.org"), QStringLiteral("b@x.org")};
    QTest::newRow("vazios e malformados") << QStringList{QString(),
                                                         QStringLiteral("   "),
                                                         QStringLiteral("sem-arroba"),
                                                         QStringLiteral("a@b@c.org"),
                                                         QStringLiteral("nome com espaço@x.org"),
                                                         QStringLiteral("a@x.org>, <b@y.org"),
                                                         QStringLiteral("a@-x.org"),
                                                         QStringLiteral(".a@x.org"),
                                                         QStringLiteral("c@y.org")}
                                          << QStringList{QStringLiteral("c@y.org")};
}

void TstEmail::destinatarios()
{
    QFETCH(QStringList, entrada);
    QFETCH(QStringList, saida);
    QCOMPARE(EnvioEmail::destinatariosValidos(entrada), saida);
}

// Creates a QApplication, which the windows need. The moc file is included after it because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TstEmail)
#include "tst_email.moc"
