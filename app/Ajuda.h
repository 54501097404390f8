#pragma once

#include <QString>

class QWidget;

// The operator's guide: HTML pages installed beside the program (share/doc/varuno/guia above
// the program's bin/ folder, the same place in the build tree), one page per task. F1 in any
// window, and "Ajuda ▸ Guia do operador" of the main window, open the page of that window in
// the desktop's browser.
namespace Ajuda {

// The guide's folder.
QString pastaDoGuia();

// The file name of the page about `janela` (by its class); the guide's index for a window the
// guide has no page of.
QString paginaDaJanela(const QWidget *janela);

// Opens the page of `janela`; a guide that is not installed is said in a box.
void abrirPagina(QWidget *janela);

// From now on F1 in any window of the application opens the page of that window.
void instalarTeclaF1();

} // namespace Ajuda
