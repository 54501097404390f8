#pragma once

#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QTextEdit;
class QWidget;

// Every text the system keeps is single-byte Windows-1252, so a text input must never hold a
// character outside it. These make an input drop such characters as they arrive, typed or
// pasted; what is representable is kept in place.
//
// A line edit that already has a validator of its own is left to that validator.
void restringirWindows1252(QLineEdit *campo);
void restringirWindows1252(QPlainTextEdit *campo);
void restringirWindows1252(QTextEdit *campo);

// All of the above for every line edit, plain-text edit and text edit inside `raiz`
// (itself included). Calling it again is harmless: an input is restricted once.
void restringirEntradasWindows1252(QWidget *raiz);

// The case a line edit keeps its text in.
enum class Caixa { Maiusculas, Minusculas };

// The text with every letter in the case asked, letter by letter so that the length never
// changes; a letter whose other case Windows-1252 lacks (µ) stays as it is.
QString textoEmCaixa(const QString &texto, Caixa caixa);

// Keeps what the operator types or pastes into `campo` in one case, without moving the
// cursor. A text set by the program (a stored record) is shown as it is.
void digitarEmCaixa(QLineEdit *campo, Caixa caixa);
