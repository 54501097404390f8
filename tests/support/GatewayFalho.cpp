/*
 * Runs a Python script as a child process and gathers its standard output in one buffer. The
 * constructor waits for the first line, which holds the port; later calls go on filling the same
 * buffer, where the requests are counted.
 */
#include "GatewayFalho.h"

#include <QDeadlineTimer>

GatewayFalho::GatewayFalho(const QString &modo, double segundos)
{
    m_processo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_processo.start(QStringLiteral("python3"),
                     {qEnvironmentVariable("VARUNO_SOURCE_DIR") + QStringLiteral("/tools/servicos/gateway_falho.py"), modo,
                      QString::number(segundos)});
    QDeadlineTimer prazo(10000);
    while (!prazo.hasExpired() && !m_saida.contains('\n') && m_processo.waitForReadyRead(int(prazo.remainingTime())))
        m_saida += m_processo.readAllStandardOutput();
    const qsizetype fim = m_saida.indexOf('\n');
    if (fim > 0)
        m_porta = quint16(m_saida.left(fim).toUInt());
}

GatewayFalho::~GatewayFalho()
{
    m_processo.kill();
    m_processo.waitForFinished(5000);
}

QString GatewayFalho::endereco(const QString &caminho) const
{
    return QStringLiteral("http://127.0.0.1:%1%2")
        .arg(m_porta)
        .arg(caminho.isEmpty() ? QStringLiteral("/cgi-bin/sendsms") : caminho);
}

// Waits at most 50 ms for new output and then counts over the whole buffer, so the result is a
// running total.
int GatewayFalho::pedidos()
{
    m_processo.waitForReadyRead(50);
    m_saida += m_processo.readAllStandardOutput();
    return int(m_saida.count("POST "));
}
