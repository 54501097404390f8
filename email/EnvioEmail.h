#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

// One e-mail to many members, over SMTP with TLS always.
namespace EnvioEmail {

// The mail account: server, port, the login and its password, and the authorities that sign
// the server's certificate (empty: the system's list). TLS from the first byte on port 465 or
// when `tlsImplicito`; on any other port STARTTLS, which the server must offer.
struct Conta
{
    QString host;
    int porta = 587;
    bool tlsImplicito = false;
    QString usuario;
    QString senha;
    QString certificadosCA;
};

struct Mensagem
{
    QString remetente;         // the sender's address: the From and To headers and the envelope
    QString nomeRemetente;     // the sender's display name
    QStringList destinatarios; // the envelope only; never a header
    QString assunto;
    QString corpo;       // the text, lines separated by "\n"
    QString organizacao; // the Organization header
    QByteArray anexo;    // the zip archive; empty: the text alone
    QString nomeAnexo;   // its file name in the message
    QDateTime data;      // the Date header
};

// The addresses trimmed, without empty or malformed ones, each once (in the first spelling met,
// compared without case).
QStringList destinatariosValidos(const QStringList &enderecos);
bool enderecoValido(const QString &endereco);

// The message as it goes on the wire: a text part in UTF-8 (and the archive as application/zip
// in base64 when there is one, in a multipart/mixed), subject and display name per RFC 2047,
// high priority, lines ending in CR LF.
QByteArray montar(const Mensagem &m);

// The name the client greets the server with: this machine's host name when it is a valid one,
// else "localhost".
QString nomeDeSaudacao();

// Why the account cannot send (no server, no valid sender address), in the operator's words
// and naming the setting; empty when it can be tried.
QString problemaDaConta(const Conta &conta, const QString &remetente);

enum class Resultado { Enviado, NaoConectou, FalhaNoEnvio };

struct Retorno
{
    Resultado resultado = Resultado::NaoConectou;
    QString erro; // why, never with the password
};

// Hands the message to the server in one SMTP transaction: MAIL FROM the sender, RCPT TO each
// recipient, then the message. Authentication happens only inside TLS; a server that cannot
// give TLS, a certificate that does not verify or a refused login end as NaoConectou, before
// anything is sent. A recipient the server refuses fails the whole send.
// `aoEnviar` is called once the server has accepted the envelope and the message starts to go.
Retorno enviar(const Conta &conta, const Mensagem &m, const std::function<void()> &aoEnviar = {});

} // namespace EnvioEmail
