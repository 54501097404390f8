/*
 * Draws the SMS counts of the listed sendings as stacked bars, one column per day, and lets a
 * click select a day. The summary is kept in the widget: mostrar rebuilds the chart from it,
 * escolher toggles the selected day and emits diaEscolhidoMudou, and titular writes the title for
 * either state. Alongside are a helper that hides a grid's rows of other days and a query model
 * with one computed column inserted among the query's own.
 */
#include "GraficoDeEnvios.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QMouseEvent>
#include <QStackedBarSeries>
#include <QTableView>
#include <QValueAxis>

namespace {

// The bars' colours follow those of the item rows' states.
const QColor kCores[ResumoDeEnvios::QuantidadeDeGrupos] = {
    QColor(0x7F, 0xAE, 0xE0), // sent
    QColor(0x4C, 0xAF, 0x50), // delivered
    QColor(0xE5, 0x73, 0x50), // not delivered
    QColor(0xB0, 0xB0, 0xB0), // queued
};

} // namespace

GraficoDeEnvios::GraficoDeEnvios(QWidget *pai) : QChartView(pai)
{
    setObjectName(QStringLiteral("chtEnvios"));
    setRenderHint(QPainter::Antialiasing);
    setMinimumHeight(170);
    chart()->legend()->setAlignment(Qt::AlignRight);
    chart()->setMargins(QMargins(4, 4, 4, 4));
    mostrar({});
}

// Counts the given headers and shows the result. The returned reference points to the widget's own
// summary, whose contents change with the next mostrar.
const ResumoDeEnvios::Resumo &GraficoDeEnvios::contar(const QString &cabecalhos, const QVariantList &valores)
{
    m_cabecalhos = cabecalhos;
    m_valores = valores;
    // Clears the chart before counting, so that if Contar throws, the old figures are not left
    // standing for the new list.
    mostrar({});
    mostrar(ResumoDeEnvios::Contar(cabecalhos, valores));
    return m_resumo;
}

// Replaces the summary and rebuilds series and axes from nothing. The selected day is dropped
// without emitting diaEscolhidoMudou, so a caller that filtered by it has to refresh its own view.
void GraficoDeEnvios::mostrar(const ResumoDeEnvios::Resumo &resumo)
{
    m_resumo = resumo;
    m_dia = QDate();
    QChart *c = chart();
    c->removeAllSeries();
    // A removed axis is the caller's again (series removed are deleted by the chart).
    for (QAbstractAxis *eixo : c->axes()) {
        c->removeAxis(eixo);
        delete eixo;
    }

    auto *serie = new QStackedBarSeries;
    QStringList dias;
    for (const ResumoDeEnvios::Dia &d : m_resumo.dias)
        dias << d.data.toString(QStringLiteral("dd/MM"));
    int maior = 0;
    // The height needed is a day's total, since its groups are stacked: 5, 3, 1 and 0 need 9, not
    // 5.
    for (const ResumoDeEnvios::Dia &d : m_resumo.dias)
        maior = std::max(maior, d.total());
    // One bar set per group, holding a value for each day in the order of `dias`. The group number
    // also indexes kCores, so the colours must stay in the order of the groups.
    for (int g = 0; g < ResumoDeEnvios::QuantidadeDeGrupos; ++g) {
        auto *barras = new QBarSet(ResumoDeEnvios::NomeDoGrupo(ResumoDeEnvios::Grupo(g)));
        barras->setColor(kCores[g]);
        barras->setBorderColor(kCores[g].darker(130));
        for (const ResumoDeEnvios::Dia &d : m_resumo.dias)
            barras->append(d.quantos.at(size_t(g)));
        serie->append(barras);
    }
    serie->setBarWidth(0.8);
    // The series has to be in the chart before the axes are attached to it.
    c->addSeries(serie);
    auto *eixoX = new QBarCategoryAxis;
    eixoX->append(dias);
    // Past a few weeks the days' names would overlap: the bars speak for themselves.
    eixoX->setLabelsVisible(dias.size() <= 40);
    c->addAxis(eixoX, Qt::AlignBottom);
    serie->attachAxis(eixoX);
    auto *eixoY = new QValueAxis;
    eixoY->setLabelFormat(QStringLiteral("%d"));
    // The lower limit of 1 keeps the axis from collapsing to 0..0 when there are no SMS.
    eixoY->setRange(0, std::max(1, maior));
    eixoY->applyNiceNumbers();
    c->addAxis(eixoY, Qt::AlignLeft);
    serie->attachAxis(eixoY);
    titular();
}

// Choosing the selected day again clears the selection, and an invalid date is then emitted,
// meaning every day. Positions outside the summary are ignored, which covers clicks at the edges
// of the plot.
void GraficoDeEnvios::escolher(int indice)
{
    if (indice < 0 || indice >= m_resumo.dias.size())
        return;
    const QDate dia = m_resumo.dias.at(indice).data;
    m_dia = dia == m_dia ? QDate() : dia;
    titular();
    emit diaEscolhidoMudou(m_dia);
}

// Title for the current selection: the chosen day's total, the total of the listed days, or a
// notice when there are none.
void GraficoDeEnvios::titular()
{
    if (m_dia.isValid()) {
        int total = 0;
        for (const ResumoDeEnvios::Dia &d : m_resumo.dias)
            if (d.data == m_dia)
                total = d.total();
        chart()->setTitle(QStringLiteral("%1: %2 SMS (clique no dia de novo para ver todos)")
                              .arg(m_dia.toString(QStringLiteral("dd/MM/yyyy")))
                              .arg(total));
        return;
    }
    int total = 0;
    for (const ResumoDeEnvios::Dia &d : m_resumo.dias)
        total += d.total();
    chart()->setTitle(m_resumo.dias.isEmpty()
                          ? QStringLiteral("Nenhum SMS nos envios listados")
                          : QStringLiteral("%1 SMS nos envios listados (clique num dia para "
                                           "ver só os dele)")
                                .arg(total));
}

void GraficoDeEnvios::mousePressEvent(QMouseEvent *evento)
{
    // The whole column of a day answers, so that a day of a few SMS beside one of thousands
    // is as easy to pick as its neighbours.
    const QList<QAbstractSeries *> series = chart()->series();
    if (evento->button() == Qt::LeftButton && !series.isEmpty() && !m_resumo.dias.isEmpty()) {
        // The position goes from view to scene to chart coordinates, the ones plotArea and
        // mapToValue work in.
        const QPointF noGrafico = chart()->mapFromScene(mapToScene(evento->position().toPoint()));
        if (chart()->plotArea().contains(noGrafico))
            escolher(qRound(chart()->mapToValue(noGrafico, series.first()).x()));
    }
    QChartView::mousePressEvent(evento);
}

// The reverse of the click: a point in the view inside the day's column, at half the plot's height
// so that it falls in the area mousePressEvent accepts. A day not in the summary gives a null
// point.
QPoint GraficoDeEnvios::pontoDoDia(const QDate &dia) const
{
    const QList<QAbstractSeries *> series = chart()->series();
    for (int i = 0; i < m_resumo.dias.size(); ++i) {
        if (m_resumo.dias.at(i).data != dia || series.isEmpty())
            continue;
        const QPointF base = chart()->mapToPosition(QPointF(i, 0), series.first());
        return mapFromScene(chart()->mapToScene(QPointF(base.x(), chart()->plotArea().center().y())));
    }
    return {};
}

// Hides the rows of other days and returns how many stay visible. An invalid `dia` shows them all
// again, which matches what escolher emits when the selection is cleared.
int mostrarSoODia(QTableView *grade, int colunaDaData, const QDate &dia)
{
    const QAbstractItemModel *m = grade->model();
    int vistas = 0;
    for (int r = 0; r < m->rowCount(); ++r) {
        const bool mostra = !dia.isValid() || m->index(r, colunaDaData).data().toDate() == dia;
        grade->setRowHidden(r, !mostra);
        vistas += mostra ? 1 : 0;
    }
    return vistas;
}

void ModeloComParcela::definirLotes(const QHash<int, ResumoDeEnvios::Lote> &lotes)
{
    m_lotes = lotes;
    // The views are told that just the computed column changed. With no rows there is no valid
    // index to announce.
    if (rowCount() > 0)
        emit dataChanged(index(0, m_coluna), index(rowCount() - 1, m_coluna));
}

int ModeloComParcela::columnCount(const QModelIndex &pai) const
{
    const int base = QSqlQueryModel::columnCount(pai);
    // The extra column exists only when the query has columns; an empty model stays at 0.
    return base > 0 ? base + 1 : 0;
}

// Columns before m_coluna are the query's own, m_coluna is computed, and those after it are
// shifted by one. With m_coluna at 3, column 2 reads the query's column 2, column 3 is computed
// and column 4 reads the query's column 3.
QVariant ModeloComParcela::data(const QModelIndex &indice, int papel) const
{
    if (!indice.isValid() || indice.column() < m_coluna)
        return QSqlQueryModel::data(indice, papel);
    if (indice.column() > m_coluna)
        return QSqlQueryModel::data(QSqlQueryModel::index(indice.row(), indice.column() - 1), papel);
    if (papel != Qt::DisplayRole)
        return {};
    // The query's first column must hold the header's key, as the lots are looked up by it. A
    // header without a lot shows an empty cell.
    const int cabecalho = QSqlQueryModel::data(QSqlQueryModel::index(indice.row(), 0)).toInt();
    const auto lote = m_lotes.constFind(cabecalho);
    return lote == m_lotes.cend() ? QString() : lote->parcelaEntregue();
}
