// sent-chart: how long the chart of the sent messages window takes for a year of history.
//
// Builds on a private MariaDB a login's year of 100,000 history items (2,000 headers of 50,
// in every state) among 400,000 items of other logins over two years, opens the sent
// messages window offscreen and searches that year. Then times the chart alone on the grid's
// rows: its grouped count (ResumoDeEnvios::Contar over the grid's own statement) and the
// drawing of its bars into an image (and, for the record, the count alone). The baseline is
// the grid's own statement for the same period, every row read as the grid reads them. Prints
// the plan of the grouped count, the median of several runs of each, and last "ratio: X"
// (chart / grid).
//
//   sent-chart [--items N] [--runs N]

#include "Bancada.h"
#include "Conexao.h"
#include "GraficoDeEnvios.h"
#include "ModemSMS.h"
#include "ResumoDeEnvios.h"
#include "Sessao.h"
#include "TestDatabase.h"
#include "uMensagensEnviadas.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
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

// Time in ms of one run of `rodar`.
double tempo(const std::function<void()> &rodar)
{
    QElapsedTimer t;
    t.start();
    rodar();
    return double(t.nsecsElapsed()) / 1e6;
}

double mediana(std::vector<double> tempos)
{
    std::sort(tempos.begin(), tempos.end());
    return tempos[tempos.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int itens = 100000;
    int vezes = 7;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--items"))
            itens = std::max(50, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--runs"))
            vezes = std::max(1, args.at(i + 1).toInt());
    }
    const int porLote = 50;
    const int lotes = itens / porLote;
    const int outrosLotes = lotes * 4;
    if (qEnvironmentVariableIsEmpty("VARUNO_SOURCE_DIR"))
        qputenv("VARUNO_SOURCE_DIR", VARUNO_SOURCE_DIR_PADRAO);

    ServidorPrivado servidor;
    exigir(servidor);
    TestDatabase banco(QStringLiteral("bench_grafico"), TestDatabase::Conteudo::Esquema, &servidor);
    exigir(banco);

    // Headers 1..lotes are GRANDE's, spread over 2025; the others belong to 20 logins over
    // 2024 and 2025. Every header has 50 items whose states cycle through all of them.
    QElapsedTimer montagem;
    montagem.start();
    QSqlQuery q(banco.db());
    executar(q, QStringLiteral(
                    "INSERT INTO cadhistoricomensagem (codmensagem, mensagem, data, hora, codfunc, qtd, "
                    "usuario) SELECT seq, CONCAT('Aviso ', seq), "
                    "IF(seq <= %1, DATE_ADD('2025-01-01', INTERVAL (seq * 7) MOD 365 DAY), "
                    "DATE_ADD('2024-01-01', INTERVAL (seq * 13) MOD 730 DAY)), "
                    "SEC_TO_TIME(28800 + (seq * 37) MOD 36000), 1, %2, "
                    "IF(seq <= %1, 'GRANDE', CONCAT('ORG', seq MOD 20)) FROM seq_1_to_%3")
                    .arg(lotes)
                    .arg(porLote)
                    .arg(lotes + outrosLotes));
    executar(q,
             QStringLiteral("INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, telefone, hora, "
                            "status, Usuario) SELECT 1 + (seq - 1) DIV %1, 'Aviso', "
                            "CONCAT('(86)9', LPAD(seq MOD 10000, 4, '0'), '-', LPAD(seq MOD 9973, 4, '0')), "
                            "'10:00:00', ELT(1 + (seq * 7) MOD 9, 'Entregue', 'Entregue', 'Entregue', "
                            "'Enviado', 'Não entregue', 'Falhou', 'Na fila', 'Não enviado', 'Pendente'), "
                            "'x' FROM seq_1_to_%2")
                 .arg(porLote)
                 .arg((lotes + outrosLotes) * porLote));
    executar(q, QStringLiteral("ANALYZE TABLE cadhistoricomensagem, cadhistoricomensagemitens"));
    std::printf("itens: %d de GRANDE em %d envios de 2025, entre %d no total; montados em %.1f s\n",
                lotes * porLote, lotes, (lotes + outrosLotes) * porLote, double(montagem.elapsed()) / 1000.0);

    sessao() = Sessao{
        QStringLiteral("GRANDE"), QStringLiteral("1"), QStringLiteral("S"), QStringLiteral("bench"), {}};
    TModemSMS modem;
    TfrmMensagensEnviadas janela(nullptr, modem);
    janela.show();
    janela.edtData1->setText(QStringLiteral("01012025"));
    janela.edtData2->setText(QStringLiteral("31122025"));
    QElapsedTimer clique;
    clique.start();
    janela.Button1->click();
    const double pesquisa = double(clique.nsecsElapsed()) / 1e6;
    GraficoDeEnvios *grafico = janela.chtEnvios;
    const QString grade = grafico->cabecalhos();
    const QVariantList valores = grafico->valores();
    int contados = 0;
    for (const ResumoDeEnvios::Dia &d : grafico->resumo().dias)
        contados += d.total();
    if (contados != lotes * porLote)
        falhar(QStringLiteral("o gráfico contou %1 itens, e não %2").arg(contados).arg(lotes * porLote));

    executar(q, QStringLiteral("EXPLAIN ") + ResumoDeEnvios::ConsultaAgrupada(grade), valores);
    std::printf("EXPLAIN:\n");
    while (q.next()) {
        QStringList colunas;
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            colunas << r.fieldName(i) + QLatin1Char('=') + q.value(i).toString();
        std::printf("  %s\n", qPrintable(colunas.join(QStringLiteral(" "))));
    }

    QImage imagem(grafico->size(), QImage::Format_ARGB32_Premultiplied);
    int linhas = 0;
    // Alternated, so that neither has the server's caches to itself.
    std::vector<double> tNossos, tContagem, tBase;
    for (int i = 0; i < vezes; ++i) {
        tContagem.push_back(tempo([&] { ResumoDeEnvios::Contar(grade, valores); }));
        tNossos.push_back(tempo([&] {
            grafico->contar(grade, valores);
            QPainter p(&imagem);
            grafico->render(&p);
        }));
        tBase.push_back(tempo([&] {
            QSqlQuery b(Conexao::banco());
            Conexao::executar(b, grade, valores, Conexao::Tipo::Leitura);
            const int colunas = b.record().count();
            linhas = 0;
            while (b.next()) {
                for (int c = 0; c < colunas; ++c)
                    b.value(c);
                ++linhas;
            }
        }));
    }
    const double nossos = mediana(tNossos);
    const double base = mediana(tBase);
    const int dias = int(grafico->resumo().dias.size());

    std::printf("pesquisa do período na janela (grade, gráfico e parcelas): %.1f ms\n", pesquisa);
    std::printf(
        "gráfico (contagem agrupada e desenho de %d dias, %d itens): %.1f ms (alvo: abaixo de 500 ms)\n",
        dias, contados, nossos);
    std::printf("  dos quais a contagem agrupada: %.1f ms\n", mediana(tContagem));
    std::printf("base (a consulta da grade, %d envios lidos): %.1f ms\n", linhas, base);
    std::printf("ratio: %.2f\n", nossos / base);
    return 0;
}
