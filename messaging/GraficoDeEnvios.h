#pragma once

#include "ResumoDeEnvios.h"

#include <QChartView>
#include <QDate>
#include <QSqlQueryModel>

class QBarSet;
class QTableView;

// The chart above the sent history grid: per day of the grid's headers, their items sent,
// delivered, not delivered and still queued, as stacked bars. A click on a day's bar chooses
// that day (anywhere in its column of the plot; diaEscolhidoMudou); a click on the chosen day
// again chooses none (an invalid date).
class GraficoDeEnvios final : public QChartView
{
    Q_OBJECT
public:
    explicit GraficoDeEnvios(QWidget *pai);

    // Counts the headers that the grid lists with `cabecalhos` (its SELECT and bound values,
    // as ResumoDeEnvios::Contar takes them) and draws them; no day is chosen after it.
    const ResumoDeEnvios::Resumo &contar(const QString &cabecalhos, const QVariantList &valores);
    // Draws a summary already counted.
    void mostrar(const ResumoDeEnvios::Resumo &resumo);

    const ResumoDeEnvios::Resumo &resumo() const { return m_resumo; }
    QDate diaEscolhido() const { return m_dia; }
    // The statement and values of the last count (the grid's own list).
    const QString &cabecalhos() const { return m_cabecalhos; }
    const QVariantList &valores() const { return m_valores; }

    // The middle of a day's column, in the viewport (a null point for a day not drawn).
    QPoint pontoDoDia(const QDate &dia) const;

signals:
    void diaEscolhidoMudou(const QDate &dia);

protected:
    void mousePressEvent(QMouseEvent *evento) override;

private:
    void escolher(int indice);
    void titular();

    ResumoDeEnvios::Resumo m_resumo;
    QString m_cabecalhos;
    QVariantList m_valores;
    QDate m_dia;
};

// Shows only the rows of `grade` whose column `colunaDaData` holds `dia` (every row for an
// invalid date); returns how many show.
int mostrarSoODia(QTableView *grade, int colunaDaData, const QDate &dia);

// The header list of the sent history with, after its first `coluna` columns, one of the
// delivered share of each header's items (from the chart's summary).
class ModeloComParcela final : public QSqlQueryModel
{
public:
    ModeloComParcela(QObject *pai, int coluna) : QSqlQueryModel(pai), m_coluna(coluna) {}

    void definirLotes(const QHash<int, ResumoDeEnvios::Lote> &lotes);

    int columnCount(const QModelIndex &pai = {}) const override;
    QVariant data(const QModelIndex &indice, int papel = Qt::DisplayRole) const override;

private:
    int m_coluna;
    QHash<int, ResumoDeEnvios::Lote> m_lotes;
};
