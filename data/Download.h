#pragma once

#include <QByteArray>
#include <QString>
#include <curl/curl.h>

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

// Downloads over HTTPS only, with the server's certificate and host name verified.
namespace Download {

// Fetches `url` into the file `destino` (created with its folder; replaced only when the whole
// transfer succeeded). `certificadosCA` names a CA bundle to trust in place of the system's
// (empty: the system's). Returns false with a Portuguese reason in `erro` when the address is
// not https, the certificate is not trusted, or the server answers with an error.
bool baixarSeguro(const QString &url, const QString &destino, const QString &certificadosCA, QString *erro);

} // namespace Download
