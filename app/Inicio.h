#pragma once

// Start-up of the program: reads the settings, opens the database connection and runs the
// main window. When the settings cannot be read or the connection cannot be opened, shows
// the error and returns a non-zero code before anything else runs.
namespace Inicio {

// Settings and connection only; false after the error was shown.
bool conectar();

// Plugs the windows of the other subsystems into the member register.
void ligarGanchos();

// The whole program; returns the exit code.
int executar();

} // namespace Inicio
