#include "Remetente.h"

#include "Entregas.h"
#include "Esquema.h"
#include "Fila.h"
#include "ModemSMS.h"
#include "RegrasTexto.h"
#include "Relogio.h"
#include "Respostas.h"
#include "Rota.h"

#include <QDateTime>
#include <QThread>
#include <algorithm>
#include <utility>

namespace Fila {

Remetente::Remetente(Rota &rota, const Ajustes &ajustes, Reservas &reservas, Registro registrar)
    : m_rota(rota), m_ajustes(ajustes), m_reservas(reservas), m_registrar(std::move(registrar))
{
}

Remetente::~Remetente() = default;

void Remetente::aviso(const QString &texto)
{
    if (m_registrar)
        m_registrar(texto);
}

void Remetente::log(const Mensagem &m, const QString &resultado)
{
    if (m_registrar)
        m_registrar(QStringLiteral("%1 %2 %3 %4")
                        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                        .arg(m.id)
                        .arg(Mascarado(m.telefone), resultado));
}

void Remetente::dormir(int ms, const std::atomic<bool> &parar)
{
    for (int passado = 0; passado < ms && !parar; passado += 50)
        QThread::msleep(std::min(50, ms - passado));
}

namespace {

const QString &kIncerto = MotivoIncerto;

// The outcomes of the messages a fast route takes within this time share one write.
constexpr qint64 kAgruparMs = 100;
constexpr qsizetype kPendentesMax = 50;
// How often the route's store of SMS that arrived is listed while nothing is announced.
constexpr qint64 kListarRecebidasMs = 60000;
// How often an idle sender forgets the numbers of lots that are over.
constexpr qint64 kEsquecerNumerosMs = 60000;

} // namespace

std::optional<Remetente::Resultado> Remetente::antesDeEnviar(const Mensagem &m)
{
    // Refusals that no retry can change go to the failure log at once.
    if (RegrasTexto::SomenteNumerosLote(m.telefone).isEmpty())
        return contarTentativa(m, QStringLiteral("O número desta mensagem não tem dígitos."), true);
    if (const QString recusa = m_rota.textoRecusado(m.texto); !recusa.isEmpty())
        return contarTentativa(m, recusa, true);
    // Whoever queued the row, a number on its organisation's list is not sent (as conferir
    // found it).
    if (m_descadastradas.contains(m.id))
        return contarTentativa(m, Respostas::MotivoDescadastrado, true);
    return std::nullopt;
}

Remetente::Resultado Remetente::julgar(const Mensagem &m, const Envio &envio, QString &referencia, QString &erro)
{
    erro = envio.erro;
    switch (envio.tipo) {
    case Envio::Tipo::Enviada:
        referencia = envio.referencia;
        return Resultado::Enviada;
    case Envio::Tipo::Incerta: {
        // Sent again, a member could get it twice: the row is decided here and never
        // retried on its own.
        const QString motivo = kIncerto + QStringLiteral(" (") + emUmaLinha(erro) + QLatin1Char(')');
        if (m_ajustes.repetirIncertas) {
            contarTentativa(m, motivo, false);
        } else {
            m_reservas.registrarFalha(m, motivo);
            ++m_resumo.desistidas;
            log(m, motivo);
        }
        return Resultado::Incerta;
    }
    case Envio::Tipo::RotaFalhou:
        log(m, erro);
        return Resultado::ModemFalhou;
    case Envio::Tipo::Tentativa:
        return contarTentativa(m, erro, false);
    case Envio::Tipo::Definitiva:
        return contarTentativa(m, erro, true);
    case Envio::Tipo::Recusada:
        break;
    }
    log(m, QStringLiteral("recusada pelo %1: %2").arg(m_rota.nome(), emUmaLinha(erro)));
    return Resultado::Recusada;
}

Remetente::Resultado Remetente::contarTentativa(const Mensagem &m, const QString &erro, bool definitivo)
{
    if (definitivo || m.tentativas + 1 >= m_ajustes.tentativas) {
        m_reservas.registrarFalha(m, erro);
        ++m_resumo.desistidas;
        log(m,
            QStringLiteral("falhou de vez (tentativa %1): %2").arg(m.tentativas + 1).arg(emUmaLinha(erro)));
        return Resultado::Desistida;
    }
    const int pausa =
        int(std::min<qint64>(qint64(m_ajustes.pausa) << std::min(m.tentativas, 20), m_ajustes.pausaMaxima));
    m_reservas.registrarTentativa(m, erro, pausa);
    ++m_resumo.tentativasFalhas;
    log(m, QStringLiteral("falhou (tentativa %1 de %2; nova em %3 s): %4")
               .arg(m.tentativas + 1)
               .arg(m_ajustes.tentativas)
               .arg(pausa)
               .arg(emUmaLinha(erro)));
    return Resultado::Tentativa;
}

void Remetente::lerRecebidas()
{
    const bool listar = !m_desdeRecebidas.isValid() || m_desdeRecebidas.hasExpired(kListarRecebidasMs);
    if (listar)
        m_desdeRecebidas.start();
    try {
        if (const int novas = m_rota.lerRecebidas(listar); novas > 0)
            aviso(QStringLiteral("%1 mensagem(ns) recebida(s) gravada(s)").arg(novas));
    } catch (const std::exception &) {
        // The error's words may quote the messages, which are nobody's to read here.
        aviso(QStringLiteral("mensagens recebidas não lidas do %1; ficam nele para a próxima leitura")
                  .arg(m_rota.nome()));
    }
}

void Remetente::contarRecusas(QList<Recusa> &recusas)
{
    const QList<Recusa> lista = std::exchange(recusas, {});
    for (const Recusa &r : lista)
        contarTentativa(r.m, r.erro, false);
}

QString Remetente::textoDoResumo() const
{
    return QStringLiteral("Resumo: %1 enviadas, %2 tentativas falhas, %3 movidas para as falhas, %4 enviadas "
                          "também por outro remetente, %5 liberadas.")
        .arg(m_resumo.enviadas)
        .arg(m_resumo.tentativasFalhas)
        .arg(m_resumo.desistidas)
        .arg(m_resumo.duplicadas)
        .arg(m_resumo.liberacoes);
}

bool Remetente::gravarEnvios(const std::atomic<bool> &parar)
{
    if (m_pendentes.isEmpty())
        return true;
    // The SMS have left: until their outcomes are written another sender could send them again
    // once the lease ends, so the write is tried until it gets through (a single run gives up
    // after Fila/EsperaBanco).
    QElapsedTimer desde;
    desde.start();
    for (int pausa = 1000;; pausa = std::min(pausa * 2, 30000)) {
        try {
            const QList<Reservas::Registro> registros = m_reservas.registrarEnvios(m_pendentes);
            for (qsizetype i = 0; i < m_pendentes.size(); ++i) {
                const auto &[m, referencia] = m_pendentes.at(i);
                ++m_resumo.enviadas;
                switch (registros.at(i)) {
                case Reservas::Registro::Registrada:
                    log(m, QStringLiteral("enviada (referência %1)").arg(referencia));
                    break;
                case Reservas::Registro::OutroRemetente:
                    ++m_resumo.duplicadas;
                    log(m, QStringLiteral("enviada (referência %1), mas outro remetente já a tinha enviado")
                               .arg(referencia));
                    break;
                case Reservas::Registro::ForaDaFila:
                    log(m, QStringLiteral(
                               "enviada (referência %1), mas a linha saiu da fila ou mudou durante o envio")
                               .arg(referencia));
                    break;
                }
            }
            m_pendentes.clear();
            return true;
        } catch (const Conexao::ErroBanco &e) {
            for (const auto &[m, referencia] : std::as_const(m_pendentes))
                log(m, QStringLiteral("enviada (referência %1), registro pendente: %2")
                           .arg(referencia, emUmaLinha(e.mensagem())));
            const bool desistir = m_ajustes.umaVez && desde.hasExpired(qint64(m_ajustes.esperaBanco) * 1000);
            if (parar || desistir) {
                for (const auto &[m, referencia] : std::as_const(m_pendentes))
                    log(m, QStringLiteral("enviada e não registrada: pode ser enviada outra vez"));
                m_pendentes.clear();
                return !desistir;
            }
        }
        dormir(pausa, parar);
    }
}

bool Remetente::aguardarRota(const std::atomic<bool> &parar, int &pausa, qint64 limite)
{
    QElapsedTimer desde;
    desde.start();
    while (!parar) {
        if (limite > 0 && desde.elapsed() + pausa > limite)
            return false;
        dormir(pausa, parar);
        pausa = std::min(pausa * 2, 60000);
        if (parar)
            break;
        QString erro;
        if (m_rota.reativar(erro))
            return true;
        if (m_registrar && !erro.isEmpty())
            m_registrar(m_rota.nome() + QStringLiteral(": ") + emUmaLinha(erro));
    }
    return false;
}

bool Remetente::aguardarEsquema(const std::atomic<bool> &parar)
{
    // The schema is varuno-db's to change: a database of an older one is waited for, never
    // altered here.
    int pausa = 1000;
    QElapsedTimer desde;
    desde.start();
    int avisada = -1;
    while (!parar) {
        const int versao = m_reservas.versaoDoEsquema();
        if (versao >= Esquema::versaoAtual())
            return true;
        if (versao != avisada && m_registrar)
            m_registrar(
                QStringLiteral("o banco de dados está na versão %1 do esquema e este remetente precisa da "
                               "versão %2: rode \"varuno-db esquema\" para atualizá-lo; esperando")
                    .arg(versao)
                    .arg(Esquema::versaoAtual()));
        avisada = versao;
        if (m_ajustes.umaVez && desde.elapsed() + pausa > qint64(m_ajustes.esperaBanco) * 1000)
            return false;
        dormir(pausa, parar);
        pausa = std::min(pausa * 2, 30000);
    }
    return false;
}

int Remetente::executar(const std::atomic<bool> &parar)
{
    m_status = 0;
    m_limite = std::numeric_limits<int>::max();
    m_pausaModem = 1000;
    m_pausaBanco = 1000;
    m_semBanco.invalidate();
    m_lote.clear();
    m_recusas.clear();
    m_conferidas.clear();
    m_desdeConferencia.invalidate();
    m_entregas.reset();
    m_desdeRecebidas.invalidate();
    m_desdeEsquecidos.invalidate();
    Passo passo = Passo::Esquema;
    for (;;) {
        try {
            switch (passo) {
            case Passo::Esquema:
                passo = esquema(parar);
                break;
            case Passo::Ativar:
                passo = ativar(parar);
                break;
            case Passo::Seguir:
                passo = seguir(parar);
                break;
            case Passo::Reservar:
                passo = reservar(parar);
                break;
            case Passo::Enviar:
                passo = enviarProxima(parar);
                break;
            case Passo::Devolver:
                passo = devolver(parar);
                break;
            case Passo::Encerrar:
                encerrar(parar);
                passo = Passo::Sair;
                break;
            case Passo::Sair:
                // The history catches up with the last outcomes.
                if (m_entregas)
                    m_entregas->acompanhar();
                return m_status;
            }
        } catch (const Conexao::ErroBanco &e) {
            passo = semBanco(passo, e, parar);
        }
    }
}

Remetente::Passo Remetente::esquema(const std::atomic<bool> &parar)
{
    if (!aguardarEsquema(parar)) {
        m_status = parar ? 0 : 1;
        return Passo::Sair;
    }
    if (m_ajustes.umaVez)
        m_limite = m_reservas.ultimoId();
    m_reservas.concluirPendentes();
    return Passo::Ativar;
}

Remetente::Passo Remetente::ativar(const std::atomic<bool> &parar)
{
    if (QString erro; !m_rota.ativar(erro)) {
        aviso(m_rota.nome() + QStringLiteral(": ") + emUmaLinha(erro));
        if (m_ajustes.umaVez || !aguardarRota(parar, m_pausaModem)) {
            m_status = 1;
            return Passo::Sair;
        }
    }
    if (m_ajustes.limites.porMinuto > 0 || m_ajustes.limites.porDia > 0) {
        try {
            m_limiteModem.emplace(m_rota.imei(), m_ajustes.limites, m_ajustes.fuso, m_reservas.conexao());
        } catch (const ErroConfiguracao &e) {
            aviso(e.mensagem());
            m_status = 1;
            return Passo::Sair;
        }
    }
    m_reservas.definirNumerosPorRemetente(m_rota.fixaNumeros());
    // The program's history follows the queue: linked items and the modem's delivery reports.
    m_entregas =
        std::make_unique<Entregas>(m_reservas.conexao(), m_reservas.remetente(), m_rota, m_registrar);
    return Passo::Seguir;
}

Remetente::Passo Remetente::seguir(const std::atomic<bool> &parar)
{
    if (parar)
        return Passo::Encerrar;
    // Outcomes waiting longer than a tenth of a second are written before the next SMS.
    if (!m_pendentes.isEmpty() && m_desdePendente.hasExpired(kAgruparMs) && !gravarEnvios(parar)) {
        m_status = 1;
        return Passo::Encerrar;
    }
    return m_lote.isEmpty() ? Passo::Reservar : Passo::Enviar;
}

Remetente::Passo Remetente::reservar(const std::atomic<bool> &parar)
{
    // A claim comes after the outcomes of every row sent.
    if (!gravarEnvios(parar)) {
        m_status = 1;
        return Passo::Encerrar;
    }
    m_entregas->acompanhar();
    lerRecebidas();
    // No row left to tell a refusing modem from a refused row: the refusals count.
    contarRecusas(m_recusas);
    m_reservas.concluirPendentes();
    // A sender claims no more than its modem's limits let leave now, so that the senders of
    // one queue share it as their limits allow: one with more left takes more.
    int quantas = m_ajustes.lote;
    if (m_limiteModem) {
        const Ritmo::LimiteModem::Folga folga = m_limiteModem->folga();
        if (folga.partes == 0) {
            m_semBanco.invalidate();
            m_pausaBanco = 1000;
            return esperarLimite(folga.espera, parar) == Ritmado::Encerrar ? Passo::Encerrar : Passo::Seguir;
        }
        quantas = std::min(quantas, folga.partes);
    }
    m_desdeReserva.start();
    m_conferidas.clear();
    m_lote = m_reservas.reservar(quantas, m_ajustes.validade, m_limite);
    m_semBanco.invalidate();
    m_pausaBanco = 1000;
    if (m_lote.isEmpty()) {
        // Nothing to send now: the numbers of lots that are over are forgotten, now and then.
        if (!m_desdeEsquecidos.isValid() || m_desdeEsquecidos.hasExpired(kEsquecerNumerosMs)) {
            m_reservas.esquecerNumeros();
            m_desdeEsquecidos.start();
        }
        if (m_ajustes.umaVez && m_reservas.restantes(m_limite) == 0)
            return Passo::Encerrar;
        dormir(m_ajustes.espera, parar);
    }
    return Passo::Seguir;
}

Remetente::Passo Remetente::enviarProxima(const std::atomic<bool> &parar)
{
    const Mensagem m = m_lote.takeFirst();
    switch (aguardarRitmo(m, parar)) {
    case Ritmado::Enviar:
        break;
    case Ritmado::Devolvidas:
        m_lote.clear();
        return Passo::Seguir;
    case Ritmado::Encerrar:
        m_lote.clear();
        return Passo::Encerrar;
    }
    if (!conferir(m)) {
        log(m, QStringLiteral("tomada por outro remetente, ou saiu da fila ou mudou"));
        return Passo::Seguir;
    }
    // A route that works on several rows at once gets the next ones in hand with this one
    // (twice as many as it takes at once, so that one goes as soon as another is answered),
    // each checked as this one was (the sending window and the limits are those of this moment).
    // Each row is judged right after its check (which says whether its number is on the list).
    QList<Mensagem> grupo{m};
    QList<std::optional<Resultado>> resultados{antesDeEnviar(m)};
    if (m_rota.simultaneas() > 1 && !m_limiteModem) {
        while (grupo.size() < 2 * m_rota.simultaneas() && !m_lote.isEmpty()) {
            const Mensagem proxima = m_lote.takeFirst();
            if (!conferir(proxima)) {
                log(proxima, QStringLiteral("tomada por outro remetente, ou saiu da fila ou mudou"));
                continue;
            }
            grupo << proxima;
            resultados << antesDeEnviar(proxima);
        }
    }
    QList<Mensagem> postadas;
    for (qsizetype i = 0; i < grupo.size(); ++i)
        if (!resultados.at(i))
            postadas << grupo.at(i);
    QElapsedTimer envio;
    envio.start();
    const QList<Envio> envios = postadas.size() == 1 ? QList<Envio>{m_rota.enviar(postadas.constFirst())}
                                : postadas.isEmpty() ? QList<Envio>{}
                                                     : m_rota.enviarVarias(postadas);
    const bool demorou = envio.hasExpired(kAgruparMs);
    // Every row of the group has its outcome, whatever the others': the route took them all.
    Passo proximo = Passo::Seguir;
    qsizetype k = 0;
    for (qsizetype i = 0; i < grupo.size(); ++i) {
        QString referencia, erro;
        const Resultado resultado =
            resultados.at(i) ? *resultados.at(i) : julgar(grupo.at(i), envios.at(k++), referencia, erro);
        if (desfecho(grupo.at(i), resultado, referencia, erro) == Passo::Devolver)
            proximo = Passo::Devolver;
    }
    // The outcomes of the rows sent: at once on a modem, or when the post took longer than a
    // tenth of a second; else with the next ones, within a tenth of a second.
    if (!m_pendentes.isEmpty() &&
        (!m_rota.agrupaRegistros() || demorou || m_pendentes.size() >= kPendentesMax ||
         m_desdePendente.hasExpired(kAgruparMs)) &&
        !gravarEnvios(parar)) {
        m_status = 1;
        m_lote.clear();
        m_recusas.clear();
        proximo = Passo::Encerrar;
    }
    m_pausaBanco = 1000;
    m_semBanco.invalidate();
    return proximo;
}

Remetente::Passo Remetente::desfecho(const Mensagem &m, Resultado resultado, const QString &referencia,
                                     const QString &erro)
{
    Passo proximo = Passo::Seguir;
    switch (resultado) {
    case Resultado::Enviada:
        m_pausaModem = 1000;
        // The modem sends: the refusals before were about their rows.
        contarRecusas(m_recusas);
        if (m_pendentes.isEmpty())
            m_desdePendente.start();
        m_pendentes.append({m, referencia});
        m_pendentes.last().first.partes = m_rota.partes(m.texto);
        break;
    case Resultado::Recusada:
        m_recusas << Recusa{m, erro};
        if (m_recusas.size() >= m_ajustes.recusasDoModem) {
            m_recusasSeguidas = m_recusas.size();
            proximo = Passo::Devolver;
        }
        break;
    case Resultado::ModemFalhou:
        m_recusasSeguidas = 0;
        proximo = Passo::Devolver;
        break;
    case Resultado::Incerta:
        // The row is decided; the driver reads the late answer, if it comes, before the next
        // command.
    case Resultado::Tentativa:
    case Resultado::Desistida:
        break;
    }
    return proximo;
}

Remetente::Passo Remetente::devolver(const std::atomic<bool> &parar)
{
    const int liberadas = devolverTudo(parar);
    if (m_recusasSeguidas > 0)
        aviso(QStringLiteral(
                  "o modem recusou %1 mensagens seguidas, para destinos diferentes: falha do modem ou "
                  "do chip (crédito, bloqueio); %2 reservas liberadas sem contar tentativa")
                  .arg(m_recusasSeguidas)
                  .arg(liberadas));
    else
        aviso(QStringLiteral("%1 sem resposta: %2 reservas liberadas").arg(m_rota.nome()).arg(liberadas));
    if (m_ajustes.umaVez) {
        m_status = 1;
        return Passo::Sair;
    }
    aguardarRota(parar, m_pausaModem);
    return Passo::Seguir;
}

void Remetente::dormirAte(const QDateTime &momento, const std::atomic<bool> &parar)
{
    while (!parar) {
        const qint64 falta = Relogio::agora().msecsTo(momento);
        if (falta <= 0)
            break;
        dormir(int(std::min<qint64>(falta, 1000)), parar);
    }
}

Remetente::Ritmado Remetente::aguardarRitmo(const Mensagem &m, const std::atomic<bool> &parar)
{
    const auto quando = [this](const QDateTime &momento) {
        return momento.toTimeZone(m_ajustes.fuso).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    };
    const QDateTime agora = Relogio::agora();
    if (!m_ajustes.janela.aberta(agora)) {
        devolverTudo(parar);
        const QDateTime abre = m_ajustes.janela.proximaAbertura(agora);
        aviso(
            QStringLiteral("fora da janela de envio (Envio/Janela): reservas devolvidas; a janela abre em %1")
                .arg(quando(abre)));
        if (m_ajustes.umaVez)
            return Ritmado::Encerrar;
        dormirAte(abre, parar);
        return Ritmado::Devolvidas;
    }
    if (!m_limiteModem)
        return Ritmado::Enviar;
    const int partes = m_rota.partes(m.texto);
    for (;;) {
        if (parar)
            return Ritmado::Devolvidas;
        const Ritmo::Espera espera = m_limiteModem->reservar(partes);
        if (espera.motivo == Ritmo::Espera::Motivo::Nenhum || espera.motivo == Ritmo::Espera::Motivo::Janela)
            return Ritmado::Enviar; // a limit never waits for the window
        if (const Ritmado r = esperarLimite(espera, parar); r != Ritmado::Enviar)
            return r;
    }
}

Remetente::Ritmado Remetente::esperarLimite(const Ritmo::Espera &espera, const std::atomic<bool> &parar)
{
    const QString ate = espera.ate.toTimeZone(m_ajustes.fuso).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    if (espera.motivo == Ritmo::Espera::Motivo::Dia) {
        devolverTudo(parar);
        aviso(QStringLiteral(
                  "o modem chegou ao limite do dia (%1 por dia): reservas devolvidas; continua em %2")
                  .arg(espera.limite)
                  .arg(ate));
        if (m_ajustes.umaVez)
            return Ritmado::Encerrar;
        dormirAte(espera.ate, parar);
        return Ritmado::Devolvidas;
    }
    aviso(QStringLiteral("aguardando o limite do modem (%1 por minuto) até %2").arg(espera.limite).arg(ate));
    dormirAte(espera.ate, parar);
    return Ritmado::Enviar;
}

bool Remetente::conferir(const Mensagem &m)
{
    // Within the first half of the lease the row is this sender's for sure; later its lease
    // is renewed before it goes. The queue row is checked before every send: it may have been
    // deleted or replaced since the claim. The rows next in hand are checked with it, and that
    // check holds for what the route sends within a tenth of a second: a gateway's hundreds a
    // second share one check, a modem that takes seconds per SMS has each row checked alone,
    // just before it goes.
    const bool renovar = m_desdeReserva.elapsed() > qint64(m_ajustes.validade) * 500;
    const bool vencida = !m_desdeConferencia.isValid() || m_desdeConferencia.hasExpired(kAgruparMs);
    if (!m_conferidas.contains(m.id) || vencida || (renovar && !m_renovadas)) {
        // The group follows the route's pace: twice as many when the last one was used up in
        // time, as many as were used when it was not.
        if (m_desdeConferencia.isValid())
            m_grupo = m_conferidas.isEmpty() ? std::min<qsizetype>(m_grupo * 2, kPendentesMax)
                                             : std::max<qsizetype>(1, m_grupo - m_conferidas.size());
        QList<Mensagem> grupo{m};
        grupo += m_lote.mid(0, m_grupo - 1);
        m_conferidas = m_reservas.confirmarPosses(grupo, m_ajustes.validade, renovar);
        m_renovadas = renovar;
        QList<QPair<QString, QString>> numeros;
        for (const Mensagem &g : std::as_const(grupo))
            numeros << qMakePair(g.usuario.toString(), g.telefone);
        m_descadastradas.clear();
        for (const qsizetype i : Respostas::Descadastrados(numeros, m_reservas.conexao()))
            m_descadastradas.insert(grupo.at(i).id);
        m_desdeConferencia.start();
    }
    return m_conferidas.remove(m.id);
}

int Remetente::devolverTudo(const std::atomic<bool> &parar)
{
    m_conferidas.clear();
    if (!gravarEnvios(parar))
        m_status = 1;
    m_lote.clear();
    m_recusas.clear();
    const int liberadas = m_reservas.liberar();
    m_resumo.liberacoes += liberadas;
    return liberadas;
}

void Remetente::encerrar(const std::atomic<bool> &parar)
{
    // The outcomes of the rows sent, then the rows not yet sent go back to the queue at once
    // rather than after the lease.
    if (!gravarEnvios(parar))
        m_status = 1;
    try {
        m_resumo.liberacoes += m_reservas.liberar();
        m_reservas.concluirPendentes();
    } catch (const Conexao::ErroBanco &e) {
        aviso(QStringLiteral("banco: ") + emUmaLinha(e.mensagem()));
    }
}

Remetente::Passo Remetente::semBanco(Passo passo, const Conexao::ErroBanco &e, const std::atomic<bool> &parar)
{
    aviso(QStringLiteral("banco: ") + emUmaLinha(e.mensagem()));
    if (passo == Passo::Esquema) {
        m_status = 1;
        return Passo::Sair;
    }
    // The rows in hand stay claimed: each is checked again before it is sent. A deadlock
    // between senders or a short drop passes; the connection is opened again at the next
    // statement, after a growing pause. A database that stays away ends a single run.
    if (!m_semBanco.isValid())
        m_semBanco.start();
    if (m_ajustes.umaVez && m_semBanco.hasExpired(qint64(m_ajustes.esperaBanco) * 1000)) {
        m_status = 1;
        return Passo::Encerrar;
    }
    dormir(m_pausaBanco, parar);
    m_pausaBanco = std::min(m_pausaBanco * 2, 30000);
    return Passo::Seguir;
}

} // namespace Fila
