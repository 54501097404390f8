#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>
#include <array>

// The sent history counted per day and per lot, for the chart of the sent messages window.
//
// Every item state falls in one of four groups:
//  - Enviadas: the modem or the queue sent it, or may have ("Incerto"), and no delivery report
//    has come ("Enviado");
//  - Entregues: its report says it arrived ("Entregue");
//  - Não entregues: it did not arrive and will not unless resent ("Não entregue", "Falhou",
//    and "Não enviado" of a lot stopped before it);
//  - Na fila: it is still on its way out ("Pendente", "Enviando", "Na fila").
// A state this system does not write (rows of an older installation) counts as sent.
namespace ResumoDeEnvios {

enum class Grupo { Enviadas = 0, Entregues, NaoEntregues, NaFila };
inline constexpr int QuantidadeDeGrupos = 4;

// The group of an item's state.
Grupo GrupoDoEstado(const QString &status);
// The group's caption: "Enviadas", "Entregues", "Não entregues", "Na fila".
QString NomeDoGrupo(Grupo grupo);

// The items of the headers of one day, per group.
struct Dia
{
    QDate data;
    std::array<int, QuantidadeDeGrupos> quantos{};

    int em(Grupo grupo) const { return quantos.at(size_t(grupo)); }
    int total() const;
};

// The items of one header and how many of them were delivered.
struct Lote
{
    int itens = 0;
    int entregues = 0;

    // The delivered share as the grid shows it ("67%", rounded down so that 100% means every
    // item); empty for a header without items.
    QString parcelaEntregue() const;
};

struct Resumo
{
    QList<Dia> dias;        // the days with items, in order; a header without a date has none
    QHash<int, Lote> lotes; // by header code (codmensagem), the headers with items
};

// Counts the items of the headers that `cabecalhos` lists, in one grouped statement.
// `cabecalhos` is the history grid's own SELECT (its bound values in `valores`): a list of
// cadhistoricomensagem rows whose columns include `codmensagem` and `data` under those names;
// its ORDER BY, if any, does not matter. Raises Conexao::ErroBanco.
Resumo Contar(const QString &cabecalhos, const QVariantList &valores);

// The grouped statement Contar runs over `cabecalhos` (for a plan or a benchmark).
QString ConsultaAgrupada(const QString &cabecalhos);

} // namespace ResumoDeEnvios
