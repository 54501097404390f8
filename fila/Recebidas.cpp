/*
 * Takes in an SMS that the gateway hands over as a query string and queues the reply it may call
 * for. The query is parsed into a message, its token is compared with the configured one, and only
 * then is the message stored; the caller gets back whether it was refused, stored or not stored. A
 * newly stored message may yield a confirmation text, passed to a callback. The callback built
 * here only appends to a queue shared with one worker thread, which does the sending, so a slow
 * gateway doesn't hold up the storing.
 */
#include "Recebidas.h"

#include "Configuracao.h"
#include "Conexao.h"
#include "Fila.h"
#include "RegrasTexto.h"
#include "Relatorios.h"
#include "Respostas.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace Fila {

namespace {

// The text and number limits count UTF-16 units, as they are applied to QString; the two token
// limits count bytes.
constexpr qsizetype kLimiteTexto = 2000;
constexpr qsizetype kLimiteNumero = 40;
constexpr qsizetype kLimiteToken = 128;
constexpr qsizetype kMenorToken = 16;

} // namespace

std::optional<RecebidaDoGateway> lerRecebida(const QByteArray &consulta, QString *erro)
{
    const auto falha = [erro](const QString &motivo) -> std::optional<RecebidaDoGateway> {
        if (erro)
            *erro = motivo;
        return std::nullopt;
    };
    QHash<QByteArray, QByteArray> valores;
    for (const QByteArray &par : consulta.split('&')) {
        if (par.isEmpty())
            continue;
        const qsizetype igual = par.indexOf('=');
        const QByteArray chave = valorDaConsulta(par.left(igual));
        // Unknown parameters are dropped before the duplicate check, so a repeated one does no
        // harm, while a second "de" or "token" refuses the whole query rather than leaving a
        // choice between two values.
        if (chave != "de" && chave != "para" && chave != "texto" && chave != "hora" && chave != "token")
            continue;
        if (valores.contains(chave))
            return falha(QStringLiteral("Parâmetro repetido: %1.").arg(QString::fromLatin1(chave)));
        valores.insert(chave, igual < 0 ? QByteArray() : valorDaConsulta(par.mid(igual + 1)));
    }
    RecebidaDoGateway r;
    r.de = textoDaConsulta(valores.value("de")).trimmed();
    if (r.de.isEmpty() || r.de.size() > kLimiteNumero)
        return falha(QStringLiteral("Parâmetro de ausente ou inválido."));
    // Unlike the sender, which is refused when empty or over 40, the destination is optional and
    // merely cut.
    r.para = textoDaConsulta(valores.value("para")).trimmed().left(kLimiteNumero);
    const QByteArray texto = valores.value("texto");
    // Asking for one unit beyond the limit lets a text of 2001 be told from one of exactly 2000,
    // so it is refused instead of stored cut short.
    r.texto = textoDaConsulta(texto, kLimiteTexto + 1);
    if (r.texto.size() > kLimiteTexto)
        return falha(QStringLiteral("Texto longo demais."));
    const QByteArray hora = valores.value("hora").trimmed();
    bool segundos = false;
    const qint64 epoca = hora.toLongLong(&segundos);
    // Seconds since the epoch come first: "1700000000" becomes 2023-11-14 22:13:20 UTC. Anything
    // else is tried as a written date. An unreadable time doesn't refuse the message; it leaves
    // r.hora invalid.
    if (segundos && epoca > 0) {
        r.hora = QDateTime::fromSecsSinceEpoch(epoca, Qt::UTC);
    } else if (!hora.isEmpty()) {
        // Kannel writes %t in UTC.
        r.hora = QDateTime::fromString(QString::fromLatin1(hora), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Changes only the zone label, not the clock reading; without it the parsed time would
        // count as local.
        r.hora.setTimeSpec(Qt::UTC);
    }
    r.token = valores.value("token").left(kLimiteToken);
    return r;
}

QByteArray tokenDeRecebidas(const Configuracao &cfg, QString *aviso)
{
    const QByteArray token = cfg.valor("Gateway/TokenRecebidas").trimmed().toUtf8();
    if (token.size() >= kMenorToken)
        return token;
    if (aviso)
        *aviso = token.isEmpty()
                     ? QStringLiteral("Gateway/TokenRecebidas está vazio: as mensagens recebidas pelo gateway "
                                      "(/recebida) serão recusadas.")
                     : QStringLiteral("Gateway/TokenRecebidas tem menos de %1 caracteres: as mensagens recebidas "
                                      "pelo gateway (/recebida) serão recusadas.")
                           .arg(kMenorToken);
    // The empty token makes tokenConfere turn down every message.
    return {};
}

bool tokenConfere(const QByteArray &esperado, const QByteArray &recebido)
{
    if (esperado.isEmpty() || esperado.size() != recebido.size())
        return false;
    // Differences pile up over the whole length, with no early exit, so the time taken doesn't
    // tell where the first wrong byte is. One differing pair, such as 'a' ^ 'b' = 3, leaves the
    // result non-zero for good.
    char diferenca = 0;
    for (qsizetype i = 0; i < esperado.size(); ++i)
        diferenca |= char(esperado[i] ^ recebido[i]);
    return diferenca == 0;
}

Acolhida acolherRecebida(const QString &conexao, const QByteArray &token, const RecebidaDoGateway &recebida,
                         const std::function<void(const QString &)> &registrar, const Confirmacao &confirmar)
{
    const auto log = [&](const QString &texto) {
        if (registrar)
            registrar(QStringLiteral("%1 recebida de %2: %3")
                          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                               Mascarado(recebida.de), texto));
    };
    // Comes before any database work, so a refused message leaves nothing but a log line.
    if (!tokenConfere(token, recebida.token)) {
        log(QStringLiteral("recusada: sem o token da instalação"));
        return Acolhida::Recusado;
    }
    try {
        const Respostas::Gravacao g = Respostas::Gravar(
            {recebida.de, recebida.texto, recebida.hora.isValid() ? recebida.hora.toLocalTime() : QDateTime(),
             Respostas::RotaGateway},
            conexao);
        // A message already stored still counts as Gravado, but is neither logged nor confirmed
        // again, so a repeated delivery sends no second SMS.
        if (!g.nova)
            return Acolhida::Gravado;
        log(g.usuario.isEmpty() ? QStringLiteral("gravada, sem dono") : QStringLiteral("gravada"));
        if (const QString resposta = Respostas::ConfirmacaoDaSaida(g); !resposta.isEmpty() && confirmar)
            confirmar(recebida.de, resposta);
        return Acolhida::Gravado;
    } catch (const Conexao::ErroBanco &) {
        // The driver's words may quote the text.
        log(QStringLiteral("não gravada (banco); o gateway a trará outra vez"));
    }
    return Acolhida::NaoGravado;
}

namespace {

// The answers waiting to go through the gateway, sent one at a time by a thread of their own
// (with a gateway client of its own), so that the listener never waits for the gateway.
// The last copy of the confirmation, gone, lets the thread finish the answers queued.
class FilaDeConfirmacoes
{
public:
    FilaDeConfirmacoes(Gateway::Acesso acesso, bool acentos, std::function<void(const QString &)> registrar)
        : m_acesso(std::move(acesso)), m_acentos(acentos), m_registrar(std::move(registrar)),
          m_linha([this] { executar(); })
    {
    }
    ~FilaDeConfirmacoes()
    {
        {
            // Setting the flag under the mutex keeps the worker from missing the wake-up between
            // testing its condition and going to sleep.
            std::lock_guard trava(m_mutex);
            m_fim = true;
        }
        m_sinal.notify_one();
        m_linha.join();
    }
    FilaDeConfirmacoes(const FilaDeConfirmacoes &) = delete;
    FilaDeConfirmacoes &operator=(const FilaDeConfirmacoes &) = delete;

    void pedir(const QString &numero, const QString &texto)
    {
        {
            std::lock_guard trava(m_mutex);
            m_pedidos.append({numero, texto});
        }
        m_sinal.notify_one();
    }

private:
    void executar()
    {
        std::unique_ptr<Gateway> gateway;
        for (;;) {
            QPair<QString, QString> pedido;
            {
                std::unique_lock trava(m_mutex);
                m_sinal.wait(trava, [this] { return m_fim || !m_pedidos.isEmpty(); });
                // Tests the queue, not m_fim: with two answers left at shutdown, both are sent and
                // the third pass returns.
                if (m_pedidos.isEmpty())
                    return;
                pedido = m_pedidos.takeFirst();
            }
            // Created and used only on this thread, since a Gateway isn't thread-safe, and not
            // before the first answer needs it.
            if (!gateway) {
                gateway = std::make_unique<Gateway>(m_acesso);
                gateway->definirAcentos(m_acentos);
            }
            const auto &[numero, texto] = pedido;
            const QString discado = RegrasTexto::SomenteNumeros(Respostas::NumeroDoRegistro(numero));
            // Runs with the mutex released, so pedir can append meanwhile. The id is 0 because no
            // report address was given; a failure is logged, not retried.
            const RespostaGateway resposta = gateway->enviar(0, discado, texto);
            if (m_registrar)
                m_registrar(resposta.tipo == RespostaGateway::Tipo::Aceita
                                ? QStringLiteral("confirmação de saída enviada a %1 pelo gateway").arg(Mascarado(numero))
                                : QStringLiteral("confirmação de saída a %1 não enviada pelo gateway: %2")
                                      .arg(Mascarado(numero), emUmaLinha(resposta.motivo)));
        }
    }

    const Gateway::Acesso m_acesso;
    const bool m_acentos;
    const std::function<void(const QString &)> m_registrar;
    std::mutex m_mutex;
    std::condition_variable m_sinal;
    QList<QPair<QString, QString>> m_pedidos;
    bool m_fim = false;
    std::thread m_linha; // last: starts once the rest is set up
};

} // namespace

Confirmacao confirmacaoPeloGateway(const Gateway::Acesso &acesso, bool acentos,
                                   std::function<void(const QString &)> registrar)
{
    // The queue can't be copied but std::function must be, hence the shared pointer. Whoever drops
    // the last copy waits in join until the queued answers have been tried.
    auto fila = std::make_shared<FilaDeConfirmacoes>(acesso, acentos, std::move(registrar));
    return [fila](const QString &numero, const QString &texto) { fila->pedir(numero, texto); };
}

} // namespace Fila
