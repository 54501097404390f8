#pragma once

#include <QString>
#include <QStringList>

// What the member benchmarks share: a private MariaDB (scripts/mariadb-private) holding a
// database of generated members, the program's connection opened on it, and a way to time a
// statement through the `mariadb` command-line client.
namespace BancoDeMembros {

// The login that owns one member in `parteDoGrande` (a fifth by default); the others are
// spread over 49 more logins.
inline const QString LoginGrande = QStringLiteral("GRANDE");

// Starts (or reuses) the server in `pasta`, makes sure the database `banco` holds `membros`
// generated members, one in `parteDoGrande` of them LoginGrande's (generating them only when
// it does not), and opens the program's connection on it. Exits the process with a message
// on failure.
void preparar(const QString &pasta, const QString &banco, int membros, int parteDoGrande = 5);

// The members of LoginGrande.
int membrosDoGrande();

// The first city of LoginGrande, alphabetically.
QString primeiraCidade();

// Runs the statements through the `mariadb` client on the same server and database, each
// with its values bound through PREPARE/EXECUTE, and returns the milliseconds the client
// reported for each EXECUTE (rows read included). The rows the client prints are read and
// dropped as they come, so that a long result never swells this process.
QList<double> tempoNoCliente(const QList<QPair<QString, QVariantList>> &comandos);

// "EXPLAIN" of a statement with its values, as the client prints it.
QString explain(const QString &sql, const QVariantList &valores);

// Peak resident memory of this process so far, in MB.
double picoDeMemoriaMB();

} // namespace BancoDeMembros
