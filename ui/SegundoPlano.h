#pragma once

#include <QEventLoop>
#include <QThread>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Runs `trabalho` (a network transfer, a long file write) on a thread of its own and returns
// its result; an exception it throws comes out here. Meanwhile events go on being processed,
// so every window keeps painting: the caller disables what must not be pressed during the
// work and refuses to close its window until this returns.
// `trabalho` must not touch widgets.
template <class Funcao> auto emSegundoPlano(Funcao &&trabalho) -> std::invoke_result_t<Funcao>
{
    using Resultado = std::invoke_result_t<Funcao>;
    std::exception_ptr falha;
    std::conditional_t<std::is_void_v<Resultado>, bool, std::optional<Resultado>> resultado{};
    QThread *linha = QThread::create([&] {
        try {
            if constexpr (std::is_void_v<Resultado>)
                trabalho();
            else
                resultado.emplace(trabalho());
        } catch (...) {
            falha = std::current_exception();
        }
    });
    QEventLoop espera;
    QObject::connect(linha, &QThread::finished, &espera, &QEventLoop::quit, Qt::QueuedConnection);
    linha->start();
    espera.exec(QEventLoop::AllEvents);
    linha->wait();
    delete linha;
    if (falha)
        std::rethrow_exception(falha);
    if constexpr (!std::is_void_v<Resultado>)
        return std::move(*resultado);
}
