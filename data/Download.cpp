#include "Download.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include "Curl.h"

namespace {

size_t escrever(char *dados, size_t tamanho, size_t n, void *destino)
{
    auto *arquivo = static_cast<QSaveFile *>(destino);
    const qint64 total = qint64(tamanho * n);
    return arquivo->write(dados, total) == total ? size_t(total) : 0;
}

} // namespace

namespace Download {

bool baixarSeguro(const QString &url, const QString &destino, const QString &certificadosCA, QString *erro)
{
    auto falha = [erro](const QString &texto) {
        if (erro)
            *erro = texto;
        return false;
    };
    const QUrl endereco(url);
    if (!endereco.isValid() || endereco.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0)
        return falha(QStringLiteral("O endereço de atualização não usa HTTPS: %1").arg(url));

    QDir().mkpath(QFileInfo(destino).absolutePath());
    QSaveFile arquivo(destino);
    if (!arquivo.open(QIODevice::WriteOnly))
        return falha(QStringLiteral("Não foi possível gravar %1: %2").arg(destino, arquivo.errorString()));

    CURL *curl = novaTransferenciaCurl();
    if (!curl)
        return falha(QStringLiteral("Não foi possível iniciar a transferência."));

    const QByteArray urlBytes = endereco.toEncoded();
    const QByteArray ca = QFile::encodeName(certificadosCA);
    char mensagem[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!certificadosCA.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 300L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, mensagem);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, escrever);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &arquivo);
    const CURLcode resultado = curl_easy_perform(curl);
    curl_easy_cleanup(curl);

    if (resultado != CURLE_OK) {
        arquivo.cancelWriting();
        const QString detalhe = mensagem[0] ? QString::fromLocal8Bit(mensagem)
                                            : QString::fromLatin1(curl_easy_strerror(resultado));
        return falha(QStringLiteral("Falha ao baixar %1: %2").arg(url, detalhe));
    }
    if (!arquivo.commit())
        return falha(QStringLiteral("Não foi possível gravar %1: %2").arg(destino, arquivo.errorString()));
    return true;
}

} // namespace Download
