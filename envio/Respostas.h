#pragma once

#include "Conexao.h"
#include "Erro.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

class TModemSMS;

// The SMS that arrive and whose they are, and the list of numbers that asked to receive nothing.
//  - A reply belongs to the organisation that most recently sent an SMS to its number (in
//    either form of a mobile, with or without the ninth digit) within Respostas/JanelaDias days
//    before it arrived, through the modem or through the queue; when none did, to the
//    organisation of the login Respostas/LoginPadrao; else to none (the administrator sees it).
//    It is linked to the history item of that last SMS.
//  - A reply whose whole text is one of the words of PalavrasDeSaida (accents, case, blanks
//    and punctuation aside) puts its number on its organisation's list; PalavraDeVolta takes
//    it off. The list keeps each stay with its evidence.
// A reply's text is personal data: it goes to the database and nowhere else (no log).
namespace Respostas {

// A request about the list that cannot be done (no reason given, no number).
class ErroRespostas : public Erro
{
public:
    using Erro::Erro;
};

// Routes a reply or an entry of the list came by.
inline const QString RotaModem = QStringLiteral("modem");
inline const QString RotaFila = QStringLiteral("fila");
inline const QString RotaGateway = QStringLiteral("gateway");
inline const QString RotaManual = QStringLiteral("manual");

inline const QStringList PalavrasDeSaida = {QStringLiteral("SAIR"),         QStringLiteral("PARAR"),
                                            QStringLiteral("PARE"),         QStringLiteral("CANCELAR"),
                                            QStringLiteral("DESCADASTRAR"), QStringLiteral("STOP")};
inline const QString PalavraDeVolta = QStringLiteral("VOLTAR");

// What a reply asks of the list.
enum class Pedido { Nenhum, Sair, Voltar };

// The request of a reply's text: its letters and digits alone, without accents, in upper case,
// compared whole with the words above ("Sair.", " sáir " ask to leave; "Quero sair" does not).
Pedido PedidoDoTexto(const QString &texto);

// The forms a number is looked up by in the records: the masked forms with and without the
// ninth digit of a mobile (RegrasTexto::InicioDoTelefone of its digits) and their digits. A
// number given with the country code ("+5586999123456") loses it first. Not a complete number
// (a short code): its digits alone.
QStringList FormasDoNumero(const QString &numero);

// The number as the record keeps it: the masked form of the number dialled
// (RegrasTexto::MascaradoDiscado under Telefones/NonoDigito), or the digits of a number that is
// not complete.
QString NumeroDoRegistro(const QString &numero);

// The owner of a reply from `numero` arriving at `quando`.
struct Dono
{
    QString usuario;            // the organisation's key; empty: none
    std::optional<int> codItem; // the history item of the last SMS to the number, if any
};
Dono DonoDaResposta(const QString &numero, const QDateTime &quando, const QString &conexao = Conexao::Nome);

// One SMS that arrived.
struct Recebida
{
    QString remetente; // as the modem or the gateway gave it
    QString texto;
    QDateTime recebidaEm;
    QString rota; // RotaModem, RotaFila, RotaGateway
};

// What Gravar made of a reply.
struct Gravacao
{
    qlonglong codigo = 0; // its row
    bool nova = false;    // false: the same message (sender, time, text) was already kept
    QString usuario;      // its owner; empty: none
    Pedido pedido = Pedido::Nenhum;
    bool entrouNaLista = false; // this reply put its number on its owner's list
};

// What a kept reply gets back, sent once to its number by whoever read it: the text of
// Respostas/ConfirmarSaida when this reply put the number on the list (not a second SAIR, a
// VOLTAR, a message kept before, nor a reply without owner); empty, the setting's default:
// nothing is sent.
QString ConfirmacaoDaSaida(const Gravacao &gravacao);

// Keeps a reply and applies its request to its owner's list, in one transaction: when it
// returns the row is committed (the modem's copy may go). A message already kept changes
// nothing. Runs on the connection `conexao`. Throws Conexao::ErroBanco.
Gravacao Gravar(const Recebida &recebida, const QString &conexao = Conexao::Nome);

// Reads what the modem's SIM holds and keeps each message as having come by `rota` (RotaModem:
// the program's modem, RotaFila: a queue sender's), deleting it from the SIM only once its row
// is committed; a message kept before (a delete that did not happen) is deleted without a
// second row. In PDU mode the parts of a long message are kept as one once
// all came (or a day after the first); a text-mode modem shows no concatenation header, so
// each part is kept as it came. The slots the modem announced until then are taken with it. A reply that put its number on the list is answered through the
// same modem with ConfirmacaoDaSaida, once its row is committed and its copy deleted (an answer
// that fails is not tried again). Returns how many new replies were kept. A database error stops the reading
// there, the message left in the SIM for the next time (Conexao::ErroBanco); a modem error goes
// up as the driver raised it.
int LerDoModem(TModemSMS &modem, const QString &rota = RotaModem);

// What the modem said on its own of the SMS that arrived since the last call: each slot that
// "+CMTI:" announced is read (AT+CMGR), kept and deleted as LerDoModem does; a part of a long
// message in PDU mode, or a slot that cannot be read alone, makes a whole reading (LerDoModem);
// each message "+CMT:" handed over is kept; in PDU mode a part of a long message waits in the
// database (it is on no SIM) until every part came, or a day after the first, and is then kept
// joined as the SIM's are. Returns how many new replies were kept, each as having come by
// `rota`. Errors as LerDoModem.
int LerAnunciadas(TModemSMS &modem, const QString &rota = RotaModem);

// What the window of replies lists: the organisation's replies (with `semDono`, those of no
// organisation too) arrived between `de` and `ate` (either may be null: no limit), only the
// unread ones with `soNaoLidas`, whose text holds `texto` (empty: any), newest first.
struct Filtro
{
    QDate de;
    QDate ate;
    bool soNaoLidas = false;
    QString texto;
    bool semDono = false;
};
struct Linha
{
    qlonglong codigo = 0;
    QDateTime recebidaEm;
    QString telefone;
    QString nome;       // a member of the organisation with the number in tel1, tel2 or tel3
    QString texto;
    QString respondida; // the text of the history item it answers
    bool lida = false;
};
QList<Linha> Listar(const QString &usuario, const Filtro &filtro);
// Marks a reply of the organisation (or, with `semDono`, one without owner) read.
void MarcarLida(qlonglong codigo, const QString &usuario, bool semDono = false);
// The organisation's replies not read yet (with `semDono`, those of no organisation too).
int NaoLidas(const QString &usuario, bool semDono = false);

// The entry of the list that holds a number now.
struct Descadastro
{
    int codigo = 0;
    QDateTime desde;
    QString rota;
    QString motivo;
};
// The entry on `usuario`'s list holding `numero` (in either form), if any, read on the
// connection `conexao`. Throws Conexao::ErroBanco.
std::optional<Descadastro> Descadastrado(const QString &usuario, const QString &numero,
                                         const QString &conexao = Conexao::Nome);
// Descadastrado for many (login, number) pairs in one statement: the positions in `numeros` of
// those on their login's list. Throws Conexao::ErroBanco.
QSet<qsizetype> Descadastrados(const QList<QPair<QString, QString>> &numeros, const QString &conexao = Conexao::Nome);

// The numbers on an organisation's list at the moment it is read, for a lot: a recipient is on
// it when one of its forms (FormasDoNumero) is the form of a number on the list, so that a
// mobile matches with or without its ninth digit, masked or in digits.
class ListaDeSaida
{
public:
    ListaDeSaida() = default;
    // Throws Conexao::ErroBanco.
    explicit ListaDeSaida(const QString &usuario);
    bool contem(const QString &numero) const;
    // Every form of every number on the list (empty when the list is).
    const QStringList &formas() const { return m_formas; }
    // The SQL condition that the column `coluna` (a number as a record keeps it) holds a form of
    // a number on the list (`naLista`) or none of them, its values appended to `valores` in
    // order: "coluna IN (?, ?)", "coluna NOT IN (?, ?)"; for an empty list "FALSE" or "TRUE"; a
    // list of more than 10,000 forms as one value, a JSON array read by JSON_TABLE.
    QString condicao(const QString &coluna, bool naLista, QVariantList &valores) const;

private:
    QStringList m_formas;
    QSet<QString> m_conjunto;
};

// What every route says of a number on the list: the individual sending's refusal, with the
// day the number left ("Este número pediu para não receber mensagens (SAIR em dd/mm/yyyy).").
QString TextoDaRecusa(const Descadastro &entrada);
// The failure the queue sender writes for a row whose number is on its organisation's list.
inline const QString MotivoDescadastrado = QStringLiteral("descadastrado");
// What a lot says of the numbers it leaves out ("M número(s) pediram para não receber mensagens
// e ficam de fora."); empty when none.
QString TextoDosDeFora(int deFora);

// Puts a number on the list by hand (a member who asked in person), with the reason and the
// session's user. A number already on it stays as it is (returns false). Refused (ErroRespostas)
// without a reason or a number.
bool DescadastrarManual(const QString &usuario, const QString &numero, const QString &motivo);

// Takes a number off the list, keeping the reason and the session's user with the entry. False
// when it was not on it. Refused (ErroRespostas) without a reason.
bool Recadastrar(const QString &usuario, const QString &numero, const QString &motivo);

} // namespace Respostas
