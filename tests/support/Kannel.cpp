/*
 * Runs a private Kannel and lets a test read what passed through it. The constructor picks five
 * ports, writes the configuration into the temporary folder, starts bearerbox, smsbox and the fake
 * centre in that order, and polls until they are connected. A step that fails leaves its message
 * in m_erro and returns, so a test must check pronto() first. After that the state is read from
 * outside, the status page over HTTP and the rest from files, with nothing cached between calls.
 * The destructor stops the processes.
 */
#include "Kannel.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <memory>
#include <vector>

namespace {

const QString kSenhaAdmin = QStringLiteral("admin-teste");
const QString kFakesmsc = QStringLiteral("/usr/lib/kannel/test/fakesmsc");

// Free ports of this machine, held open together while they are chosen so none repeats.
QList<int> portasLivres(int quantas)
{
    std::vector<std::unique_ptr<QTcpServer>> servidores;
    QList<int> portas;
    for (int i = 0; i < quantas; ++i) {
        auto s = std::make_unique<QTcpServer>();
        // Port 0 lets the system choose. The servers close when the function returns, which frees
        // the ports for Kannel; an empty list tells the caller that one could not be opened.
        if (!s->listen(QHostAddress::LocalHost, 0))
            return {};
        portas.append(s->serverPort());
        servidores.push_back(std::move(s));
    }
    return portas;
}

// One HTTP/1.0 GET on this machine; the whole answer, or empty.
QByteArray obter(int porta, const QByteArray &alvo)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(porta));
    if (!socket.waitForConnected(2000))
        return {};
    socket.write("GET " + alvo + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray resposta;
    QDeadlineTimer prazo(5000);
    // An HTTP/1.0 server closes the connection after its answer, and that close ends the loop; a
    // peer that keeps it open costs 5 seconds at most. Bytes that came in together with the close
    // are picked up by the last readAll.
    while (!prazo.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        if (socket.waitForReadyRead(int(std::max<qint64>(1, prazo.remainingTime()))))
            resposta += socket.readAll();
    }
    return resposta + socket.readAll();
}

QByteArray lerArquivo(const QString &caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

Kannel::Kannel() : Kannel(Opcoes{}) {}

Kannel::Kannel(const Opcoes &opcoes) : m_opcoes(opcoes)
{
    // The fake centre is required even when the options leave it out. The smsbox is not looked for
    // here; if it is absent, its start fails further down.
    if (!QFile::exists(QStringLiteral("/usr/sbin/bearerbox")) || !QFile::exists(kFakesmsc)) {
        m_erro = QStringLiteral("Kannel não está instalado (pacotes kannel e kannel-extras: scripts/deps.sh)");
        return;
    }
    const QList<int> portas = portasLivres(5);
    if (portas.size() != 5) {
        m_erro = QStringLiteral("sem portas livres");
        return;
    }
    m_portaAdmin = portas[0];
    m_portaBox = portas[1];
    m_portaEnvio = portas[2];
    m_portaCentral = portas[3];
    m_portaRecusa = portas[4];

    const QString p = m_pasta.path();
    // Each arg() fills the lowest marker still left, in every place it occurs: the five ports take
    // %1 to %5, the call with four strings %6 to %9, then the log level %10 and the prefix %11. A
    // new marker therefore needs its argument at the matching place in the chain. The same prefix
    // is denied on one link and allowed on the other, so 5500… goes only to "recusa" and 5586…
    // only to "central". The user "desconhecido" must stay different from the one in the options,
    // or the refusal would not happen.
    const QString configuracao =
        QStringLiteral(
            "group = core\n"
            "admin-port = %1\n"
            "admin-password = \"%6\"\n"
            "smsbox-port = %2\n"
            "box-allow-ip = \"127.0.0.1\"\n"
            "admin-allow-ip = \"127.0.0.1\"\n"
            "dlr-storage = internal\n"
            "log-file = \"%7/bearerbox.log\"\n"
            "log-level = %10\n"
            "access-log = \"%7/access.log\"\n"
            "\n"
            "group = smsc\n"
            "smsc = fake\n"
            "smsc-id = central\n"
            "port = %4\n"
            "connect-allow-ip = \"127.0.0.1\"\n"
            "denied-prefix = \"%11\"\n"
            "\n"
            "group = smsc\n"
            "smsc = http\n"
            "smsc-id = recusa\n"
            "system-type = kannel\n"
            "send-url = \"http://127.0.0.1:%3/cgi-bin/sendsms\"\n"
            "smsc-username = \"desconhecido\"\n"
            "smsc-password = \"recusada\"\n"
            "port = %5\n"
            "connect-allow-ip = \"127.0.0.1\"\n"
            "allowed-prefix = \"%11\"\n"
            "\n"
            "group = smsbox\n"
            "bearerbox-host = 127.0.0.1\n"
            "bearerbox-port = %2\n"
            "sendsms-port = %3\n"
            "log-file = \"%7/smsbox.log\"\n"
            "log-level = %10\n"
            "http-request-retry = 3\n"
            "http-queue-delay = 1\n"
            // Fewer calls at once than the report listener takes from one peer (128).
            "max-pending-requests = 100\n"
            "\n"
            "group = sendsms-user\n"
            "username = \"%8\"\n"
            "password = \"%9\"\n"
            "default-sender = \"varuno\"\n"
            "max-messages = 6\n"
            "concatenation = true\n")
            .arg(m_portaAdmin)
            .arg(m_portaBox)
            .arg(m_portaEnvio)
            .arg(m_portaCentral)
            .arg(m_portaRecusa)
            .arg(kSenhaAdmin, p, m_opcoes.usuario, m_opcoes.senha)
            .arg(m_opcoes.nivelRegistro)
            .arg(prefixoRecusado()) +
        (m_opcoes.urlRecebidas.isEmpty()
             ? QString()
             : QStringLiteral("\ngroup = sms-service\nkeyword = default\nmax-messages = 0\n"
                              "get-url = \"%1\"\n")
                   .arg(m_opcoes.urlRecebidas));
    const QString arquivo = m_pasta.filePath(QStringLiteral("kannel.conf"));
    // The permissions are narrowed between opening and writing, so they already apply when the
    // password goes in.
    QFile conf(arquivo);
    // The file holds the password: only this user reads it.
    if (!conf.open(QIODevice::WriteOnly) ||
        !conf.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        conf.write(configuracao.toUtf8()) < 0) {
        m_erro = QStringLiteral("não foi possível gravar %1").arg(arquivo);
        return;
    }
    conf.close();

    // -v 4: only panics on the terminal; the logs go to their files.
    if (!iniciarProcesso(m_bearerbox, QStringLiteral("/usr/sbin/bearerbox"), {QStringLiteral("-v"), QStringLiteral("4"), arquivo},
                         QStringLiteral("bearerbox.out")))
        return;
    // One deadline of 20 seconds covers both waiting loops. The smsbox connects to the bearerbox,
    // so it starts only once the admin port answers. If time runs out here, the second loop is
    // skipped and the message at the end is set.
    QDeadlineTimer prazo(20000);
    while (!prazo.hasExpired() && obter(m_portaAdmin, "/status.txt?password=" + kSenhaAdmin.toUtf8()).isEmpty()) {
        if (m_bearerbox.state() != QProcess::Running) {
            m_erro = QStringLiteral("bearerbox terminou: %1").arg(QString::fromUtf8(registros().right(2000)));
            return;
        }
        QThread::msleep(50);
    }
    if (!iniciarProcesso(m_smsbox, QStringLiteral("/usr/sbin/smsbox"), {QStringLiteral("-v"), QStringLiteral("4"), arquivo},
                         QStringLiteral("smsbox.out")))
        return;
    // -m 0: the fake centre sends no message of its own, it only takes Kannel's.
    if (m_opcoes.comCentral &&
        !iniciarProcesso(m_central, kFakesmsc,
                         {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-r"),
                          QString::number(m_portaCentral), QStringLiteral("-m"), QStringLiteral("0"),
                          QStringLiteral("1 2 text x")},
                         QStringLiteral("central.out")))
        return;

    // The status page spells the two states differently, "online" for a link and "on-line" for a
    // box, so the patterns cannot share that part.
    static const QRegularExpression centralLigada(QStringLiteral("central\\[central\\][^\\n]*\\(online"));
    static const QRegularExpression caixaLigada(QStringLiteral("smsbox:[^\\n]*\\(on-line"));
    while (!prazo.hasExpired()) {
        const QString status = QString::fromUtf8(estado());
        const bool envioResponde = !obter(m_portaEnvio, "/cgi-bin/sendsms").isEmpty();
        if (envioResponde && caixaLigada.match(status).hasMatch() &&
            (!m_opcoes.comCentral || centralLigada.match(status).hasMatch()))
            return;
        for (QProcess *processo : {&m_bearerbox, &m_smsbox, &m_central}) {
            // A process that was not asked for, such as the centre when comCentral is false, has
            // no program name and must not be taken for one that died.
            if (processo->program().isEmpty() == false && processo->state() != QProcess::Running) {
                m_erro = QStringLiteral("%1 terminou: %2")
                             .arg(processo->program(), QString::fromUtf8(registros().right(2000)));
                return;
            }
        }
        QThread::msleep(50);
    }
    m_erro = QStringLiteral("Kannel não ficou pronto em 20 s: %1").arg(QString::fromUtf8(estado()));
}

// The smsbox and the centre are both connected to the bearerbox, so they stop before it.
Kannel::~Kannel()
{
    parar(m_smsbox);
    parar(m_central);
    parar(m_bearerbox);
}

// Both output channels go to the one file `saida` in the temporary folder. For the centre that
// file is more than a log, since recebidas() reads the messages from it.
bool Kannel::iniciarProcesso(QProcess &processo, const QString &programa, const QStringList &argumentos,
                             const QString &saida)
{
    processo.setWorkingDirectory(m_pasta.path());
    processo.setProcessChannelMode(QProcess::MergedChannels);
    processo.setStandardOutputFile(m_pasta.filePath(saida));
    processo.start(programa, argumentos);
    if (processo.waitForStarted(5000))
        return true;
    m_erro = QStringLiteral("%1 não iniciou: %2").arg(programa, processo.errorString());
    return false;
}

void Kannel::parar(QProcess &processo)
{
    // Also covers a process that was never started, as after an early return of the constructor.
    // Otherwise it gets 10 seconds to end by itself before it is killed.
    if (processo.state() == QProcess::NotRunning)
        return;
    processo.terminate();
    if (!processo.waitForFinished(10000)) {
        processo.kill();
        processo.waitForFinished(2000);
    }
}

QString Kannel::endereco() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_portaEnvio);
}

QStringList Kannel::recebidas() const
{
    // The greedy group reaches to the last ">" of the line, so a text with ">" in it stays whole:
    // "Got message 1: <a b text x>y>" gives "a b text x>y". A line without the closing ">" is
    // passed over.
    static const QRegularExpression mensagem(QStringLiteral("Got message \\d+: <(.*)>$"));
    QStringList lista;
    const QList<QByteArray> linhas = lerArquivo(m_pasta.filePath(QStringLiteral("central.out"))).split('\n');
    for (const QByteArray &linha : linhas) {
        const QRegularExpressionMatch m = mensagem.match(QString::fromUtf8(linha));
        if (m.hasMatch())
            lista.append(m.captured(1));
    }
    return lista;
}

// The result may be below `quantas` when time runs out, or above it when more messages came in, so
// the caller has to compare it.
int Kannel::aguardarRecebidas(int quantas, int ms) const
{
    QDeadlineTimer prazo(ms);
    int n = int(recebidas().size());
    while (n < quantas && !prazo.hasExpired()) {
        QThread::msleep(20);
        n = int(recebidas().size());
    }
    return n;
}

QByteArray Kannel::entregar(const QString &de, const QString &para, const QString &texto) const
{
    const auto valor = [](const QString &v) { return QUrl::toPercentEncoding(v); };
    // The user and password must equal the smsc-username and smsc-password of the link "recusa" in
    // the configuration. The values are percent-encoded because a "+" or "&" in a number or text
    // would otherwise change the query.
    const QByteArray resposta =
        obter(m_portaRecusa, "/?username=desconhecido&password=recusada&from=" + valor(de) + "&to=" + valor(para) +
                                 "&text=" + valor(texto));
    const qsizetype corpo = resposta.indexOf("\r\n\r\n");
    // Skips the four bytes of the empty line after the headers. Without one the answer is returned
    // as it came, which is empty if the connection failed.
    return corpo < 0 ? resposta : resposta.mid(corpo + 4).trimmed();
}

QByteArray Kannel::registros() const
{
    QByteArray tudo;
    // The files are joined one after the other, not by time, and one that does not exist yet adds
    // nothing. The centre's output is not among them.
    for (const char *nome : {"bearerbox.log", "smsbox.log", "access.log", "bearerbox.out", "smsbox.out"})
        tudo += lerArquivo(m_pasta.filePath(QLatin1String(nome)));
    return tudo;
}

QStringList Kannel::linhasDeComando() const
{
    QStringList linhas;
    for (const QProcess *processo : {&m_bearerbox, &m_smsbox, &m_central}) {
        // A process that is not running has the id 0 and is left out.
        if (processo->processId() <= 0)
            continue;
        QByteArray linha = lerArquivo(QStringLiteral("/proc/%1/cmdline").arg(processo->processId()));
        // Linux separates the arguments in cmdline with NUL bytes and ends the last one with a NUL
        // too, so each line ends in a blank.
        linha.replace('\0', ' ');
        linhas.append(QString::fromUtf8(linha));
    }
    return linhas;
}

QByteArray Kannel::estado() const
{
    return obter(m_portaAdmin, "/status.txt?password=" + kSenhaAdmin.toUtf8());
}
