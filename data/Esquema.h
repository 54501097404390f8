#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <utility>

namespace Esquema {

// CREATE TABLE statements of the three message tables, in the order they are run.
const QStringList &tabelasDeMensagens();

// Runs the three statements through `qry` (each creates its table only when missing),
// ignoring every error.
void criarTabelasDeMensagens(QSqlQuery &qry);

// The user code (cadusuario.Serial) has one width wherever it is stored.
inline constexpr int LarguraCodigoUsuario = 90;
// Every column that stores it, as (table, column).
const QList<std::pair<QString, QString>> &colunasDeCodigoDeUsuario();
// A table whose rows belong to an organisation through its owner key (the login without ".",
// "-" and "/"), and what its rows are called when they are counted for the operator.
struct ColunaDaOrganizacao
{
    QString tabela;
    QString coluna;
    QString descricao; // plural: "membros"
};
// Every such table: members, templates, signatures, history, queue and the queue's logs. The
// access log (`login`) is a record of the sessions as they were and belongs to nobody's data.
const QList<ColunaDaOrganizacao> &colunasDaOrganizacao();

// Widens those of the columns that an older database has narrower, keeping their rows;
// returns the errors met.
QStringList alargarCodigoDeUsuario(const QSqlDatabase &db);

// Statements of an SQL script: one statement ends at a line ending in ';'; lines starting
// with "--" and blank lines are skipped.
QStringList comandosDoScript(const QString &script);

// Runs each statement of the script once, in order; returns the errors met (empty: all ran).
QStringList executarScript(const QSqlDatabase &db, const QString &script);

// Text of a script shipped with the program: "esquema.sql" (the tables the system expects)
// or "demo.sql" (demonstration data).
QString scriptEmbutido(const QString &nome);

// `nome` quoted as a MySQL identifier: a backquote inside doubles, so the name cannot end
// the quoting.
QString identificador(const QString &nome);

} // namespace Esquema
