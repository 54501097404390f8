/*
 * Posts prepared messages to a Kannel gateway over HTTP with libcurl, times the posting, and
 * counts the delivery reports that come back. The parallel form deals the messages out to threads
 * that each run the serial form. The report counter must be built before posting, since its
 * address goes into every request. A failed post or a listener that does not start ends the
 * process with code 2.
 */
#include "ClienteKannel.h"

#include "Kannel.h"
#include "Relatorios.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <thread>
#include <vector>

namespace {

// libcurl takes any count other than the full size as a write error and fails the transfer, so the
// whole size is returned though nothing is kept.
size_t descartar(char *, size_t tamanho, size_t n, void *)
{
    return tamanho * n;
}

[[noreturn]] void falhar(const QString &texto)
{
    std::fprintf(stderr, "%s\n", qPrintable(texto));
    std::exit(2);
}

} // namespace

double postarCru(const Kannel &kannel, const QString &relatorios, const QList<MensagemCrua> &mensagens)
{
    struct Pedido
    {
        QByteArray corpo, para, retorno;
    };
    // Built before the clock starts, so this work is not timed. It also keeps each body alive
    // while libcurl reads it, as CURLOPT_POSTFIELDS does not copy.
    std::vector<Pedido> pedidos;
    pedidos.reserve(std::size_t(mensagens.size()));
    for (const MensagemCrua &m : mensagens)
        pedidos.push_back({m.corpo, "X-Kannel-To: " + m.para,
                           "X-Kannel-DLR-Url: " + relatorios.toUtf8() + "?id=" + QByteArray::number(m.id) +
                               "&status=%d&hora=%T&resposta=%A"});
    const QByteArray url = (kannel.endereco() + QStringLiteral("/cgi-bin/sendsms")).toLatin1();
    const QByteArray usuario = "X-Kannel-Username: " + kannel.usuario().toUtf8();
    const QByteArray senha = "X-Kannel-Password: " + kannel.senha().toUtf8();
    // One handle serves the whole loop, which lets libcurl reuse the connection.
    CURL *curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, descartar);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    QElapsedTimer relogio;
    relogio.start();
    for (const Pedido &p : pedidos) {
        curl_slist *cabecalhos = nullptr;
        cabecalhos = curl_slist_append(cabecalhos, "Content-Type: text/plain; charset=windows-1252");
        // A header with no value removes libcurl's own, so no post waits for a "100 Continue".
        cabecalhos = curl_slist_append(cabecalhos, "Expect:");
        cabecalhos = curl_slist_append(cabecalhos, usuario.constData());
        cabecalhos = curl_slist_append(cabecalhos, senha.constData());
        cabecalhos = curl_slist_append(cabecalhos, "X-Kannel-Coding: 0");
        cabecalhos = curl_slist_append(cabecalhos, "X-Kannel-DLR-Mask: 19");
        cabecalhos = curl_slist_append(cabecalhos, p.para.constData());
        cabecalhos = curl_slist_append(cabecalhos, p.retorno.constData());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, cabecalhos);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, p.corpo.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(p.corpo.size()));
        const CURLcode r = curl_easy_perform(curl);
        long codigo = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &codigo);
        // libcurl only borrows the list, so it is freed after the transfer; the next turn sets a
        // new one before posting.
        curl_slist_free_all(cabecalhos);
        if (r != CURLE_OK || codigo != 202)
            falhar(QStringLiteral("the floor client failed: %1 (HTTP %2)").arg(curl_easy_strerror(r)).arg(codigo));
    }
    // Read before the cleanup, so closing the connection is not counted.
    const double segundos = double(relogio.nsecsElapsed()) / 1e9;
    curl_easy_cleanup(curl);
    return segundos;
}

double postarCruEmParalelo(const Kannel &kannel, const QString &relatorios, const QList<MensagemCrua> &mensagens,
                           int clientes)
{
    // libcurl's global set-up is not safe to race: done here, before the threads.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // At least one part, or the modulo below would divide by zero. Seven messages over three
    // clients give parts of 3, 2 and 2.
    std::vector<QList<MensagemCrua>> partes(std::size_t(std::max(clientes, 1)));
    for (qsizetype i = 0; i < mensagens.size(); ++i)
        partes[std::size_t(i) % partes.size()].append(mensagens.at(i));
    QElapsedTimer relogio;
    relogio.start();
    // The threads hold references into `partes`, which must not change until all are joined. The
    // time returned includes starting them and preparing their requests.
    std::vector<std::thread> linhas;
    for (const QList<MensagemCrua> &parte : partes)
        linhas.emplace_back([&kannel, &relatorios, &parte] { postarCru(kannel, relatorios, parte); });
    for (std::thread &t : linhas)
        t.join();
    return double(relogio.nsecsElapsed()) / 1e9;
}

ContadorDeRelatorios::ContadorDeRelatorios()
{
    m_linha.start();
    m_contexto = new QObject;
    m_contexto->moveToThread(&m_linha);
    QString erro;
    // Runs on the listener's thread, so the listener is created there. The blocking call keeps the
    // captured `erro` valid and has `m_endereco` settled before it is tested.
    QMetaObject::invokeMethod(
        m_contexto,
        [&] {
            m_escuta = new Fila::EscutaRelatorios([this](const Fila::Relatorio &) {
                ++m_recebidos;
                return Fila::Acolhida::Gravado;
            });
            if (m_escuta->iniciar(QHostAddress::LocalHost, 0, &erro))
                m_endereco = m_escuta->endereco();
        },
        Qt::BlockingQueuedConnection);
    if (m_endereco.isEmpty())
        falhar(QStringLiteral("the report listener did not start: ") + erro);
}

ContadorDeRelatorios::~ContadorDeRelatorios()
{
    // Must run before quit(): without the thread's event loop this blocking call would never
    // return. For the same reason the destructor must not run on that thread.
    QMetaObject::invokeMethod(
        m_contexto,
        [this] {
            delete m_escuta;
            delete m_contexto;
        },
        Qt::BlockingQueuedConnection);
    m_linha.quit();
    m_linha.wait();
}
