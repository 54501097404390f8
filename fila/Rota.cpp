#include "Rota.h"

#include "Despacho.h"
#include "Fila.h"
#include "Reservas.h"
#include "Gateway.h"
#include "ModemSMS.h"
#include "RegrasTexto.h"
#include "Relatorios.h"
#include "Respostas.h"

#include <algorithm>

namespace Fila {

namespace {

// Causes of a refusal (3GPP TS 24.011 RP-cause, in "+CMS ERROR: n") that speak of the
// destination itself: no other modem would do better with this row.
bool recusaDoDestino(const TFalhaModem &falha)
{
    return falha.Tipo == TTipoFalha::ErroCMS &&
           (falha.Codigo == 1 /* unassigned number */ || falha.Codigo == 28 /* unidentified subscriber */);
}

} // namespace

Envio julgarFalha(const TFalhaModem &falha, const QString &erro)
{
    const bool semResposta = falha.Tipo == TTipoFalha::TempoEsgotado || falha.Tipo == TTipoFalha::Porta;
    if (semResposta && falha.TextoEntregue())
        return {Envio::Tipo::Incerta, {}, erro};
    if (semResposta)
        return {Envio::Tipo::RotaFalhou, {}, QStringLiteral("modem sem resposta: ") + emUmaLinha(erro)};
    // The modem refused its own state (not on line, no text mode), or the driver its own: every
    // row would fail the same way, so it is the modem's failure, not this row's.
    if (falha.Tipo == TTipoFalha::Componente || falha.Etapa == TEtapaEnvio::Nenhuma ||
        falha.Etapa == TEtapaEnvio::Preparacao)
        return {Envio::Tipo::RotaFalhou, {}, QStringLiteral("modem recusou: ") + emUmaLinha(erro)};
    // A refusal that does not say why may be the SIM's (no credit, blocked): it is judged by
    // what the modem does with the next rows.
    return {recusaDoDestino(falha) ? Envio::Tipo::Tentativa : Envio::Tipo::Recusada, {}, erro};
}

QList<Envio> Rota::enviarVarias(const QList<Mensagem> &mensagens)
{
    QList<Envio> envios;
    for (const Mensagem &m : mensagens)
        envios << enviar(m);
    return envios;
}

QString RotaModem::nome() const
{
    return QStringLiteral("modem");
}

QString RotaModem::textoRecusado(const QString &texto) const
{
    return m_modem.TextoRecusado(texto);
}

bool RotaModem::ativar(QString &erro)
{
    try {
        m_modem.Ativar();
        return true;
    } catch (const Erro &e) {
        erro = e.mensagem();
        return false;
    }
}

bool RotaModem::reativar(QString &erro)
{
    try {
        m_modem.Desativar();
        m_modem.Ativar();
        return m_modem.EmLinha();
    } catch (const Erro &e) {
        erro = e.mensagem();
        return false;
    }
}

void RotaModem::desativar()
{
    try {
        m_modem.Desativar();
    } catch (const Erro &) {
    }
    m_modem.Device().Desativar();
}

QList<ModemSMSRespostas::TRelatorioEntrega> RotaModem::relatorios()
{
    return m_modem.LerRelatorios();
}

QString RotaModem::imei()
{
    try {
        return m_modem.IMEI().trimmed();
    } catch (const Erro &) {
        return {};
    }
}

int RotaModem::partes(const QString &texto) const
{
    return m_modem.Partes(texto);
}

int RotaModem::lerRecebidas(bool listar)
{
    // As the main window does: what the modem announced at once, the whole SIM when asked.
    int novas = Respostas::LerAnunciadas(m_modem, Respostas::RotaFila);
    if (listar)
        novas += Respostas::LerDoModem(m_modem, Respostas::RotaFila);
    return novas;
}

Envio RotaModem::enviar(const Mensagem &m)
{
    try {
        return {Envio::Tipo::Enviada, Despacho::EnviarPeloModem(m_modem, m.telefone, m.texto), {}};
    } catch (const EModemSMSException &e) {
        return julgarFalha(e.Falha(), e.mensagem());
    } catch (const Erro &e) {
        // Not the driver's own (the dispatch refuses a modem that is not active): nothing left.
        return julgarFalha({}, e.mensagem());
    }
}

int RotaGateway::partes(const QString &texto) const
{
    return m_opcoes.Concatenar ? PartesEmPdu(texto, m_opcoes) : 1;
}

QString RotaGateway::textoRecusado(const QString &texto) const
{
    if (m_opcoes.Acentos || m_opcoes.Concatenar)
        return TextoRecusadoEmPdu(texto, m_opcoes);
    return texto.size() > RegrasTexto::CaracteresPorMensagem ? ModemSMSTexto::TextoLongoDemais : QString();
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

namespace {

// What the sender makes of the gateway's answer to one row.
Envio julgarResposta(const RespostaGateway &resposta)
{
    switch (resposta.tipo) {
    case RespostaGateway::Tipo::Aceita:
        // The gateway's words ("0: Accepted for delivery") are the reference in the sent log.
        return {Envio::Tipo::Enviada, resposta.motivo.left(60), {}};
    case RespostaGateway::Tipo::Recusada:
        return {Envio::Tipo::Tentativa, {}, resposta.motivo};
    case RespostaGateway::Tipo::Incerta:
        // The one place where a gateway's silence makes a message uncertain: the sender then
        // treats it as a modem's unanswered text (Fila/RepetirIncertas), never posts it again
        // on its own.
        return {Envio::Tipo::Incerta, {}, resposta.motivo};
    case RespostaGateway::Tipo::Inalcancavel:
        break;
    }
    return {Envio::Tipo::RotaFalhou, {}, QStringLiteral("gateway sem resposta: ") + emUmaLinha(resposta.motivo)};
}

} // namespace

Envio RotaGateway::enviar(const Mensagem &m)
{
    return enviarVarias({m}).constFirst();
}

void RotaGateway::definirSimultaneas(int n)
{
    m_simultaneas = std::clamp(n, 1, Gateway::MaximoSimultaneas);
}

QList<Envio> RotaGateway::enviarVarias(const QList<Mensagem> &mensagens)
{
    QList<Envio> envios(mensagens.size());
    QList<Gateway::Pedido> pedidos;
    QList<qsizetype> postadas;
    for (qsizetype i = 0; i < mensagens.size(); ++i) {
        const Mensagem &m = mensagens.at(i);
        const QString discado = RegrasTexto::SomenteNumeros(m.telefone);
        // A number no gateway could take is refused for good, as the modem refuses a long text.
        if (!Gateway::discadoValido(discado)) {
            envios[i] = {Envio::Tipo::Definitiva, {}, Gateway::TextoDiscadoInvalido};
            continue;
        }
        pedidos.append({m.id, discado, m.texto, tokenDoRelatorio(m_segredo, m.id, m.conteudo)});
        postadas << i;
    }
    const QList<RespostaGateway> respostas = m_gateway.enviarVarias(pedidos, m_simultaneas);
    for (qsizetype k = 0; k < postadas.size(); ++k)
        envios[postadas.at(k)] = julgarResposta(respostas.at(k));
    return envios;
}

} // namespace Fila
