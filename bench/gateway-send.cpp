// gateway-send: what the queue sender's gateway client costs on top of the gateway itself.
//
// Starts Debian's Kannel on private ports (bearerbox, smsbox and the fake SMS centre of
// kannel-extras, as the tests do) and a listener for its delivery reports, then posts N
// messages one after another with a plain libcurl client (the floor: what Kannel alone
// takes for the same requests) and through Fila::Gateway, the client of the queue sender.
// Both send the same requests (same headers, same bytes, delivery reports asked for) on one
// kept connection. Each runs R times (2), alternating, and its best round counts. The last
// line is "ratio: X" (client time / floor time).
//
//   gateway-send [--count N] [--rounds R]

#include "ClienteKannel.h"
#include "Gateway.h"
#include "Kannel.h"
#include "RegrasTexto.h"
#include "Relatorios.h"
#include "Windows1252.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void falhar(const QString &texto)
{
    std::fprintf(stderr, "gateway-send: %s\n", qPrintable(texto));
    std::exit(2);
}

QString discado(int i)
{
    return QStringLiteral("8699%1").arg(i, 7, 10, QLatin1Char('0'));
}

QString texto(int i)
{
    return QString::fromUtf8("Reunião de pais às 19h na escola, aviso número %1").arg(i);
}

// The floor: a plain libcurl loop posting the same requests on one kept connection.
double piso(const Kannel &kannel, const QString &relatorios, int inicio, int quantas)
{
    QList<MensagemCrua> mensagens;
    for (int i = inicio; i < inicio + quantas; ++i)
        mensagens.append({i, "55" + discado(i).toLatin1(), Windows1252::paraBytes(RegrasTexto::RetiraAcentuacao(texto(i)))});
    return postarCru(kannel, relatorios, mensagens);
}

double projeto(const Kannel &kannel, const QString &relatorios, int inicio, int quantas)
{
    Fila::Gateway gateway({kannel.endereco(), kannel.usuario(), kannel.senha(), QString()}, relatorios);
    if (!gateway.erro().isEmpty())
        falhar(gateway.erro());
    QElapsedTimer relogio;
    relogio.start();
    for (int i = inicio; i < inicio + quantas; ++i) {
        const Fila::RespostaGateway r = gateway.enviar(i, discado(i), texto(i));
        if (r.tipo != Fila::RespostaGateway::Tipo::Aceita)
            falhar(QStringLiteral("the gateway client failed: %1").arg(r.motivo));
    }
    const double segundos = double(relogio.nsecsElapsed()) / 1e9;
    if (gateway.conexoesAbertas() != 1)
        falhar(QStringLiteral("the gateway client opened %1 connections for one round").arg(gateway.conexoesAbertas()));
    return segundos;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int quantas = 2000;
    int rodadas = 2;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--count") && i + 1 < args.size())
            quantas = args[++i].toInt();
        else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rodadas = args[++i].toInt();
        else
            falhar(QStringLiteral("usage: gateway-send [--count N] [--rounds R]"));
    }
    if (quantas < 1 || rodadas < 1)
        falhar(QStringLiteral("--count and --rounds must be at least 1"));

    Kannel::Opcoes opcoes;
    opcoes.nivelRegistro = 2;
    Kannel kannel(opcoes);
    if (!kannel.pronto())
        falhar(kannel.erro());

    // The report listener runs on a thread of its own, as it does in the sender.
    ContadorDeRelatorios relatorios;
    const QString endereco = relatorios.endereco();

    // Warm-up of both clients, then two alternating rounds.
    const int aquecimento = std::min(100, quantas);
    piso(kannel, endereco, 1, aquecimento);
    projeto(kannel, endereco, 1 + aquecimento, aquecimento);
    int proximo = 1 + 2 * aquecimento;
    double melhorPiso = 1e300, melhorProjeto = 1e300;
    for (int rodada = 0; rodada < rodadas; ++rodada) {
        melhorPiso = std::min(melhorPiso, piso(kannel, endereco, proximo, quantas));
        proximo += quantas;
        melhorProjeto = std::min(melhorProjeto, projeto(kannel, endereco, proximo, quantas));
        proximo += quantas;
    }
    const int total = proximo - 1;
    const int noCentro = kannel.aguardarRecebidas(total, 60000);
    QElapsedTimer espera;
    espera.start();
    while (relatorios.recebidos() < total && espera.elapsed() < 60000)
        QThread::msleep(50);

    std::printf("messages per round: %d, %d rounds of each client, alternating; the best round counts\n", quantas,
                rodadas);
    std::printf("floor (plain libcurl client): %.3f s, %.0f msg/s\n", melhorPiso, quantas / melhorPiso);
    std::printf("Fila::Gateway:                %.3f s, %.0f msg/s\n", melhorProjeto, quantas / melhorProjeto);
    std::printf("reached the SMS centre: %d of %d; delivery reports received: %d\n", noCentro, total,
                relatorios.recebidos());
    std::printf("ratio: %.2f\n", melhorProjeto / melhorPiso);
    return noCentro == total ? 0 : 1;
}
