#pragma once

#include "Recebidas.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Configuracao;
class QTcpServer;
class QTimer;
class QTcpSocket;

namespace Fila {

// One delivery report of the gateway, as its dlr-url call carries it (see Gateway).
struct Relatorio
{
    qint64 id = 0;    // the message (queue row) it is about
    int status = 0;   // StatusRelatorio: 1, 2, 4, 8 or 16
    QDateTime hora;   // when the gateway got it (UTC)
    QString resposta; // the SMS centre's words ("ACK/", "NACK/…", a receipt text)
    QByteArray token; // the message's token as the report address carried it (may be empty)
};

// The token of a message's report address: HMAC-SHA256 of the queue row's id and the digest
// of its content under the installation's secret, in hex. Nobody without the secret can make
// the token of a row, so a report that carries it is the gateway's.
QByteArray tokenDoRelatorio(const QByteArray &segredo, qint64 id, const QString &conteudo);

// The installation's secret of the tokens, `Gateway/SegredoRelatorios`. Made at the first
// start when empty (256 random bits in hex) and written into the settings file, kept to its
// owner (0600), under a lock, so that the senders of one installation share one secret. When
// the file cannot be written the secret lasts this run, and `aviso` says so.
QByteArray segredoDeRelatorios(Configuracao &cfg, QString *aviso);

// What became of a report handed to the listener's receptor.
enum class Acolhida {
    Gravado,    // recorded (or of a type not recorded): 200
    Recusado,   // not the gateway's (token missing or wrong): 403, nothing changed
    Esperar,    // authentic, but its sent row is not written yet: asked again a moment later
    NaoGravado  // the database could not record it: 503, the gateway brings it again
};

// One request read from the listener's socket.
struct Pedido
{
    std::optional<Relatorio> relatorio; // empty, and no `recebida`: refused with `erro`
    std::optional<RecebidaDoGateway> recebida; // a call of the sms-service (CaminhoRecebida)
    QString erro;
    bool manterConexao = false; // the client keeps the connection for another request
    qint64 tamanhoCorpo = 0;    // bytes of body that follow the head (skipped)
};

// Reads the head of one HTTP request (request line and header lines, without the blank line
// that ends it) of a delivery-report call: "GET /relatorio?id=N&status=S&hora=T&resposta=R
// HTTP/1.1". id is a positive whole number, status one of Kannel's five report types, hora
// the gateway's time in seconds since 1970; resposta and token may be absent (a report
// without a token is refused by the listener, not here). Anything else
// (another method or path, a missing, repeated or malformed value, a bad header) is refused
// with a reason. Pure: no I/O.
// A call to CaminhoRecebida is read by lerRecebida instead.
Pedido lerPedido(const QByteArray &cabecalho);

// A value of a request's query decoded ('+' a blank, %XX a byte).
QByteArray valorDaConsulta(QByteArray valor);
// Decoded bytes as text: UTF-8, or Windows-1252 when they are not UTF-8; at most `limite`
// characters.
QString textoDaConsulta(const QByteArray &bytes, qsizetype limite = 1000);

// The address of the listener as given to --escuta: "HOST:PORT", "[IPv6]:PORT" or only
// "PORT" (the host is then 127.0.0.1). Empty with a reason in `erro` when malformed.
struct EnderecoEscuta
{
    QHostAddress host;
    quint16 porta = 0;
};
std::optional<EnderecoEscuta> lerEnderecoEscuta(const QString &texto, QString *erro);

// A small HTTP server for the gateway's delivery reports, that never waits. Each report goes
// to the receptor once the whole request is in, with the others that came whole in the same
// turn of the event loop, and is answered as the receptor says (Acolhida):
// 200, 403, or 503 so that a gateway that retries its calls brings it again. A report whose
// sent row is not written yet is asked again (after 50 ms, then twice as long each time, at
// most 1 s) for up to 5 s, then answered 503;
// meanwhile every other connection goes on (and the requests that follow it on its own
// connection wait their turn, answers keep their order). A malformed request gets 400 and
// nothing reaches the receptor.
//
// Connections are kept open for the gateway's next call. A request has one deadline for the
// whole of it (10 s from its first byte, however slowly the bytes come: 408 and closed), an
// idle connection is closed after 30 s, one peer address holds at most 128 connections and
// all of them at most 512: a further one is closed at once.
class EscutaRelatorios : public QObject
{
    Q_OBJECT
public:
    using Receptor = std::function<Acolhida(const Relatorio &)>;

    explicit EscutaRelatorios(Receptor receptor, QObject *dono = nullptr);
    ~EscutaRelatorios() override;

    // Who takes the reports together: those that came whole in one turn of the event loop
    // (at most 200; the held ones asked again among them), one Acolhida each in their order.
    // Each connection is answered only once the receptor returns. Without one, the receptor
    // of the constructor takes them one by one.
    using ReceptorEmLote = std::function<QList<Acolhida>(const QList<Relatorio> &)>;
    void definirReceptorEmLote(ReceptorEmLote receptor) { m_emLote = std::move(receptor); }

    // Who takes the calls of the sms-service (a SMS that reached the gateway): answered at once,
    // 200, 403 or 503 as it says. Without one they get 403.
    using ReceptorDeRecebidas = std::function<Acolhida(const RecebidaDoGateway &)>;
    void definirReceptorDeRecebidas(ReceptorDeRecebidas receptor) { m_recebidas = std::move(receptor); }

    // Starts listening (port 0: a free one); false with a reason in `erro`.
    bool iniciar(const QHostAddress &host, quint16 porta, QString *erro);
    quint16 porta() const;
    // The address the gateway calls: "http://HOST:PORT/relatorio". A listener on every
    // address (0.0.0.0, ::) names `hostPublico` instead.
    QString endereco(const QString &hostPublico = QString()) const;

    // Requests answered so far, by status code.
    const QHash<int, int> &respostas() const { return m_respostas; }
    // Connections open now.
    int conexoes() const { return m_conexoes; }

    // The time limits in ms: an idle connection, one whole request (30,000 and 10,000 by
    // default; shorter ones for tests).
    void definirPrazos(int ocioso, int pedido);

private:
    class Cliente;
    void aceitar();
    void ler(Cliente *c);
    void processar(Cliente *c);
    // The report in hand of `c` goes to the receptor with the others of this turn.
    void aGravar(Cliente *c);
    void gravarLote();
    void repetir(Cliente *c);
    void vencer(Cliente *c);
    // Answers the request in hand as `acolhida` says (Esperar: holds it).
    void concluir(Cliente *c, Acolhida acolhida);
    void atenderRecebida(Cliente *c, const RecebidaDoGateway &recebida, bool manter);
    void responder(Cliente *c, int codigo, const QByteArray &texto, bool manter);

    Receptor m_receptor;
    ReceptorEmLote m_emLote;
    ReceptorDeRecebidas m_recebidas;
    QTcpServer *m_servidor;
    QTimer *m_lote;
    QList<QPointer<Cliente>> m_aGravar;
    QHash<int, int> m_respostas;
    QHash<QHostAddress, int> m_porPar;
    int m_conexoes = 0;
    int m_ocioso = 30000;
    int m_prazoPedido = 10000;
};



// Whether a report's token is the one `segredo` makes of a row of its id that the senders sent
// (the sent log) or hold (the claims, for a report that overtook the write of its sent row),
// and whether it is a sent row.
struct Autenticidade
{
    bool autentico = false;
    bool enviado = false;
};
// Each report's, in its order, read by one statement. Reads only. Throws Conexao::ErroBanco.
QList<Autenticidade> relatoriosAutenticos(const QString &conexao, const QByteArray &segredo,
                                         const QList<Relatorio> &relatorios);
// One report's (relatoriosAutenticos); `enviado` says whether it is a sent row.
bool relatorioAutentico(const QString &conexao, const QByteArray &segredo, const Relatorio &relatorio,
                        bool *enviado = nullptr);

// The delivery-report listener of a sender on a thread of its own, with a database connection
// of its own (named `conexao`), so that reports are recorded while the sender waits for the
// gateway or the database. The reports of one turn of its listener have their tokens checked
// together (relatoriosAutenticos); one without the token of its row is refused and changes
// nothing; the others go through aplicarRelatorio in one transaction, and each is answered
// once it is committed; a database error (or
// a report whose sent row is not written within 5 s) answers so that the gateway brings it
// again.
class ServicoDeRelatorios
{
public:
    using Registro = std::function<void(const QString &linha)>;
    inline static const QString ConexaoPadrao = QStringLiteral("varuno-fila-relatorios");

    ServicoDeRelatorios(const Configuracao &cfg, QByteArray segredo, Registro registrar,
                        QString conexao = ConexaoPadrao);
    ~ServicoDeRelatorios();
    ServicoDeRelatorios(const ServicoDeRelatorios &) = delete;
    ServicoDeRelatorios &operator=(const ServicoDeRelatorios &) = delete;

    // Before iniciar: the SMS that reach the gateway are kept when their call carries `token`
    // (tokenDeRecebidas; empty: all refused), through acolherRecebida with `confirmar`.
    void definirRecebidas(QByteArray token, Confirmacao confirmar);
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
