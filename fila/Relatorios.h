#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace Fila {

// One delivery report of the gateway, as its dlr-url call carries it (see Gateway).
struct Relatorio
{
    qint64 id = 0;    // the message (queue row) it is about
    int status = 0;   // StatusRelatorio: 1, 2, 4, 8 or 16
    QDateTime hora;   // when the gateway got it (UTC)
    QString resposta; // the SMS centre's words ("ACK/", "NACK/…", a receipt text)
};

// One request read from the listener's socket.
struct Pedido
{
    std::optional<Relatorio> relatorio; // empty: refused with `erro`
    QString erro;
    bool manterConexao = false; // the client keeps the connection for another request
    qint64 tamanhoCorpo = 0;    // bytes of body that follow the head (skipped)
};

// Reads the head of one HTTP request (request line and header lines, without the blank line
// that ends it) of a delivery-report call: "GET /relatorio?id=N&status=S&hora=T&resposta=R
// HTTP/1.1". id is a positive whole number, status one of Kannel's five report types, hora
// the gateway's time in seconds since 1970; resposta may be absent. Anything else
// (another method or path, a missing, repeated or malformed value, a bad header) is refused
// with a reason. Pure: no I/O.
Pedido lerPedido(const QByteArray &cabecalho);

// The address of the listener as given to --escuta: "HOST:PORT", "[IPv6]:PORT" or only
// "PORT" (the host is then 127.0.0.1). Empty with a reason in `erro` when malformed.
struct EnderecoEscuta
{
    QHostAddress host;
    quint16 porta = 0;
};
std::optional<EnderecoEscuta> lerEnderecoEscuta(const QString &texto, QString *erro);

// A small HTTP server for the gateway's delivery reports. Each report goes to `receptor`
// before the answer: true answers 200, false (it could not be recorded) answers 503, so a
// gateway that retries its calls brings it again. A malformed request gets 400 and nothing
// reaches the receptor. Connections are kept open for the gateway's next call; an idle one is
// closed after 30 s, and at most 256 are open at once.
class EscutaRelatorios : public QObject
{
    Q_OBJECT
public:
    using Receptor = std::function<bool(const Relatorio &)>;

    explicit EscutaRelatorios(Receptor receptor, QObject *dono = nullptr);
    ~EscutaRelatorios() override;

    // Starts listening (port 0: a free one); false with a reason in `erro`.
    bool iniciar(const QHostAddress &host, quint16 porta, QString *erro);
    quint16 porta() const;
    // The address the gateway calls: "http://HOST:PORT/relatorio". A listener on every
    // address (0.0.0.0, ::) names `hostPublico` instead.
    QString endereco(const QString &hostPublico = QString()) const;

    // Requests answered so far, by status code.
    const QHash<int, int> &respostas() const { return m_respostas; }

private:
    void aceitar();
    void ler(QTcpSocket *socket);
    void responder(QTcpSocket *socket, int codigo, const QByteArray &texto, bool manter);

    Receptor m_receptor;
    QTcpServer *m_servidor;
    QHash<int, int> m_respostas;
};

} // namespace Fila
