/*
 * Runs a virtual modem program as a child process and reads back what it did. The constructor
 * keeps the link, the record and the command log in one temporary folder and waits for the link to
 * appear. The readers open those files anew on each call, so they report what has been written up
 * to that moment.
 */
#include "ModemVirtual.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

QString ModemVirtual::programa(const QString &nome)
{
    return QDir(qEnvironmentVariable("VARUNO_BIN_DIR")).filePath(nome);
}

ModemVirtual::ModemVirtual(const QStringList &argumentos)
{
    QStringList todos = {QStringLiteral("--link"), porta(), QStringLiteral("--record"),
                         m_pasta.filePath(QStringLiteral("enviadas.txt")), QStringLiteral("--log"),
                         m_pasta.filePath(QStringLiteral("comandos.txt"))};
    todos += argumentos;
    m_processo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_processo.start(programa(QStringLiteral("varuno-virtual-modem")), todos);
    if (!m_processo.waitForStarted(5000))
        return;
    // The link appears only once the modem answers.
    QDeadlineTimer prazo(10000);
    // A process that dies ends the wait early, since its link can no longer appear. In that case,
    // and after ten seconds, m_pronto stays false.
    while (!prazo.hasExpired() && m_processo.state() == QProcess::Running) {
        if (QFileInfo(porta()).isSymLink()) {
            m_pronto = true;
            return;
        }
        QThread::msleep(10);
    }
}

ModemVirtual::~ModemVirtual()
{
    if (m_processo.state() != QProcess::NotRunning) {
        m_processo.terminate();
        if (!m_processo.waitForFinished(5000))
            m_processo.kill();
        // Collects the process after kill(); if it has already ended, this returns at once.
        m_processo.waitForFinished(2000);
    }
}

QString ModemVirtual::porta() const
{
    return m_pasta.filePath(QStringLiteral("modem"));
}

QList<ModemVirtual::Sms> ModemVirtual::enviadas() const
{
    QList<Sms> lista;
    QFile arquivo(m_pasta.filePath(QStringLiteral("enviadas.txt")));
    if (!arquivo.open(QIODevice::ReadOnly))
        return lista;
    while (!arquivo.atEnd()) {
        const QList<QByteArray> campos = arquivo.readLine().trimmed().split('\t');
        // Three fields are a text-mode record and six a PDU one. A line of another shape is
        // skipped.
        if (campos.size() != 3 && campos.size() != 6)
            continue;
        Sms sms;
        sms.referencia = QString::fromLatin1(campos[0]);
        sms.numero = QString::fromLatin1(campos[1]);
        sms.texto = QByteArray::fromHex(campos[2]);
        if (campos.size() == 6) {
            sms.codificacao = QString::fromLatin1(campos[3]);
            // "2/3" gives parte 2 and partes 3; value() yields an empty array, and so 0, where a
            // piece is absent.
            const QList<QByteArray> parte = campos[4].split('/');
            sms.parte = parte.value(0).toInt();
            sms.partes = parte.value(1).toInt();
            sms.referenciaConcatenada = campos[5].toInt();
        }
        lista.append(sms);
    }
    return lista;
}

void ModemVirtual::esquecerComandos() const
{
    QFile arquivo(m_pasta.filePath(QStringLiteral("comandos.txt")));
    if (arquivo.exists())
        arquivo.resize(0);
}

QStringList ModemVirtual::comandos() const
{
    QFile arquivo(m_pasta.filePath(QStringLiteral("comandos.txt")));
    if (!arquivo.open(QIODevice::ReadOnly))
        return {};
    // Without SkipEmptyParts the newline that ends the log would add an empty command.
    return QString::fromLatin1(arquivo.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
