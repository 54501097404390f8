#pragma once

#include <QString>

// Downloads over HTTPS only, with the server's certificate and host name verified.
namespace Download {

// Fetches `url` into the file `destino` (created with its folder; replaced only when the whole
// transfer succeeded). `certificadosCA` names a CA bundle to trust in place of the system's
// (empty: the system's). Returns false with a Portuguese reason in `erro` when the address is
// not https, the certificate is not trusted, or the server answers with an error.
bool baixarSeguro(const QString &url, const QString &destino, const QString &certificadosCA, QString *erro);

} // namespace Download
