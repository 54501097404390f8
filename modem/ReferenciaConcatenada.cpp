/*
 * Reads the counter file, hands out its value and writes back the successor, with a lock file
 * beside it held from the read to the write.
 */
#include "ReferenciaConcatenada.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

TReferenciaConcatenada::TReferenciaConcatenada(QString arquivo) : m_arquivo(std::move(arquivo))
{
    if (m_arquivo.isEmpty())
        m_arquivo = QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                        .filePath(QStringLiteral("referencia-concatenada"));
}

int TReferenciaConcatenada::Proxima()
{
    QDir().mkpath(QFileInfo(m_arquivo).absolutePath());
    // Two senders of the same user take their values one after the other.
    QLockFile trava(m_arquivo + QStringLiteral(".lock"));
    trava.setStaleLockTime(10000);
    const bool travado = trava.tryLock(2000);

    int valor = -1;
    QFile leitura(m_arquivo);
    // Without the lock the file is neither read nor written; the value then comes from memory or
    // from chance. A number outside 0-255 counts as no value.
    if (travado && leitura.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int lido = leitura.readAll().trimmed().toInt(&ok);
        if (ok && lido >= 0 && lido <= 255)
            valor = lido;
    }
    if (valor < 0)
        valor = m_memoria >= 0 ? m_memoria : static_cast<int>(QRandomGenerator::global()->bounded(256));
    // The count wraps: after 254 comes 255, then 0.
    m_memoria = (valor + 1) % 256;

    if (travado) {
        // The new content replaces the counter only at commit(), so an interrupted write leaves
        // the old number.
        QSaveFile escrita(m_arquivo);
        if (escrita.open(QIODevice::WriteOnly)) {
            escrita.write(QByteArray::number(m_memoria) + '\n');
            escrita.commit();
        }
    }
    return valor;
}
