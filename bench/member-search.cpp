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
// Before the searches, the whole list as the member window shows it: TfrmCadClientes opened
// on the offscreen platform (its list of GRANDE's members, "Nome", empty text), then Ctrl+End
// on its grid until the last member is read, as an operator scrolling to the last row would
// (waiting for the grid to grow while rows are on their way);
// against the `mariadb` client reading the same rows with the window's statement. The two run
// in turn, L times each; the medians, the peak memory of this process after the first window
// and the machine's load are printed. With --list-only that is all the run does, and its
// ratio is the last line.
//
//   member-search [--members N] [--share K] [--repeat R] [--list-runs L] [--list-only]
//                 [--dir FOLDER] [--no-explain]
//
// One member in K (5) is GRANDE's: --members 1000000 --share 1 gives it a million. The
// server and its data stay in FOLDER (default: member-bench-db beside the program), so a
// second run with the same N and K skips the generation.

#include "BancoDeMembros.h"
#include "PesquisaMembros.h"
#include "Sessao.h"
#include "UCadClientes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace PesquisaMembros;

namespace {

double mediana(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

QString carga()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

// The member window opened on its list, then Ctrl+End on the grid (and a wait for the rows
// still coming when it did not grow) until nothing is left to
// read. Returns the milliseconds from the window's creation to the last row shown; `linhas`
// the rows the grid holds then, `primeiraTela` the milliseconds until the window was shown
// with its first screen.
double listaNaJanela(int &linhas, double &primeiraTela)
{
    QElapsedTimer t;
    t.start();
    TfrmCadClientes janela;
    janela.show(); // opens on "Listagem" and searches
    QApplication::processEvents();
    primeiraTela = t.nsecsElapsed() / 1e6;
    QTableView *grade = janela.DBGrid1;
    QAbstractItemModel *modelo = grade->model();
    grade->setFocus();
    const auto ctrlEnd = [grade] {
        QKeyEvent fim(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QApplication::sendEvent(grade, &fim);
        QApplication::processEvents();
    };
    // Rows still on their way: the operator waits for the grid to grow (at most 10 ms at a
    // time, as if watching it), then presses Ctrl+End again.
    const auto esperarLinhas = [modelo] {
        QEventLoop espera;
        QObject::connect(modelo, &QAbstractItemModel::rowsInserted, &espera, &QEventLoop::quit);
        QTimer::singleShot(10, &espera, &QEventLoop::quit);
        espera.exec();
    };
    QElapsedTimer parada;
    parada.start();
    while (modelo->canFetchMore({})) {
        const int antes = modelo->rowCount();
        ctrlEnd();
        if (modelo->rowCount() != antes) {
            parada.start();
            continue;
        }
        if (parada.hasExpired(120000)) {
            std::fprintf(stderr, "the grid stopped reading at row %d\n", antes);
            std::exit(2);
        }
        esperarLinhas();
    }
    ctrlEnd(); // onto the last row read
    linhas = modelo->rowCount();
    const double ms = t.nsecsElapsed() / 1e6;
    if (grade->currentIndex().row() != linhas - 1) {
        std::fprintf(stderr, "the grid's last row (%d) is not the current one (%d)\n", linhas - 1,
                     grade->currentIndex().row());
        std::exit(2);
    }
    return ms;
}

// The whole list in the window against the client reading the same rows, in turn. Returns
// the median ratio.
double listaInteira(int vezes)
{
    sessao().UsuarioLogado = BancoDeMembros::LoginGrande;
    const int membros = BancoDeMembros::membrosDoGrande();
    const Pesquisa p(Modo::Nome, QString(), BancoDeMembros::LoginGrande);
    const QString sql = p.sqlLinhas(colunasDaLista());
    const double memoriaAntes = BancoDeMembros::picoDeMemoriaMB();
    const QString cargaAntes = carga();
    QList<double> janela, cliente, razoes;
    double memoria = 0;
    std::printf("the whole list of %s (%d members) in the window, against the client:\n",
                qPrintable(BancoDeMembros::LoginGrande), membros);
    std::printf("%4s %10s %14s %11s %11s %6s\n", "run", "rows", "first scr. ms", "window ms", "client ms",
                "ratio");
    for (int r = 0; r < vezes; ++r) {
        int linhas = 0;
        double primeira = 0;
        const double tj = listaNaJanela(linhas, primeira);
        if (r == 0)
            memoria = BancoDeMembros::picoDeMemoriaMB();
        if (linhas != membros) {
            std::fprintf(stderr, "the window listed %d members of %d\n", linhas, membros);
            std::exit(2);
        }
        const double tc = BancoDeMembros::tempoNoCliente({qMakePair(sql, p.valores())}).first();
        janela << tj;
        cliente << tc;
        razoes << (tc > 0 ? tj / tc : 0.0);
        std::printf("%4d %10d %14.1f %11.1f %11.1f %6.2f\n", r + 1, linhas, primeira, tj, tc, razoes.last());
        std::fflush(stdout);
    }
    std::printf("window median %.1f ms, client median %.1f ms; ratio median %.2f (%.2f-%.2f)\n",
                mediana(janela), mediana(cliente), mediana(razoes),
                *std::min_element(razoes.begin(), razoes.end()),
                *std::max_element(razoes.begin(), razoes.end()));
    std::printf("peak memory: %.0f MB after the first window (%.0f MB before it)\n", memoria, memoriaAntes);
    std::printf("load (1, 5, 15 min): %s before, %s after\n", qPrintable(cargaAntes), qPrintable(carga()));
    return mediana(razoes);
}

} // namespace

int main(int argc, char *argv[])
{
    // The window needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int membros = 1000000;
    int parte = 5;
    int repeticoes = 5;
    int vezesDaLista = 3;
    bool soALista = false;
    bool comExplain = true;
    QString pasta = QCoreApplication::applicationDirPath() + QStringLiteral("/member-bench-db");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--members") && i + 1 < args.size())
            membros = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--share") && i + 1 < args.size())
            parte = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--list-runs") && i + 1 < args.size())
            vezesDaLista = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--list-only"))
            soALista = true;
        else if (args.at(i) == QLatin1String("--repeat") && i + 1 < args.size())
            repeticoes = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--dir") && i + 1 < args.size())
            pasta = args.at(++i);
        else if (args.at(i) == QLatin1String("--no-explain"))
            comExplain = false;
    }
    BancoDeMembros::preparar(
        pasta, parte == 5 ? QStringLiteral("bench_membros") : QStringLiteral("bench_membros_%1").arg(parte),
        membros, parte);
    const double razaoDaLista = listaInteira(vezesDaLista);
    if (soALista) {
        std::printf("ratio: %.2f\n", razaoDaLista);
        return 0;
    }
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
                const QString sqlPagina = p.sqlLinhas(colunasDaLista(), ModeloMembros::LinhasPorLeitura);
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
    std::printf("the whole list in the window: %.2f the client's time (median)\n", razaoDaLista);
    std::printf("program total: %.2f ms, client total: %.2f ms\n", totalPrograma, totalCliente);
    std::printf("ratio: %.2f\n", totalCliente > 0 ? totalPrograma / totalCliente : 0.0);
    return 0;
}
