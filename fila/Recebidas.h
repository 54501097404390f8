#pragma once

#include "Gateway.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

class Configuracao;

namespace Fila {

enum class Acolhida;

// One SMS that reached the gateway, as the smsbox's sms-service hands it to the sender's
// listener: "GET /recebida?de=%p&para=%P&texto=%a&hora=%t&token=…" (see the README's Kannel
// section).
struct RecebidaDoGateway
{
    QString de;       // the sender as the network wrote it
    QString para;     // the number it was sent to (ours)
    QString texto;    // personal data: kept in the database, never logged
    QDateTime hora;   // when the gateway got it (UTC); invalid: not given or not readable
    QByteArray token; // the installation's token as the call carried it (may be empty)
};

// The address the sms-service calls.
inline const QByteArray CaminhoRecebida = QByteArrayLiteral("/recebida");

// Reads the query of a /recebida call (what follows '?', still encoded): de is required, the
// others may be absent; hora as Kannel's %t ("YYYY-MM-DD HH:MM:SS", UTC) or seconds since 1970
// (%T). A repeated value, a missing sender or a text over 2000 characters is refused with a
// reason in `erro`. Pure: no I/O.
std::optional<RecebidaDoGateway> lerRecebida(const QByteArray &consulta, QString *erro);

// The installation's token of the sms-service calls, `Gateway/TokenRecebidas`: a value of its
// own, written in kannel.conf as well, apart from the secret of the delivery reports (which never
// leaves the sender). Empty, or shorter than 16 characters, refuses every call: `aviso` says so.
QByteArray tokenDeRecebidas(const Configuracao &cfg, QString *aviso);

// Whether the call's token is the installation's, compared in constant time. An empty
// installation token matches nothing.
bool tokenConfere(const QByteArray &esperado, const QByteArray &recebido);

// Keeps one SMS of the gateway through the replies' record (route "gateway") on the connection
// `conexao`, when its token is the installation's: Gravado (200), Recusado (403, nothing kept)
// or NaoGravado (503, the gateway brings it again). `registrar` hears of each call without its
// text; `confirmar` is asked to send the answer of a reply that put its number on the list
// (Respostas::ConfirmacaoDaSaida), to the number as it came.
using Confirmacao = std::function<void(const QString &numero, const QString &texto)>;
Acolhida acolherRecebida(const QString &conexao, const QByteArray &token, const RecebidaDoGateway &recebida,
                         const std::function<void(const QString &)> &registrar, const Confirmacao &confirmar = {});

// The answer of a reply that came through the gateway, sent back through it (a sendsms of its
// own, without a delivery report) by a thread of its own, one call a time, so that the caller
// (the listener) goes on at once; `registrar` hears how it went, without the text, from that
// thread. The answers asked for are sent before the last copy of the confirmation is gone.
Confirmacao confirmacaoPeloGateway(const Gateway::Acesso &acesso, bool acentos,
                                   std::function<void(const QString &)> registrar);

} // namespace Fila
