#pragma once

#include <QProcess>
#include <QString>

// The stand-in of tools/servicos/gateway_falho.py: a gateway's send interface that swallows
// its requests, answers late or echoes the password, on a free port of 127.0.0.1, for the
// length of a test.
class GatewayFalho
{
public:
    // `modo` and `segundos` as the script takes them ("engolir", "segundo", "atrasar", "ecoar").
    explicit GatewayFalho(const QString &modo, double segundos = 0);
    ~GatewayFalho();
    GatewayFalho(const GatewayFalho &) = delete;
    GatewayFalho &operator=(const GatewayFalho &) = delete;

    bool pronto() const { return m_porta != 0; }
    // "http://127.0.0.1:PORT" and `caminho` ("/cgi-bin/sendsms" when empty).
    QString endereco(const QString &caminho = QString()) const;
    // The requests it has read whole so far.
    int pedidos();

private:
    QProcess m_processo;
    QByteArray m_saida;
    quint16 m_porta = 0;
};
