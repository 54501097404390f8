#include "Rota.h"

#include "Despacho.h"
#include "Fila.h"
#include "Gateway.h"
#include "ModemSMS.h"
#include "RegrasTexto.h"

#include <QRegularExpression>

namespace Fila {

namespace {

// Causes of a refusal (3GPP TS 24.011 RP-cause, in "+CMS ERROR: n") that speak of the
// destination itself: no other modem would do better with this row.
bool recusaDoDestino(const QString &resposta)
{
    static const QRegularExpression cms(QStringLiteral("\\+CMS ERROR:\\s*(\\d+)"));
    const QRegularExpressionMatch m = cms.match(resposta);
    if (!m.hasMatch())
        return false;
    const int causa = m.captured(1).toInt();
    return causa == 1 /* unassigned number */ || causa == 28 /* unidentified subscriber */;
}

} // namespace

QString RotaModem::nome() const
{
    return QStringLiteral("modem");
}

bool RotaModem::quebraMensagens() const
{
    return m_modem.QuebraMensagens();
}

bool RotaModem::ativar(QString &erro)
{
    try {
        m_modem.Ativar();
        return true;
    } catch (const EErro &e) {
        erro = e.Mensagem();
        return false;
    }
}

bool RotaModem::reativar(QString &erro)
{
    try {
        m_modem.Desativar();
        m_modem.Ativar();
        return m_modem.EmLinha();
    } catch (const EErro &e) {
        erro = e.Mensagem();
        return false;
    }
}

void RotaModem::desativar()
{
    try {
        m_modem.Desativar();
    } catch (const EErro &) {
    }
    m_modem.Device().Desativar();
}

QList<ModemSMSRespostas::TRelatorioEntrega> RotaModem::relatorios()
{
    return m_modem.LerRelatorios();
}

Envio RotaModem::enviar(const Mensagem &m)
{
    QString erro;
    try {
        return {Envio::Tipo::Enviada, Despacho::EnviarPeloModem(m_modem, m.telefone, m.texto), {}};
    } catch (const ESerialError &e) {
        // No answer after the text went out: the network may have taken it.
        if (m_modem.SMS().TextoEntregue())
            return {Envio::Tipo::Incerta, {}, e.Mensagem()};
        return {Envio::Tipo::RotaFalhou, {}, QStringLiteral("modem sem resposta: ") + emUmaLinha(e.Mensagem())};
    } catch (const EErro &e) {
        erro = e.Mensagem();
        // The modem refused its own state (not on line, no text mode): every row would
        // fail the same way, so it is the modem's failure, not this row's.
        const QString comando = m_modem.UltimoComando();
        if (!m_modem.ATResult() && (comando == QLatin1String("AT") || comando == QLatin1String("AT+CMGF=1")))
            return {Envio::Tipo::RotaFalhou, {}, QStringLiteral("modem recusou: ") + emUmaLinha(erro)};
    }
    // A refusal that does not say why may be the SIM's (no credit, blocked): it is judged
    // by what the modem does with the next rows.
    return {recusaDoDestino(m_modem.UltimaResposta()) ? Envio::Tipo::Tentativa : Envio::Tipo::Recusada, {}, erro};
}

QString RotaGateway::nome() const
{
    return QStringLiteral("gateway");
}

bool RotaGateway::ativar(QString &erro)
{
    erro = m_gateway.erro();
    return erro.isEmpty();
}

Envio RotaGateway::enviar(const Mensagem &m)
{
    const QString discado = RegrasTexto::SomenteNumeros(m.telefone);
    // A number no gateway could take is refused for good, as the modem refuses a long text.
    if (!Gateway::discadoValido(discado))
        return {Envio::Tipo::Definitiva, {}, Gateway::TextoDiscadoInvalido};
    const RespostaGateway resposta = m_gateway.enviar(m.id, discado, m.texto);
    switch (resposta.tipo) {
    case RespostaGateway::Tipo::Aceita:
        // The gateway's words ("0: Accepted for delivery") are the reference in the sent log.
        return {Envio::Tipo::Enviada, resposta.motivo.left(60), {}};
    case RespostaGateway::Tipo::Recusada:
        return {Envio::Tipo::Tentativa, {}, resposta.motivo};
    case RespostaGateway::Tipo::Inalcancavel:
        break;
    }
    return {Envio::Tipo::RotaFalhou, {}, QStringLiteral("gateway sem resposta: ") + emUmaLinha(resposta.motivo)};
}

} // namespace Fila
