/*
 * Uploads one in-memory file over FTP protected by TLS. enviarSeguro checks its arguments, takes a
 * verified handle from TransferenciaSegura, builds the address with endereco and lets libcurl pull
 * the content through ler. The read position kept in Leitura is compared with the content's size
 * at the end. The call blocks, so its local buffers outlive the transfer.
 */
#include "EnvioFTP.h"

#include "Download.h"

#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cstring>

namespace {

// Points at the caller's bytes without copying them; `posicao` is the next byte to send.
struct Leitura
{
    const QByteArray *dados;
    qsizetype posicao = 0;
};

// Gives libcurl the next piece, at most what fits its buffer. For 40000 bytes and room for 16384,
// the calls return 16384, 16384 and 7232; a further one returns 0, which means the end of the
// data.
size_t ler(char *destino, size_t tamanho, size_t n, void *origem)
{
    auto *l = static_cast<Leitura *>(origem);
    const qsizetype resta = l->dados->size() - l->posicao;
    const qsizetype parte = std::min<qsizetype>(resta, qsizetype(tamanho * n));
    std::memcpy(destino, l->dados->constData() + l->posicao, size_t(parte));
    l->posicao += parte;
    return size_t(parte);
}

// "ftp://host:port/%2Fwww/imagensup/X/nome": the encoded slash makes curl start from the
// server's root instead of the login folder; every segment is percent-encoded.
QByteArray endereco(const EnvioFTP::Servidor &s, const QString &pasta, const QString &nome)
{
    QByteArray caminho = "/%2F";
    // Empty parts are dropped, so leading, trailing or doubled slashes do not matter. The name is
    // added before takeFirst, so the list has an element even for the folder "/".
    QStringList partes = pasta.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    partes << nome;
    caminho += QUrl::toPercentEncoding(partes.takeFirst());
    for (const QString &p : std::as_const(partes))
        caminho += '/' + QUrl::toPercentEncoding(p);
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(s.host);
    url.setPort(s.porta);
    // The path is joined as bytes, so QUrl cannot re-encode its %2F.
    return url.toEncoded() + caminho;
}

} // namespace

namespace EnvioFTP {

bool enviarSeguro(const Servidor &servidor, const QString &pasta, const QString &nome,
                  const QByteArray &conteudo, QString *erro)
{
    auto falha = [erro](const QString &texto) {
        if (erro)
            *erro = texto;
        return false;
    };
    if (servidor.host.trimmed().isEmpty())
        return falha(QStringLiteral("O servidor de imagens não está configurado."));
    // The name must be a single path segment; the root folder is given as "/", not as an empty
    // text.
    if (nome.isEmpty() || nome.contains(QLatin1Char('/')) || pasta.isEmpty())
        return falha(QStringLiteral("Nome de arquivo inválido: %1").arg(nome));

    // Peer and host verified, time limits and the error text come with the shared setup.
    TransferenciaSegura transferencia(servidor.certificadosCA);
    CURL *curl = transferencia.curl();
    if (!curl)
        return falha(QStringLiteral("Não foi possível iniciar a transferência."));

    const QByteArray url = endereco(servidor, pasta, nome);
    const QByteArray usuario = servidor.usuario.toUtf8();
    const QByteArray senha = servidor.senha.toUtf8();
    Leitura leitura{&conteudo};

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    // TLS on the control and the data connections, or no transfer at all.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    // Credentials go as options, never in the address (which may reach an error text).
    curl_easy_setopt(curl, CURLOPT_USERNAME, usuario.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, senha.constData());
    curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR));
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ler);
    curl_easy_setopt(curl, CURLOPT_READDATA, &leitura);
    // Lets libcurl notice an upload that ends short of this size.
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(conteudo.size()));
    // Tighter than the shared setup's 30 and 300 seconds.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    const CURLcode resultado = transferencia.executar();

    if (resultado != CURLE_OK) {
        QString detalhe = transferencia.detalhe(resultado);
        // The error text may quote the session, so the password is masked. An empty one is
        // skipped, since replacing an empty string would insert the asterisks between all the
        // characters.
        if (!servidor.senha.isEmpty())
            detalhe.replace(servidor.senha, QStringLiteral("***"));
        return falha(QStringLiteral("Falha ao enviar %1: %2").arg(nome, detalhe));
    }
    // Even after libcurl reports success, every byte must have been handed over; empty content
    // passes as 0 of 0.
    if (leitura.posicao != conteudo.size())
        return falha(QStringLiteral("Falha ao enviar %1: transferência incompleta.").arg(nome));
    return true;
}

} // namespace EnvioFTP
