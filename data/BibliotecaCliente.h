#pragma once

// Inside the data layer only: the client library's own handle of a connection Qt's driver
// opened, for what QtSql does not offer (loads from memory, rows streamed as they come).

#include <mysql.h>

class QSqlDriver;

namespace Conexao {

// The client library's handle of an open connection; null when the driver is not MariaDB's
// (or MySQL's) or the connection is closed.
MYSQL *alcaDaBiblioteca(const QSqlDriver *driver);

} // namespace Conexao
