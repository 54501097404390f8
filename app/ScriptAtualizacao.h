#pragma once

#include <QByteArray>
#include <QStringList>

// Reading of the database update script "at.txt": Windows-1252 text, one statement a line.
// Kept apart from the database so that the reading can be checked on any bytes.
namespace ScriptAtualizacao {

// The statements of the script in order: each line trimmed, blank lines left out.
QStringList comandos(const QByteArray &conteudo);

} // namespace ScriptAtualizacao
