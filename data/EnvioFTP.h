#pragma once

#include <QByteArray>
#include <QString>

// Uploads over explicit FTPS only: the session starts in clear on the FTP port, is switched to
// TLS with AUTH TLS before the login, and the data connections are protected too. A server
// that does not offer TLS never receives the user name or the password, and nothing falls
// back to clear text. The server's certificate and host name are verified.
namespace EnvioFTP {

struct Servidor
{
    QString host;
    int porta = 21;
    QString usuario;
    QString senha;
    QString certificadosCA; // PEM bundle to trust in place of the system's (empty: the system's)
};

// Stores `conteudo` as `nome` in the absolute folder `pasta` of the server (for example
// "/www/imagensup/ESCOLA/"), creating the folders that are missing and replacing a file of
// that name. Returns false with a reason in `erro`; the reason never holds the password.
bool enviarSeguro(const Servidor &servidor, const QString &pasta, const QString &nome,
                  const QByteArray &conteudo, QString *erro);

} // namespace EnvioFTP
