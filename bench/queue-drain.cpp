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
// With --gateway the senders go through Debian's Kannel instead (private ports, its fake SMS
// centre, as the tests start it), 1, 2 and 4 of them, each with its report listener; the same
// messages are also posted to Kannel by a plain HTTP client (the floor: Kannel's own rate).
// --simultaneas sets the messages each sender keeps posted at once (Gateway/Simultaneas).
// The last line is then "ratio: X": one sender's time against the floor's time.
//
//   queue-drain [--count N] [--delay MS] [--senders 1,2,4,8] [--fila N]
//   queue-drain --gateway [--count N] [--senders 1,2,4] [--simultaneas K]

#include "ClienteKannel.h"
#include "Conexao.h"
#include "Reservas.h"
#include "Kannel.h"
#include "ModemVirtual.h"
#include "RegrasTexto.h"
#include "RemetenteFila.h"
#include "Bancada.h"
#include "TestDatabase.h"
#include "Windows1252.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using Bancada::exigir;
using Bancada::falhar;

namespace {

void executar(const TestDatabase &banco, const QString &sql, const QVariantList &valores = {})
{
    const QString erro = banco.executar(sql, valores);
    if (!erro.isEmpty())
        falhar(sql.left(80) + QStringLiteral(": ") + erro);
}

const QString kTexto = QStringLiteral("Reuniao de pais na sexta as 19h");

// The number of row n, as encher queues it.
QString numeroDaLinha(int n)
{
    return QStringLiteral("(86)9%1-%2").arg(n / 10000, 3, 10, QLatin1Char('0')).arg(n % 10000, 4, 10, QLatin1Char('0'));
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
            linhas << QStringLiteral("(?, '%1', 'ESCOLA', '7', ?)").arg(kTexto);
            valores << numeroDaLinha(n) << prioridades[n % 3];
        }
        executar(
            banco,
            QStringLiteral("INSERT INTO MensagensToken (telefone, Mensagem, Usuario, CodUsuario, Prioridade) "
                           "VALUES ") +
                linhas.join(QLatin1Char(',')),
            valores);
    }
}

// The server's own counters: statements (of them, the connection checks, DO 1), commits, and
// where senders could meet: row lock waits and their time, deadlocks, table lock waits, and
// the index entries read one after another (a statement scanning instead of seeking).
struct Comandos
{
    qint64 todos = 0, verificacoes = 0, commits = 0, esperasDeLinha = 0, tempoDeEspera = 0, deadlocks = 0,
           esperasDeTabela = 0, leiturasSeguidas = 0;
    QMap<QString, qint64> porTipo; // the server's Com_* counters: statements of each kind
};

Comandos comandos(const TestDatabase &banco)
{
    QSqlQuery q(banco.db());
    if (!q.exec(QStringLiteral(
            "SHOW GLOBAL STATUS WHERE Variable_name IN ('Questions', 'Com_do', 'Com_commit', "
            "'Innodb_row_lock_waits', 'Innodb_row_lock_time', 'Innodb_deadlocks', 'Table_locks_waited', "
            "'Handler_read_next')")))
        falhar(q.lastError().text());
    Comandos c;
    const QHash<QString, qint64 Comandos::*> campos{{QStringLiteral("Questions"), &Comandos::todos},
                                                   {QStringLiteral("Com_do"), &Comandos::verificacoes},
                                                   {QStringLiteral("Com_commit"), &Comandos::commits},
                                                   {QStringLiteral("Innodb_row_lock_waits"), &Comandos::esperasDeLinha},
                                                   {QStringLiteral("Innodb_row_lock_time"), &Comandos::tempoDeEspera},
                                                   {QStringLiteral("Innodb_deadlocks"), &Comandos::deadlocks},
                                                   {QStringLiteral("Table_locks_waited"), &Comandos::esperasDeTabela},
                                                   {QStringLiteral("Handler_read_next"), &Comandos::leiturasSeguidas}};
    while (q.next())
        c.*campos.value(q.value(0).toString()) = q.value(1).toLongLong();
    if (!q.exec(QStringLiteral("SHOW GLOBAL STATUS WHERE Variable_name LIKE 'Com\\_%' AND Variable_name NOT IN "
                               "('Com_show_status', 'Com_stmt_prepare', 'Com_stmt_execute', 'Com_stmt_close', "
                               "'Com_stmt_reset', 'Com_stmt_fetch')")))
        falhar(q.lastError().text());
    while (q.next())
        c.porTipo.insert(q.value(0).toString().mid(4), q.value(1).toLongLong());
    return c;
}

// What the server did between two readings (the readings are statements too).
Comandos gasto(const Comandos &antes, const Comandos &depois)
{
    Comandos g;
    g.todos = depois.todos - antes.todos - 2;
    g.verificacoes = depois.verificacoes - antes.verificacoes;
    g.commits = depois.commits - antes.commits;
    g.esperasDeLinha = depois.esperasDeLinha - antes.esperasDeLinha;
    g.tempoDeEspera = depois.tempoDeEspera - antes.tempoDeEspera;
    g.deadlocks = depois.deadlocks - antes.deadlocks;
    g.esperasDeTabela = depois.esperasDeTabela - antes.esperasDeTabela;
    g.leiturasSeguidas = depois.leiturasSeguidas - antes.leiturasSeguidas;
    for (auto it = depois.porTipo.cbegin(); it != depois.porTipo.cend(); ++it)
        if (const qint64 n = it.value() - antes.porTipo.value(it.key()); n > 0)
            g.porTipo.insert(it.key(), n);
    return g;
}

void imprimirServidor(const Comandos &g, int quantos)
{
    std::printf("  servidor: %.2f commits por mensagem, %lld esperas de linha (%lld ms), %lld deadlocks, %lld "
                "esperas de tabela, %.1f leituras seguidas de índice por mensagem\n",
                double(g.commits) / quantos, g.esperasDeLinha, g.tempoDeEspera, g.deadlocks, g.esperasDeTabela,
                double(g.leiturasSeguidas) / quantos);
    QStringList tipos;
    for (auto it = g.porTipo.cbegin(); it != g.porTipo.cend(); ++it)
        if (double(it.value()) / quantos >= 0.005)
            tipos << QStringLiteral("%1 %2").arg(it.key()).arg(double(it.value()) / quantos, 0, 'f', 2);
    std::printf("  comandos por mensagem, por tipo: %s\n", qPrintable(tipos.join(QStringLiteral(", "))));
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
    *gastos = gasto(antes, comandos(banco));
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
// reads the same queue; as a gateway's sender claims, and as a modem's, which keeps each number
// of a lot to itself (its pairs written, and looked up for each row read).
void reservaComFilaCheia(const TestDatabase &banco, int quantos)
{
    encher(banco, quantos);
    for (const bool porNumero : {false, true}) {
        Fila::Reservas reservas(QStringLiteral("bench:2:%1").arg(int(porNumero)), QStringLiteral("bench"));
        reservas.definirNumerosPorRemetente(porNumero);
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
        std::printf("reserva de 10 com %d linhas na fila%s: %.2f ms\n", quantos,
                    porNumero ? " (números do lote por modem)" : "", double(tempo) / 1e6 / vezes);
    }
}



quint16 portaLivre()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// The queue drained by `remetentes` senders through the gateway: the seconds until every row
// has left the queue for the sent log (the senders then wait for their reports, which is not counted).
double esvaziarPeloGateway(const TestDatabase &banco, const Kannel &kannel, int quantos, int remetentes,
                           int simultaneas, Comandos *gastos)
{
    encher(banco, quantos);
    QHash<QString, QString> ajustes{{QStringLiteral("VARUNO_GATEWAY_USUARIO"), kannel.usuario()},
                                    {QStringLiteral("VARUNO_GATEWAY_SENHA"), kannel.senha()}};
    if (simultaneas > 0)
        ajustes.insert(QStringLiteral("VARUNO_GATEWAY_SIMULTANEAS"), QString::number(simultaneas));
    const Comandos antes = comandos(banco);
    QElapsedTimer relogio;
    relogio.start();
    std::vector<std::unique_ptr<RemetenteFila>> processos;
    for (int i = 0; i < remetentes; ++i)
        processos.push_back(std::make_unique<RemetenteFila>(
            banco,
            QStringList{QStringLiteral("--gateway"), kannel.endereco(), QStringLiteral("--escuta"),
                        QStringLiteral("127.0.0.1:%1").arg(portaLivre()), QStringLiteral("--uma-vez")},
            ajustes));
    double segundos = 0;
    qint64 olhadas = 0;
    for (;;) {
        ++olhadas;
        // A row leaves the queue once its sent row is written. Whether one is left reads one
        // index entry, so that the server's counters are the senders' own.
        if (banco.valor(QStringLiteral("SELECT EXISTS (SELECT 1 FROM MensagensToken)")).toInt() == 0) {
            segundos = double(relogio.nsecsElapsed()) / 1e9;
            break;
        }
        for (const auto &p : processos)
            if (p->processo().state() == QProcess::NotRunning)
                falhar(QStringLiteral("varuno-fila terminou antes de esvaziar a fila:\n") + p->saida().right(2000));
        QThread::msleep(20);
    }
    *gastos = gasto(antes, comandos(banco));
    // The senders' statements, without the looks at the queue above.
    gastos->todos -= olhadas;
    for (const auto &p : processos)
        if (p->terminar(300000) != 0)
            falhar(QStringLiteral("varuno-fila terminou com erro:\n") + p->saida().right(2000));
    if (const int enviadas = banco.contar(QStringLiteral("MensagensTokenEnviadas")); enviadas != quantos)
        falhar(QStringLiteral("%1 linhas no registro de enviadas para %2 na fila").arg(enviadas).arg(quantos));
    const int semRelatorio =
        banco.valor(QStringLiteral("SELECT COUNT(*) FROM MensagensTokenEnviadas WHERE Relatorio IS NULL")).toInt();
    if (semRelatorio > 0)
        std::printf("  (%d mensagens sem relatório de entrega)\n", semRelatorio);
    return segundos;
}

int medirGateway(const TestDatabase &banco, int quantos, const QList<int> &remetentes, int simultaneas)
{
    Kannel::Opcoes opcoes;
    opcoes.nivelRegistro = 2;
    Kannel kannel(opcoes);
    if (!kannel.pronto())
        falhar(kannel.erro());

    // The floor: the same messages posted by a plain client, its reports to a listener that
    // counts them; and, for each number of senders, by as many plain clients posting at once
    // (Kannel's own intake with that many callers).
    QList<MensagemCrua> mensagens;
    const QByteArray corpo = Windows1252::paraBytes(kTexto);
    for (int n = 0; n < quantos; ++n)
        mensagens.append({n + 1,
                          "55" + RegrasTexto::DigitosDiscados(RegrasTexto::SomenteNumeros(numeroDaLinha(n)), true)
                                     .toLatin1(),
                          corpo});
    double piso = 0;
    QHash<int, double> pisoCom;
    {
        ContadorDeRelatorios relatorios;
        postarCru(kannel, relatorios.endereco(), mensagens.mid(0, std::min(200, quantos))); // warm-up
        piso = postarCru(kannel, relatorios.endereco(), mensagens);
        for (int n : remetentes)
            if (n > 1)
                pisoCom.insert(n, postarCruEmParalelo(kannel, relatorios.endereco(), mensagens, n));
    }
    pisoCom.insert(1, piso);
    const double porSegundoPiso = quantos / piso;
    std::printf("linhas: %d; gateway: Kannel (smsbox, bearerbox, fakesmsc) em portas privadas; %s\n", quantos,
                simultaneas > 0 ? qPrintable(QStringLiteral("%1 mensagens de cada remetente ao mesmo tempo").arg(simultaneas))
                                : "mensagens de cada remetente ao mesmo tempo: as do programa (Gateway/Simultaneas)");
    std::printf("piso (cliente HTTP simples, um após o outro): %.2f s, %.0f mensagens/s\n", piso, porSegundoPiso);
    for (int n : remetentes)
        if (n > 1)
            std::printf("piso com %d clientes simples ao mesmo tempo: %.2f s, %.0f mensagens/s\n", n, pisoCom[n],
                        quantos / pisoCom[n]);
    std::fflush(stdout);

    double porSegundoUm = 0, tempoUm = 0;
    for (int n : remetentes) {
        Comandos gastos;
        const double segundos = esvaziarPeloGateway(banco, kannel, quantos, n, simultaneas, &gastos);
        const double porSegundo = quantos / segundos;
        if (n == remetentes.first()) {
            porSegundoUm = porSegundo / n;
            tempoUm = segundos;
        }
        std::printf("%d remetente(s): %.2f s, %.0f mensagens/s, %.2f do linear, %.2f do piso, %.2f do piso com "
                    "%d clientes; %.2f comandos por mensagem\n",
                    n, segundos, porSegundo, porSegundo / (porSegundoUm * n), porSegundo / porSegundoPiso,
                    pisoCom[n] / segundos, n, double(gastos.todos) / quantos);
        imprimirServidor(gastos, quantos);
        std::fflush(stdout);
    }
    std::printf("ratio: %.2f\n", tempoUm / piso);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int quantos = 10000;
    int atraso = 20;
    QList<int> remetentes{1, 2, 4, 8};
    int fila = 100000;
    int simultaneas = 0;
    QStringList args = app.arguments();
    const bool gateway = args.removeAll(QStringLiteral("--gateway")) > 0;
    if (gateway)
        remetentes = {1, 2, 4};
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--count"))
            quantos = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--fila"))
            fila = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--simultaneas"))
            simultaneas = args[i + 1].toInt();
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
    exigir(servidor);
    TestDatabase banco(QStringLiteral("bench_esvaziar"), TestDatabase::Conteudo::Esquema, &servidor);
    exigir(banco);

    if (gateway)
        return medirGateway(banco, quantos, remetentes, simultaneas);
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
        imprimirServidor(gastos, quantos);
        std::fflush(stdout);
        ultimo = segundos;
        ultimos = n;
    }
    custoPorMensagem(banco, quantos);
    reservaComFilaCheia(banco, fila);
    std::printf("ratio: %.2f\n", ultimo / (tempoUm / ultimos));
    return 0;
}
