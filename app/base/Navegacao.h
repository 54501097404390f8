#pragma once

#include <functional>

class QModelIndex;
class QTableView;
class QWidget;

// Moving through the system's windows: opening a grid's row, leaving a field.

// A double click on a row of `grade`, and Enter while the grid has the focus, call `abrir`
// with the row (Enter with the current one). Enter is looked at here and not through
// `activated`, which some styles also raise on a single click. The key goes no further.
void abrirLinhaDaGrade(QTableView *grade, std::function<void(const QModelIndex &)> abrir);

// Calls `aoSair` when `campo` loses the focus to another control (Tab, a click, Enter moving
// on, the program). A box or menu that opens over the window takes the focus without the
// operator leaving the field: that calls nothing, and neither does a call made while the
// previous one is still running.
void aoSairDoCampo(QWidget *campo, std::function<void()> aoSair);
