/*
 * Turns a query that lists message headers into delivery totals per header and per day, with one
 * grouped read. Contar runs the SQL of ConsultaAgrupada, maps each row's status through
 * GrupoDoEstado and adds its count to both totals. Dia and Lote derive their sum and percentage
 * from those counts.
 */
#include "ResumoDeEnvios.h"

#include "Conexao.h"
#include "Despacho.h"
#include "Historico.h"

#include <QMap>
#include <QSqlQuery>

namespace ResumoDeEnvios {

Grupo GrupoDoEstado(const QString &status)
{
    using E = Historico::EstadoItem;
    // A status that EstadoDoTexto does not recognise counts as Enviado, so its items stay in the
    // totals.
    switch (Historico::EstadoDoTexto(status).value_or(E::Enviado)) {
    case E::Entregue:
        return Grupo::Entregues;
    case E::NaoEntregue:
    case E::Falhou:
    case E::NaoEnviado:
        return Grupo::NaoEntregues;
    case E::Pendente:
    case E::Enviando:
    case E::NaFila:
        return Grupo::NaFila;
    case E::Enviado:
    case E::Incerto:
        break;
    }
    return Grupo::Enviadas;
}

QString NomeDoGrupo(Grupo grupo)
{
    switch (grupo) {
    case Grupo::Enviadas:
        return QStringLiteral("Enviadas");
    case Grupo::Entregues:
        return QStringLiteral("Entregues");
    case Grupo::NaoEntregues:
        return QStringLiteral("Não entregues");
    case Grupo::NaFila:
        return QStringLiteral("Na fila");
    }
    return {};
}

int Dia::total() const
{
    int soma = 0;
    for (int q : quantos)
        soma += q;
    return soma;
}

QString Lote::parcelaEntregue() const
{
    if (itens <= 0)
        return {};
    // Widened before multiplying, since int would overflow past 21,474,836. The division
    // truncates: 199 of 200 gives "99%".
    return QString::number(qint64(entregues) * 100 / itens) + QLatin1Char('%');
}

// `cabecalhos` must expose data and codmensagem; a header without items yields no row.
QString ConsultaAgrupada(const QString &cabecalhos)
{
    // The grid's list as a derived table, which the server merges into this statement: the
    // headers are read from (usuario, data, codmensagem) and each one's items from
    // (codmensagem, status), and the groups follow the order of those keys.
    return QStringLiteral("SELECT c.data, c.codmensagem, i.status, COUNT(*) FROM (%1) c "
                          "JOIN cadhistoricomensagemitens i ON i.codmensagem = c.codmensagem "
                          "GROUP BY c.data, c.codmensagem, i.status")
        .arg(cabecalhos);
}

Resumo Contar(const QString &cabecalhos, const QVariantList &valores)
{
    QSqlQuery q(Conexao::banco());
    q.setForwardOnly(true);
    Conexao::executar(q, ConsultaAgrupada(cabecalhos), valores, Conexao::Tipo::Leitura);
    Resumo resumo;
    QMap<QDate, Dia> dias;
    while (q.next()) {
        const QDate data = q.value(0).toDate();
        const int cabecalho = q.value(1).toInt();
        const Grupo grupo = GrupoDoEstado(q.value(2).toString());
        const int quantos = q.value(3).toInt();
        // A header returns once per status: rows of 2 Falhou and 3 NaoEnviado add 5 to itens.
        Lote &lote = resumo.lotes[cabecalho];
        lote.itens += quantos;
        if (grupo == Grupo::Entregues)
            lote.entregues += quantos;
        // An undated header keeps its lot but enters no day, so the days may sum to less.
        if (!data.isValid())
            continue;
        Dia &dia = dias[data];
        dia.data = data;
        dia.quantos[size_t(grupo)] += quantos;
    }
    // QMap yields the days in ascending date order.
    resumo.dias = dias.values();
    return resumo;
}

} // namespace ResumoDeEnvios
