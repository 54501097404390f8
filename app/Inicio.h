#pragma once

// Start-up of the program: reads the settings, opens the database connection and runs the
// main window. When the settings cannot be read or the connection cannot be opened, shows
// the error and returns a non-zero code before anything else runs.
namespace Inicio {

// Called before the application exists: with --help (or -h) among the arguments, prints the
// usage in Portuguese and returns true, so that the program ends without opening a display.
bool pedidoDeAjuda(int argc, char *argv[]);

// Called before the application exists: the system locale, which Qt's own widgets use for
// some dates (the file dialog's "Data de modificação"), takes the Brazilian date form whatever
// the session's LANG (only LC_TIME is set, and LC_ALL, when the session sets it, still wins).
void prepararLocalidade();

// Brazilian Portuguese for what Qt itself shows (the standard dialogs' texts and buttons,
// the edit fields' context menus) from Qt's own translations, and the Brazilian forms of
// dates and numbers as the default locale. False when Qt's translations are not installed
// (the program then runs with Qt's English texts).
bool instalarPortugues();

// Settings and connection only; false after the error was shown.
bool conectar();

// Plugs the windows of the other subsystems into the member register.
void ligarGanchos();

// The whole program; returns the exit code.
int executar();

} // namespace Inicio
