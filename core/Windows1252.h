#pragma once

#include <QByteArray>
#include <QString>

// All text that the system stores, sends to the modem or writes to files is single-byte
// Windows-1252. This is the one conversion pair between that form and QString.
namespace Windows1252 {

// True when every character of the text has a Windows-1252 byte.
bool representavel(QChar c);
bool representavel(const QString &texto);

// One byte per character; a character that Windows-1252 lacks becomes '?'.
QByteArray paraBytes(const QString &texto);

// One character per byte; the five bytes that Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same value.
QString deBytes(const QByteArray &bytes);

// The text with every character that Windows-1252 lacks removed (used by text inputs).
QString filtrar(const QString &texto);

} // namespace Windows1252
