#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

// The recipients of a lot: the mobile numbers of the login's members, narrowed by city, state
// and birthday. Every value, the login included, is a bound value.
namespace Destinatarios {

struct Filtro
{
    std::optional<QString> cidade;
    std::optional<QString> uf;
    // Birthdays from the first date's (month, day) to the second's, both included; when the
    // first comes later in the year the range wraps over the year's end (20/12 to 10/01).
    std::optional<std::pair<QDate, QDate>> aniversario;
};

struct Consulta
{
    QString sql;
    QVariantList valores;
};

// The union of the members' tel1, tel2 and tel3 that pass the mobile test (a number in two
// columns of one member once, two members sharing a number twice), plus the extra numbers of
// `Telefone` (code 0, the city as the name) for the login named by
// Empresas/EmpresaTelefonesAvulsos. Columns: reponsavel, resp_celular, codcli, cliente. The
// numbers on the list of the login's organisation (Respostas::ListaDeSaida, read when the
// statement is built) are left out.
Consulta consulta(const Filtro &filtro);
// How many recipients of the filter consulta leaves out for being on that list.
int deFora(const Filtro &filtro);

// Whether the login reaches the extra numbers of `Telefone`.
bool usaTelefonesAvulsos();

// The values of the filter lists: the distinct cities (or states) of the login's members,
// with those of `Telefone` for the login of the extra numbers, in order.
QStringList cidades();
QStringList ufs();

// The birthday condition on `coluna` for the range, with its two bound values appended to
// `valores`. `coluna` is a column name of the statement's own text.
QString condicaoAniversario(const QString &coluna, const QDate &inicio, const QDate &fim,
                            QVariantList &valores);

} // namespace Destinatarios
