// member-export: the member spreadsheet of 100,000 members, through the program's export
// against a plain libxlsxwriter loop writing the same cells from the same rows.
//
// Fills a private MariaDB with generated members (GRANDE holds a fifth of them: 100,000 of
// the 500,000 by default), exports GRANDE's members ("Nome" mode, empty text) with
// PesquisaMembros::exportarPlanilha, then reads the same statement and writes the same
// strings with libxlsxwriter directly. Prints both times, the peak memory of the process
// after the program's export and, last, "ratio: X" (program / plain loop).
//
//   member-export [--members N] [--dir FOLDER]

#include "BancoDeMembros.h"
#include "Conexao.h"
#include "PesquisaMembros.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <xlsxwriter.h>

using namespace PesquisaMembros;

namespace {

// The plain loop: what any program writing these cells has to do.
int exportarDireto(const Pesquisa &p, const QString &arquivo)
{
    lxw_workbook_options opcoes = {};
    opcoes.constant_memory = LXW_TRUE;
    lxw_workbook *pasta = workbook_new_opt(arquivo.toLocal8Bit().constData(), &opcoes);
    lxw_worksheet *folha = workbook_add_worksheet(pasta, nullptr);
    const QStringList &titulos = titulosDaPlanilha();
    for (int c = 0; c < titulos.size(); ++c)
        worksheet_write_string(folha, 0, lxw_col_t(c), titulos.at(c).toUtf8().constData(), nullptr);
    QSqlQuery q(Conexao::banco());
    q.setForwardOnly(true);
    Conexao::executar(q, p.sqlLinhas(colunasDaPlanilha()), p.valores(), Conexao::Tipo::Leitura);
    int linha = 0;
    while (q.next()) {
        ++linha;
        for (int c = 0; c < 13; ++c) {
            const QVariant v = q.value(c);
            if (v.isNull())
                continue;
            const QByteArray t = v.typeId() == QMetaType::QDate
                                     ? v.toDate().toString(QStringLiteral("dd/MM/yyyy")).toUtf8()
                                     : v.toString().toUtf8();
            if (!t.isEmpty())
                worksheet_write_string(folha, lxw_row_t(linha), lxw_col_t(c), t.constData(), nullptr);
        }
    }
    workbook_close(pasta);
    return linha;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int membros = 500000;
    QString pasta = QCoreApplication::applicationDirPath() + QStringLiteral("/member-bench-db");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--members") && i + 1 < args.size())
            membros = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--dir") && i + 1 < args.size())
            pasta = args.at(++i);
    }
    BancoDeMembros::preparar(pasta, QStringLiteral("bench_exportacao"), membros);
    const Pesquisa p(Modo::Nome, QString(), BancoDeMembros::LoginGrande);
    QTemporaryDir saida;

    const double memoriaAntes = BancoDeMembros::picoDeMemoriaMB();
    int chamadas = 0;
    QElapsedTimer t;
    t.start();
    const int linhas =
        exportarPlanilha(p, saida.filePath(QStringLiteral("programa.xlsx")), [&](int, int) { ++chamadas; });
    const double tempoPrograma = t.nsecsElapsed() / 1e6;
    const double memoriaPrograma = BancoDeMembros::picoDeMemoriaMB();

    t.restart();
    const int linhasDireto = exportarDireto(p, saida.filePath(QStringLiteral("direto.xlsx")));
    const double tempoDireto = t.nsecsElapsed() / 1e6;

    std::printf("members exported: %d (plain loop: %d), progress reports: %d\n", linhas, linhasDireto,
                chamadas);
    std::printf("program: %.0f ms, plain libxlsxwriter loop: %.0f ms\n", tempoPrograma, tempoDireto);
    std::printf("peak memory: %.1f MB before the export, %.1f MB after it (target under 150)\n", memoriaAntes,
                memoriaPrograma);
    std::printf("ratio: %.2f\n", tempoPrograma / tempoDireto);
    return 0;
}
