// queue-drain: how the queue sender scales with the number of modems.
//
// Starts a private MariaDB, queues N rows into MensagensToken and drains them with 1, 2, 4
// and 8 varuno-fila processes at once, each on a virtual modem of its own that takes a fixed
// time per SMS (a real modem takes seconds); prints messages per second for each and the
// scaling against one modem, and the statements the server ran per message (of them, checks
// of the connection). Then, in this process, the cost per message of the claim statement and
// of recording a sent message, without a modem, and the time of one claim with 100,000 rows
// queued (--fila to change). The last line is "ratio: X":
// the time with 8 modems against the time of one modem divided by 8 (1.00 is linear).
//
//   queue-drain [--count N] [--delay MS] [--senders 1,2,4,8] [--fila N]

#include "Conexao.h"
#include "Fila.h"
#include "ModemVirtual.h"
#include "RemetenteFila.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

[[noreturn]] void falhar(const QString &texto)
{
    std::fprintf(stderr, "queue-drain: %s\n", qPrintable(texto));
    std::exit(2);
}

void executar(const TestDatabase &banco, const QString &sql, const QVariantList &valores = {})
{
    const QString erro = banco.executar(sql, valores);
    if (!erro.isEmpty())
        falhar(sql.left(80) + QStringLiteral(": ") + erro);
}

// An empty queue and logs, then N rows of priorities 0, 1 and 10.
void encher(const TestDatabase &banco, int quantos)
{
    for (const char *tabela :
         {"MensagensToken", "MensagensTokenReservas", "MensagensTokenEnviadas", "MensagensTokenFalhas"})
        executar(banco, QStringLiteral("TRUNCATE TABLE ") + QLatin1String(tabela));
    static const int prioridades[] = {0, 1, 10};
    for (int inicio = 0; inicio < quantos; inicio += 1000) {
        QStringList linhas;
        QVariantList valores;
        for (int n = inicio; n < std::min(quantos, inicio + 1000); ++n) {
            linhas << QStringLiteral("(?, 'Reuniao de pais na sexta as 19h', 'ESCOLA', '7', ?)");
            valores << QStringLiteral("(86)9%1-%2")
                           .arg(n / 10000, 3, 10, QLatin1Char('0'))
                           .arg(n % 10000, 4, 10, QLatin1Char('0'))
                    << prioridades[n % 3];
        }
        executar(
            banco,
            QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, CodUsuario, Prioridade) "
                           "VALUES ") +
                linhas.join(QLatin1Char(',')),
            valores);
    }
}

// The server's counters of statements: all of them, and the connection checks (DO 1).
struct Comandos
{
    qint64 todos = 0, verificacoes = 0;
};

Comandos comandos(const TestDatabase &banco)
{
    QSqlQuery q(banco.db());
    if (!q.exec(QStringLiteral("SHOW GLOBAL STATUS WHERE Variable_name IN ('Questions', 'Com_do')")))
        falhar(q.lastError().text());
    Comandos c;
    while (q.next())
        (q.value(0).toString() == QLatin1String("Com_do") ? c.verificacoes : c.todos) = q.value(1).toLongLong();
    return c;
}

double esvaziar(const TestDatabase &banco, int quantos, int remetentes, int atraso, Comandos *gastos)
{
    encher(banco, quantos);
    std::vector<std::unique_ptr<ModemVirtual>> modems;
    for (int i = 0; i < remetentes; ++i) {
        modems.push_back(
            std::make_unique<ModemVirtual>(QStringList{QStringLiteral("--no-echo"), QStringLiteral("--fault"),
                                                       QStringLiteral("delay:SMS:%1").arg(atraso)}));
        if (!modems.back()->pronto())
            falhar(QStringLiteral("o modem virtual não ficou pronto"));
    }
    const Comandos antes = comandos(banco);
    QElapsedTimer relogio;
    relogio.start();
    std::vector<std::unique_ptr<RemetenteFila>> processos;
    for (const auto &m : modems)
        processos.push_back(
            std::make_unique<RemetenteFila>(banco, *m, QStringList{QStringLiteral("--uma-vez")}));
    for (const auto &p : processos)
        if (p->terminar(3600000) != 0)
            falhar(QStringLiteral("varuno-fila terminou com erro:\n") + p->saida().right(2000));
    const double segundos = double(relogio.nsecsElapsed()) / 1e9;
    const Comandos depois = comandos(banco);
    // The two readings of the counters are statements too.
    gastos->todos = depois.todos - antes.todos - 2;
    gastos->verificacoes = depois.verificacoes - antes.verificacoes;
    qsizetype enviadas = 0;
    for (const auto &m : modems)
        enviadas += m->enviadas().size();
    if (enviadas != quantos || banco.contar(QStringLiteral("MensagensTokenEnviadas")) != quantos)
        falhar(QStringLiteral("%1 SMS para %2 linhas").arg(enviadas).arg(quantos));
    return segundos;
}

// The claim and the record of a sent message on their own, on this process's connection.
void custoPorMensagem(const TestDatabase &banco, int quantos)
{
    encher(banco, quantos);
    Fila::Reservas reservas(QStringLiteral("bench:1:0"), QStringLiteral("bench"));
    qint64 reserva = 0, registro = 0;
    int total = 0;
    QElapsedTimer relogio;
    for (;;) {
        relogio.start();
        const QList<Fila::Mensagem> lote = reservas.reservar(10, 300);
        reserva += relogio.nsecsElapsed();
        if (lote.isEmpty())
            break;
        relogio.start();
        for (const Fila::Mensagem &m : lote) {
            reservas.confirmarPosse(m, 300, false);
            reservas.registrarEnvio(m, QStringLiteral("1"));
        }
        registro += relogio.nsecsElapsed();
        total += int(lote.size());
    }
    if (total != quantos)
        falhar(QStringLiteral("%1 de %2 linhas reservadas").arg(total).arg(quantos));
    std::printf("reserva (lotes de 10): %.3f ms por mensagem\n", double(reserva) / 1e6 / total);
    std::printf("posse e registro do envio: %.3f ms por mensagem\n", double(registro) / 1e6 / total);
}

// One claim of 10 rows with a long queue: the rows are given back after each, so every claim
// reads the same queue.
void reservaComFilaCheia(const TestDatabase &banco, int quantos)
{
    encher(banco, quantos);
    Fila::Reservas reservas(QStringLiteral("bench:2:0"), QStringLiteral("bench"));
    reservas.reservar(10, 300); // the first one warms the caches
    reservas.liberar();
    const int vezes = 20;
    qint64 tempo = 0;
    QElapsedTimer relogio;
    for (int i = 0; i < vezes; ++i) {
        relogio.start();
        const qsizetype tomadas = reservas.reservar(10, 300).size();
        tempo += relogio.nsecsElapsed();
        if (tomadas != 10)
            falhar(QStringLiteral("a reserva tomou %1 linhas").arg(tomadas));
        reservas.liberar();
    }
    std::printf("reserva de 10 com %d linhas na fila: %.2f ms\n", quantos, double(tempo) / 1e6 / vezes);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int quantos = 10000;
    int atraso = 20;
    QList<int> remetentes{1, 2, 4, 8};
    int fila = 100000;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--count"))
            quantos = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--fila"))
            fila = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--delay"))
            atraso = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--senders")) {
            remetentes.clear();
            for (const QString &n : args[i + 1].split(QLatin1Char(',')))
                remetentes << n.toInt();
        } else
            falhar(QStringLiteral("opção desconhecida: ") + args[i]);
    }
    if (qEnvironmentVariableIsEmpty("VARUNO_SOURCE_DIR"))
        qputenv("VARUNO_SOURCE_DIR", VARUNO_SOURCE_DIR_PADRAO);
    if (qEnvironmentVariableIsEmpty("VARUNO_BIN_DIR"))
        qputenv("VARUNO_BIN_DIR", QCoreApplication::applicationDirPath().toUtf8());

    ServidorPrivado servidor;
    if (!servidor.ok())
        falhar(servidor.erro());
    TestDatabase banco(QStringLiteral("bench_esvaziar"), TestDatabase::Conteudo::Esquema, &servidor);
    if (!banco.ok())
        falhar(banco.erro());

    std::printf("linhas: %d; modem virtual: %d ms por SMS\n", quantos, atraso);
    double porSegundoUm = 0, tempoUm = 0, ultimo = 0;
    int ultimos = 0;
    for (int n : remetentes) {
        Comandos gastos;
        const double segundos = esvaziar(banco, quantos, n, atraso, &gastos);
        const double porSegundo = quantos / segundos;
        if (n == remetentes.first()) {
            porSegundoUm = porSegundo / n;
            tempoUm = segundos * n;
        }
        std::printf("%d modem(s): %.1f s, %.1f mensagens/s, %.2f do linear; %.2f comandos por mensagem "
                    "(%.2f verificações da conexão)\n",
                    n, segundos, porSegundo, porSegundo / (porSegundoUm * n), double(gastos.todos) / quantos,
                    double(gastos.verificacoes) / quantos);
        std::fflush(stdout);
        ultimo = segundos;
        ultimos = n;
    }
    custoPorMensagem(banco, quantos);
    reservaComFilaCheia(banco, fila);
    std::printf("ratio: %.2f\n", ultimo / (tempoUm / ultimos));
    return 0;
}
