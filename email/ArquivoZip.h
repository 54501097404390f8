#pragma once

#include <QString>
#include <QStringList>

// Zip archives of the e-mail attachment.
namespace ArquivoZip {

// Writes a new archive `destino` (replacing one that is there) holding every file of
// `arquivos` under its own name (UTF-8 names; a name already taken gets " (2)", " (3)"...),
// compressed at the fastest level. On failure no archive is left and `erro` says why.
bool criar(const QString &destino, const QStringList &arquivos, QString *erro);

} // namespace ArquivoZip
