#pragma once

#include <functional>

class QAbstractButton;
class QAbstractItemView;
class QModelIndex;
class QKeyEvent;
class QWidget;

// The keyboard of the system's windows, for the form base and for any plain dialog alike.
//
// Enter moves the focus to the next control of `janela` in tab order (wrapping to the
// first); the control that had the focus still receives the key. Every push button of the
// window, also one added later, has autoDefault switched off when the window is shown: a
// bare dialog would otherwise turn Enter into a click on its default button, and the Enter
// that moved the focus onto a button must not press it.
void enterAvancaFoco(QWidget *janela);

// Esc (without modifiers) anywhere in `janela` presses `sair`, as a click would; the key goes
// no further.
void escPressiona(QWidget *janela, QAbstractButton *sair);

// Return or the keypad's Enter, without Ctrl, Alt or Meta.
bool teclaEnter(const QKeyEvent *k);

// A double click on a row of `grade`, or Enter while a row is current, calls `abrir` with that
// row's index (Enter goes no further). Enter is seen here and not through `activated`, which
// some styles also raise on a single click.
void aoAbrirLinha(QAbstractItemView *grade, std::function<void(const QModelIndex &)> abrir);
