#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <functional>

// Runs `acao` once the window kept in `referencia` is open and shown (it is modal then, so
// the test can only reach it from the event loop it runs).
template <class T> void quandoAbrir(T *&referencia, std::function<void(T *)> acao)
{
    // Owned by the application: a deletion still pending when the test ends (the modal loop
    // that ran `acao` is gone by then) is done with the application.
    auto *espera = new QTimer(QCoreApplication::instance());
    espera->setInterval(0);
    QObject::connect(espera, &QTimer::timeout, espera, [espera, &referencia, acao] {
        if (!referencia || !referencia->isVisible())
            return;
        espera->stop();
        espera->deleteLater();
        acao(referencia);
    });
    espera->start();
}
