#pragma once

#include <QPointer>
#include <QScopeGuard>
#include <QWidget>

#include <utility>

// Opens a window modally: creates it with `dono` as owner, keeps it in its process-wide
// reference while it is open, and on return frees it and clears the reference, also when
// creating or running it fails. Returns the dialog's result.
template <class T, class... Argumentos>
int abrirJanela(QWidget *dono, T *&referencia, Argumentos &&...argumentos)
{
    QPointer<T> janela;
    auto liberar = qScopeGuard([&] {
        referencia = nullptr;
        delete janela.data(); // a window that released itself on close is already gone
    });
    janela = new T(dono, std::forward<Argumentos>(argumentos)...);
    referencia = janela.data();
    return janela->exec();
}
