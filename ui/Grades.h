#pragma once

#include <QColor>
#include <QStringList>

class QButtonGroup;
class QObject;
class QSqlQueryModel;
class QGroupBox;
class QTableView;
class QWidget;

// Pieces the data windows build their grids and option groups from.

// The light yellow of the search boxes and message memos.
inline const QColor AmareloClaro(255, 255, 225);
void pintarFundo(QWidget *campo, const QColor &cor);

// A read-only grid that selects one whole row at a time.
QTableView *gradeDeLinhas(QWidget *pai, const QString &nome = QStringLiteral("DBGrid1"));

// The widest a column grows to show its title and rows whole.
inline constexpr int LarguraMaximaAjustada = 400;

// Gives column `coluna` of `grade` its designed `largura`, or more when its title or the rows
// read so far need it on this system's fonts ("15/12/2026" in a date column), up to
// LarguraMaximaAjustada: the designed width is the minimum. Called again after the rows
// change, it fits them.
void larguraDeColuna(QTableView *grade, int coluna, int largura);

// The rows of a grid read from a query; the columns `centradas` are shown centred.
QSqlQueryModel *modeloDeGrade(QObject *pai, const QList<int> &centradas);

// A double click on a row and Enter on the grid: aoAbrirLinha (Teclado.h).

// A group of radio buttons under a caption, one item selected at a time; the buttons are named
// after the group with their position (rdgFiltro0, rdgFiltro1, ...) and their ids are those
// positions.
QButtonGroup *grupoDeOpcoes(QGroupBox *caixa, const QStringList &itens, Qt::Orientation orientacao);
