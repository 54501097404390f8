/*
 * Keeps one session per process, created on first use, and normalises logins.
 */
#include "Sessao.h"

Sessao &sessao()
{
    static Sessao s;
    return s;
}

QString Sessao::chaveDoLogin(const QString &login)
{
    QString s = login;
    // "12.345/6-7" ends as "1234567".
    s.remove(QLatin1Char('.'));
    s.remove(QLatin1Char('-'));
    s.remove(QLatin1Char('/'));
    return s;
}
