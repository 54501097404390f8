#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

// Runs `acao` once the window kept in `referencia` is open and shown (it is modal then, so
// the test can only reach it from the event loop it runs). The watcher is returned: a test
// whose window may never open ends it (EsperaDeJanela) before the locals `acao` refers to go.
template <class T> QPointer<QTimer> quandoAbrir(T *&referencia, std::function<void(T *)> acao)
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
    return espera;
}

// Ends a watcher of quandoAbrir that has not run, when the scope that holds it ends.
class EsperaDeJanela
{
public:
    explicit EsperaDeJanela(QPointer<QTimer> espera) : m_espera(std::move(espera)) {}
    ~EsperaDeJanela() { delete m_espera.data(); }
    EsperaDeJanela(const EsperaDeJanela &) = delete;
    EsperaDeJanela &operator=(const EsperaDeJanela &) = delete;

private:
    QPointer<QTimer> m_espera;
};
