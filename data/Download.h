#pragma once

#include <QByteArray>
#include <QString>
#include <curl/curl.h>
#include <optional>

// A libcurl transfer that trusts only a verified server: the peer's certificate must chain to
// the authorities given (empty: the system's list) and name the host that was asked for.
// Every transfer of the system (the update download, the e-mail) starts from this one setup.
class TransferenciaSegura
{
public:
    explicit TransferenciaSegura(const QString &certificadosCA);
    ~TransferenciaSegura();
    TransferenciaSegura(const TransferenciaSegura &) = delete;
    TransferenciaSegura &operator=(const TransferenciaSegura &) = delete;

    // Null when libcurl could not start.
    CURL *curl() const { return m_curl; }
    CURLcode executar() { return curl_easy_perform(m_curl); }
    // What went wrong in the last transfer, as libcurl says it.
    QString detalhe(CURLcode resultado) const;

private:
    CURL *m_curl = nullptr;
    QByteArray m_ca;
    char m_mensagem[CURL_ERROR_SIZE] = {};
};

// Transfers over HTTPS only, redirects included, with the server's certificate and host name
// verified. An answer with an error status (400 and above) is a failure.
namespace Download {

// Fetches `url` into the file `destino` (created with its folder; replaced only when the whole
// transfer succeeded). `certificadosCA` names a CA bundle to trust in place of the system's
// (empty: the system's). Returns false with a Portuguese reason in `erro` when the address is
// not https, the certificate is not trusted, or the server answers with an error.
bool baixarSeguro(const QString &url, const QString &destino, const QString &certificadosCA, QString *erro);

// Fetches `url` and returns its body, for a short answer read at once: connecting may take
// 15 s and the whole transfer 60 s, at most 5 redirects are followed and a body over
// `LimiteResposta` bytes is refused. Nothing, with a Portuguese reason in `erro`, on any
// failure (as baixarSeguro). Touches no widget: it may run on a worker thread.
inline constexpr qint64 LimiteResposta = 1024 * 1024;
std::optional<QByteArray> obterSeguro(const QString &url, const QString &certificadosCA, QString *erro);

} // namespace Download
