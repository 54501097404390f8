// modem-lot: how much time the driver adds to the modem's own when it sends a lot.
//
// Starts a virtual modem (echo on, as real modems), sends a lot of SMS through the driver
// (TModemSMS::EnviarLote, no pause between messages), then writes the same commands for
// the same number of SMS with a raw client that only waits for the end of each answer.
// The raw client's time is what the virtual modem itself takes; the difference is the
// engine's. Then the same lot again as the windows send it, recorded in the history (header
// and items on a private MariaDB, each outcome written as it is known). The last line is
// "ratio: X" (lot with its record / lot without).
//
// Beside it: the server's counters during the recorded lot (statements, commits, fsyncs,
// row lock waits), its innodb_flush_log_at_trx_commit, and the time of one durable commit by a
// plain client (an item's outcome and the next one's mark in one UPDATE, autocommit), and with
// the time of AT+CMGF and AT+CMGS the floor of a record that makes one commit durable between
// an SMS's answer and the next text. --server-option gives the
// private server an option as it is (e.g. --innodb-flush-log-at-trx-commit=2, to compare).
//
//   modem-lot [--count N] [--virtual-modem PATH] [--server-option OPT]...

#include "Historico.h"
#include "ModemSMS.h"
#include "Sessao.h"
#include "Bancada.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

using Bancada::exigir;
using Bancada::falhar;

namespace {

QString numero(int i)
{
    return QStringLiteral("8699%1").arg(i, 6, 10, QLatin1Char('0'));
}

QString texto(int i)
{
    return QStringLiteral("Mensagem de teste numero %1 do lote").arg(i);
}

// The raw client: writes a command and reads until the end of its answer shows up.
class ClienteCru
{
public:
    explicit ClienteCru(const QString &porta)
        : m_fd(::open(QFile::encodeName(porta).constData(), O_RDWR | O_NOCTTY))
    {
        if (m_fd < 0)
            falhar(QStringLiteral("cannot open %1: %2")
                       .arg(porta, QString::fromLocal8Bit(std::strerror(errno))));
        termios modo{};
        ::tcgetattr(m_fd, &modo);
        ::cfmakeraw(&modo);
        ::tcsetattr(m_fd, TCSANOW, &modo);
    }
    ~ClienteCru() { ::close(m_fd); }
    ClienteCru(const ClienteCru &) = delete;
    ClienteCru &operator=(const ClienteCru &) = delete;

    void trocar(const std::string &envio, const std::string &fim)
    {
        std::size_t feito = 0;
        while (feito < envio.size()) {
            const ssize_t n = ::write(m_fd, envio.data() + feito, envio.size() - feito);
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                falhar(QStringLiteral("write failed"));
            if (n > 0)
                feito += static_cast<std::size_t>(n);
        }
        for (;;) {
            const std::size_t pos = m_recebido.find(fim);
            if (pos != std::string::npos) {
                m_recebido.erase(0, pos + fim.size());
                return;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                falhar(
                    QStringLiteral("the virtual modem did not answer %1").arg(QString::fromStdString(envio)));
            char buffer[512];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0)
                m_recebido.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int m_fd;
    std::string m_recebido;
};

// The server's counters that a record's writes move.
struct Contadores
{
    qint64 comandos = 0, commits = 0, fsyncs = 0, esperas = 0;
};

Contadores contadores(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SHOW GLOBAL STATUS WHERE Variable_name IN ('Questions', 'Handler_commit', "
                               "'Innodb_data_fsyncs', 'Innodb_row_lock_waits')")))
        falhar(q.lastError().text());
    Contadores c;
    while (q.next()) {
        const QString nome = q.value(0).toString();
        const qint64 valor = q.value(1).toLongLong();
        if (nome == QLatin1String("Questions"))
            c.comandos = valor;
        else if (nome == QLatin1String("Handler_commit"))
            c.commits = valor;
        else if (nome == QLatin1String("Innodb_row_lock_waits"))
            c.esperas = valor;
        else
            c.fsyncs = valor;
    }
    return c;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int quantidade = 200;
    QString programa =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("varuno-virtual-modem"));
    QStringList opcoesDoServidor;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--count") && i + 1 < args.size())
            quantidade = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--server-option") && i + 1 < args.size())
            opcoesDoServidor << args.at(++i);
        else if (args.at(i) == QLatin1String("--virtual-modem") && i + 1 < args.size())
            programa = args.at(++i);
        else
            falhar(QStringLiteral(
                "usage: modem-lot [--count N] [--virtual-modem PATH] [--server-option OPT]..."));
    }
    if (quantidade <= 0)
        falhar(QStringLiteral("--count must be positive"));

    QTemporaryDir pasta;
    const QString porta = pasta.filePath(QStringLiteral("modem"));
    QProcess modemVirtual;
    modemVirtual.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    modemVirtual.start(programa, {QStringLiteral("--link"), porta});
    if (!modemVirtual.waitForStarted(5000))
        falhar(QStringLiteral("cannot start %1").arg(programa));
    QElapsedTimer espera;
    espera.start();
    while (!QFileInfo(porta).isSymLink()) {
        if (espera.elapsed() > 10000)
            falhar(QStringLiteral("the virtual modem did not come up"));
        QThread::msleep(10);
    }

    if (qEnvironmentVariableIsEmpty("VARUNO_SOURCE_DIR"))
        qputenv("VARUNO_SOURCE_DIR", VARUNO_SOURCE_DIR_PADRAO);
    ServidorPrivado servidor(opcoesDoServidor);
    exigir(servidor);
    TestDatabase banco(QStringLiteral("bench_lote"), TestDatabase::Conteudo::Esquema, &servidor);
    exigir(banco);
    sessao().UsuarioLogado = QStringLiteral("ESCOLA");
    sessao().CodUsuarioLogado = QStringLiteral("7");
    sessao().NomeHostLocal = QStringLiteral("bench");

    // Through the driver: the same component and lot the windows use.
    TModemSMSMensagens lote;
    for (int i = 1; i <= quantidade; ++i) {
        TModemSMSMensagem &m = lote.Novo();
        m.Numero = numero(i);
        m.Mensagem = texto(i);
    }
    double tempoDriver = 0;
    double tempoHistorico = 0;
    Contadores gastoDoLote;
    try {
        TModemSMS modem;
        modem.SetModelo(TModemSMSModelo::modGenerico);
        modem.Device().SetPorta(porta);
        modem.Ativar();
        QString indices;
        QElapsedTimer relogio;
        relogio.start();
        modem.EnviarLote(lote, indices);
        tempoDriver = relogio.nsecsElapsed() / 1e6;
        if (indices.count(QLatin1Char(',')) != quantidade - 1)
            falhar(QStringLiteral("the driver returned %1").arg(indices.left(80)));

        // The first lot's delivery reports (the virtual modem sends them a second after each
        // SMS) are read and dropped, so that the recorded lot meets only its own: all of them,
        // however late a loaded machine brings them.
        QElapsedTimer drenagem;
        drenagem.start();
        for (qsizetype lidos = 0; lidos < quantidade && drenagem.elapsed() < 30000; QThread::msleep(100))
            lidos += modem.LerRelatorios().size() + modem.RelatoriosIlegiveis().size();

        // The same lot with its record: header and items before the first SMS, each item's
        // state and reference as the modem answers, and its delivery reports as they come.
        QList<Historico::Destinatario> destinatarios;
        for (int i = 1; i <= quantidade; ++i)
            destinatarios.append({numero(i), numero(i), texto(i)});
        const Contadores antes = contadores(banco.db());
        relogio.restart();
        const Historico::ResultadoLote r =
            Historico::EnviarLote(modem, Historico::AbrirLote(texto(1), destinatarios));
        tempoHistorico = relogio.nsecsElapsed() / 1e6;
        const Contadores depois = contadores(banco.db());
        // The first reading is a statement too.
        gastoDoLote = {depois.comandos - antes.comandos - 1, depois.commits - antes.commits,
                       depois.fsyncs - antes.fsyncs, depois.esperas - antes.esperas};
        modem.Desativar();
        if (r.enviadas != quantidade)
            falhar(QStringLiteral("the recorded lot sent %1").arg(r.enviadas));
    } catch (const std::exception &e) {
        falhar(QString::fromUtf8(e.what()));
    }

    // The same exchanges, written raw: only the modem's own time is left.
    // The commands before each text timed apart: the time a mark has beside them.
    double tempoCru = 0;
    double tempoAntesDoTexto = 0;
    {
        ClienteCru cliente(porta);
        QElapsedTimer relogio;
        relogio.start();
        qint64 antes = 0;
        for (int i = 1; i <= quantidade; ++i) {
            const qint64 inicio = relogio.nsecsElapsed();
            cliente.trocar("AT+CMGF=1\r\n", "\r\nOK\r\n");
            cliente.trocar("AT+CMGS=\"" + numero(i).toStdString() + "\"\r\n", "> ");
            antes += relogio.nsecsElapsed() - inicio;
            cliente.trocar(texto(i).toStdString() + "\x1a\r\n", "\r\nOK\r\n");
        }
        tempoCru = relogio.nsecsElapsed() / 1e6;
        tempoAntesDoTexto = antes / 1e6;
    }

    modemVirtual.terminate();
    modemVirtual.waitForFinished(5000);

    // One durable commit by a plain client per SMS, as the record needs one between an SMS's
    // answer and the next text: the outcome of an item and the mark of the next in one UPDATE,
    // autocommit.
    double tempoCommit = 0;
    Contadores gastoDosCommits;
    {
        QSqlQuery chaves(banco.db());
        Bancada::executar(chaves, QStringLiteral("SELECT codmensagemitem FROM cadhistoricomensagemitens "
                                                 "ORDER BY codmensagemitem LIMIT ?"),
                          {quantidade});
        QList<int> itens;
        while (chaves.next())
            itens << chaves.value(0).toInt();
        chaves.finish();
        QSqlQuery q(banco.db());
        if (!q.prepare(QStringLiteral("UPDATE cadhistoricomensagemitens SET status = CASE codmensagemitem WHEN ? "
                                      "THEN 'Enviado' ELSE 'Enviando' END, hora = ? WHERE codmensagemitem IN (?, ?)")))
            falhar(q.lastError().text());
        const Contadores antes = contadores(banco.db());
        QElapsedTimer relogio;
        relogio.start();
        for (qsizetype i = 0; i < itens.size(); ++i) {
            const int anterior = itens.at(std::max<qsizetype>(i - 1, 0));
            q.bindValue(0, anterior);
            q.bindValue(1, QTime(12, 0).addSecs(int(i % 3600)).toString(QStringLiteral("HH:mm:ss")));
            q.bindValue(2, anterior);
            q.bindValue(3, itens.at(i));
            if (!q.exec())
                falhar(q.lastError().text());
        }
        tempoCommit = relogio.nsecsElapsed() / 1e6 / std::max<qsizetype>(itens.size(), 1);
        const Contadores depois = contadores(banco.db());
        gastoDosCommits = {depois.comandos - antes.comandos - 1, depois.commits - antes.commits,
                           depois.fsyncs - antes.fsyncs, depois.esperas - antes.esperas};
        if (itens.isEmpty())
            falhar(QStringLiteral("the recorded lot left no items"));
        gastoDosCommits.comandos = std::max<qint64>(gastoDosCommits.comandos, 1);
    }
    const QString descarga =
        servidor.valor(QStringLiteral("SELECT @@innodb_flush_log_at_trx_commit")).toString();

    const double porSmsDriver = tempoDriver / quantidade;
    const double porSmsCru = tempoCru / quantidade;
    std::printf("SMS: %d (3 exchanges each, echo on)\n", quantidade);
    std::printf("driver: %.1f ms, %.3f ms per SMS\n", tempoDriver, porSmsDriver);
    std::printf("virtual modem, raw client: %.1f ms, %.3f ms per SMS\n", tempoCru, porSmsCru);
    std::printf("added by the engine: %.3f ms per SMS\n", porSmsDriver - porSmsCru);
    std::printf("driver / raw client: %.2f\n", tempoDriver / tempoCru);
    std::printf("lot with its history: %.1f ms, %.3f ms per SMS\n", tempoHistorico, tempoHistorico / quantidade);
    std::printf("the lot's record on the server: %.2f statements, %.2f commits, %.2f fsyncs per SMS; "
                "%lld row lock waits\n",
                double(gastoDoLote.comandos) / quantidade, double(gastoDoLote.commits) / quantidade,
                double(gastoDoLote.fsyncs) / quantidade, static_cast<long long>(gastoDoLote.esperas));
    const double porSmsAntesDoTexto = tempoAntesDoTexto / quantidade;
    std::printf("a durable commit by a plain client (an outcome and a mark in one UPDATE, "
                "innodb_flush_log_at_trx_commit=%s): %.3f ms, %.2f fsyncs each\n",
                qPrintable(descarga), tempoCommit,
                double(gastoDosCommits.fsyncs) / double(gastoDosCommits.comandos));
    std::printf("AT+CMGF and AT+CMGS, raw client: %.3f ms per SMS\n", porSmsAntesDoTexto);
    // Its floor: the driver's time, and the part of each commit the commands before the text
    // do not cover.
    std::printf("floor of a record with one durable commit per SMS beside those commands: %.2f\n",
                (porSmsDriver + std::max(0.0, tempoCommit - porSmsAntesDoTexto)) / porSmsDriver);
    std::printf("ratio: %.2f\n", tempoHistorico / tempoDriver);
    return 0;
}
