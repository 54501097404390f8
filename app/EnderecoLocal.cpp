/*
 * Asks the system for the host name and resolves it; the name is stored in the session before the
 * lookup, so it stays there even when no IPv4 address is found.
 */
#include "EnderecoLocal.h"

#include "Sessao.h"

#include <QHostAddress>
#include <QHostInfo>

QString EnderecoLocal()
{
    const QString nome = QHostInfo::localHostName().left(255);
    sessao().NomeHostLocal = nome;
    const QHostInfo info = QHostInfo::fromName(nome);
    for (const QHostAddress &endereco : info.addresses()) {
        if (endereco.protocol() == QAbstractSocket::IPv4Protocol)
            return endereco.toString();
    }
    return QStringLiteral("127.0.0.1");
}
