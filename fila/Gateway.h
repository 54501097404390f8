#pragma once

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <memory>

class Configuracao;

namespace Fila {

// The delivery report types of the SMS gateway engine (Kannel): the bits of `dlr-mask` and
// the values of `%d` in its `dlr-url`.
namespace StatusRelatorio {
inline constexpr int Entregue = 1;
inline constexpr int NaoEntregue = 2;
inline constexpr int NaFila = 4;          // the SMS centre holds it for later delivery
inline constexpr int AceitaNoCentro = 8;  // the SMS centre took it
inline constexpr int FalhaNoCentro = 16;  // the SMS centre (or the way to it) refused it
// Delivered, not delivered and SMS-centre failure: the reports the sender records.
inline constexpr int Pedidos = Entregue | NaoEntregue | FalhaNoCentro;
// True for one of the five types above.
bool valido(int status);
// What a report makes of the message's history item: "Entregue" (1), "Não entregue" (2 and
// 16); empty for the others.
QString situacao(int status);
} // namespace StatusRelatorio

// A secret taken out of texts: every place where `segredo` stands, whatever form it took,
// becomes "***". Each of its characters may stand as it is, percent-encoded (either case of
// the hex digits, a blank also as "+") or quoted (a backslash before a quote or a backslash),
// and the forms may mix. An empty secret leaves every text as it is.
class Sigilo
{
public:
    explicit Sigilo(const QString &segredo = QString());
    QString aplicar(QString texto) const;

private:
    QRegularExpression m_formas;
};

// The secret that every text the sender writes leaves out (its output, its failure log rows,
// its error texts): the gateway password. Set once at start, before any other thread runs.
void definirSigilo(const QString &segredo);
const Sigilo &sigilo();

// What the gateway made of one message.
struct RespostaGateway
{
    enum class Tipo {
        Aceita,      // "0: Accepted for delivery" or "3: Queued for later delivery"
        Recusada,     // the gateway answered, but not with an acceptance (its reason in motivo)
        Inalcancavel, // the request never reached it whole: connection refused, time-out, cut connection
        Incerta       // it took the whole request and gave no answer in time: it may have sent the SMS
    };
    Tipo tipo = Tipo::Inalcancavel;
    // The gateway's answer (also for an acceptance), or why there was none; never holds the
    // password.
    QString motivo;
};

// A client of the HTTP send interface of an SMS gateway engine (Kannel's smsbox,
// `/cgi-bin/sendsms`). Each message is one POST: the text in the body (Windows-1252 without
// accents, as every text leaves the system, or UTF-8 with them when they are kept), the user, password, account, number, coding and
// delivery-report request in Kannel's X-Kannel-* headers, so the password never appears in an
// address that a server or proxy logs. Connections are kept open and reused (one per message
// posted at once); everything that does not change between messages is built once.
//
// Not thread-safe: one Gateway per thread.
class Gateway
{
public:
    struct Acesso
    {
        QString url;     // the smsbox ("http://host:13013") or its sendsms address
        QString usuario; // a sendsms-user of the smsbox
        QString senha;
        QString conta;   // Kannel's `account` (optional): whose message it is, for its logs and billing
    };

    // The user and password from the settings (Gateway/Usuario, Gateway/Senha); the address
    // and the account as given. Throws ErroConfiguracao when the user is missing.
    static Acesso acessoDaConfiguracao(const Configuracao &cfg, const QString &url, const QString &conta);

    // `enderecoRelatorios`: where the gateway calls back with delivery reports (the sender's
    // listener, "http://host:port/relatorio"); empty asks for none.
    explicit Gateway(Acesso acesso, const QString &enderecoRelatorios = QString());
    ~Gateway();
    Gateway(const Gateway &) = delete;
    Gateway &operator=(const Gateway &) = delete;

    // Empty when the gateway can be used; else why not (a bad address, a user or password
    // with control characters, libcurl that did not start). Never holds the password.
    QString erro() const;

    // Accents kept (Mensagens/Acentos): a text goes as UTF-8, coded 7-bit when every character
    // is in the GSM alphabet and UCS-2 (coding 2) otherwise. Without, as by default, the text
    // leaves without accents in Windows-1252 and 7-bit. A long text is the gateway's to
    // split and join (its sendsms-user's `concatenation` and `max-messages`).
    void definirAcentos(bool manter) { m_acentos = manter; }

    // Time limits of one message, in seconds (10 to connect, 30 in all by default).
    void definirLimites(long segundosConexao, long segundosTotal);

    // True for a dialled number the gateway takes: its ten or eleven digits (DDD and number).
    static bool discadoValido(const QString &discado);
    static inline const QString TextoDiscadoInvalido =
        QStringLiteral("O número discado deve ter 10 ou 11 dígitos (DDD e número).");

    // Sends `texto` to the dialled number `discado` (its ten or eleven digits; it leaves in
    // international form, "55" first). `id` identifies the message in the delivery reports
    // (the queue row) and `token` proves that a report is the gateway's (see tokenDoRelatorio):
    // both go into the report address. A request that libcurl would post again on a fresh
    // connection after the first one took it and closed without an answer is never posted
    // twice: it is uncertain.
    RespostaGateway enviar(qint64 id, const QString &discado, const QString &texto,
                           const QByteArray &token = QByteArray());

    // One message of enviarVarias, as enviar takes it.
    struct Pedido
    {
        qint64 id = 0;
        QString discado;
        QString texto;
        QByteArray token;
    };
    // The most messages enviarVarias keeps posted at once.
    static constexpr int MaximoSimultaneas = 32;
    // Posts the messages with `simultaneas` of them (1 to MaximoSimultaneas) in the gateway's
    // hands at once, each on a connection of its own (kept open and reused, as enviar's): as
    // soon as one is answered the next goes. What the gateway made of each, in the same order,
    // judged as enviar judges one: the failure of one transfer says nothing of the others.
    QList<RespostaGateway> enviarVarias(const QList<Pedido> &pedidos, int simultaneas);

    // The address that the gateway is called with (the sendsms address).
    QString enderecoEnvio() const;

    // Connections opened so far (1 while the gateway keeps the first one open).
    int conexoesAbertas() const;

private:
    bool m_acentos = false;
    struct Dados;
    std::unique_ptr<Dados> d;
};

} // namespace Fila
