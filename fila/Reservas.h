#pragma once

#include "Conexao.h"
#include "Historico.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariant>
#include <limits>

// The queue sender's rows on the database. Bookkeeping lives in tables of the sender's own
// (InnoDB), so MensagensToken keeps its columns and may stay MyISAM:
//  - MensagensTokenReservas: one row per queue row a sender holds (who, until when by the
//    server's clock), its attempts, and its outcome once decided ('E' sent, 'F' failed).
//  - MensagensTokenEnviadas: every SMS a route accepted, with its reference, when and where,
//    and the gateway's delivery report once it comes.
//  - MensagensTokenFalhas: rows given up after their attempts, with the last error.
//  - MensagensTokenNumeros: on a modem's route, the sender each number of a lot goes through
//    (a reply comes back to the SIM that wrote), and MensagensTokenRemetentes: until when each
//    such sender is present (renewed as it claims and checks its rows).
namespace Fila {

inline const QString DesfechoEnviada = QStringLiteral("E");
inline const QString DesfechoFalhou = QStringLiteral("F");

// One queue row in the hands of a sender.
struct Mensagem
{
    int id = 0;
    QString telefone; // as queued (masked form)
    QString texto;
    QVariant usuario, codUsuario, prioridade;
    int tentativas = 0; // attempts that failed before this claim
    QString conteudo;   // digest of the row's content when it was claimed
    int partes = 1;     // the SMS its route made of it, once sent
};

// A free queue row as the claim read it: its id and the digest of its content; with the
// numbers of a lot kept to one sender, its lot, its number and whether the pair is already
// this sender's.
struct Candidata
{
    int id = 0;
    QString conteudo;
    QString lote, telefone;
    bool numeroDeste = false;
};

struct Relatorio;

// Applies one delivery report of the gateway on the connection `conexao`, through
// Historico::AplicarRelatorios: the report's state, time and the SMS centre's words (as the
// column holds them) go to the sent log (MensagensTokenEnviadas), on the latest row sent for
// its queue row, whichever sender sent it, and the item linked to that row (by its id and
// content) turns "Entregue" or "Não entregue". True when recorded (or of a type the sender does not record),
// false while no sent row has that id yet (the gateway's report came before the sender wrote its log: the
// gateway brings it again). Throws Conexao::ErroBanco.
bool aplicarRelatorio(const QString &conexao, const Relatorio &relatorio);

// What a sent row's reports say once the report `a` (matched by Historico::AplicarRelatorios)
// is kept beside its SMS in PartesMensagensTokenEnviadas, on the connection `conexao`: the
// row's state as all its SMS make it (Historico::EstadoDasPartes; empty: not decided yet) and
// the status of the report that decided it.
struct DesfechoDasPartes
{
    std::optional<Historico::EstadoItem> estado;
    QVariant status;
};
DesfechoDasPartes registrarParte(const QString &conexao, const Historico::RelatorioDaFila &a);

// The sender's rows on the database, on the connection `conexao` (opened by Conexao::abrir).
// Every statement runs through Conexao::executar; times are the server's.
class Reservas
{
public:
    Reservas(QString remetente, QString maquina, QString conexao = Conexao::Nome);

    const QString &remetente() const { return m_remetente; }
    const QString &conexao() const { return m_conexao; }

    // With `sim` (a modem's sender), every row of a lot to one number goes through the one
    // sender that first claimed a row of that lot and number, for as long as it stays present:
    // its presence is renewed by its claims and checks and lasts one lease (the `validade` of
    // those); it ends at once when it gives its rows back (liberar). The rows of a sender no
    // longer present go to whoever claims them next. A lot is the queue rows of one login,
    // user code, priority and text (every lot the program queues has one text), its number
    // the queue's `telefone` as written.
    void definirNumerosPorRemetente(bool sim) { m_porNumero = sim; }
    bool numerosPorRemetente() const { return m_porNumero; }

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
    // confirmarPosse for a group of rows (each once) by a fixed number of statements: the ids
    // of those still this sender's.
    QSet<int> confirmarPosses(const QList<Mensagem> &grupo, int validade, bool renovar);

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
    // registrarEnvio for several rows (each once), their outcomes and log rows in one
    // transaction (one write to the disk for all of them), by a fixed number of statements
    // whatever their number; the results in the same order.
    QList<Registro> registrarEnvios(const QList<QPair<Mensagem, QString>> &envios);

    // A failed attempt: the row is released and waits `pausa` seconds before another claim.
    void registrarTentativa(const Mensagem &m, const QString &erro, int pausa);

    // The row is given up: it goes to the failure log with `erro` and leaves the queue.
    void registrarFalha(const Mensagem &m, const QString &erro);

    // Releases every undecided row this sender holds; returns how many. With the numbers of a
    // lot kept to their sender, this sender's numbers and its presence go too.
    int liberar();

    // With the numbers of a lot kept to their sender: forgets the numbers of senders no longer
    // present, and, when the queue is empty, every number taken before it was seen empty.
    void esquecerNumeros();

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
    // Renews this sender's presence when a third of the lease `validade` has passed since it
    // was last written (or always, with `ja`).
    void marcarPresenca(int validade, bool ja = false);
    // The failure and its log row, inside a transaction the caller holds.
    Registro falhaNaTransacao(const Mensagem &m, const QString &erro);
    // What an outcome that changed no claim means: this sender's own earlier write (its log row
    // in `tabela`), another sender's outcome, or a row that left the queue or changed.
    Registro jaDecidida(const Mensagem &m, const QString &tabela);
    void tirarDaFila(const QList<Mensagem> &mensagens);

    QString m_remetente;
    QString m_maquina;
    QString m_conexao;
    bool m_porNumero = false;
    QElapsedTimer m_presenca; // since this sender's presence was last written
};

} // namespace Fila
