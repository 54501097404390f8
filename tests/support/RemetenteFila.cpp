/*
 * Runs varuno-fila as a child process on a test's database and collects its exit code and output.
 * The constructor that takes a modem only builds a command line and delegates to the other one.
 * That one sets environment, channels and output file before start(), because QProcess applies
 * them when the process is launched.
 */
#include "RemetenteFila.h"

#include "Configuracao.h"

#include <QFile>

RemetenteFila::RemetenteFila(const TestDatabase &banco, const ModemVirtual &modem, const QStringList &opcoes,
                             const QHash<QString, QString> &ajustes)
    : RemetenteFila(banco,
                    QStringList{QStringLiteral("--model"), QStringLiteral("modGenerico"), QStringLiteral("--port"),
                                modem.porta(), QStringLiteral("--timeout"), QStringLiteral("500")} +
                        opcoes,
                    ajustes)
{
}

RemetenteFila::RemetenteFila(const TestDatabase &banco, const QStringList &argumentos,
                             const QHash<QString, QString> &ajustes)
{
    QProcessEnvironment env = banco.ambienteDoPrograma();
    env.insert(QStringLiteral("VARUNO_FILA_PAUSA"), QStringLiteral("1"));
    // Inserted last, so that an entry of `ajustes` replaces a database variable or the pause set
    // above.
    for (auto it = ajustes.cbegin(); it != ajustes.cend(); ++it)
        env.insert(it.key(), it.value());
    m_processo.setProcessEnvironment(env);
    m_processo.setProcessChannelMode(QProcess::MergedChannels);
    m_processo.setStandardOutputFile(m_pasta.filePath(QStringLiteral("saida.txt")));
    m_processo.start(ModemVirtual::programa(QStringLiteral("varuno-fila")), argumentos);
}

RemetenteFila::~RemetenteFila()
{
    if (m_processo.state() != QProcess::NotRunning) {
        // The sender is killed without a request to finish, so a message it is working on may be
        // cut off.
        m_processo.kill();
        m_processo.waitForFinished(5000);
    }
}

int RemetenteFila::terminar(int ms)
{
    // A sender that ended while the test waited for something else is already finished:
    // waitForFinished would say false for it.
    if (m_processo.state() != QProcess::NotRunning && !m_processo.waitForFinished(ms))
        return -1;
    // An exit code means nothing after a crash or a failed start, so both become -1.
    if (m_processo.error() == QProcess::FailedToStart || m_processo.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_processo.exitCode();
}

QString RemetenteFila::saida()
{
    QFile arquivo(m_pasta.filePath(QStringLiteral("saida.txt")));
    return arquivo.open(QIODevice::ReadOnly) ? QString::fromUtf8(arquivo.readAll()) : QString();
}
