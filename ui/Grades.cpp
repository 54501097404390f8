/*
 * Builds and adjusts the widgets of data windows: table views, the query model behind them, field
 * backgrounds and radio-button groups. What it creates gets a Qt parent that frees it, so callers
 * do not delete it. Column widths depend on the header and the loaded rows, so they are fitted
 * once the model is in place.
 */
#include "Grades.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHeaderView>
#include <QPalette>
#include <QRadioButton>
#include <QSqlQueryModel>
#include <QTableView>
#include <algorithm>

namespace {

class ModeloDeGrade final : public QSqlQueryModel
{
public:
    ModeloDeGrade(QObject *pai, const QList<int> &centradas) : QSqlQueryModel(pai), m_centradas(centradas) {}

    QVariant data(const QModelIndex &indice, int papel) const override
    {
        // Column numbers are zero-based positions in the query's result. Other roles and columns
        // keep what QSqlQueryModel gives.
        if (papel == Qt::TextAlignmentRole && m_centradas.contains(indice.column()))
            return int(Qt::AlignCenter);
        return QSqlQueryModel::data(indice, papel);
    }

private:
    QList<int> m_centradas;
};

} // namespace

QSqlQueryModel *modeloDeGrade(QObject *pai, const QList<int> &centradas)
{
    return new ModeloDeGrade(pai, centradas);
}

void pintarFundo(QWidget *campo, const QColor &cor)
{
    QPalette p = campo->palette();
    // Base is the background behind entered text; the other palette colours are kept.
    p.setColor(QPalette::Base, cor);
    campo->setPalette(p);
}

void larguraDeColuna(QTableView *grade, int coluna, int largura)
{
    // QTableView keeps its override protected; QAbstractItemView's is public (and virtual).
    int conteudo = static_cast<const QAbstractItemView *>(grade)->sizeHintForColumn(coluna);
    const QHeaderView *cabecalho = grade->horizontalHeader();
    // A hidden header's titles take no room, so they must not widen the column.
    if (!cabecalho->isHidden())
        conteudo = std::max(conteudo, cabecalho->sectionSizeHint(coluna));
    // The cap binds the content, not the designed width: with largura 80, content of 120 gives 120
    // and content of 600 gives 400, but largura 500 stays 500.
    grade->setColumnWidth(coluna, std::max(largura, std::min(conteudo, LarguraMaximaAjustada)));
}

QTableView *gradeDeLinhas(QWidget *pai, const QString &nome)
{
    auto *g = new QTableView(pai);
    g->setObjectName(nome);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab moves on to the next widget instead of from cell to cell.
    g->setTabKeyNavigation(false);
    g->verticalHeader()->hide();
    // The last column fills the remaining space, so its width follows the view.
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

QButtonGroup *grupoDeOpcoes(QGroupBox *caixa, const QStringList &itens, Qt::Orientation orientacao)
{
    auto *grupo = new QButtonGroup(caixa);
    QBoxLayout *leiaute = orientacao == Qt::Horizontal ? static_cast<QBoxLayout *>(new QHBoxLayout(caixa))
                                                       : static_cast<QBoxLayout *>(new QVBoxLayout(caixa));
    for (int i = 0; i < itens.size(); ++i) {
        auto *botao = new QRadioButton(itens.at(i), caixa);
        // The box needs its object name before this call, or the buttons are named just "0", "1"
        // and so on.
        botao->setObjectName(caixa->objectName() + QString::number(i));
        // No button is checked here, so checkedId() is -1 until one is chosen.
        grupo->addButton(botao, i);
        leiaute->addWidget(botao);
    }
    leiaute->addStretch(1);
    return grupo;
}
