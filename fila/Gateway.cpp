#include "Gateway.h"

#include "Configuracao.h"
#include "Download.h"
#include "Historico.h"
#include "Pdu.h"
#include "RegrasTexto.h"
#include "Windows1252.h"

#include <QUrl>
#include <array>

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

struct Gateway::Dados
{
    Acesso acesso;
    QString relatorios;
    QString erro;
    QByteArray url;
    std::unique_ptr<TransferenciaSegura> transferencia;
    // The headers that every message carries, built once; the two of each message are linked
    // after the last of them for the length of one transfer.
    curl_slist *fixos = nullptr;
    curl_slist *ultimoFixo = nullptr;
    QByteArray resposta;
    int conexoes = 0;
    int vezesDoPedido = 0; // antesDoPedido of the message in hand
    Sigilo sigilo;

    ~Dados() { curl_slist_free_all(fixos); }

    void cabecalho(const QByteArray &linha)
    {
        curl_slist *nova = curl_slist_append(fixos, linha.constData());
        if (!nova) {
            erro = QStringLiteral("Memória insuficiente para preparar o gateway.");
            return;
        }
        fixos = nova;
        ultimoFixo = nova;
        while (ultimoFixo->next)
            ultimoFixo = ultimoFixo->next;
    }

    // A text of the gateway or of libcurl with the password taken out, in whatever form the
    // peer chose to echo it.
    QString semSegredo(const QString &texto) const { return sigilo.aplicar(texto); }
};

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

    d->transferencia = std::make_unique<TransferenciaSegura>(QString());
    CURL *curl = d->transferencia->curl();
    if (!curl) {
        d->erro = QStringLiteral("Não foi possível iniciar a conexão com o gateway.");
        return;
    }
    curl_easy_setopt(curl, CURLOPT_URL, d->url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, guardarResposta);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d->resposta);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, antesDoPedido);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &d->vezesDoPedido);
    definirLimites(10, 30);

    d->cabecalho("Expect:");
    d->cabecalho("X-Kannel-Username: " + d->acesso.usuario.toUtf8());
    d->cabecalho("X-Kannel-Password: " + d->acesso.senha.toUtf8());
    if (!d->acesso.conta.isEmpty())
        d->cabecalho("X-Kannel-Account: " + d->acesso.conta.toUtf8());
    if (!d->relatorios.isEmpty())
        d->cabecalho("X-Kannel-DLR-Mask: " + QByteArray::number(StatusRelatorio::Pedidos));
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
    if (!d->transferencia || !d->transferencia->curl())
        return;
    curl_easy_setopt(d->transferencia->curl(), CURLOPT_CONNECTTIMEOUT, segundosConexao);
    curl_easy_setopt(d->transferencia->curl(), CURLOPT_TIMEOUT, segundosTotal);
}

bool Gateway::discadoValido(const QString &discado)
{
    return RegrasTexto::SomenteNumerosLote(discado) == discado && (discado.size() == 10 || discado.size() == 11);
}

RespostaGateway Gateway::enviar(qint64 id, const QString &discado, const QString &texto, const QByteArray &token)
{
    if (!d->erro.isEmpty())
        return {RespostaGateway::Tipo::Inalcancavel, d->erro};
    if (!discadoValido(discado))
        return {RespostaGateway::Tipo::Recusada, TextoDiscadoInvalido};
    const QString digitos = discado;

    // 7-bit: the gateway turns the text into the GSM alphabet (from Windows-1252 without
    // accents, or from UTF-8 when they are kept and all fit); UCS-2 for any other kept text.
    const bool ucs2 = m_acentos && Pdu::CodificacaoDoTexto(texto) == Pdu::TCodificacao::Ucs2;
    const QByteArray corpo =
        m_acentos ? texto.toUtf8() : Windows1252::paraBytes(RegrasTexto::RetiraAcentuacao(texto));
    QByteArray tipo = m_acentos ? "Content-Type: text/plain; charset=UTF-8"
                                : "Content-Type: text/plain; charset=windows-1252";
    QByteArray codificacao = ucs2 ? "X-Kannel-Coding: 2" : "X-Kannel-Coding: 0";
    const QByteArray para = "X-Kannel-To: 55" + digitos.toLatin1();
    QByteArray retorno;
    std::array<curl_slist, 4> proprios{};
    proprios[0].data = const_cast<char *>(para.constData());
    proprios[0].next = &proprios[1];
    proprios[1].data = tipo.data();
    proprios[1].next = &proprios[2];
    proprios[2].data = codificacao.data();
    if (!d->relatorios.isEmpty()) {
        // The gateway fills in %d (the report type), %T (its time) and %A (the SMS centre's
        // words); the id says which message the report is about.
        retorno = "X-Kannel-DLR-Url: " + d->relatorios.toUtf8() + "?id=" + QByteArray::number(id) +
                  (token.isEmpty() ? QByteArray() : "&token=" + token.toPercentEncoding()) +
                  "&status=%d&hora=%T&resposta=%A";
        proprios[3].data = retorno.data();
        proprios[2].next = &proprios[3];
    }
    d->ultimoFixo->next = &proprios[0];

    CURL *curl = d->transferencia->curl();
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, d->fixos);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, corpo.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(corpo.size()));
    d->resposta.clear();
    d->vezesDoPedido = 0;
    const CURLcode resultado = d->transferencia->executar();
    d->ultimoFixo->next = nullptr;
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    long novas = 0;
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &novas);
    d->conexoes += int(novas);

    if (resultado != CURLE_OK) {
        const QString motivo =
            d->semSegredo(QStringLiteral("O gateway não respondeu: %1").arg(d->transferencia->detalhe(resultado)));
        // The whole request went out (or went out once and libcurl wanted to post it again):
        // whatever followed, the gateway may have taken the message.
        curl_off_t enviados = 0;
        curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &enviados);
        const bool tomado = d->vezesDoPedido > 1 || (d->vezesDoPedido == 1 && enviados >= corpo.size());
        return {tomado ? RespostaGateway::Tipo::Incerta : RespostaGateway::Tipo::Inalcancavel, motivo};
    }

    long codigo = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &codigo);
    QString resposta = QString::fromUtf8(d->resposta).simplified();
    if (d->resposta.size() >= kLimiteResposta)
        resposta += QStringLiteral("…");
    resposta = d->semSegredo(resposta);
    if (codigo >= 200 && codigo < 300 &&
        (resposta.startsWith(QLatin1String("0:")) || resposta.startsWith(QLatin1String("3:"))))
        return {RespostaGateway::Tipo::Aceita, resposta};
    if (resposta.isEmpty())
        resposta = QStringLiteral("(sem texto)");
    return {RespostaGateway::Tipo::Recusada,
            QStringLiteral("O gateway recusou a mensagem (HTTP %1): %2").arg(codigo).arg(resposta)};
}

} // namespace Fila
