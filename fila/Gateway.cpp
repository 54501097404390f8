#include "Gateway.h"

#include "Configuracao.h"
#include "Download.h"
#include "Historico.h"
#include "Pdu.h"
#include "RegrasTexto.h"
#include "Windows1252.h"

#include <QUrl>
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace Fila {

bool StatusRelatorio::valido(int status)
{
    return status == Entregue || status == NaoEntregue || status == NaFila || status == AceitaNoCentro ||
           status == FalhaNoCentro;
}

QString StatusRelatorio::situacao(int status)
{
    if (status == Entregue)
        return Historico::Texto(Historico::EstadoItem::Entregue);
    if (status == NaoEntregue || status == FalhaNoCentro)
        return Historico::Texto(Historico::EstadoItem::NaoEntregue);
    return QString();
}

namespace {

// The longest answer kept from the gateway (Kannel's are one short line).
constexpr qsizetype kLimiteResposta = 4096;

bool temControle(const QString &texto)
{
    for (const QChar c : texto) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

size_t guardarResposta(char *dados, size_t tamanho, size_t n, void *destino)
{
    auto *corpo = static_cast<QByteArray *>(destino);
    const qsizetype total = qsizetype(tamanho * n);
    if (corpo->size() < kLimiteResposta)
        corpo->append(dados, std::min(total, kLimiteResposta - corpo->size()));
    return tamanho * n;
}

// Called by libcurl before each time it sends the request. A second time within one message
// is libcurl's own retry on a fresh connection after a kept one took the request and closed
// without a byte of answer: the gateway may have sent that SMS, so the retry is refused.
int antesDoPedido(void *vezes, char *, char *, int, int)
{
    return ++*static_cast<int *>(vezes) > 1 ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

// The alternatives of one character of a secret in the forms Sigilo knows.
QString formasDe(char32_t c)
{
    const QString letra = QString::fromUcs4(&c, 1);
    QStringList formas{QRegularExpression::escape(letra)};
    QString porcento;
    for (const char byte : letra.toUtf8()) {
        const QString hex = QStringLiteral("%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0'));
        porcento += QLatin1Char('%');
        for (const QChar h : hex)
            porcento += h.isLetter() ? QStringLiteral("[%1%2]").arg(h, h.toUpper()) : QString(h);
    }
    formas << porcento;
    if (c == U' ')
        formas << QStringLiteral("\\+");
    if (c == U'"' || c == U'\\' || c == U'\'')
        formas << QStringLiteral("\\\\") + QRegularExpression::escape(letra);
    return QStringLiteral("(?:") + formas.join(QLatin1Char('|')) + QLatin1Char(')');
}

Sigilo &sigiloGlobal()
{
    static Sigilo s;
    return s;
}

} // namespace

Sigilo::Sigilo(const QString &segredo)
{
    if (segredo.isEmpty())
        return;
    QString padrao;
    for (const char32_t c : segredo.toUcs4())
        padrao += formasDe(c);
    m_formas.setPattern(padrao);
    // Compiled now: the object is then only read, also from other threads.
    m_formas.optimize();
}

QString Sigilo::aplicar(QString texto) const
{
    if (!m_formas.pattern().isEmpty() && m_formas.isValid())
        texto.replace(m_formas, QStringLiteral("***"));
    return texto;
}

void definirSigilo(const QString &segredo)
{
    sigiloGlobal() = Sigilo(segredo);
}

const Sigilo &sigilo()
{
    return sigiloGlobal();
}

// One transfer of the gateway: its libcurl handle (whose connection the multi handle keeps
// for the next message), the headers that every message carries, built once (the four of each
// message are linked after the last of them for the length of one transfer), and the message
// in hand.
struct Canal
{
    std::unique_ptr<TransferenciaSegura> transferencia;
    curl_slist *fixos = nullptr;
    curl_slist *ultimoFixo = nullptr;
    QByteArray resposta;
    int vezesDoPedido = 0; // antesDoPedido of the message in hand
    QByteArray corpo, tipo, codificacao, para, retorno;
    std::array<curl_slist, 4> proprios{};
    CURLcode resultado = CURLE_OK;

    Canal() = default;
    Canal(const Canal &) = delete;
    Canal &operator=(const Canal &) = delete;
    ~Canal() { curl_slist_free_all(fixos); }

    bool cabecalho(const QByteArray &linha)
    {
        curl_slist *nova = curl_slist_append(fixos, linha.constData());
        if (!nova)
            return false;
        fixos = nova;
        ultimoFixo = nova;
        while (ultimoFixo->next)
            ultimoFixo = ultimoFixo->next;
        return true;
    }
};

struct Gateway::Dados
{
    Acesso acesso;
    QString relatorios;
    QString erro;
    QByteArray url;
    long segundosConexao = 10, segundosTotal = 30;
    // The first one is made with the gateway; the others when messages are posted at once.
    std::vector<std::unique_ptr<Canal>> canais;
    // The connections of every transfer, kept between messages.
    CURLM *multi = nullptr;
    int conexoes = 0;
    Sigilo sigilo;

    ~Dados()
    {
        canais.clear();
        if (multi)
            curl_multi_cleanup(multi);
    }

    // A transfer set up for the gateway; null (with the reason in `falha`) when libcurl could
    // not start.
    std::unique_ptr<Canal> novoCanal(QString &falha);
    // Sets up the channel for the message, or says why it does not go.
    std::optional<RespostaGateway> preparar(Canal &c, const Pedido &p, bool acentos);
    // What the gateway made of the message once its transfer ended.
    RespostaGateway concluir(Canal &c);

    // A text of the gateway or of libcurl with the password taken out, in whatever form the
    // peer chose to echo it.
    QString semSegredo(const QString &texto) const { return sigilo.aplicar(texto); }
};

std::unique_ptr<Canal> Gateway::Dados::novoCanal(QString &falha)
{
    auto c = std::make_unique<Canal>();
    c->transferencia = std::make_unique<TransferenciaSegura>(QString());
    CURL *curl = c->transferencia->curl();
    if (!curl) {
        falha = QStringLiteral("Não foi possível iniciar a conexão com o gateway.");
        return nullptr;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, guardarResposta);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &c->resposta);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, antesDoPedido);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &c->vezesDoPedido);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, segundosConexao);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, segundosTotal);
    bool ok = c->cabecalho("Expect:") && c->cabecalho("X-Kannel-Username: " + acesso.usuario.toUtf8()) &&
              c->cabecalho("X-Kannel-Password: " + acesso.senha.toUtf8());
    if (ok && !acesso.conta.isEmpty())
        ok = c->cabecalho("X-Kannel-Account: " + acesso.conta.toUtf8());
    if (ok && !relatorios.isEmpty())
        ok = c->cabecalho("X-Kannel-DLR-Mask: " + QByteArray::number(StatusRelatorio::Pedidos));
    if (!ok) {
        falha = QStringLiteral("Memória insuficiente para preparar o gateway.");
        return nullptr;
    }
    return c;
}

Gateway::Acesso Gateway::acessoDaConfiguracao(const Configuracao &cfg, const QString &url, const QString &conta)
{
    Acesso acesso{url, cfg.valor("Gateway/Usuario"), cfg.valor("Gateway/Senha"), conta};
    if (acesso.usuario.isEmpty())
        throw ErroConfiguracao(
            QStringLiteral("Informe o usuário do gateway (Gateway/Usuario) no arquivo de configuração."));
    return acesso;
}

Gateway::Gateway(Acesso acesso, const QString &enderecoRelatorios) : d(std::make_unique<Dados>())
{
    d->acesso = std::move(acesso);
    d->relatorios = enderecoRelatorios;
    d->sigilo = Sigilo(d->acesso.senha);

    QUrl url(d->acesso.url, QUrl::StrictMode);
    const QString esquema = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (esquema != QLatin1String("http") && esquema != QLatin1String("https")) ||
        !url.userInfo().isEmpty()) {
        d->erro = QStringLiteral("Endereço do gateway inválido: %1 (use http://servidor:porta ou "
                                 "https://servidor:porta, sem usuário nem senha).")
                      .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
        return;
    }
    // The smsbox itself, or its send interface named in full.
    if (url.path().isEmpty() || url.path() == QLatin1String("/"))
        url.setPath(QStringLiteral("/cgi-bin/sendsms"));
    d->url = url.toEncoded();
    if (temControle(d->acesso.usuario) || temControle(d->acesso.senha) || temControle(d->acesso.conta) ||
        temControle(d->relatorios)) {
        d->erro = QStringLiteral("O usuário, a senha, a conta do gateway e o endereço da escuta não podem "
                                 "ter quebras de linha nem caracteres de controle.");
        return;
    }

    d->multi = curl_multi_init();
    if (!d->multi) {
        d->erro = QStringLiteral("Não foi possível iniciar a conexão com o gateway.");
        return;
    }
    if (std::unique_ptr<Canal> c = d->novoCanal(d->erro))
        d->canais.push_back(std::move(c));
}

Gateway::~Gateway() = default;

QString Gateway::erro() const
{
    return d->erro;
}

QString Gateway::enderecoEnvio() const
{
    return QString::fromLatin1(d->url);
}

int Gateway::conexoesAbertas() const
{
    return d->conexoes;
}

void Gateway::definirLimites(long segundosConexao, long segundosTotal)
{
    d->segundosConexao = segundosConexao;
    d->segundosTotal = segundosTotal;
    for (const auto &c : d->canais) {
        curl_easy_setopt(c->transferencia->curl(), CURLOPT_CONNECTTIMEOUT, segundosConexao);
        curl_easy_setopt(c->transferencia->curl(), CURLOPT_TIMEOUT, segundosTotal);
    }
}

bool Gateway::discadoValido(const QString &discado)
{
    return RegrasTexto::SomenteNumerosLote(discado) == discado && (discado.size() == 10 || discado.size() == 11);
}

RespostaGateway Gateway::enviar(qint64 id, const QString &discado, const QString &texto, const QByteArray &token)
{
    return enviarVarias({{id, discado, texto, token}}, 1).constFirst();
}

std::optional<RespostaGateway> Gateway::Dados::preparar(Canal &c, const Pedido &p, bool acentos)
{
    if (!discadoValido(p.discado))
        return RespostaGateway{RespostaGateway::Tipo::Recusada, TextoDiscadoInvalido};

    // 7-bit: the gateway turns the text into the GSM alphabet (from Windows-1252 without
    // accents, or from UTF-8 when they are kept and all fit); UCS-2 for any other kept text.
    const bool ucs2 = acentos && Pdu::CodificacaoDoTexto(p.texto) == Pdu::TCodificacao::Ucs2;
    c.corpo = acentos ? p.texto.toUtf8() : Windows1252::paraBytes(RegrasTexto::RetiraAcentuacao(p.texto));
    c.tipo = acentos ? "Content-Type: text/plain; charset=UTF-8" : "Content-Type: text/plain; charset=windows-1252";
    c.codificacao = ucs2 ? "X-Kannel-Coding: 2" : "X-Kannel-Coding: 0";
    c.para = "X-Kannel-To: 55" + p.discado.toLatin1();
    c.proprios = {};
    c.proprios[0].data = c.para.data();
    c.proprios[0].next = &c.proprios[1];
    c.proprios[1].data = c.tipo.data();
    c.proprios[1].next = &c.proprios[2];
    c.proprios[2].data = c.codificacao.data();
    c.retorno.clear();
    if (!relatorios.isEmpty()) {
        // The gateway fills in %d (the report type), %T (its time) and %A (the SMS centre's
        // words); the id says which message the report is about.
        c.retorno = "X-Kannel-DLR-Url: " + relatorios.toUtf8() + "?id=" + QByteArray::number(p.id) +
                    (p.token.isEmpty() ? QByteArray() : "&token=" + p.token.toPercentEncoding()) +
                    "&status=%d&hora=%T&resposta=%A";
        c.proprios[3].data = c.retorno.data();
        c.proprios[2].next = &c.proprios[3];
    }
    c.ultimoFixo->next = &c.proprios[0];

    CURL *curl = c.transferencia->curl();
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, c.fixos);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, c.corpo.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(c.corpo.size()));
    c.resposta.clear();
    c.vezesDoPedido = 0;
    // A transfer that never ends in the multi handle's account (it could not run) counts as cut.
    c.resultado = CURLE_GOT_NOTHING;
    return std::nullopt;
}

RespostaGateway Gateway::Dados::concluir(Canal &c)
{
    CURL *curl = c.transferencia->curl();
    c.ultimoFixo->next = nullptr;
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    long novas = 0;
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &novas);
    conexoes += int(novas);

    if (c.resultado != CURLE_OK) {
        const QString motivo =
            semSegredo(QStringLiteral("O gateway não respondeu: %1").arg(c.transferencia->detalhe(c.resultado)));
        // The whole request went out (or went out once and libcurl wanted to post it again):
        // whatever followed, the gateway may have taken the message.
        curl_off_t enviados = 0;
        curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &enviados);
        const bool tomado = c.vezesDoPedido > 1 || (c.vezesDoPedido == 1 && enviados >= c.corpo.size());
        return {tomado ? RespostaGateway::Tipo::Incerta : RespostaGateway::Tipo::Inalcancavel, motivo};
    }

    long codigo = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &codigo);
    QString resposta = QString::fromUtf8(c.resposta).simplified();
    if (c.resposta.size() >= kLimiteResposta)
        resposta += QStringLiteral("…");
    resposta = semSegredo(resposta);
    if (codigo >= 200 && codigo < 300 &&
        (resposta.startsWith(QLatin1String("0:")) || resposta.startsWith(QLatin1String("3:"))))
        return {RespostaGateway::Tipo::Aceita, resposta};
    if (resposta.isEmpty())
        resposta = QStringLiteral("(sem texto)");
    return {RespostaGateway::Tipo::Recusada,
            QStringLiteral("O gateway recusou a mensagem (HTTP %1): %2").arg(codigo).arg(resposta)};
}

QList<RespostaGateway> Gateway::enviarVarias(const QList<Pedido> &pedidos, int simultaneas)
{
    QList<RespostaGateway> respostas(pedidos.size());
    if (!d->erro.isEmpty()) {
        respostas.fill({RespostaGateway::Tipo::Inalcancavel, d->erro});
        return respostas;
    }
    const qsizetype limite = std::clamp<qsizetype>(simultaneas, 1, MaximoSimultaneas);
    // The message each channel has in hand (-1: none).
    std::vector<qsizetype> emMaos;
    qsizetype proximo = 0;
    int ativas = 0;
    QString falha;
    // Posts the next messages on the free channels, up to the limit.
    const auto iniciar = [&] {
        while (proximo < pedidos.size() && ativas < limite) {
            std::size_t livre = 0;
            while (livre < emMaos.size() && emMaos[livre] >= 0)
                ++livre;
            if (livre == d->canais.size()) {
                std::unique_ptr<Canal> novo = d->novoCanal(falha);
                if (!novo) {
                    // No channel more: the others wait for the ones in hand.
                    if (ativas > 0)
                        return;
                    respostas[proximo++] = {RespostaGateway::Tipo::Inalcancavel, falha};
                    continue;
                }
                d->canais.push_back(std::move(novo));
            }
            if (livre == emMaos.size())
                emMaos.push_back(-1);
            Canal &c = *d->canais[livre];
            if (const auto recusa = d->preparar(c, pedidos.at(proximo), m_acentos)) {
                respostas[proximo++] = *recusa;
                continue;
            }
            if (curl_multi_add_handle(d->multi, c.transferencia->curl()) != CURLM_OK) {
                d->concluir(c);
                respostas[proximo++] = {RespostaGateway::Tipo::Inalcancavel,
                                        QStringLiteral("Não foi possível iniciar a conexão com o gateway.")};
                continue;
            }
            emMaos[livre] = proximo++;
            ++ativas;
        }
    };
    const auto terminar = [&](std::size_t k) {
        Canal &c = *d->canais[k];
        curl_multi_remove_handle(d->multi, c.transferencia->curl());
        respostas[emMaos[k]] = d->concluir(c);
        emMaos[k] = -1;
        --ativas;
    };
    iniciar();
    while (ativas > 0) {
        int correndo = 0;
        if (curl_multi_perform(d->multi, &correndo) != CURLM_OK)
            break;
        int restantes = 0;
        while (CURLMsg *msg = curl_multi_info_read(d->multi, &restantes)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            for (std::size_t k = 0; k < emMaos.size(); ++k)
                if (emMaos[k] >= 0 && d->canais[k]->transferencia->curl() == msg->easy_handle) {
                    d->canais[k]->resultado = msg->data.result;
                    terminar(k);
                    break;
                }
        }
        iniciar();
        if (ativas > 0 && curl_multi_poll(d->multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
            break;
    }
    // The multi handle failed: the messages in hand are judged by how far they went, the
    // others were never posted.
    for (std::size_t k = 0; k < emMaos.size(); ++k)
        if (emMaos[k] >= 0)
            terminar(k);
    while (proximo < pedidos.size())
        respostas[proximo++] = {RespostaGateway::Tipo::Inalcancavel,
                                QStringLiteral("Não foi possível iniciar a conexão com o gateway.")};
    return respostas;
}

} // namespace Fila
