#pragma once

#include "ModemSMS.h"
#include "ModemSMSClass.h"

#include <QList>
#include <QString>

class TModemSMS;

namespace Fila {

struct Mensagem;
class Gateway;

// What a route made of one message.
struct Envio
{
    enum class Tipo {
        Enviada,    // taken: `referencia` says by what
        Recusada,   // refused without a reason of the message's own: judged by the next rows
        Tentativa,  // refused for this message: a failed attempt
        Definitiva, // refused for good: the failure log at once
        Incerta,    // no answer after the text left: it may have been delivered
        RotaFalhou  // the route itself does not send: the claims go back
    };
    Tipo tipo = Tipo::RotaFalhou;
    QString referencia;
    QString erro;
};

// What the sender makes of a message that did not go, from how far it went and what answered
// (the stage, kind and code of the failure) alone: the one place that decides whether the
// row, the route or nobody can say is at fault. `erro` is the failure's text.
//  - After the text was handed over, silence or a port that fails: uncertain (the network may
//    have taken it).
//  - Before it, silence or a port that fails, a refusal of the set-up ("AT", "AT+CMGF=1") or
//    of the driver itself (not active): the route fails.
//  - "+CMS ERROR: 1" (unassigned number) or "+CMS ERROR: 28" (unidentified subscriber) for
//    the number or the text: an attempt against the row at once.
//  - Any other refusal of the number or the text: judged by what the route does with the
//    next rows.
Envio julgarFalha(const TFalhaModem &falha, const QString &erro);

// The way a sender's messages leave: a modem or an SMS gateway. Everything else about a queue
// row (claims, leases, attempts, logs) is the sender's and the same on every route.
class Rota
{
public:
    virtual ~Rota() = default;

    // "modem" or "gateway", for the log lines.
    virtual QString nome() const = 0;
    // Why the route refuses the text for its length before sending it (one SMS, or the
    // modem's own rules in PDU mode); empty when it goes.
    virtual QString textoRecusado(const QString &texto) const = 0;
    // Makes the route ready; false with a reason when it is not.
    virtual bool ativar(QString &erro) = 0;
    // After a failure: tries the route again; false (with a reason, or none) while it does not
    // answer.
    virtual bool reativar(QString &erro) = 0;
    virtual void desativar() = 0;
    // Sends one queue row's text (the row as claimed; the route gives it its own form).
    virtual Envio enviar(const Mensagem &m) = 0;
    // How many rows the route works on at once (enviarVarias): 1, the modem, one after another.
    virtual int simultaneas() const { return 1; }
    // Sends the rows, simultaneas() of them in the route's hands at once; what the route made
    // of each, in order.
    virtual QList<Envio> enviarVarias(const QList<Mensagem> &mensagens);
    // True when the outcomes of the messages it takes within a tenth of a second may share one
    // write (a gateway, hundreds a second); a modem's are written one by one, so that a sender
    // killed between two SMS leaves at most the one in hand to be sent again.
    virtual bool agrupaRegistros() const { return false; }
    // True when the rows of a lot to one number must all go through this route (a modem: a
    // reply comes back to the SIM that wrote); see Reservas::definirNumerosPorRemetente.
    virtual bool fixaNumeros() const { return false; }
    // The delivery reports the route brought since it was last asked (a modem's +CDS); a
    // gateway's reports come to the sender's listener instead.
    virtual QList<ModemSMSRespostas::TRelatorioEntrega> relatorios() { return {}; }
    // The IMEI of the route's modem, which keys its daily count (empty: no modem).
    virtual QString imei() { return {}; }
    // The SMS the route makes of a text, each counted by the modem's limits.
    virtual int partes(const QString &) const { return 1; }
    // The SMS that arrived and wait in the route (a modem's SIM): with `listar`, or when the
    // route announced one since it was last asked, each is kept as a reply of the queue route
    // (Respostas::RotaFila) and taken off the route once its row is committed. Returns how
    // many new replies were kept. The answer of a reply that put its number on the list
    // (Respostas::ConfirmacaoDaSaida) goes back through the same modem, once. A gateway's SMS
    // come to the sender's listener instead.
    virtual int lerRecebidas(bool /*listar*/) { return 0; }
};

// One modem, already set up (model, port, speed).
class RotaModem : public Rota
{
public:
    explicit RotaModem(TModemSMS &modem) : m_modem(modem) {}
    QString nome() const override;
    bool fixaNumeros() const override { return true; }
    QString textoRecusado(const QString &texto) const override;
    bool ativar(QString &erro) override;
    bool reativar(QString &erro) override;
    void desativar() override;
    Envio enviar(const Mensagem &m) override;
    QList<ModemSMSRespostas::TRelatorioEntrega> relatorios() override;
    QString imei() override;
    int partes(const QString &texto) const override;
    int lerRecebidas(bool listar) override;

private:
    TModemSMS &m_modem;
};

// An SMS gateway engine's send interface: the number leaves as "55" and the dialled digits.
// Each message's report address carries the token that the installation's secret
// `segredoRelatorios` makes of the row (tokenDoRelatorio).
class RotaGateway : public Rota
{
public:
    // `opcoes`: how the settings Mensagens/Acentos, Mensagens/Concatenar and
    // Mensagens/MaximoPartes have texts coded and joined, for the length a text may have.
    RotaGateway(Gateway &gateway, QByteArray segredoRelatorios, const TOpcoesPdu &opcoes = {})
        : m_gateway(gateway), m_segredo(std::move(segredoRelatorios)), m_opcoes(opcoes)
    {
    }
    QString nome() const override;
    QString textoRecusado(const QString &texto) const override;
    bool agrupaRegistros() const override { return true; }
    bool ativar(QString &erro) override;
    // A gateway has no state to restore: the next message shows whether it answers.
    bool reativar(QString &) override { return true; }
    void desativar() override {}
    Envio enviar(const Mensagem &m) override;
    // Gateway/Simultaneas: the rows in the gateway's hands at once, each on a connection of its
    // own (1 to Gateway::MaximoSimultaneas).
    void definirSimultaneas(int n);
    int simultaneas() const override { return m_simultaneas; }
    QList<Envio> enviarVarias(const QList<Mensagem> &mensagens) override;
    // The SMS the gateway makes of the text (its own concatenation, as the settings say).
    int partes(const QString &texto) const override;

private:
    Gateway &m_gateway;
    QByteArray m_segredo;
    TOpcoesPdu m_opcoes;
    int m_simultaneas = 1;
};

} // namespace Fila
