#include "Download.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

TransferenciaSegura::TransferenciaSegura(const QString &certificadosCA)
    : m_ca(QFile::encodeName(certificadosCA))
{
    static const bool iniciado = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    m_curl = iniciado ? curl_easy_init() : nullptr;
    if (!m_curl)
        return;
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_ca.isEmpty())
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, m_ca.constData());
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, 300L);
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_mensagem);
}

TransferenciaSegura::~TransferenciaSegura()
{
    if (m_curl)
        curl_easy_cleanup(m_curl);
}

QString TransferenciaSegura::detalhe(CURLcode resultado) const
{
    return m_mensagem[0] ? QString::fromLocal8Bit(m_mensagem)
                         : QString::fromLatin1(curl_easy_strerror(resultado));
}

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

    TransferenciaSegura transferencia(certificadosCA);
    CURL *curl = transferencia.curl();
    if (!curl)
        return falha(QStringLiteral("Não foi possível iniciar a transferência."));

    const QByteArray urlBytes = endereco.toEncoded();
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, escrever);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &arquivo);
    const CURLcode resultado = transferencia.executar();

    if (resultado != CURLE_OK) {
        arquivo.cancelWriting();
        return falha(QStringLiteral("Falha ao baixar %1: %2").arg(url, transferencia.detalhe(resultado)));
    }
    if (!arquivo.commit())
        return falha(QStringLiteral("Não foi possível gravar %1: %2").arg(destino, arquivo.errorString()));
    return true;
}

} // namespace Download
