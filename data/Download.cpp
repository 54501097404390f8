/*
 * Runs HTTPS GETs through libcurl and delivers the body to a file or to memory. Both public
 * functions wrap their sink in a callback, choose a set of limits and call transferir, which
 * checks the address, configures a TransferenciaSegura and blocks until it ends. libcurl hands
 * each chunk to receber, which counts it before passing it to the sink. A failure comes back as
 * false, with motivo turning libcurl's code into the reason.
 */
#include "Download.h"

#include "Configuracao.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <functional>

TransferenciaSegura::TransferenciaSegura(const QString &certificadosCA)
    : m_ca(QFile::encodeName(certificadosCA))
{
    // The static is initialised once even when threads arrive together. A failed setup is
    // remembered too, so later objects get a null handle; callers must test curl() before using
    // it.
    static const bool iniciado = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    m_curl = iniciado ? curl_easy_init() : nullptr;
    if (!m_curl)
        return;
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 is the value that makes libcurl require the certificate to name the host.
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_ca.isEmpty())
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, m_ca.constData());
    // Starting values; a caller may set them again on the handle, as transferir does.
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, 300L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    // libcurl keeps this address and writes into the member during a transfer, so the object must
    // not move; copying is deleted for the same handle and buffer.
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_mensagem);
}

TransferenciaSegura::~TransferenciaSegura()
{
    if (m_curl)
        curl_easy_cleanup(m_curl);
}

QString TransferenciaSegura::detalhe(CURLcode resultado) const
{
    // Some failures leave the buffer empty; the general text for the code then stands in.
    return m_mensagem[0] ? QString::fromLocal8Bit(m_mensagem)
                         : QString::fromLatin1(curl_easy_strerror(resultado));
}

namespace {

// What one transfer may take: its time limits, the redirects it follows and the size of its
// body (0: any).
struct Limites
{
    long segundosConexao;
    // Counts from the start, connecting included.
    long segundosTotal;
    long redirecionamentos;
    qint64 bytes;
};

// Receives the body as it arrives; false stops the transfer.
using Escritor = std::function<bool(const char *dados, qint64 tamanho)>;

// What receber carries from one chunk to the next. The sink is only pointed to, so it must outlive
// the transfer.
struct Recepcao
{
    const Escritor *escrever;
    qint64 limite;
    qint64 recebidos = 0;
    // Tells a body over the limit from a sink that failed: libcurl reports both as
    // CURLE_WRITE_ERROR.
    bool excedeu = false;
};

// Returning a count other than the one received makes libcurl abort. With a limit of 1048576 and
// 1040000 bytes already in, a chunk of 16384 makes 1056384, so it is refused before the sink sees
// it.
size_t receber(char *dados, size_t tamanho, size_t n, void *destino)
{
    auto *r = static_cast<Recepcao *>(destino);
    const qint64 total = qint64(tamanho * n);
    r->recebidos += total;
    if (r->limite > 0 && r->recebidos > r->limite) {
        r->excedeu = true;
        return 0;
    }
    return (*r->escrever)(dados, total) ? size_t(total) : 0;
}

// Why a transfer failed, in words for the operator; libcurl's own text where it helps.
QString motivo(const TransferenciaSegura &t, CURLcode resultado, const Recepcao &r, const Limites &limites)
{
    switch (resultado) {
    case CURLE_HTTP_RETURNED_ERROR: {
        long codigo = 0;
        curl_easy_getinfo(t.curl(), CURLINFO_RESPONSE_CODE, &codigo);
        return QStringLiteral("o servidor respondeu com o código de erro %1").arg(codigo);
    }
    // transferir refuses a start address that is not https by itself, so this message speaks of
    // the redirect.
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("o servidor redirecionou para um endereço que não é HTTPS");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("o servidor redirecionou mais de %1 vezes").arg(limites.redirecionamentos);
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("o servidor não respondeu a tempo");
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("o servidor não foi encontrado");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("não foi possível conectar ao servidor");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("o certificado do servidor não é confiável (%1)").arg(t.detalhe(resultado));
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("a conexão segura (TLS) falhou (%1)").arg(t.detalhe(resultado));
    // The length announced by the server was already over the limit; CURLE_WRITE_ERROR with
    // excedeu is the same refusal found while counting.
    case CURLE_FILESIZE_EXCEEDED:
        return QStringLiteral("a resposta passa de %1 bytes").arg(limites.bytes);
    case CURLE_WRITE_ERROR:
        if (r.excedeu)
            return QStringLiteral("a resposta passa de %1 bytes").arg(limites.bytes);
        // The sink itself refused the data, for example on a failed disk write; the general text
        // below serves.
        break;
    default:
        break;
    }
    return QStringLiteral("erro na transferência (%1)").arg(t.detalhe(resultado));
}

// The one HTTPS GET of the system: https only, also where a redirect leads; an error status
// fails the transfer.
bool transferir(const QString &url, const QString &certificadosCA, const Limites &limites,
                const Escritor &escrever, QString *erro)
{
    // Returns false so that each failure can be one return statement; `erro` may be null.
    auto falha = [erro](const QString &texto) {
        if (erro)
            *erro = texto;
        return false;
    };
    const QUrl endereco(url);
    if (!endereco.isValid() || endereco.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0)
        return falha(QStringLiteral("O endereço não usa HTTPS: %1").arg(url));

    TransferenciaSegura transferencia(certificadosCA);
    CURL *curl = transferencia.curl();
    if (!curl)
        return falha(QStringLiteral("Não foi possível iniciar a transferência."));

    Recepcao recepcao{&escrever, limites.bytes};
    const QByteArray urlBytes = endereco.toEncoded();
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limites.redirecionamentos);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limites.segundosConexao);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, limites.segundosTotal);
    // Stops early when the server announces its length; the count in receber covers answers that
    // do not.
    if (limites.bytes > 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limites.bytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receber);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &recepcao);
    const CURLcode resultado = transferencia.executar();
    // The address is shown without its user name and password.
    if (resultado != CURLE_OK)
        return falha(QStringLiteral("Falha ao acessar %1: %2.")
                         .arg(endereco.toDisplayString(QUrl::RemoveUserInfo),
                              motivo(transferencia, resultado, recepcao, limites)));
    return true;
}

} // namespace

namespace Download {

bool baixarSeguro(const QString &url, const QString &destino, const QString &certificadosCA, QString *erro)
{
    // The result is not tested because opening the file fails, with its own reason, when the
    // folder is missing.
    criarPastaPrivada(QFileInfo(destino).absolutePath());
    // Writes go to a temporary file that takes the destination's name only at commit, so an older
    // file survives a failed transfer.
    QSaveFile arquivo(destino);
    if (!arquivo.open(QIODevice::WriteOnly)) {
        if (erro)
            *erro = QStringLiteral("Não foi possível gravar %1: %2").arg(destino, arquivo.errorString());
        return false;
    }
    const Escritor gravar = [&arquivo](const char *dados, qint64 tamanho) {
        // A short write returns false, which makes receber stop the transfer.
        return arquivo.write(dados, tamanho) == tamanho;
    };
    if (!transferir(url, certificadosCA, {30, 300, 5, 0}, gravar, erro)) {
        arquivo.cancelWriting();
        return false;
    }
    // Write errors held back until the data is flushed show up here, so success is known only
    // after this call.
    if (!arquivo.commit()) {
        if (erro)
            *erro = QStringLiteral("Não foi possível gravar %1: %2").arg(destino, arquivo.errorString());
        return false;
    }
    return true;
}

std::optional<QByteArray> obterSeguro(const QString &url, const QString &certificadosCA, QString *erro)
{
    QByteArray corpo;
    const Escritor guardar = [&corpo](const char *dados, qint64 tamanho) {
        corpo.append(dados, tamanho);
        return true;
    };
    // On failure the part already received is dropped with `corpo`.
    if (!transferir(url, certificadosCA, {15, 60, 5, LimiteResposta}, guardar, erro))
        return std::nullopt;
    return corpo;
}

} // namespace Download
