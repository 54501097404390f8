/*
 * Builds the SQL that picks a lot's recipients and the value lists for its filters. The consulta
 * and deFora functions share one builder, montar, and differ only in which side of the exclusion
 * list they keep, so a change to the filters reaches both the sending and the count. The SQL text
 * and its bound values grow side by side: the markers are positional, so each value must be
 * appended in the order its marker appears in the final statement. The login comes from the
 * session at each call.
 */
#include "Destinatarios.h"

#include "Conexao.h"
#include "Configuracao.h"
#include "RegrasTexto.h"
#include "Respostas.h"
#include "Sessao.h"

#include <QSqlQuery>

namespace Destinatarios {

namespace {

// Turns a date into a number that sorts by month and day whatever the year: 20/12 gives 1220 and
// 10/01 gives 110.
int mesDia(const QDate &d)
{
    return d.month() * 100 + d.day();
}

// The column names are spliced into the text, so they must be identifiers from the code, while the
// login is bound. UNION drops a value found in both tables, and the final ORDER BY sorts the whole
// union by the first SELECT's alias.
QStringList lista(const QString &coluna, const QString &colunaAvulsos)
{
    QString sql =
        QStringLiteral("SELECT DISTINCT %1 AS valor FROM cadcliente WHERE usuario = ? AND %1 IS NOT NULL "
                       "AND %1 <> ''")
            .arg(coluna);
    QVariantList valores{sessao().UsuarioLogado};
    if (usaTelefonesAvulsos())
        sql += QStringLiteral(" UNION SELECT DISTINCT %1 FROM Telefone WHERE %1 IS NOT NULL AND %1 <> ''")
                   .arg(colunaAvulsos);
    sql += QStringLiteral(" ORDER BY valor");
    QSqlQuery q(Conexao::banco());
    Conexao::executar(q, sql, valores, Conexao::Tipo::Leitura);
    QStringList valoresLidos;
    while (q.next())
        valoresLidos << q.value(0).toString();
    return valoresLidos;
}

} // namespace

bool usaTelefonesAvulsos()
{
    const QString empresa = configuracao().empresaTelefonesAvulsos();
    // Without the emptiness test, an unset setting would match an empty login.
    return !empresa.isEmpty() && empresa == sessao().UsuarioLogado;
}

QString condicaoAniversario(const QString &coluna, const QDate &inicio, const QDate &fim,
                            QVariantList &valores)
{
    const QString dia = QStringLiteral("(MONTH(%1) * 100 + DAYOFMONTH(%1))").arg(coluna);
    // Both forms below take their two markers in this order, start then end, so the values are
    // appended before the form is chosen.
    valores << mesDia(inicio) << mesDia(fim);
    if (mesDia(inicio) <= mesDia(fim))
        return QStringLiteral("%1 BETWEEN ? AND ?").arg(dia);
    // From 20/12 to 10/01, BETWEEN 1220 AND 110 would match nothing; here 1225 passes the first
    // test and 105 the second.
    return QStringLiteral("(%1 >= ? OR %1 <= ?)").arg(dia);
}

namespace {

enum class Quem { Destinatarios, DeFora };

// The recipients of the filter, and the numbers on the list of the login's organisation
// (Respostas::ListaDeSaida) left out of them, or those alone.
Consulta montar(const Filtro &filtro, Quem quem)
{
    Consulta c;
    const Respostas::ListaDeSaida saida(sessao().UsuarioLogado);
    const auto naLista = [&](const QString &coluna) {
        return QStringLiteral(" AND ") + saida.condicao(coluna, quem == Quem::DeFora, c.valores);
    };
    // Each member row is read once and offers its three numbers (a derived table of three
    // rows joined to it); DISTINCT then keeps a number found in two columns of one member once,
    // and two members sharing a number twice, as a union of the three columns would.
    QString membros =
        QStringLiteral("SELECT c.cliente AS reponsavel, ELT(k.n, c.tel1, c.tel2, c.tel3) AS resp_celular, "
                       "c.codcli, c.cliente FROM cadcliente c "
                       "STRAIGHT_JOIN (SELECT 1 AS n UNION ALL SELECT 2 UNION ALL SELECT 3) k "
                       "WHERE c.usuario = ?");
    c.valores << sessao().UsuarioLogado;
    // Tests whether a city was given, not whether it has text: an empty string still adds the
    // condition.
    if (filtro.cidade) {
        membros += QStringLiteral(" AND c.cidade = ?");
        c.valores << *filtro.cidade;
    }
    if (filtro.uf) {
        membros += QStringLiteral(" AND c.uf = ?");
        c.valores << *filtro.uf;
    }
    if (filtro.aniversario)
        membros += QStringLiteral(" AND ") + condicaoAniversario(QStringLiteral("c.dtnascimento"),
                                                                 filtro.aniversario->first,
                                                                 filtro.aniversario->second, c.valores);
    // An empty column of the member (NULL) fails the comparison and drops out here. Both arguments
    // go in one call, so a percent sign in the first is not taken for a place marker.
    c.sql = QStringLiteral("SELECT DISTINCT reponsavel, resp_celular, codcli, cliente FROM (%1) m "
                           "WHERE resp_celular <> ? AND %2")
                .arg(membros, RegrasTexto::CondicaoCelularSql(QStringLiteral("resp_celular")));
    c.valores << RegrasTexto::TelefoneVazio;
    c.sql += naLista(QStringLiteral("resp_celular"));

    if (usaTelefonesAvulsos()) {
        // The columns match the members' by position, and the union takes its names from the first
        // SELECT.
        QString parte =
            QStringLiteral("SELECT Cidade, Telefone, 0, Cidade FROM Telefone WHERE Telefone <> ? AND %1")
                .arg(RegrasTexto::CondicaoCelularSql(QStringLiteral("Telefone")));
        c.valores << RegrasTexto::TelefoneVazio;
        if (filtro.cidade) {
            parte += QStringLiteral(" AND Cidade = ?");
            c.valores << *filtro.cidade;
        }
        if (filtro.uf) {
            parte += QStringLiteral(" AND UF = ?");
            c.valores << *filtro.uf;
        }
        // Called last because this condition closes the branch, after the city and state markers.
        parte += naLista(QStringLiteral("Telefone"));
        c.sql += QStringLiteral(" UNION ") + parte;
    }
    return c;
}

} // namespace

Consulta consulta(const Filtro &filtro)
{
    return montar(filtro, Quem::Destinatarios);
}

int deFora(const Filtro &filtro)
{
    const Consulta c = montar(filtro, Quem::DeFora);
    QSqlQuery q(Conexao::banco());
    // Counts rows, so a number shared by two members counts twice, as it would in consulta.
    Conexao::executar(q, QStringLiteral("SELECT COUNT(*) FROM (%1) f").arg(c.sql), c.valores,
                      Conexao::Tipo::Leitura);
    return q.next() ? q.value(0).toInt() : 0;
}

QStringList cidades()
{
    return lista(QStringLiteral("cidade"), QStringLiteral("Cidade"));
}

QStringList ufs()
{
    return lista(QStringLiteral("uf"), QStringLiteral("UF"));
}

} // namespace Destinatarios
