#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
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

class Configuracao;

namespace Fila {

// The delivery-report listener of a sender on a thread of its own, with a database connection
// of its own (named `conexao`), so that reports are recorded while the sender waits for the
// gateway or the database. Each report goes through aplicarRelatorio; a database error (or a
// report that came before its sent row was written) answers so that the gateway brings it
// again.
class ServicoDeRelatorios
{
public:
    using Registro = std::function<void(const QString &linha)>;
    inline static const QString ConexaoPadrao = QStringLiteral("varuno-fila-relatorios");

    ServicoDeRelatorios(const Configuracao &cfg, Registro registrar, QString conexao = ConexaoPadrao);
    ~ServicoDeRelatorios();
    ServicoDeRelatorios(const ServicoDeRelatorios &) = delete;
    ServicoDeRelatorios &operator=(const ServicoDeRelatorios &) = delete;

    // Opens the connection and starts listening; waits for both. False with a reason.
    bool iniciar(const EnderecoEscuta &endereco, QString *erro);
    // The address the gateway calls (EscutaRelatorios::endereco).
    QString endereco() const;
    // Stops listening and closes the connection (also done on destruction).
    void parar();

private:
    class Linha;
    std::unique_ptr<Linha> m_linha;
};

} // namespace Fila
