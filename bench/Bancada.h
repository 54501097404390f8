#pragma once

// What the database benchmarks share: stopping on a failure, the private server and database
// that must be had, and running a statement with bound values that must succeed.

#include "TestDatabase.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>
#include <cstdio>
#include <cstdlib>

namespace Bancada {

// Prints "<program>: texto" and ends the benchmark with status 2.
[[noreturn]] inline void falhar(const QString &texto)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(texto));
    std::exit(2);
}

// The run's private server, and a database of its own on it: the benchmark ends when either
// could not be had.
inline void exigir(const ServidorPrivado &servidor)
{
    if (!servidor.ok())
        falhar(servidor.erro());
}
inline void exigir(const TestDatabase &banco)
{
    if (!banco.ok())
        falhar(banco.erro());
}

inline void executar(QSqlQuery &q, const QString &sql, const QVariantList &valores = {})
{
    q.prepare(sql);
    for (const QVariant &v : valores)
        q.addBindValue(v);
    if (!q.exec())
        falhar(sql.left(200) + QStringLiteral(": ") + q.lastError().text());
}

} // namespace Bancada
