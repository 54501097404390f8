// recipient-search: how long the batch window's recipient search takes for a big organisation.
//
// Builds 1,000,000 members over 50 organisations (one of them with 100,000) on a private
// MariaDB, then times the search of the batch window (Destinatarios::consulta: the union of
// the three phone columns) for the big organisation with city, state and birthday filters,
// reading every row. The baseline is the least the server must do for those members: one
// indexed read of their rows by organisation, city and state. Prints the plan (EXPLAIN) of
// the search, the median of several runs of each, and last "ratio: X" (search / baseline).
// --opt-outs N puts N mobiles on the big organisation's list of numbers that asked to receive
// nothing (20,000: more forms than a statement takes bound values), left out by the search.
//
//   recipient-search [--members N] [--runs N] [--opt-outs N]

#include "Bancada.h"
#include "Conexao.h"
#include "Destinatarios.h"
#include "Respostas.h"
#include "Sessao.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using Bancada::executar;
using Bancada::exigir;
using Bancada::falhar;

// Median time in ms of `vezes` runs; `linhas` gets the row count of the last.
double mediana(int vezes, const std::function<int()> &rodar, int *linhas)
{
    std::vector<double> tempos;
    for (int i = 0; i < vezes; ++i) {
        QElapsedTimer t;
        t.start();
        *linhas = rodar();
        tempos.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(tempos.begin(), tempos.end());
    return tempos[tempos.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int membros = 1000000;
    int vezes = 7;
    int descadastrados = 0;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--members"))
            membros = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--runs"))
            vezes = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--opt-outs"))
            descadastrados = std::max(0, args.at(i + 1).toInt());
    }
    const int grande = membros / 10;
    if (qEnvironmentVariableIsEmpty("VARUNO_SOURCE_DIR"))
        qputenv("VARUNO_SOURCE_DIR", VARUNO_SOURCE_DIR_PADRAO);

    ServidorPrivado servidor;
    exigir(servidor);
    TestDatabase banco(QStringLiteral("bench_destinatarios"), TestDatabase::Conteudo::Esquema, &servidor);
    exigir(banco);

    // The first tenth belongs to GRANDE, the rest to 49 organisations; 20 cities in three
    // states; birthdays over the whole year; tel1 a mobile, tel2 a fixed line, tel3 a mobile on
    // every third member and the empty number otherwise.
    QElapsedTimer montagem;
    montagem.start();
    QSqlQuery q(banco.db());
    executar(
        q,
        QStringLiteral(
            "INSERT INTO cadcliente (cliente, tel1, tel2, tel3, dtnascimento, cidade, uf, usuario, "
            "codusuario) "
            "SELECT CONCAT('Membro ', seq), "
            "CONCAT('(86)9', LPAD(seq MOD 1000, 3, '0'), '-', LPAD(seq MOD 10000, 4, '0')), "
            "CONCAT('(86)3', LPAD(seq MOD 1000, 3, '0'), '-', LPAD(seq MOD 10000, 4, '0')), "
            "IF(seq MOD 3 = 0, CONCAT('(86)8', LPAD(seq MOD 997, 3, '0'), '-', LPAD(seq MOD 9973, 4, '0')), "
            "'(  )    -    '), "
            "DATE_ADD('1990-01-01', INTERVAL (seq * 7919) MOD 10000 DAY), "
            "CONCAT('Cidade ', seq MOD 20), ELT(1 + (seq MOD 20) MOD 3, 'PI', 'CE', 'MA'), "
            "IF(seq <= %1, 'GRANDE', CONCAT('ORG', seq MOD 49)), '1' FROM seq_1_to_%2")
            .arg(grande)
            .arg(membros));
    executar(q, QStringLiteral("ANALYZE TABLE cadcliente"));
    std::printf("membros: %d (%d de GRANDE), montados em %.1f s\n", membros, grande,
                double(montagem.elapsed()) / 1000.0);

    if (descadastrados > 0) {
        executar(q, QStringLiteral("INSERT INTO caddescadastro (usuario, telefone, desde, rota) SELECT 'GRANDE', "
                                   "CONCAT('(86)99', LPAD(seq DIV 10000, 3, '0'), '-', LPAD(seq MOD 10000, 4, "
                                   "'0')), NOW(), 'manual' FROM seq_1_to_%1")
                        .arg(descadastrados));
        std::printf("lista de saída de GRANDE: %d números, %lld formas\n", descadastrados,
                    qlonglong(Respostas::ListaDeSaida(QStringLiteral("GRANDE")).formas().size()));
    }

    sessao().UsuarioLogado = QStringLiteral("GRANDE");
    Destinatarios::Filtro filtro;
    filtro.cidade = QStringLiteral("Cidade 3");
    filtro.uf = QStringLiteral("PI");
    filtro.aniversario = std::make_pair(QDate(2026, 3, 10), QDate(2026, 5, 20));
    QElapsedTimer montar;
    montar.start();
    const Destinatarios::Consulta c = Destinatarios::consulta(filtro);
    // Building it reads the organisation's list of numbers that asked to receive nothing.
    std::printf("comando montado em %.1f ms, %lld valores\n", double(montar.nsecsElapsed()) / 1e6,
                qlonglong(c.valores.size()));

    executar(q, QStringLiteral("EXPLAIN ") + c.sql, c.valores);
    std::printf("EXPLAIN:\n");
    while (q.next()) {
        QStringList colunas;
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            colunas << r.fieldName(i) + QLatin1Char('=') + q.value(i).toString();
        std::printf("  %s\n", qPrintable(colunas.join(QStringLiteral(" "))));
    }

    int linhasBusca = 0;
    const double busca = mediana(
        vezes,
        [&] {
            QSqlQuery b(Conexao::banco());
            Conexao::executar(b, c.sql, c.valores, Conexao::Tipo::Leitura);
            int n = 0;
            while (b.next())
                ++n;
            return n;
        },
        &linhasBusca);
    int linhasBase = 0;
    const double base = mediana(
        vezes,
        [&] {
            QSqlQuery b(Conexao::banco());
            executar(b,
                     QStringLiteral(
                         "SELECT cliente, tel1 FROM cadcliente WHERE usuario = ? AND cidade = ? AND uf = ?"),
                     {sessao().UsuarioLogado, *filtro.cidade, *filtro.uf});
            int n = 0;
            while (b.next())
                ++n;
            return n;
        },
        &linhasBase);

    std::printf(
        "busca (cidade, UF e aniversário de GRANDE): %.1f ms, %d destinatários (alvo: abaixo de 300 ms)\n",
        busca, linhasBusca);
    std::printf("base (leitura indexada dos membros da cidade): %.1f ms, %d linhas\n", base, linhasBase);
    std::printf("ratio: %.2f\n", busca / base);
    return 0;
}
