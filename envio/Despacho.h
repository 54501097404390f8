#pragma once

#include "ErroDespacho.h"
#include "LotePreparado.h"
#include "ModemSMS.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

// How a message leaves the system and what is recorded about it. A message goes either to
// the modem, which sends it at once, or into the queue table MensagensToken, from which a
// sender outside the system takes it. Individual sendings are recorded in the history: a
// header per sending (cadhistoricomensagem) and an item per number (cadhistoricomensagemitens).
//
// Everything runs on the program's connection and the session's values; every value reaches
// the statements as a bound value (a lot's multi-row statements: as text escaped by the
// connection, Conexao::literal). Texts are stored without accents: each function removes
// them itself (removing them twice changes nothing), so a caller may pass the text as typed.
namespace Despacho {

// Base priorities of a queue row, by the window that queues it.
inline constexpr int PrioridadeIndividual = 0;
inline constexpr int PrioridadeArquivo = 1;
// The priority of every row queued by the installation's priority company.
inline constexpr int PrioridadeEmpresa = 10;

// The modem's PDU mode as the settings Mensagens/Acentos, Mensagens/Concatenar and
// Mensagens/MaximoPartes ask for it.
TOpcoesPdu OpcoesPdu();

// A text as the queue and the send files keep it for the modem: as typed when
// Mensagens/Acentos (or the sending's AcentosDoEnvio) keeps the accents (the sender codes
// each row), else without accents.
QString TextoParaEnvio(const QString &texto);

// One sending's accents as its window's "Manter acentos" says, over Mensagens/Acentos, while
// this lives: the texts queued or written to send files (TextoParaEnvio) and the texts `modem`
// codes in PDU mode keep or lose their accents as `manter` says. Empty `manter` leaves the
// setting. The setting and the modem's own choice come back at the end.
class AcentosDoEnvio
{
public:
    AcentosDoEnvio(TModemSMS &modem, std::optional<bool> manter);
    ~AcentosDoEnvio();
    AcentosDoEnvio(const AcentosDoEnvio &) = delete;
    AcentosDoEnvio &operator=(const AcentosDoEnvio &) = delete;

private:
    TModemSMS &m_modem;
    std::optional<bool> m_antes;
    bool m_modemAntes;
};

// The message went out, but its record could not be written: the text says so, with the
// modem's reference, and names the file of the data folder where the sending was noted.
class EnviadaSemRegistro : public ErroDespacho
{
public:
    using ErroDespacho::ErroDespacho;
};

// The file of the data folder that lists the messages sent whose record could not be written.
QString ArquivoDeEnviadasSemRegistro();

// True when the session sends through the queue table (UsaToken "N"); any other value sends
// through the modem.
bool UsaFila();

// The priority a queue row gets: PrioridadeEmpresa when the session's login is the
// installation's priority company (an empty setting names no company), else the base.
int PrioridadeDaFila(int prioridadeBase);

// The number dialled for a number (masked or typed): a stored ten-digit mobile gets its ninth
// digit while the setting Telefones/NonoDigito says so (RegrasTexto::DigitosDiscados); every
// other number goes as it is. The digits, as the modem and the send files take them (a
// number without a digit gives eleven zeros, as SomenteNumeros does), and the masked form,
// as the queue and the history keep it.
QString DigitosDiscados(const QString &telefone);
QString MascaradoDiscado(const QString &telefone);

// Queues one message for the outside sender, to the number dialled (MascaradoDiscado);
// returns the id of its queue row.
qlonglong EnfileirarMensagem(const QString &telefoneMascarado, const QString &texto, int prioridadeBase);

// A lot of `texto` to `telefonesMascarados` (masked or typed, in order) as it leaves: the text
// for the queue and the modem (TextoParaEnvio), for the history (without accents) and for a
// send file's line (ArquivoEnvio::textoDaLinha), and each number dialled (MascaradoDiscado and
// its digits).
LotePreparado PrepararLote(const QStringList &telefonesMascarados, const QString &texto);

// What became of a lot put into the queue.
struct ResultadoFila
{
    int inseridas = 0;
    int falhas = 0;
    QList<qlonglong> ids; // the queue row of each number, in order; 0 where it did not go in
    // The digest of each row's content (Esquema::conteudoDaFila), in order; null where the row
    // did not go in or only the server can tell it.
    QStringList conteudos;
};

// Queues `texto` for every number of `telefonesMascarados`, in that order, as EnfileirarMensagem
// does for one (each to the number dialled): in multi-row statements of up to LinhasPorComando rows (fewer
// when long texts would pass the server's packet limit), each knowing the exact id of each of
// its rows, whatever others insert or delete meanwhile and however the server steps its ids:
// on an InnoDB queue (a Galera cluster's too) each statement is a transaction of its own, with
// no table lock, that reads back the ids the server gave, and a lot whose every row the queue
// keeps as given goes in loads of LinhasPorCarga rows instead of statements (Conexao::carregar,
// where the server takes them: a load costs the server half what the statements do); on any other engine each runs with
// the queue locked (LOCK TABLES ... WRITE) and its rows given ids of a range of its own. The
// rows a failed statement did not keep (InnoDB keeps none, MyISAM those before the refused
// one) go one at a time: every good number goes in exactly once and each refused one is
// counted. A statement that lost a conflict with another session or node runs again. When the connection
// falls the lot stops with ErroDespacho, which says how many went in and names the send file (in the send
// files' folder) of the numbers that did not, so that sending it repeats none. `progresso` (may be empty)
// receives the number of rows handled so far after each statement. With `enviarApos` (valid) no sender
// takes the rows before that moment (their EnviarApos, in UTC).
inline constexpr int LinhasPorComando = 2000;
inline constexpr int LinhasPorCarga = 20000;
ResultadoFila EnfileirarLote(const QStringList &telefonesMascarados, const QString &texto, int prioridadeBase,
                             const std::function<void(int)> &progresso = {}, const QDateTime &enviarApos = {});
// The same for a prepared lot: its numbers and its text go as they are.
ResultadoFila EnfileirarLote(const LotePreparado &lote, int prioridadeBase,
                             const std::function<void(int)> &progresso = {}, const QDateTime &enviarApos = {});

// What the operator is told when a message would go out through a modem that is off.
inline const QString TextoModemInativo =
    QStringLiteral("O modem não está ativo. Ative o modem no painel abaixo (Modelo, Porta e \"Ativar\") "
                   "e envie outra vez.");

// Refuses a modem that is not active with TextoModemInativo (ErroDespacho).
void ExigirModemAtivo(const TModemSMS &modem);

// A message that would leave the modem outside the sending window (Envio/Janela,
// Envio/DiasDaSemana, in Envio/FusoHorario): nothing was sent or written.
class ForaDaJanela : public ErroDespacho
{
public:
    using ErroDespacho::ErroDespacho;
};

// Refuses, at Relogio::agora(), a single message through the modem outside the sending window
// with ForaDaJanela (Ritmo::recusaForaDaJanela, saying when it opens). Throws
// ErroConfiguracao for a window that cannot be read.
void ExigirJanelaAberta();

// Prepares the modem for one message: the tray switch (only on a modem with more than one
// tray, which must be active) and the splitting switch.
void PrepararModem(TModemSMS &modem, TModemSMSSimCard bandeja, bool quebrarMensagem);

// Hands one message to the modem: the digits dialled (DigitosDiscados) and the text without
// accents.
// Returns the message reference(s) the modem gave. When the modem fails, `aceitas` (may be
// null) is told how many of the message's SMS it had accepted (TModemSMS::SmsAceitos; 0 when
// the modem was never asked).
QString EnviarPeloModem(TModemSMS &modem, const QString &telefoneMascarado, const QString &texto,
                        int *aceitas = nullptr);

// Remembers a number in the table of extra numbers. Any error (normally: the number is
// already there) is ignored.
void LembrarTelefone(const QString &telefoneMascarado, const QString &cidade, const QString &uf);

// What the operator is told of a message put into the queue: the status line and the box say
// the same.
inline const QString TextoNaFila = QStringLiteral("Mensagem colocada na fila de envio.");

// One message to one number, as the individual sending window asks for it.
struct EnvioIndividual
{
    QString telefone; // masked form, as typed
    QString texto;    // as typed, line breaks as CR LF (textoDoMemo)
    QString cidade;
    QString uf;
    TModemSMSSimCard bandeja = TModemSMSSimCard::simCard1;
    bool quebrarMensagem = false;
    // Told the progress texts of the attempt ("Enviando a mensagem...", ...) as they change.
    std::function<void(const QString &)> informar;
};

struct ResultadoEnvio
{
    QString Indice;         // empty on the queue route
    QString UltimaResposta; // the modem's last reply, whatever it did last
    int cabecalho = 0;      // key of the header written
    bool naFila = false;    // the message went into the queue, not to the modem

    // The text of the box that closes a successful sending.
    QString textoDeSucesso() const;
};

// The whole attempt of an individual sending: the checks of number and text, the modem
// preparation, the extra-number row (the number as typed), the route (modem or queue), the
// header and the item "Enviado" (the number dialled, MascaradoDiscado). Any error before the
// message went out ends the attempt: a header with its item "Falhou" is written, as for every
// other sending, and the error goes on to the caller (when even that cannot be written, the
// error says so). An error writing the record after the message went out writes no
// "Falhou": the sending is noted in ArquivoDeEnviadasSemRegistro and EnviadaSemRegistro says
// it went. On the queue route the item is
// "Na fila", linked to its queue row, until the queue sender decides it. The modem's reference
// (or the failure's reason) is kept beside the item. An incomplete number
// (RegrasTexto::TelefoneCompleto) is refused before anything is recorded or sent. The text is
// taken as it is: a memo's text comes through textoDoMemo. Through the modem, outside the
// sending window, it is refused (ForaDaJanela) with nothing sent or recorded; the queue route
// queues it, and the queue sender holds it until the window opens.
ResultadoEnvio EnviarMensagemIndividual(TModemSMS &modem, const EnvioIndividual &envio);

// A history item as the history window lists it.
struct ItemHistorico
{
    int codmensagem = 0; // key of its header
    QString mensagem;
    QString telefone; // masked form, as stored
    QString status;
};

inline const QString TextoJaEnviada = QStringLiteral("Esta Mensagem já foi Enviada.");
inline const QString TextoSemDigitos =
    QStringLiteral("O número desta mensagem não tem dígitos: ela não pode ser reenviada.");

// The resend failed before the modem accepted the message; a new item "Falhou" was written.
// The operator is told only "Falhou"; `detalhe` is the error's own text.
class FalhaNoReenvio : public ErroDespacho
{
public:
    explicit FalhaNoReenvio(const QString &detalhe)
        : ErroDespacho(QStringLiteral("Falhou")), m_detalhe(detalhe)
    {
    }
    QString detalhe() const { return m_detalhe; }

private:
    QString m_detalhe;
};

// Sends a history item again, always through the modem, whatever the session's route: the
// modem preparation, the hand-over and a new item under the same header (its text without
// accents, the number dialled, the user columns empty). The old item and the header stay
// as they were.
//  - An item "Enviado" is refused with TextoJaEnviada; every other status may be resent.
//  - A number without a digit is refused with TextoSemDigitos: it would reach the modem as a
//    number of zeros.
//  - Outside the sending window it is refused with ForaDaJanela (ExigirJanelaAberta).
//  These refusals write nothing and send nothing (ErroDespacho).
//  - An error before the modem accepted the message writes an item "Falhou" and throws
//    FalhaNoReenvio.
//  - An error writing the item after the modem accepted it says that the message went out
//    (EnviadaSemRegistro, the sending noted in its file) and writes no "Falhou": such an item
//    would invite the operator to send it a third time.
ResultadoEnvio ReenviarItem(TModemSMS &modem, const ItemHistorico &item,
                            TModemSMSSimCard bandeja = TModemSMSSimCard::simCard1,
                            bool quebrarMensagem = false);

} // namespace Despacho
