#pragma once

#include "Configuracao.h"

#include <QSqlDatabase>
#include <QString>

// The one database connection of the system, "mySQLDatabase1".
namespace Conexao {

inline const QString Nome = QStringLiteral("mySQLDatabase1");

// Opens the connection with the settings given (connect time-out 30 s, client compression).
// On failure returns false and fills `erro` with the server's message, which never holds
// the password.
bool abrir(const Configuracao &cfg, QString *erro, const QString &nome = Nome);

// The open connection of the process.
QSqlDatabase banco(const QString &nome = Nome);

// The text of an error with every occurrence of the password removed.
QString semSegredo(const QString &texto, const QString &segredo);

} // namespace Conexao
