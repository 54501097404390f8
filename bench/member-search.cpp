// member-search: how fast the member list finds a login's members among a million.
//
// Fills a private MariaDB with generated members (by default 1,000,000 over 50 logins, one of
// them, GRANDE, with 200,000), then, for GRANDE, runs each of the eight search modes with an
// empty text and with a three-letter prefix, without and with the city filter, through the
// list's own code (ModeloMembros::pesquisar: the count and the first screen of rows), and
// the same two statements with the same values through the `mariadb` client. Prints both
// times of every search, the EXPLAIN of each statement and, last, "ratio: X" (the program's
// total time / the client's).
//
//   member-search [--members N] [--repeat R] [--dir FOLDER] [--no-explain]
//
// The server and its data stay in FOLDER (default: member-bench-db beside the program), so a
// second run with the same N skips the generation.

#include "BancoDeMembros.h"
#include "PesquisaMembros.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

using namespace PesquisaMembros;

namespace {

double mediana(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int membros = 1000000;
    int repeticoes = 5;
    bool comExplain = true;
    QString pasta = QCoreApplication::applicationDirPath() + QStringLiteral("/member-bench-db");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--members") && i + 1 < args.size())
            membros = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--repeat") && i + 1 < args.size())
            repeticoes = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--dir") && i + 1 < args.size())
            pasta = args.at(++i);
        else if (args.at(i) == QLatin1String("--no-explain"))
            comExplain = false;
    }
    BancoDeMembros::preparar(pasta, QStringLiteral("bench_membros"), membros);
    const QString cidade = BancoDeMembros::primeiraCidade();
    const QString &login = BancoDeMembros::LoginGrande;

    // A prefix that the generated data holds for each mode, three characters; the phone's is
    // four digits typed with a blank, looked for in both forms of the number (two ranges).
    const QStringList prefixos = {QStringLiteral("MAR"),   QStringLiteral("123"), QStringLiteral("MG1"),
                                  QStringLiteral("123"),   QStringLiteral("MG1"), QStringLiteral("SIL"),
                                  QStringLiteral("86 91"), QStringLiteral("RUA")};

    std::printf("%-9s %-6s %-6s %9s %8s %11s %11s %6s\n", "mode", "text", "city", "found", "shown",
                "program ms", "client ms", "ratio");
    double totalPrograma = 0, totalCliente = 0, piorPrefixo = 0, piorVazio = 0;
    QStringList explains;
    for (int m = 0; m < 8; ++m) {
        for (const QString &texto : {QString(), prefixos.at(m)}) {
            for (const bool comCidade : {false, true}) {
                const Pesquisa p(Modo(m), texto, login,
                                 comCidade ? std::optional<QString>(cidade) : std::nullopt);
                ModeloMembros modelo;
                modelo.pesquisar(p); // both sides run on warm caches
                QList<double> programa;
                for (int r = 0; r < repeticoes; ++r) {
                    QElapsedTimer t;
                    t.start();
                    modelo.pesquisar(p);
                    programa << t.nsecsElapsed() / 1e6;
                }
                const QVariantList pagina = p.valores();
                const QString sqlPagina = p.sqlLinhas(colunasDaLista(), ModeloMembros::LinhasPorLeitura, 0);
                QList<QPair<QString, QVariantList>> comandos;
                for (int r = 0; r <= repeticoes; ++r)
                    comandos << qMakePair(p.sqlContagem(), p.valores()) << qMakePair(sqlPagina, pagina);
                const QList<double> tempos = BancoDeMembros::tempoNoCliente(comandos);
                QList<double> cliente;
                for (int r = 1; r <= repeticoes; ++r) // the first pair warms up
                    cliente << tempos.at(2 * r) + tempos.at(2 * r + 1);
                const double tp = mediana(programa), tc = mediana(cliente);
                totalPrograma += tp;
                totalCliente += tc;
                (texto.isEmpty() ? piorVazio : piorPrefixo) =
                    std::max(texto.isEmpty() ? piorVazio : piorPrefixo, tp);
                std::printf("%-9s %-6s %-6s %9d %8d %11.2f %11.2f %6.2f\n", qPrintable(nomesDosModos().at(m)),
                            texto.isEmpty() ? "''" : qPrintable(texto), comCidade ? "yes" : "no",
                            modelo.total(), modelo.rowCount(), tp, tc, tc > 0 ? tp / tc : 0.0);
                if (comExplain && !comCidade)
                    explains << QStringLiteral("== %1 '%2': count\n%3== %1 '%2': first screen\n%4")
                                    .arg(nomesDosModos().at(m), texto,
                                         BancoDeMembros::explain(p.sqlContagem(), p.valores()),
                                         BancoDeMembros::explain(sqlPagina, pagina));
            }
        }
    }
    for (const QString &e : std::as_const(explains))
        std::printf("%s", qPrintable(e));
    std::printf("members: %d, login %s: its searches, %d repetitions each (median)\n", membros,
                qPrintable(login), repeticoes);
    std::printf("slowest prefix search: %.2f ms (target 50); slowest empty search: %.2f ms (target 300)\n",
                piorPrefixo, piorVazio);
    std::printf("program total: %.2f ms, client total: %.2f ms\n", totalPrograma, totalCliente);
    std::printf("ratio: %.2f\n", totalCliente > 0 ? totalPrograma / totalCliente : 0.0);
    return 0;
}
