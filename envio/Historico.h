#pragma once

#include "LotePreparado.h"
#include "ModemSMSClass.h"
#include "Ritmo.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class TModemSMS;

// The record of every SMS, one history item per number, in the state it stands:
//  - a lot through the modem writes its header and one item "Pendente" per recipient before
//    its first SMS; only the item in hand is "Enviando"; the modem's answer makes it "Enviado"
//    (its reference kept) or "Falhou" (the reason kept); items a lot did not reach (stopped,
//    or ended by an error) are "Não enviado" and may be resumed; an item in hand when the
//    program stopped is "Incerto": the modem may have taken it, nobody can say;
//  - an item put in the queue is "Na fila" until the queue sender makes it "Enviado",
//    "Falhou" or "Incerto";
//  - a delivery report makes an item that went out "Entregue" or "Não entregue".
// Beside cadhistoricomensagemitens (which keeps its columns) the record lives in tables of
// the system's own: cadhistoricomensagemenvio (digits, reference, route, reason, report, queue
// row of each item) and cadhistoricomensagemlote (which workstation runs each lot).
namespace Historico {

// The states of an item. Texto gives the word the history shows and stores.
enum class EstadoItem { Pendente, Enviando, Enviado, Falhou, NaFila, Entregue, NaoEntregue, NaoEnviado, Incerto };
QString Texto(EstadoItem estado);
// The state a stored word names (empty: none).
std::optional<EstadoItem> EstadoDoTexto(const QString &texto);

// The moves an item may make: from each state, the states it may take next. Every change
// of an item's state goes through MudarEstados, which makes only these moves.
bool MovimentoPermitido(EstadoItem de, EstadoItem para);
QList<EstadoItem> Origens(EstadoItem para);

// One item's change: to `para`; `hora` (when valid) is the item's new time, else now.
struct Mudanca
{
    int codItem = 0;
    EstadoItem para = EstadoItem::Pendente;
    QTime hora;
};
// The one writer of an item's state: each item takes its new state in one statement when
// its present state allows the move (MovimentoPermitido), and keeps it otherwise. Runs on
// the connection named (Conexao::Nome: the program's). Returns the items changed.
int MudarEstados(const QList<Mudanca> &mudancas, const QString &conexao = QString());

// Every state an item may show, in the order a sending's counts list them.
const QStringList &Estados();

// Writes a history header for a sending to `qtd` numbers (its text without accents, date,
// time, the session's user) and returns the key the database assigned to this very insert.
int RegistrarCabecalho(const QString &texto, int qtd);

// Writes a history item for one number in its first state (the time is now). Without a
// header (`codCabecalho` empty) the item's codmensagem stays NULL. With `preencherUsuario`
// the item carries the session's user (CodUsuario, Usuario). Returns its key.
int RegistrarItem(std::optional<int> codCabecalho, const QString &texto, const QString &telefoneMascarado,
                  EstadoItem estado, bool preencherUsuario);

// The reason kept with an item that was in hand when the program stopped unexpectedly.
inline const QString MotivoInterrompido = QStringLiteral(
    "O programa foi encerrado com esta mensagem em envio: o modem pode tê-la aceitado. Confira "
    "antes de enviá-la de novo.");

// One recipient of a lot: the number as the history shows it, the digits for the modem, and
// its text when it is not the lot's (a send file may give each line its own).
struct Destinatario
{
    QString telefone;
    QString numero;
    QString texto;
};

struct ItemLote
{
    int codItem = 0;
    QString telefone;
    QString numero;
    QString texto; // as it goes to the modem
};

struct Lote
{
    int cabecalho = 0;
    QList<ItemLote> itens;
    int deFora = 0; // items left as they were: their numbers are on the login's list
};

// Writes the header of a lot (the text as it leaves, qtd = the recipients, the session's user
// and login, date and time) and its items "Pendente", and marks the lot as running on this
// workstation. `texto` is recorded and sent exactly as given.
Lote AbrirLote(const QString &texto, const QList<Destinatario> &destinatarios);

// The items of a header that the modem never got ("Não enviado", "Pendente" of a lot that no
// workstation runs, and with `comIncertos` the "Incerto" ones too), taken over by this
// workstation. Items whose numbers are on the login's list (Respostas::ListaDeSaida) stay out,
// "Não enviado", counted in deFora. Refused with a message when the lot is running now, or when
// nothing is left to send.
Lote RetomarLote(int cabecalho, bool comIncertos = false);
// The items of the header that may have gone out and nobody can say ("Incerto").
int Incertos(int cabecalho);

struct ResultadoLote
{
    int enviadas = 0;
    int naoEnviadas = 0;
    bool parado = false;
    QString indices; // the modem's references, joined by ","
    // Stopped at the end of the sending window (parado too): its rest stays "Pendente", to be
    // resumed from `retomaEm`, when the window opens again.
    int pendentes = 0;
    QDateTime retomaEm;
};

// Sends a lot's items through the modem and records each outcome as it is known: before an
// SMS is handed over its item alone is "Enviando", and the outcome of one SMS is written
// with the mark of the next, so a program that stops leaves at most the SMS in hand
// uncertain. `parar` (may be empty) is asked before each SMS: true ends the lot there and the
// rest become "Não enviado". A modem error ends the lot at the failing item ("Falhou" with
// the error's text) and goes on to the caller once the rest are "Não enviado". Delivery
// reports that arrive meanwhile are applied beside the lot, each once the outcome it follows is
// written; the whole record is written before the lot returns. The modem's limits
// (Ritmo::limiteDoModem) hold each SMS back as long as they say, `aguardando` (may be empty)
// hearing why and until when (an empty Espera once it goes); `parar` ends the wait too.
// Outside the sending window (Envio/Janela) no SMS leaves: the lot stops with the rest
// "Pendente" and says when the window opens (retomaEm), or with Envio/RetomarSozinho waits
// for it as for a limit.
ResultadoLote EnviarLote(TModemSMS &modem, const Lote &lote, const std::function<bool()> &parar = {},
                         const std::function<void(const Ritmo::Espera &)> &aguardando = {});

// A lot that a program of this workstation and login left running (it ended without closing
// it): found at the next start.
struct LoteInterrompido
{
    int cabecalho = 0;
    QString data; // "dd/MM/yyyy HH:mm:ss" of its header
    int naoEnviadas = 0;
    int incertos = 0;
};
// Finds those lots and closes them as cut short: the item in hand becomes "Incerto" with
// MotivoInterrompido, the items never reached "Não enviado".
QList<LoteInterrompido> FecharLotesInterrompidos();

// True when a send failed after its text was handed over with no answer from the modem
// (time-out, port): the network may have taken the SMS, which is then "Incerto", not "Falhou".
bool PodeTerSidoEnviada(const std::exception &erro);

// What is recorded of a message the modem failed on after accepting `aceitas` of its `partes`
// SMS (TModemSMS::SmsAceitos): the error's text as the reason, followed by "O modem já tinha
// aceitado N de M SMS desta mensagem." when it accepted some, and whether the message may have
// reached the phone ("Incerto": some of its SMS went, or PodeTerSidoEnviada) rather than failed.
// The one rule of a lot, an individual sending and a resend.
struct FalhaDaMensagem
{
    QString motivo;
    bool incerto = false;
};
FalhaDaMensagem DesfechoDaFalha(const std::exception &erro, int aceitas, int partes);

// The identity of a modem of this workstation as its delivery reports are matched: the
// workstation, the modem's port and its model.
QString RotaDoModem(TModemSMS &modem);

// Records what a route took: the item, the route's identity (RotaDoModem), the number as
// dialled, the modem's reference of each of its SMS (joined by ",", in order) and the time
// (now). The one entry point of the store of sends that delivery reports are matched against:
// each SMS is matched by its own reference.
void RegistrarEntrega(int codItem, const QString &rota, const QString &numero, const QString &referencia);
// The reason kept beside an item that failed or is uncertain.
void GravarMotivo(int codItem, const QString &motivo);

// The item and its queue row, linked by the row's id and the digest of its content
// (Esquema::conteudoDaFila), which a later row with the same id does not repeat.
void LigarFila(int codItem, qlonglong idFila);

// The items of a lot put in the queue (Despacho::EnfileirarLote): the header and one item per
// number, with the number dialled, "Na fila" linked to its queue row (its id, and its digest
// from `conteudos` where given, else read from the queue), or "Falhou" when the row did not go
// in.
// With `agendadoPara` (valid: the moment its rows were queued for, Despacho::EnfileirarLote)
// the lot is scheduled.
int RegistrarLoteNaFila(const LotePreparado &lote, const QList<qlonglong> &idsFila,
                        const QStringList &conteudos = {}, const QDateTime &agendadoPara = {});

// The record of RegistrarLoteNaFila, begun before the lot goes into the queue and written while
// it does: the header and the items go in a transaction on a connection and a thread of their
// own, which waits; ligar adds each item's link to its queue row in the same transaction,
// commits it, and marks the items whose rows did not go in. A record never linked (the queue
// did not take the lot) is undone: nothing of it is kept, as when the queue fails before
// RegistrarLoteNaFila. When its connection cannot be opened, or its writes fail before the
// commit, ligar writes the record on the program's connection; a commit cut by the
// connection's fall goes up as its error. `lote` must outlive it.
class RegistroNaFila
{
public:
    explicit RegistroNaFila(const LotePreparado &lote, const QDateTime &agendadoPara = {});
    ~RegistroNaFila();
    RegistroNaFila(const RegistroNaFila &) = delete;
    RegistroNaFila &operator=(const RegistroNaFila &) = delete;

    // The queue row of each number (0: none) and their digests; returns the header's key.
    int ligar(const QList<qlonglong> &idsFila, const QStringList &conteudos);

private:
    struct Linha;
    static inline std::atomic<int> s_numero = 0;
    std::unique_ptr<Linha> m_linha;
};

// The moment a lot put into the queue was scheduled for, while none of its SMS has gone (its
// items all "Na fila"); invalid otherwise.
QDateTime AgendadoPara(int cabecalho);
// Cancels a scheduled lot before its time: its rows leave the queue and its items become
// "Não enviado"; returns how many. Refused (Despacho::ErroDespacho) for a lot that is not
// scheduled, and once its time has come (a sender may be taking its rows): the rows leave the
// queue only while their time is still ahead by the database server's clock, in the same
// statement, so no sender can have claimed one.
int CancelarAgendamento(int cabecalho);

// One delivery report, wherever it came from.
struct Relatorio
{
    enum class Origem {
        Modem,       // a modem of this workstation: `rota` is its RotaDoModem
        ModemDaFila, // the modem of a queue sender: `rota` is the sender (its sent log's Remetente)
        Gateway      // the gateway: `idFila` is the queue row it is about
    };
    Origem origem = Origem::Modem;
    QString rota;
    int referencia = 0; // the modem's reference (0 to 255)
    QString numero;     // the number as the report gives it (may be empty)
    qint64 idFila = 0;
    int status = 0;                    // TP-Status, or the gateway's report type
    std::optional<EstadoItem> estado;  // what it makes of the item ("Entregue", "Não entregue"); empty: nothing
    QDateTime momento;
    QString resposta; // the SMS centre's words (gateway)
};
// What a report's TP-Status makes of the item.
std::optional<EstadoItem> EstadoDoStatus(int status);
// A modem's report as a report of `origem` and `rota`.
Relatorio DoModem(const ModemSMSRespostas::TRelatorioEntrega &r, Relatorio::Origem origem, const QString &rota);

// A report of a queue sender's route matched to its send in the sent log
// (MensagensTokenEnviadas.codenvio): the sender records it there, in tables of its own.
struct RelatorioDaFila
{
    int codenvio = 0;
    Relatorio relatorio;
    int parte = 1;  // the SMS of the row it is about (from 1)
    int partes = 1; // how many SMS the route made of the row
};

// The references of a message's SMS as a route gives them ("12,13,14"), as the modem counts
// (0 to 255), in order.
QList<int> Referencias(const QString &referencias);

// What the reports of a message's SMS make of it: `situacoes` holds the state the latest
// report of each SMS reported so far gave (empty: none yet), `partes` how many SMS it went
// as. "Não entregue" once any SMS is, "Entregue" once every one is; empty: nothing yet.
std::optional<EstadoItem> EstadoDasPartes(const QList<std::optional<EstadoItem>> &situacoes, int partes);

// How the sent history shows a message of several SMS: "3 SMS", and while its reports come
// (the item still "Enviado", some SMS delivered) "2 de 3 entregues". Empty for one SMS.
QString TextoDasPartes(int partes, int entregues, const QString &status);

// The words of a report as a Latin-1 column holds them: each character it lacks (an emoji
// too) becomes one '?'.
QString ComoLatin1(const QString &texto);

// Applies delivery reports on the connection named (empty: the program's), the one place
// reports are matched:
//  - a modem's report matches only an SMS sent through the same route with its reference
//    and number within Relatorios/JanelaDias days (7); the most recent send wins; of a
//    message of several SMS it is the report of the SMS with that reference;
//  - a gateway's report matches the latest send of its queue row, as the report of the next
//    of its SMS without one (the gateway does not say which);
// the report (its time and status) is kept beside that SMS of the item linked to the send,
// and the item becomes what all its SMS's reports make of it (EstadoDasPartes); the reports of a queue sender's route go to `daFila` (may be
// null) with the send each matched, for the sender's own record. Nothing else is touched; a
// report that matches nothing is logged and dropped, and a gateway's report that comes before
// its send is written counts in `semEnvio` (may be null) so that it is brought again.
// Returns the items changed.
int AplicarRelatorios(const QList<Relatorio> &relatorios, const QString &conexao = QString(),
                      int *semEnvio = nullptr, QList<RelatorioDaFila> *daFila = nullptr);

// The items "Na fila" whose queue row a sender has decided, on the connection named: "Enviado"
// (with the time the route took it) once the row is in the sent log, "Falhou" (with the last
// error) once it is in the failure log, or "Incerto" when its reason there begins with
// `motivoIncerto`. Linked by the row's id and content digest.
void AcompanharFila(const QString &conexao, const QString &motivoIncerto);
// Reads the modem's reports (when it is active) and applies them.
int LerRelatorios(TModemSMS &modem);

// How many items of the header are in each state (only the states present).
QList<QPair<QString, int>> ContagemPorEstado(int cabecalho);

// The items of the header to resend by "Reenviar falhas": the most recent item of each number
// when it is "Falhou" or "Não entregue". Items "Incerto" are left out and counted in
// `incertos` (may be null).
struct ItemParaReenvio
{
    int codItem = 0;
    QString mensagem;
    QString telefone;
    QString status;
};
// Items whose numbers are on the login's list (Respostas::ListaDeSaida) are left out too and
// counted in `deFora` (may be null).
QList<ItemParaReenvio> FalhasParaReenvio(int cabecalho, int *incertos = nullptr, int *deFora = nullptr);

} // namespace Historico
