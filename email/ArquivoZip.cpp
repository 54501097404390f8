/*
 * Builds a zip archive on disk with libzip, all or nothing: criar opens the destination, queues
 * each input file as a source under a free entry name, and lets zip_close do the reading,
 * compressing and writing. The set of used names lives for one call. Failures after the open
 * discard the archive first and then delete the destination.
 */
#include "ArquivoZip.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <zip.h>

namespace ArquivoZip {

namespace {

QString nomeLivre(const QString &nome, QSet<QString> &usados)
{
    QString candidato = nome;
    const QFileInfo info(nome);
    const QString base = info.completeBaseName();
    const QString sufixo = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // The first candidate is the name itself, so numbering starts at 2: a second foto.jpg becomes
    // foto (2).jpg, and a.tar.gz becomes a.tar (2).gz. Comparing in lower case makes Foto.JPG
    // clash too.
    for (int n = 2; usados.contains(candidato.toLower()); ++n)
        candidato = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(sufixo);
    usados.insert(candidato.toLower());
    return candidato;
}

QString textoDoErro(zip_t *arquivo)
{
    return QString::fromLocal8Bit(zip_strerror(arquivo));
}

} // namespace

bool criar(const QString &destino, const QStringList &arquivos, QString *erro)
{
    auto falha = [&](const QString &texto) {
        QFile::remove(destino);
        if (erro)
            *erro = texto;
        return false;
    };
    QFile::remove(destino);
    int codigo = 0;
    zip_t *zip = zip_open(QFile::encodeName(destino).constData(), ZIP_CREATE | ZIP_TRUNCATE, &codigo);
    if (!zip) {
        zip_error_t e;
        zip_error_init_with_code(&e, codigo);
        const QString texto = QString::fromLocal8Bit(zip_error_strerror(&e));
        zip_error_fini(&e);
        return falha(QStringLiteral("Não foi possível criar o arquivo compactado: %1").arg(texto));
    }
    QSet<QString> usados;
    for (const QString &caminho : arquivos) {
        const QFileInfo info(caminho);
        if (!info.isFile() || !info.isReadable()) {
            zip_discard(zip);
            return falha(QStringLiteral("Não foi possível ler o arquivo %1.").arg(caminho));
        }
        zip_source_t *fonte = zip_source_file(zip, QFile::encodeName(caminho).constData(), 0, -1);
        if (!fonte) {
            const QString texto = textoDoErro(zip);
            zip_discard(zip);
            return falha(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(caminho, texto));
        }
        const QByteArray nome = nomeLivre(info.fileName(), usados).toUtf8();
        // On success the archive owns fonte; after a failed add it still belongs to this function
        // and needs zip_source_free.
        const zip_int64_t indice = zip_file_add(zip, nome.constData(), fonte, ZIP_FL_ENC_UTF_8);
        if (indice < 0) {
            zip_source_free(fonte);
            const QString texto = textoDoErro(zip);
            zip_discard(zip);
            return falha(QStringLiteral("Não foi possível compactar o arquivo %1: %2").arg(caminho, texto));
        }
        zip_set_file_compression(zip, zip_uint64_t(indice), ZIP_CM_DEFLATE, 1);
    }
    if (zip_close(zip) != 0) {
        // A failed zip_close leaves the archive open, and the error text must be copied before
        // zip_discard frees it.
        const QString texto = textoDoErro(zip);
        zip_discard(zip);
        return falha(QStringLiteral("Não foi possível gravar o arquivo compactado: %1").arg(texto));
    }
    return true;
}

} // namespace ArquivoZip
