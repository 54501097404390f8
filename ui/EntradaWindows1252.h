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
