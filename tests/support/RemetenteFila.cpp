#include "RemetenteFila.h"

#include "Configuracao.h"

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
    // No settings file: the database comes through the environment, as any key may.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VARUNO_CONFIG"), QStringLiteral("/nonexistent/varuno.conf"));
    const Configuracao &cfg = banco.configuracao();
    env.insert(QStringLiteral("VARUNO_BANCO_HOST"), cfg.bancoHost());
    env.insert(QStringLiteral("VARUNO_BANCO_PORTA"), QString::number(cfg.bancoPorta()));
    env.insert(QStringLiteral("VARUNO_BANCO_NOME"), cfg.bancoNome());
    env.insert(QStringLiteral("VARUNO_BANCO_USUARIO"), cfg.bancoUsuario());
    env.insert(QStringLiteral("VARUNO_FILA_PAUSA"), QStringLiteral("1"));
    for (auto it = ajustes.cbegin(); it != ajustes.cend(); ++it)
        env.insert(it.key(), it.value());
    m_processo.setProcessEnvironment(env);
    m_processo.setProcessChannelMode(QProcess::MergedChannels);
    m_processo.start(ModemVirtual::programa(QStringLiteral("varuno-fila")), argumentos);
}

RemetenteFila::~RemetenteFila()
{
    if (m_processo.state() != QProcess::NotRunning) {
        m_processo.kill();
        m_processo.waitForFinished(5000);
    }
}

int RemetenteFila::terminar(int ms)
{
    if (!m_processo.waitForFinished(ms) || m_processo.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_processo.exitCode();
}

QString RemetenteFila::saida()
{
    m_saida += QString::fromUtf8(m_processo.readAll());
    return m_saida;
}
