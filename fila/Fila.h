#pragma once

#include "Conexao.h"

#include <QList>
#include <QElapsedTimer>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>
#include <limits>

// The queue sender: takes the rows of MensagensToken and sends them through one modem or an
// SMS gateway. Any
// number of senders, on any number of machines, drain the same queue; the database is their
// only meeting point.
//
// Bookkeeping lives in tables of the sender's own (InnoDB), so MensagensToken keeps its
// columns and may stay MyISAM:
//  - MensagensTokenReservas: one row per queue row a sender holds (who, until when by the
//    server's clock), its attempts, and its outcome once decided ('E' sent, 'F' failed).
//  - MensagensTokenEnviadas: every SMS a route accepted, with its reference, when and where,
//    and the gateway's delivery report once it comes.
//  - MensagensTokenFalhas: rows given up after their attempts, with the last error.
namespace Fila {

inline const QString DesfechoEnviada = QStringLiteral("E");
inline const QString DesfechoFalhou = QStringLiteral("F");
// The start of the reason kept for a row the route may have taken (no answer after the text).
inline const QString MotivoIncerto = QStringLiteral("resultado incerto: a operadora pode ter entregue");

// One queue row in the hands of a sender.
struct Mensagem
{
    int id = 0;
    QString telefone; // as queued (masked form)
    QString texto;
    QVariant usuario, codUsuario, prioridade;
    int tentativas = 0; // attempts that failed before this claim
    QString conteudo;   // digest of the row's content when it was claimed
};

// A free queue row as the claim read it: its id and the digest of its content.
struct Candidata
{
    int id = 0;
    QString conteudo;
};

// The number as a log line may show it: only its last four digits.
QString Mascarado(const QString &telefone);

// An error as one line of the log.
QString emUmaLinha(const QString &texto);

struct Relatorio;
class Rota;

// Applies one delivery report of the gateway on the connection `conexao`, through
// Historico::AplicarRelatorios: the report's state, time and the SMS centre's words (as the
// column holds them) go to the sent log (MensagensTokenEnviadas), on the latest row sent for
// its queue row, whichever sender sent it, and the item linked to that row (by its id and
// content) turns "Entregue" or "Não entregue". True when recorded (or of a type the sender does not record), false
// while no sent row has that id yet (the gateway's report came before the sender wrote its
// log: the gateway brings it again). Throws Conexao::ErroBanco.
bool aplicarRelatorio(const QString &conexao, const Relatorio &relatorio);

// The sender's rows on the database, on the connection `conexao` (opened by Conexao::abrir).
// Every statement runs through Conexao::executar; times are the server's.
class Reservas
{
public:
    Reservas(QString remetente, QString maquina, QString conexao = Conexao::Nome);

    const QString &remetente() const { return m_remetente; }
    const QString &conexao() const { return m_conexao; }

    // Claims up to `quantas` rows with id <= `ateId` that nobody holds (or whose holder's lease
    // ran out) and that wait for no retry pause, in order of Prioridade (highest first), then
    // id, for `validade` seconds; returns every undecided row this sender holds, in that order.
    // Senders take turns at the claim under a named lock of the database, and the claim itself
    // only ever takes a row whose lease has ended, so two senders never hold one row.
    QList<Mensagem> reservar(int quantas, int validade, int ateId = std::numeric_limits<int>::max());
    // The two halves of a claim: up to `quantas` free rows in order, and the claim of those of
    // them that are still free (and still hold the content read) when it writes. A claim is
    // tied to its row's content: a row that took the id of another is a new row.
    QList<Candidata> candidatas(int quantas, int ateId = std::numeric_limits<int>::max());
    void tomar(const QList<Candidata> &candidatas, int validade);
    // The undecided rows this sender holds whose queue row is still the one claimed, in order.
    QList<Mensagem> minhas();

    // Says whether the row about to be sent is still this sender's and still in the queue as
    // it was claimed (renewing its lease first with `renovar`); a claim whose row left the
    // queue or changed is dropped.
    bool confirmarPosse(const Mensagem &m, int validade, bool renovar);

    enum class Registro {
        Registrada,     // this sender's outcome (also when written before and its answer lost)
        OutroRemetente, // another sender had already decided the row
        ForaDaFila      // the claimed row left the queue or changed meanwhile
    };
    // The modem accepted the row: its outcome and its row in the sent log are written in one
    // transaction (from then on no sender sends it again), then the row leaves the queue,
    // outside any transaction and only while it still holds the content claimed. The sent
    // log keeps the SMS whatever the answer.
    Registro registrarEnvio(const Mensagem &m, const QString &referencia);
    // registrarEnvio for several rows, their outcomes and log rows in one transaction (one
    // write to the disk for all of them); the results in the same order.
    QList<Registro> registrarEnvios(const QList<QPair<Mensagem, QString>> &envios);

    // A failed attempt: the row is released and waits `pausa` seconds before another claim.
    void registrarTentativa(const Mensagem &m, const QString &erro, int pausa);

    // The row is given up: it goes to the failure log with `erro` and leaves the queue.
    void registrarFalha(const Mensagem &m, const QString &erro);

    // Releases every undecided row this sender holds; returns how many.
    int liberar();

    // Finishes the decided rows: drops the queue rows a sender stopped before deleting, and
    // the claims whose row has left the queue or changed (decided ones, and those nobody
    // holds). Returns the queue rows dropped.
    int concluirPendentes();

    // The schema version of the database (Esquema::versaoDoBanco).
    int versaoDoEsquema();

    // SMS this sender sent that wait for their delivery report.
    int semRelatorio();

    // Rows with id <= `ateId` still in the queue.
    int restantes(int ateId = std::numeric_limits<int>::max());
    // The highest id in the queue now (0 when empty).
    int ultimoId();

private:
    void soltarVez();
    Registro registrarDesfecho(const Mensagem &m, const QString &desfecho, const QString &texto);
    // The outcome and its log row, inside a transaction the caller holds.
    Registro desfechoNaTransacao(const Mensagem &m, const QString &desfecho, const QString &texto);
    void tirarDaFila(const Mensagem &m);

    QString m_remetente;
    QString m_maquina;
    QString m_conexao;
};

struct Ajustes
{
    QString maquina;
    int lote = 10;          // rows per claim
    int validade = 300;     // lease, seconds (Fila/Reserva)
    int tentativas = 5;     // attempts before the failure log (Fila/Tentativas)
    int pausa = 60;         // pause after the first failed attempt, doubled after each (Fila/Pausa)
    int pausaMaxima = 3600; // the longest pause between attempts
    int espera = 2000;      // ms between looks at an empty queue
    bool umaVez = false;    // drain the rows present at start, then return
    int esperaBanco = 120;  // with umaVez: seconds without the database before giving up
    bool repetirIncertas = false; // a text without answer is tried again (Fila/RepetirIncertas)
    int recusasDoModem = 3; // refusals in a row, on different rows, that blame the modem
};

// What a run did.
struct Resumo
{
    int enviadas = 0;
    int tentativasFalhas = 0;
    int desistidas = 0;
    int duplicadas = 0;
    int liberacoes = 0;
};

// One sender on one route (a modem or a gateway; executar activates it).
class Remetente
{
public:
    using Registro = std::function<void(const QString &linha)>;

    Remetente(Rota &rota, const Ajustes &ajustes, Reservas &reservas, Registro registrar);

    // Runs until `parar` is set (checked between messages; the message in hand is finished)
    // or, with umaVez, until the rows present at start have left the queue. Returns 0, or 1
    // when umaVez ends early because the modem or the database failed.
    int executar(const std::atomic<bool> &parar);

    const Resumo &resumo() const { return m_resumo; }
    QString textoDoResumo() const;

private:
    enum class Resultado { Enviada, Tentativa, Desistida, ModemFalhou, Recusada, Incerta };
    struct Recusa
    {
        Mensagem m;
        QString erro;
    };

    Resultado enviar(const Mensagem &m, QString &referencia, QString &erro);
    // A failed attempt that counts against the row: another try after a pause, or the failure
    // log once its attempts are spent (at once when `definitivo`).
    Resultado contarTentativa(const Mensagem &m, const QString &erro, bool definitivo);
    // Refusals kept aside until the modem showed whether it sends at all: each counts
    // against its row.
    void contarRecusas(QList<Recusa> &recusas);
    // Waits (growing `pausa`) and tries the route again until it answers; false when
    // stopped, or when `limite` ms (0: none) passed first.
    bool aguardarRota(const std::atomic<bool> &parar, int &pausa, qint64 limite = 0);
    // Waits (growing pause) while the database's schema is older than this build's, saying
    // once per version which command brings it up; false when stopped, or with umaVez after
    // `esperaBanco` seconds.
    bool aguardarEsquema(const std::atomic<bool> &parar);
    // Writes the outcomes of the sent messages not written yet, trying until it gets through;
    // false when a single run gave up on the database.
    bool gravarEnvios(const std::atomic<bool> &parar);
    void log(const Mensagem &m, const QString &resultado);
    void dormir(int ms, const std::atomic<bool> &parar);

    Rota &m_rota;
    Ajustes m_ajustes;
    Reservas &m_reservas;
    Registro m_registrar;
    Resumo m_resumo;
    // Messages the route took whose outcome is not written yet. A gateway's share one write
    // among the messages of a tenth of a second (at most 50; Rota::agrupaRegistros); a modem's
    // are written one by one. They are written before any claim is given back or taken, and at
    // the end.
    QList<QPair<Mensagem, QString>> m_pendentes;
    QElapsedTimer m_desdePendente;
};

} // namespace Fila
