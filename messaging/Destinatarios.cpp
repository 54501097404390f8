/*
 * Builds the queries that pick the recipients of a sending from the logged user's clients and, for
 * one configured company, from the Telefone table as well. The filter's parts are appended as SQL
 * text while their values go into a parallel list, so both must grow in the same order. The city
 * and state lists for the filter come from the same two sources.
 */
#include "Destinatarios.h"

#include "Conexao.h"
#include "Configuracao.h"
#include "RegrasTexto.h"
#include "Sessao.h"

#include <QSqlQuery>

namespace Destinatarios {

namespace {

// Month and day as one comparable number, the year left out: 25 December gives 1225 and 10 January
// gives 110.
int mesDia(const QDate &d)
{
    return d.month() * 100 + d.day();
}

// Distinct non-empty values of one column. UNION also removes values common to both tables, and
// the ORDER BY sorts the joined result by the alias of the first SELECT. The column names are
// inserted as SQL text, so they must come from code and not from input.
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

// The empty test keeps an unset company from matching a session without a user name.
bool usaTelefonesAvulsos()
{
    const QString empresa = configuracao().empresaTelefonesAvulsos();
    return !empresa.isEmpty() && empresa == sessao().UsuarioLogado;
}

QString condicaoAniversario(const QString &coluna, const QDate &inicio, const QDate &fim,
                            QVariantList &valores)
{
    const QString dia = QStringLiteral("(MONTH(%1) * 100 + DAYOFMONTH(%1))").arg(coluna);
    valores << mesDia(inicio) << mesDia(fim);
    // A period that crosses the new year has a start above its end. From 20/12 to 10/01 the
    // numbers are 1220 and 110, and BETWEEN would match nothing; the OR form takes days from 1220
    // on or up to 110. Both forms use the two values in the order just added.
    if (mesDia(inicio) <= mesDia(fim))
        return QStringLiteral("%1 BETWEEN ? AND ?").arg(dia);
    return QStringLiteral("(%1 >= ? OR %1 <= ?)").arg(dia);
}

// One SELECT per phone column, joined by UNION: a client with three different mobiles yields three
// rows, and one with the same number in two columns yields a single row.
Consulta consulta(const Filtro &filtro)
{
    Consulta c;
    QStringList partes;
    for (const char *coluna : {"tel1", "tel2", "tel3"}) {
        const QString tel = QString::fromLatin1(coluna);
        QString parte = QStringLiteral("SELECT cliente AS reponsavel, %1 AS resp_celular, codcli, cliente "
                                       "FROM cadcliente WHERE usuario = ? AND %1 <> ? AND %2")
                            .arg(tel, RegrasTexto::CondicaoCelularSql(tel));
        c.valores << sessao().UsuarioLogado << RegrasTexto::TelefoneVazio;
        if (filtro.cidade) {
            parte += QStringLiteral(" AND cidade = ?");
            c.valores << *filtro.cidade;
        }
        if (filtro.uf) {
            parte += QStringLiteral(" AND uf = ?");
            c.valores << *filtro.uf;
        }
        if (filtro.aniversario)
            parte += QStringLiteral(" AND ") + condicaoAniversario(QStringLiteral("dtnascimento"),
                                                                   filtro.aniversario->first,
                                                                   filtro.aniversario->second, c.valores);
        partes << parte;
    }
    if (usaTelefonesAvulsos()) {
        // UNION matches columns by position: the city fills both name columns and 0 stands for the
        // client code.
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
        partes << parte;
    }
    c.sql = partes.join(QStringLiteral(" UNION "));
    return c;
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
