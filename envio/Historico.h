#pragma once

#include "ModemSMSClass.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TModemSMS;

// The record of every SMS, one history item per number, in the state it stands:
//  - a lot through the modem writes its header and one item "Pendente" per recipient before
//    its first SMS; the item in hand is "Enviando"; the modem's answer makes it "Enviado"
//    (its reference kept) or "Falhou" (the reason kept); items a lot did not reach (stopped,
//    or ended by an error) are "Não enviado" and may be resumed;
//  - an item put in the queue is "Na fila" until the queue sender makes it "Enviado" or
//    "Falhou";
//  - a delivery report makes an "Enviado" item "Entregue" or "Não entregue".
// Beside cadhistoricomensagemitens (which keeps its columns) the record lives in tables of
// the system's own: cadhistoricomensagemenvio (digits, reference, reason, report, queue row
// of each item) and cadhistoricomensagemlote (which workstation runs each lot).
namespace Historico {

inline const QString StatusPendente = QStringLiteral("Pendente");
inline const QString StatusEnviando = QStringLiteral("Enviando");
inline const QString StatusNaFila = QStringLiteral("Na fila");
inline const QString StatusEntregue = QStringLiteral("Entregue");
inline const QString StatusNaoEntregue = QStringLiteral("Não entregue");
inline const QString StatusNaoEnviado = QStringLiteral("Não enviado");

// Every state an item may show, in the order a sending's counts list them.
const QStringList &Estados();

// The reason kept with an item that was in hand when the program stopped unexpectedly.
inline const QString MotivoInterrompido = QStringLiteral(
    "O programa foi encerrado com esta mensagem em envio: o modem pode tê-la aceitado. Ela não é "
    "enviada de novo ao retomar o lote.");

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
};

// Writes the header of a lot (the text as it leaves, qtd = the recipients, the session's user
// and login, date and time) and its items "Pendente", and marks the lot as running on this
// workstation. `texto` is recorded and sent exactly as given.
Lote AbrirLote(const QString &texto, const QList<Destinatario> &destinatarios);

// The items of a header that the modem never accepted ("Não enviado", and "Pendente" of a lot
// that no workstation runs), taken over by this workstation. Refused with a message when the
// lot is running now, or when nothing is left to send.
Lote RetomarLote(int cabecalho);

struct ResultadoLote
{
    int enviadas = 0;
    int naoEnviadas = 0;
    bool parado = false;
    QString indices; // the modem's references, joined by ","
};

// Sends a lot's items through the modem and records each outcome as it is known. `parar`
// (may be empty) is asked before each SMS: true ends the lot there and the rest become
// "Não enviado". A modem error ends the lot at the failing item ("Falhou" with the error's
// text) and goes on to the caller once the rest are "Não enviado". Delivery reports that
// arrive meanwhile are applied between two SMS.
ResultadoLote EnviarLote(TModemSMS &modem, const Lote &lote, const std::function<bool()> &parar = {});

// A lot that a program of this workstation and login left running (it ended without closing
// it): found at the next start.
struct LoteInterrompido
{
    int cabecalho = 0;
    QString data; // "dd/MM/yyyy HH:mm:ss" of its header
    int naoEnviadas = 0;
};
// Finds those lots and closes them as cut short: the item in hand becomes "Falhou" with
// MotivoInterrompido, the items never reached "Não enviado".
QList<LoteInterrompido> FecharLotesInterrompidos();

// What is kept beside an item that the modem accepted, or that failed.
void GravarEnvio(int codItem, const QString &numero, const QString &referencia);
void GravarMotivo(int codItem, const QString &motivo);

// Links a queue row to its item "Na fila".
void LigarFila(int codItem, qlonglong idFila);

// The items of a lot put in the queue (Despacho::EnfileirarLote): the header and one item per
// number, with the number dialled, "Na fila" linked to its queue row, or "Falhou" when the
// row did not go in.
int RegistrarLoteNaFila(const QString &texto, const QStringList &telefones, const QList<qlonglong> &idsFila);

// Applies delivery reports: each is matched to the most recent item sent by this system's
// modem with its reference and number; st 0-31 make it "Entregue", 64-127 "Não entregue", both
// with the report's time; 32-63 keep it "Enviado". A report that matches nothing is logged and
// dropped. Returns the items changed.
int AplicarRelatorios(const QList<ModemSMSRespostas::TRelatorioEntrega> &relatorios);
// Reads the modem's reports (when it is active) and applies them.
int LerRelatorios(TModemSMS &modem);

// The status word a delivery report gives an item, or nothing when it keeps its state.
std::optional<QString> StatusDoRelatorio(int status);

// How many items of the header are in each state (only the states present).
QList<QPair<QString, int>> ContagemPorEstado(int cabecalho);

// The items of the header to resend by "Reenviar falhas": the most recent item of each number
// when it is "Falhou" or "Não entregue".
struct ItemParaReenvio
{
    int codItem = 0;
    QString mensagem;
    QString telefone;
    QString status;
};
QList<ItemParaReenvio> FalhasParaReenvio(int cabecalho);

} // namespace Historico
