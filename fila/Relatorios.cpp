/*
 * Receives the gateway's HTTP calls and turns what the database says of each one into a status
 * code. Bytes gathered per connection are cut into requests by `processar` and read by the pure
 * `lerPedido`; an SMS is answered on the spot, while a report is held in its `Cliente` and queued,
 * so that `gravarLote` can hand several to the receptor at once and `concluir` answers or holds
 * each. The listener keeps its state without locks, since its work runs in one event loop.
 * `ServicoDeRelatorios` gives that loop a thread and a database connection, so what the thread
 * uses must be set before `iniciar`. Reports are believed by their HMAC token, which has to be
 * made and checked with the same secret.
 */
#include "Relatorios.h"

#include "Conexao.h"
#include "Configuracao.h"
#include "Fila.h"
#include "Reservas.h"
#include "Gateway.h"
#include "Windows1252.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlQuery>
#include <QThread>
#include <future>

#include <QPointer>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace Fila {

namespace {

// In bytes, tested twice: by `processar` while the blank line that ends the head has not come, and
// by `lerPedido` on the head once it is cut out.
constexpr qsizetype kLimiteCabecalho = 8192;
// The body is skipped unread, but it still sits in the connection's buffer until it is whole,
// hence a limit. With the head's limit it also sets the cap in `ler`.
constexpr qint64 kLimiteCorpo = 65536;
constexpr int kMaximoConexoes = 512;
constexpr int kMaximoPorPar = 128;
// A report whose sent row is not written yet is asked again after 50 ms, then after twice as
// long each time (at most 1 s), for 5 s in all.
constexpr int kPrimeiraEspera = 50;
constexpr int kEsperaMaisLonga = 1000;
constexpr qint64 kEsperaMaxima = 5000;
// Counted in characters after decoding, not in bytes as received.
constexpr qsizetype kLimiteTextoResposta = 1000;
// A genuine token is 64 hex characters, so a longer one cut to 128 still differs in size and
// cannot match.
constexpr qsizetype kLimiteToken = 128;
// The reports recorded together, at most.
constexpr qsizetype kMaximoPorLote = 200;

// Used both to match the calls and to build the address given out by `endereco`, so the two cannot
// drift apart.
const QByteArray kCaminho = QByteArrayLiteral("/relatorio");

// A refusal is a Pedido with neither `relatorio` nor `recebida`; `processar` recognises it by that
// and answers 400 with `erro`.
Pedido recusado(const QString &erro)
{
    Pedido p;
    p.erro = erro;
    return p;
}

// A whole number of at most `digitos` digits, nothing else.
std::optional<qint64> numero(const QByteArray &texto, int digitos)
{
    // The digit limit keeps `toLongLong` from overflowing: the longest asked for here is 18
    // digits, and a qint64 holds any number of 18. An absent parameter arrives as an empty value
    // and is refused here too.
    if (texto.isEmpty() || texto.size() > digitos)
        return std::nullopt;
    // Checked by hand because `toLongLong` would also take a sign or surrounding blanks.
    for (const char c : texto) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return texto.toLongLong();
}

// A value of the query: '+' is a blank, %XX a byte.
QByteArray decodificar(QByteArray valor)
{
    // The '+' goes first: "a%2Bb+c" becomes "a%2Bb c" and then "a+b c". The other way round, the
    // encoded plus would turn into a blank as well.
    valor.replace('+', ' ');
    return QByteArray::fromPercentEncoding(valor);
}

QString textoDaResposta(const QByteArray &bytes, qsizetype limite = kLimiteTextoResposta)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // `decode` is lazy: the conversion to QString is what runs it, so the type must stay QString
    // and `hasError` must be asked afterwards. Windows-1252 is the fallback and not the first
    // choice, since it would read valid UTF-8 as wrong letters without complaint.
    QString texto = utf8.decode(bytes);
    if (utf8.hasError())
        texto = Windows1252::deBytes(bytes);
    return texto.left(limite);
}

// Accepts the characters HTTP allows in a header name. A blank is not among them, so
// "Content-Length : 5" and a continuation line that starts with a blank are refused.
bool nomeDeCabecalho(const QByteArray &nome)
{
    if (nome.isEmpty())
        return false;
    for (const char c : nome) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

QByteArray valorDaConsulta(QByteArray valor)
{
    return decodificar(std::move(valor));
}

QString textoDaConsulta(const QByteArray &bytes, qsizetype limite)
{
    return textoDaResposta(bytes, limite);
}

// Reads the request line, then the headers, then the address. The headers come before the choice
// of address because both kinds of call need the Connection flags gathered from them.
Pedido lerPedido(const QByteArray &cabecalho)
{
    if (cabecalho.size() > kLimiteCabecalho)
        return recusado(QStringLiteral("Cabeçalho grande demais."));
    QList<QByteArray> linhas = cabecalho.split('\n');
    // Lines may end in CRLF or in a bare LF, matching the two kinds of blank line `processar`
    // accepts as the end of a head.
    for (QByteArray &linha : linhas) {
        if (linha.endsWith('\r'))
            linha.chop(1);
    }
    // Exactly two blanks are allowed: "GET  /relatorio HTTP/1.1" with a doubled one splits into
    // four parts and is refused.
    const QList<QByteArray> partes = linhas.value(0).split(' ');
    if (partes.size() != 3)
        return recusado(QStringLiteral("Linha de pedido malformada."));
    const QByteArray &metodo = partes[0];
    const QByteArray &alvo = partes[1];
    const QByteArray &versao = partes[2];
    if (versao != "HTTP/1.1" && versao != "HTTP/1.0")
        return recusado(QStringLiteral("Versão de HTTP não suportada."));
    if (metodo != "GET")
        return recusado(QStringLiteral("Método não suportado."));

    Pedido pedido;
    bool fechar = false, manter = false;
    for (qsizetype i = 1; i < linhas.size(); ++i) {
        const QByteArray &linha = linhas[i];
        const qsizetype doisPontos = linha.indexOf(':');
        // `<= 0` covers both a line without a colon (-1) and one with an empty name (0).
        if (doisPontos <= 0 || !nomeDeCabecalho(linha.left(doisPontos)))
            return recusado(QStringLiteral("Cabeçalho malformado."));
        const QByteArray nome = linha.left(doisPontos).toLower();
        const QByteArray valor = linha.mid(doisPontos + 1).trimmed();
        if (nome == "content-length") {
            const std::optional<qint64> tamanho = numero(valor, 12);
            if (!tamanho || *tamanho > kLimiteCorpo)
                return recusado(QStringLiteral("Content-Length inválido."));
            pedido.tamanhoCorpo = *tamanho;
        } else if (nome == "transfer-encoding") {
            // `processar` knows where a request ends from Content-Length alone; a chunked body
            // would be taken for the start of the next request.
            return recusado(QStringLiteral("Transfer-Encoding não suportado."));
        } else if (nome == "connection") {
            const QByteArray v = valor.toLower();
            // The header may list several words or come more than once, so the flags add up over
            // the lines and are weighed against each other only at the end.
            fechar = fechar || v.contains("close");
            manter = manter || v.contains("keep-alive");
        }
    }

    const qsizetype interrogacao = alvo.indexOf('?');
    if (alvo.left(interrogacao) == CaminhoRecebida) {
        QString erro;
        pedido.recebida = lerRecebida(interrogacao < 0 ? QByteArray() : alvo.mid(interrogacao + 1), &erro);
        if (!pedido.recebida)
            return recusado(erro);
        pedido.manterConexao = versao == "HTTP/1.1" ? !fechar : manter && !fechar;
        return pedido;
    }
    if (alvo.left(interrogacao) != kCaminho)
        return recusado(QStringLiteral("Endereço desconhecido."));
    QHash<QByteArray, QByteArray> valores;
    if (interrogacao >= 0) {
        for (const QByteArray &par : alvo.mid(interrogacao + 1).split('&')) {
            // Empty pairs, as in "id=5&&status=1" or after a last '&', are skipped, and so are
            // parameters of other names.
            if (par.isEmpty())
                continue;
            const qsizetype igual = par.indexOf('=');
            const QByteArray chave = decodificar(par.left(igual));
            if (chave != "id" && chave != "status" && chave != "hora" && chave != "resposta" && chave != "token")
                continue;
            // The name is compared after decoding, so "%69d=7" counts as a second "id". Refusing
            // beats choosing: neither value could be told to be the right one.
            if (valores.contains(chave))
                return recusado(QStringLiteral("Parâmetro repetido: %1.").arg(QString::fromLatin1(chave)));
            valores.insert(chave, igual < 0 ? QByteArray() : decodificar(par.mid(igual + 1)));
        }
    }

    Relatorio r;
    const std::optional<qint64> id = numero(valores.value("id"), 18);
    // `numero` lets 0 through, so it is turned away here.
    if (!id || *id <= 0)
        return recusado(QStringLiteral("Parâmetro id ausente ou inválido."));
    r.id = *id;
    const std::optional<qint64> status = numero(valores.value("status"), 2);
    // Two digits are enough for the largest type, 16; `valido` then sorts out numbers such as 3
    // that fit but are no report type.
    if (!status || !StatusRelatorio::valido(int(*status)))
        return recusado(QStringLiteral("Parâmetro status ausente ou inválido."));
    r.status = int(*status);
    const std::optional<qint64> hora = numero(valores.value("hora"), 12);
    if (!hora)
        return recusado(QStringLiteral("Parâmetro hora ausente ou inválido."));
    r.hora = QDateTime::fromSecsSinceEpoch(*hora, Qt::UTC);
    r.resposta = textoDaResposta(valores.value("resposta"));
    // A missing token is let through as empty: `relatoriosAutenticos` leaves such a report
    // unauthenticated, which ends in 403 rather than 400.
    r.token = valores.value("token").left(kLimiteToken);

    pedido.relatorio = r;
    // HTTP/1.1 stays open unless told to close, HTTP/1.0 closes unless told to stay, and "close"
    // wins when both words were sent.
    pedido.manterConexao = versao == "HTTP/1.1" ? !fechar : manter && !fechar;
    return pedido;
}

std::optional<EnderecoEscuta> lerEnderecoEscuta(const QString &texto, QString *erro)
{
    auto falha = [&](const QString &motivo) -> std::optional<EnderecoEscuta> {
        if (erro)
            *erro = QStringLiteral("Endereço de escuta inválido: %1 (%2; use HOST:PORTA).").arg(texto, motivo);
        return std::nullopt;
    };
    QString host = QStringLiteral("127.0.0.1");
    QString porta = texto;
    // The last colon divides host and port, since an IPv6 host has colons of its own. "::1:8080"
    // leaves "::1" without brackets, which is refused because the port could as well be part of
    // the address.
    const qsizetype doisPontos = texto.lastIndexOf(QLatin1Char(':'));
    if (doisPontos >= 0) {
        host = texto.left(doisPontos);
        porta = texto.mid(doisPontos + 1);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        else if (host.contains(QLatin1Char(':')))
            return falha(QStringLiteral("um endereço IPv6 vai entre colchetes"));
        if (host.isEmpty())
            host = QStringLiteral("127.0.0.1");
    }
    bool ok = false;
    const uint numero = porta.toUInt(&ok);
    // `toUInt` would take "+80", so the sign is ruled out apart. Port 0 is refused here although
    // `iniciar` accepts it.
    if (!ok || numero == 0 || numero > 65535 || porta.startsWith(QLatin1Char('+')))
        return falha(QStringLiteral("a porta vai de 1 a 65535"));
    EnderecoEscuta e;
    // `setAddress` reads only numeric addresses and looks no name up, so this one name is
    // translated by hand.
    if (host == QLatin1String("localhost"))
        e.host = QHostAddress(QHostAddress::LocalHost);
    else if (!e.host.setAddress(host))
        return falha(QStringLiteral("o host deve ser um endereço IP"));
    e.porta = quint16(numero);
    return e;
}

// The state of one connection. It is a child of its socket and dies with it, so code that may run
// later keeps a QPointer, and its timers cannot fire once it is gone.
class EscutaRelatorios::Cliente : public QObject
{
public:
    explicit Cliente(QTcpSocket *s) : QObject(s), socket(s), par(s->peerAddress())
    {
        prazo.setSingleShot(true);
        espera.setSingleShot(true);
    }

    QTcpSocket *socket;
    QHostAddress par;
    // Bytes received and not consumed yet; may hold the start of one request or several whole ones
    // sent in a row.
    QByteArray buffer;
    // The idle time, or the deadline of the request begun (`emPedido`).
    QTimer prazo;
    // True from the first byte of a request until it is answered. It tells `vencer` whether the
    // time that ran out was a request's or an idle connection's.
    bool emPedido = false;
    // A report held until its sent row is written, and whether its connection stays.
    std::optional<Relatorio> retido;
    bool manterRetido = false;
    // The delay before the held report is asked again; doubled by `concluir` and put back to the
    // first value once the report is answered.
    int proximaEspera = kPrimeiraEspera;
    // Runs from the moment the request was whole and is not restarted by the retries, so it bounds
    // the holding time as a whole.
    QElapsedTimer desdeRetido;
    QTimer espera;
};

EscutaRelatorios::EscutaRelatorios(Receptor receptor, QObject *dono)
    : QObject(dono), m_receptor(std::move(receptor)), m_servidor(new QTcpServer(this)), m_lote(new QTimer(this))
{
    m_lote->setSingleShot(true);
    connect(m_lote, &QTimer::timeout, this, &EscutaRelatorios::gravarLote);
    m_servidor->setMaxPendingConnections(64);
    connect(m_servidor, &QTcpServer::newConnection, this, &EscutaRelatorios::aceitar);
}

// The accepted sockets are children and go in QObject's destructor, which first drops the
// connections to this object; the `destroyed` handlers of `aceitar` therefore do not run against
// counters already gone.
EscutaRelatorios::~EscutaRelatorios() = default;

// Timers already running keep their old limit; the new ones count from the next start.
void EscutaRelatorios::definirPrazos(int ocioso, int pedido)
{
    m_ocioso = ocioso;
    m_prazoPedido = pedido;
}

bool EscutaRelatorios::iniciar(const QHostAddress &host, quint16 porta, QString *erro)
{
    if (m_servidor->listen(host, porta))
        return true;
    if (erro)
        *erro = QStringLiteral("Não foi possível escutar em %1:%2: %3")
                    .arg(host.toString())
                    .arg(porta)
                    .arg(m_servidor->errorString());
    return false;
}

quint16 EscutaRelatorios::porta() const
{
    // The port really bound, which matters when 0 was asked for; `endereco` relies on it.
    return m_servidor->serverPort();
}

QString EscutaRelatorios::endereco(const QString &hostPublico) const
{
    const QHostAddress host = m_servidor->serverAddress();
    QString nome = host.toString();
    if (host == QHostAddress::AnyIPv4 || host == QHostAddress::AnyIPv6 || host == QHostAddress::Any)
        nome = hostPublico.isEmpty() ? QStringLiteral("127.0.0.1") : hostPublico;
    else if (host.protocol() == QAbstractSocket::IPv6Protocol)
        nome = QLatin1Char('[') + nome + QLatin1Char(']');
    return QStringLiteral("http://%1:%2%3").arg(nome).arg(porta()).arg(QString::fromLatin1(kCaminho));
}

void EscutaRelatorios::aceitar()
{
    while (QTcpSocket *socket = m_servidor->nextPendingConnection()) {
        const QHostAddress par = socket->peerAddress();
        // Refused before it is counted and before the `destroyed` handler is attached, so the
        // counters stay untouched.
        if (m_conexoes >= kMaximoConexoes || m_porPar.value(par) >= kMaximoPorPar) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        ++m_conexoes;
        ++m_porPar[par];
        auto *c = new Cliente(socket);
        c->prazo.start(m_ocioso);
        connect(&c->prazo, &QTimer::timeout, this, [this, c] { vencer(c); });
        connect(&c->espera, &QTimer::timeout, this, [this, c] { repetir(c); });
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { ler(c); });
        // A broken connection may raise both signals; repeated `deleteLater` calls still delete
        // the socket once.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
        // The counters fall on destruction, which happens once per socket, and not on the signals
        // above, which may both come. The address is captured by value because a closed socket no
        // longer gives it.
        connect(socket, &QObject::destroyed, this, [this, par] {
            --m_conexoes;
            if (--m_porPar[par] <= 0)
                m_porPar.remove(par);
        });
    }
}

void EscutaRelatorios::ler(Cliente *c)
{
    // Reads even while a report is held, since the bytes must go somewhere; `gravarLote` calls
    // `processar` for them after the answer. The cap below is 8192 + 65536 = 73,728 bytes.
    c->buffer += c->socket->readAll();
    // Requests that follow a held one wait in the buffer, up to one more request's worth.
    if (c->buffer.size() > kLimiteCabecalho + kLimiteCorpo) {
        c->socket->abort();
        c->socket->deleteLater();
        return;
    }
    if (!c->retido)
        processar(c);
}

// Takes as many whole requests from the buffer as it can, and stops when bytes are missing, a
// report is held or the connection is closing. Entered from `ler` with new bytes and from
// `gravarLote` after an answer.
void EscutaRelatorios::processar(Cliente *c)
{
    // The calls below may end the connection, and `c` goes with its socket, so `vivo` is tested
    // before `c` is touched again.
    QPointer<QTcpSocket> vivo(c->socket);
    while (vivo && c->socket->state() == QAbstractSocket::ConnectedState && !c->retido) {
        if (c->buffer.isEmpty()) {
            // The idle time starts after an answered request or when no timer runs; one already
            // running is not pushed back.
            if (c->emPedido || !c->prazo.isActive()) {
                c->emPedido = false;
                c->prazo.start(m_ocioso);
            }
            return;
        }
        // The first byte of a request starts its deadline; later bytes do not move it.
        if (!c->emPedido) {
            c->emPedido = true;
            c->prazo.start(m_prazoPedido);
        }
        qsizetype fim = c->buffer.indexOf("\r\n\r\n");
        qsizetype separador = 4;
        const qsizetype fimLf = c->buffer.indexOf("\n\n");
        // Whichever blank line comes first ends the head, so that a CRLF pair further on, in a
        // body or a later request, is not taken for it.
        if (fimLf >= 0 && (fim < 0 || fimLf < fim)) {
            fim = fimLf;
            separador = 2;
        }
        if (fim < 0) {
            // Without this test a client could go on sending a head that has no end; otherwise the
            // bytes stay and the next arrival looks again.
            if (c->buffer.size() > kLimiteCabecalho)
                responder(c, 400, "Cabeçalho grande demais.", false);
            return;
        }
        // Read again at each arrival while the body is incomplete, which does no harm because
        // `lerPedido` keeps no state. A bad head is refused without waiting for its body.
        const Pedido pedido = lerPedido(c->buffer.left(fim));
        if (!pedido.relatorio && !pedido.recebida) {
            responder(c, 400, pedido.erro.toUtf8(), false);
            return;
        }
        // The body (which nothing reads) is part of the request: it must come within the
        // same deadline.
        if (c->buffer.size() < fim + separador + pedido.tamanhoCorpo)
            return;
        // A head of 120 bytes, a CRLF blank line of 4 and a body of 10 take 134 bytes away; what
        // is left belongs to the next request.
        c->buffer.remove(0, fim + separador + pedido.tamanhoCorpo);
        // The request is whole, so its deadline ends here. The time a report is then held counts
        // against `kEsperaMaxima` and cannot end in 408.
        c->prazo.stop();
        if (pedido.recebida) {
            atenderRecebida(c, *pedido.recebida, pedido.manterConexao);
            continue;
        }
        // Setting `retido` ends this loop, which keeps the answers of one connection in the order
        // of its requests.
        c->retido = pedido.relatorio;
        c->manterRetido = pedido.manterConexao;
        c->desdeRetido.start();
        aGravar(c);
    }
}

void EscutaRelatorios::aGravar(Cliente *c)
{
    // A connection is in the list at most once: `processar` adds it when nothing is held, and
    // `repetir` only after `concluir` has set its wait.
    m_aGravar << QPointer<Cliente>(c);
    // A timer of 0 ms fires once the events already waiting have been handled, so reports from
    // other sockets of the same turn join the batch.
    if (!m_lote->isActive())
        m_lote->start(0);
}

// `clientes` and `relatorios` grow together, so index i is the same report in both and in the
// receptor's answer.
void EscutaRelatorios::gravarLote()
{
    QList<QPointer<Cliente>> clientes;
    QList<Relatorio> relatorios;
    while (!m_aGravar.isEmpty() && relatorios.size() < kMaximoPorLote) {
        const QPointer<Cliente> c = m_aGravar.takeFirst();
        // A connection closed meanwhile is not answered: the gateway brings its report again.
        if (!c || !c->retido || c->socket->state() != QAbstractSocket::ConnectedState)
            continue;
        clientes << c;
        relatorios << *c->retido;
    }
    // The rest goes to a later turn, so other sockets are served in between: 450 waiting reports
    // go as 200, 200 and 50.
    if (!m_aGravar.isEmpty())
        m_lote->start(0);
    if (relatorios.isEmpty())
        return;
    QList<Acolhida> acolhidas;
    if (m_emLote)
        acolhidas = m_emLote(relatorios);
    else
        for (const Relatorio &r : std::as_const(relatorios))
            acolhidas << (m_receptor ? m_receptor(r) : Acolhida::Gravado);
    for (qsizetype i = 0; i < clientes.size(); ++i) {
        Cliente *c = clientes[i];
        // Looked at again because the connection may have gone since the batch was gathered.
        if (!c)
            continue;
        QPointer<QTcpSocket> vivo(c->socket);
        // Should the receptor return fewer answers than reports, those left over get 503 and not a
        // false 200.
        concluir(c, acolhidas.value(i, Acolhida::NaoGravado));
        // Requests that waited behind the answered one are taken up now. After Esperar the report
        // is still held and they go on waiting.
        if (vivo && !c->retido)
            processar(c);
    }
}

void EscutaRelatorios::concluir(Cliente *c, Acolhida acolhida)
{
    // The report is asked again about 50, 150, 350, 750, 1550, 2550, 3550 and 4550 ms after it
    // came whole. The next asking, near 5550 ms, is past the limit, so an Esperar then falls
    // through to the 503 below.
    if (acolhida == Acolhida::Esperar && !c->desdeRetido.hasExpired(kEsperaMaxima)) {
        c->espera.start(c->proximaEspera);
        c->proximaEspera = std::min(c->proximaEspera * 2, kEsperaMaisLonga);
        return;
    }
    c->proximaEspera = kPrimeiraEspera;
    const bool manter = c->manterRetido;
    // Cleared before the answer goes out, because `gravarLote` reads an empty `retido` as leave to
    // go on with the connection.
    c->retido.reset();
    c->emPedido = false;
    switch (acolhida) {
    case Acolhida::Gravado:
        responder(c, 200, "OK", manter);
        break;
    case Acolhida::Recusado:
        responder(c, 403, "Relatório sem o token da mensagem.", manter);
        break;
    // Reached with Esperar only when the holding time has run out.
    case Acolhida::Esperar:
    case Acolhida::NaoGravado:
        responder(c, 503, "Relatório não gravado; tente de novo.", manter);
        break;
    }
}

void EscutaRelatorios::atenderRecebida(Cliente *c, const RecebidaDoGateway &recebida, bool manter)
{
    c->emPedido = false;
    // Runs the receptor within this call, so the listener does nothing else until it returns. No
    // receptor counts as Recusado.
    switch (m_recebidas ? m_recebidas(recebida) : Acolhida::Recusado) {
    case Acolhida::Gravado:
        // The body is empty on success because Kannel can send the text an sms-service answers
        // back to the sender as an SMS.
        responder(c, 200, "", manter);
        break;
    case Acolhida::Recusado:
        responder(c, 403, "Mensagem sem o token da instalação.", manter);
        break;
    // An SMS is never held: Esperar is answered at once like a failure.
    case Acolhida::Esperar:
    case Acolhida::NaoGravado:
        responder(c, 503, "Mensagem não gravada; tente de novo.", manter);
        break;
    }
}

void EscutaRelatorios::repetir(Cliente *c)
{
    if (!c->retido)
        return;
    // Goes through the queue like a new report, so retries share a batch with whatever else has
    // come.
    aGravar(c);
}

void EscutaRelatorios::vencer(Cliente *c)
{
    // A client halfway through a request is told why it failed; an idle one awaits no answer and
    // is just cut off.
    if (c->emPedido)
        responder(c, 408, "O pedido não chegou inteiro a tempo.", false);
    else
        c->socket->abort();
}

void EscutaRelatorios::responder(Cliente *c, int codigo, const QByteArray &texto, bool manter)
{
    ++m_respostas[codigo];
    // Codes not named here read "Service Unavailable", so a new code needs a phrase of its own.
    const char *frase = codigo == 200   ? "OK"
                        : codigo == 400 ? "Bad Request"
                        : codigo == 403 ? "Forbidden"
                        : codigo == 408 ? "Request Timeout"
                                        : "Service Unavailable";
    // Content-Length counts bytes, and `texto` is already UTF-8: a "ç" counts as two.
    QByteArray resposta = "HTTP/1.1 " + QByteArray::number(codigo) + ' ' + frase +
                          "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                          QByteArray::number(texto.size()) + "\r\nConnection: " +
                          (manter ? "keep-alive" : "close") + "\r\n\r\n" + texto;
    c->socket->write(resposta);
    if (!manter) {
        // Requests already received behind this one are dropped, since nothing may follow an
        // answer that says "close". `disconnectFromHost` still sends what was written before it
        // closes.
        c->buffer.clear();
        c->prazo.stop();
        c->socket->disconnectFromHost();
    }
}

// The colon keeps id and content apart: without it, id 1 with "23" and id 12 with "3" would give
// the same text. Any change to this format invalidates the tokens in report addresses already
// handed to the gateway.
QByteArray tokenDoRelatorio(const QByteArray &segredo, qint64 id, const QString &conteudo)
{
    return QMessageAuthenticationCode::hash(QByteArray::number(id) + ':' + conteudo.toLatin1(), segredo,
                                            QCryptographicHash::Sha256)
        .toHex();
}

QByteArray segredoDeRelatorios(Configuracao &cfg, QString *aviso)
{
    const char *const chave = "Gateway/SegredoRelatorios";
    QString segredo = cfg.valor(chave);
    if (!segredo.isEmpty())
        return segredo.toUtf8();
    // Senders of one installation that start together make one secret: the first writes it,
    // the others read it back under the lock.
    QString erro;
    const QFileInfo arquivo(cfg.caminho());
    // The folder comes first because the lock file lives in it, beside the settings file.
    if (criarPastaPrivada(arquivo.absolutePath())) {
        // Released when the block ends, so the second reading and the writing happen under one
        // hold. It waits up to 10 s for another process.
        QLockFile trava(cfg.caminho() + QStringLiteral(".trava"));
        if (trava.tryLock(10000)) {
            // Read through a new Configuracao and not from `cfg`, whose value was read before the
            // lock and may be older than what another sender has just written.
            segredo = Configuracao(cfg.caminho()).valor(chave);
            if (segredo.isEmpty()) {
                QByteArray bytes(32, Qt::Uninitialized);
                QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
                segredo = QString::fromLatin1(bytes.toHex());
                // Cleared on failure, so that a secret which was not written takes the same path
                // as a failed lock or folder.
                if (!cfg.gravar(chave, segredo, &erro))
                    segredo.clear();
            }
        } else {
            erro = QStringLiteral("o arquivo %1 está travado por outro processo").arg(trava.fileName());
        }
    } else {
        erro = QStringLiteral("a pasta %1 não pode ser criada").arg(arquivo.absolutePath());
    }
    // No shared secret could be had, so one is made for this run, and `erro` carries the reason
    // into the warning.
    if (segredo.isEmpty()) {
        QByteArray bytes(32, Qt::Uninitialized);
        QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
        segredo = QString::fromLatin1(bytes.toHex());
        if (aviso)
            *aviso = QStringLiteral("O segredo dos relatórios de entrega (Gateway/SegredoRelatorios) não pôde ser "
                                    "gravado em %1 (%2): vale só para esta execução, e os relatórios que chegarem "
                                    "depois dela serão recusados.")
                         .arg(cfg.caminho(), erro);
    }
    // Whether read back, written or made for this run, the secret is handed to `cfg` as well, so
    // the caller's settings agree with the value returned.
    cfg.definir(chave, segredo);
    return segredo.toUtf8();
}

QList<Autenticidade> relatoriosAutenticos(const QString &conexao, const QByteArray &segredo,
                                         const QList<Relatorio> &relatorios)
{
    // Each entry starts as neither authentic nor sent, so a report without a token, of an unknown
    // row or with an empty secret ends as refused.
    QList<Autenticidade> saida(relatorios.size());
    QVariantList ids;
    QSet<qint64> vistos;
    for (const Relatorio &r : relatorios) {
        // Each id is asked for once, however many reports name it, and reports without a token
        // cost the database nothing.
        if (!r.token.isEmpty() && !vistos.contains(r.id)) {
            vistos.insert(r.id);
            ids << r.id;
        }
    }
    if (ids.isEmpty() || segredo.isEmpty())
        return saida;
    QSqlQuery qry(Conexao::banco(conexao));
    const QString lista = Conexao::marcadores(ids.size());
    // The id list stands in both halves of the UNION, so the ids are bound twice: three ids make
    // six values. The last column marks a sent row (1) or a claim (0).
    Conexao::executar(qry,
                      QStringLiteral("SELECT id, Conteudo, 1 FROM MensagensTokenEnviadas WHERE id IN (%1) UNION ALL "
                                     "SELECT id, Conteudo, 0 FROM MensagensTokenReservas WHERE id IN (%1)")
                          .arg(lista),
                      ids + ids, Conexao::Tipo::Leitura);
    // One id may have a row in both tables, so it can have several expected tokens, each with its
    // own mark.
    QMultiHash<qint64, std::pair<QByteArray, bool>> esperados;
    while (qry.next()) {
        const qint64 id = qry.value(0).toLongLong();
        esperados.insert(id, {tokenDoRelatorio(segredo, id, qry.value(1).toString()), qry.value(2).toInt() == 1});
    }
    for (qsizetype k = 0; k < relatorios.size(); ++k) {
        const Relatorio &r = relatorios[k];
        if (r.token.isEmpty())
            continue;
        for (const auto &[esperado, enviado] : esperados.values(r.id)) {
            // Compared in full whatever differs first, so that the time tells nothing.
            if (esperado.size() != r.token.size())
                continue;
            // Gathers the differing bits of all positions, and stays 0 only when every byte is
            // equal.
            char diferenca = 0;
            for (qsizetype i = 0; i < esperado.size(); ++i)
                diferenca |= char(esperado[i] ^ r.token[i]);
            if (diferenca == 0) {
                saida[k].autentico = true;
                // No break on a match: if the same token fits a claim and a sent row, the report
                // counts as sent in whatever order the rows come.
                saida[k].enviado = saida[k].enviado || enviado;
            }
        }
    }
    return saida;
}

bool relatorioAutentico(const QString &conexao, const QByteArray &segredo, const Relatorio &relatorio,
                        bool *enviado)
{
    const Autenticidade a = relatoriosAutenticos(conexao, segredo, {relatorio}).value(0);
    if (enviado)
        *enviado = a.enviado;
    return a.autentico;
}

} // namespace Fila

namespace Fila {

// The thread behind ServicoDeRelatorios. The connection and the listener are made inside `run`,
// because Qt wants a database connection used in the thread that opened it and sockets served by
// the loop of theirs.
class ServicoDeRelatorios::Linha : public QThread
{
public:
    Linha(const Configuracao &cfg, QByteArray segredo, Registro registrar, QString conexao)
        : m_cfg(cfg), m_segredo(std::move(segredo)), m_registrar(std::move(registrar)),
          m_conexao(std::move(conexao))
    {
    }

    EnderecoEscuta endereco;
    std::promise<QString> pronto; // empty text: listening
    QString enderecoPublico;
    QByteArray tokenRecebidas;
    Confirmacao confirmar;

protected:
    void run() override
    {
        QString erro;
        if (!Conexao::abrir(m_cfg, &erro, m_conexao)) {
            pronto.set_value(QStringLiteral("Não foi possível conectar ao banco: ") + erro);
            return;
        }
        {
            // The inner block destroys the listener, and with it the open sockets, before the
            // connection its receptors use is closed.
            EscutaRelatorios escuta({});
            escuta.definirReceptorEmLote([this](const QList<Relatorio> &r) { return receber(r); });
            escuta.definirReceptorDeRecebidas([this](const RecebidaDoGateway &r) {
                return acolherRecebida(m_conexao, tokenRecebidas, r, m_registrar, confirmar);
            });
            if (!escuta.iniciar(endereco.host, endereco.porta, &erro)) {
                // An empty text means success to `iniciar`, so a failure must never be passed on
                // empty.
                pronto.set_value(erro.isEmpty() ? QStringLiteral("Não foi possível escutar.") : erro);
            } else {
                // Written before the promise is fulfilled, so the thread that waited on it sees
                // the finished text.
                enderecoPublico = escuta.endereco();
                pronto.set_value(QString());
                exec();
            }
        }
        Conexao::banco(m_conexao).close();
    }

private:
    void log(const Relatorio &r, const QString &texto)
    {
        if (m_registrar)
            m_registrar(QStringLiteral("%1 %2 relatório: %3")
                            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                            .arg(r.id)
                            .arg(texto));
    }

    // The reports of one turn of the listener: their tokens checked by one statement, the
    // authentic ones whose sent row is written recorded in one transaction, so that each is
    // answered 200 only once all of them are committed. Never waits: a report whose sent row
    // is not there yet is asked again by the listener.
    QList<Acolhida> receber(const QList<Relatorio> &relatorios)
    {
        // The starting value is the failure, so a report not decided when the database throws is
        // answered 503.
        QList<Acolhida> acolhidas(relatorios.size(), Acolhida::NaoGravado);
        QList<qsizetype> aGravar;
        try {
            const QList<Autenticidade> autenticos = relatoriosAutenticos(m_conexao, m_segredo, relatorios);
            for (qsizetype i = 0; i < relatorios.size(); ++i) {
                if (!autenticos[i].autentico) {
                    log(relatorios[i], QStringLiteral("recusado: sem o token desta mensagem"));
                    acolhidas[i] = Acolhida::Recusado;
                } else if (!autenticos[i].enviado) {
                    // The gateway's report may overtake the sender's write of the sent row.
                    acolhidas[i] = Acolhida::Esperar;
                } else {
                    aGravar << i;
                }
            }
            if (aGravar.isEmpty())
                return acolhidas;
            QList<bool> gravados;
            // `gravados` is emptied at the start of the block, so that it still lines up with
            // `aGravar` should the block be run again. The answers are set after the commit, never
            // inside it.
            Conexao::emTransacao(
                [&] {
                    gravados.clear();
                    for (const qsizetype i : std::as_const(aGravar))
                        gravados << aplicarRelatorio(m_conexao, relatorios[i]);
                },
                m_conexao);
            for (qsizetype k = 0; k < aGravar.size(); ++k) {
                const Relatorio &r = relatorios[aGravar[k]];
                // A false from `aplicarRelatorio` is treated like a sent row not there yet: the
                // listener asks again.
                acolhidas[aGravar[k]] = gravados[k] ? Acolhida::Gravado : Acolhida::Esperar;
                if (gravados[k] && (r.status & StatusRelatorio::Pedidos))
                    log(r, StatusRelatorio::situacao(r.status) +
                               (r.resposta.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(emUmaLinha(r.resposta))));
            }
        } catch (const Conexao::ErroBanco &e) {
            for (qsizetype i = 0; i < relatorios.size(); ++i) {
                // Verdicts reached without the transaction (Recusado, Esperar) stand; the reports
                // meant for it, and those not judged yet, become NaoGravado. With one refused, one
                // waiting and three to record, a failed commit gives 503 to the three.
                if (acolhidas[i] != Acolhida::NaoGravado && !aGravar.contains(i))
                    continue;
                acolhidas[i] = Acolhida::NaoGravado;
                log(relatorios[i],
                    QStringLiteral("não registrado (banco: %1); o gateway o trará outra vez").arg(emUmaLinha(e.mensagem())));
            }
        }
        return acolhidas;
    }

    Configuracao m_cfg;
    QByteArray m_segredo;
    Registro m_registrar;
    QString m_conexao;
};

ServicoDeRelatorios::ServicoDeRelatorios(const Configuracao &cfg, QByteArray segredo, Registro registrar,
                                         QString conexao)
    : m_linha(std::make_unique<Linha>(cfg, std::move(segredo), std::move(registrar), std::move(conexao)))
{
}
// Defined here, where `Linha` is complete, as its unique_ptr needs. The thread has to end before
// its QThread object is destroyed.
ServicoDeRelatorios::~ServicoDeRelatorios()
{
    parar();
}

bool ServicoDeRelatorios::iniciar(const EnderecoEscuta &endereco, QString *erro)
{
    m_linha->endereco = endereco;
    // A promise hands out its future once, so an object can be started a single time, even after a
    // failure.
    std::future<QString> pronto = m_linha->pronto.get_future();
    m_linha->start();
    // Blocks until `run` has reported either that it listens or why it cannot.
    const QString falha = pronto.get();
    if (falha.isEmpty())
        return true;
    // On failure `run` returns by itself; waiting lets it finish closing its connection first.
    m_linha->wait();
    if (erro)
        *erro = falha;
    return false;
}

void ServicoDeRelatorios::definirRecebidas(QByteArray token, Confirmacao confirmar)
{
    // Plain members that the thread reads without a lock; `start` is what makes them visible to
    // it.
    m_linha->tokenRecebidas = std::move(token);
    m_linha->confirmar = std::move(confirmar);
}

QString ServicoDeRelatorios::endereco() const
{
    // Empty until `iniciar` has succeeded.
    return m_linha->enderecoPublico;
}

void ServicoDeRelatorios::parar()
{
    // Does nothing when the thread never started or has already ended. `quit` takes effect once
    // control is back in the event loop, so a batch being recorded is finished first; reports
    // still held lose their connection without an answer.
    if (m_linha->isRunning()) {
        m_linha->quit();
        m_linha->wait();
    }
}

} // namespace Fila
