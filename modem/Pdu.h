#pragma once

#include "ModemSMSClass.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The SMS transfer units of PDU mode (3GPP TS 23.040, alphabets of TS 23.038): what goes to
// AT+CMGS and what comes back as "+CDS:" or a received message. Pure functions.
namespace Pdu {

enum class TCodificacao {
    Gsm7, // the GSM 7-bit default alphabet and its extension table, packed in septets
    Bits8,
    Ucs2 // UTF-16 big-endian
};

// Whether the character is in the default alphabet (1 septet) or in its extension table
// (the escape and a code: 2 septets); 0 when neither.
int SeptetosDoCaractere(QChar c);

// The text as the default alphabet carries it, for a sending that drops accents: the accents
// removed as everywhere else (RegrasTexto::RetiraAcentuacao), then º → o, ª → a, “ ” → ",
// ‘ ’ → ', – — → -, … → ..., and "?" for any other character the alphabet lacks.
QString TextoSemAcentos(const QString &texto);

// The coding a text goes in: Gsm7 when every character has a septet code, else Ucs2 (a text
// never mixes codings).
TCodificacao CodificacaoDoTexto(const QString &texto);

// The text's length in the units of the coding: septets (an extension character counts two)
// or UTF-16 units.
int Comprimento(const QString &texto, TCodificacao codificacao);

// What one SMS holds alone (160 septets, 70 UTF-16 units) and what one part of a
// concatenated message holds after its header (153, 67).
int LimiteSozinha(TCodificacao codificacao);
int LimiteDaParte(TCodificacao codificacao);

// The pieces of the text, one per part: the whole text when it fits one SMS, else pieces of
// at most LimiteDaParte. An extension character's escape and code and a surrogate pair stay
// in one piece.
QStringList Dividir(const QString &texto, TCodificacao codificacao);

// The SMS the text costs in its coding: none for an empty text, one when it fits one SMS,
// else its parts when concatenated (Dividir) or its 160- or 70-unit pieces when each goes alone.
int QuantasSms(const QString &texto, TCodificacao codificacao, bool concatenado);

// The characters of the text that the default alphabet and its extension lack (and so make
// it UCS-2), each once, in the order they first appear.
QStringList ForaDoAlfabeto(const QString &texto);

// The maximum parts of one concatenated message (the header's count is one octet).
constexpr int kMaximoDePartes = 255;

// The address field as the network reads it: "55…" with 12 or 13 digits (the country code,
// an area code and the number) or a number given with "+" is international (type 145, the
// digits without "+"), anything else goes as dialled (type 129).
QByteArray Endereco(const QString &numero);

// One SMS-SUBMIT: the PDU as hex (the empty service centre field "00" first) and the length
// AT+CMGS announces (the octets after the service centre field).
struct TParte
{
    QByteArray Hex;
    int Comprimento = 0;
};

// The SMS-SUBMIT PDUs of a text to `numero`: a status report requested, relative validity
// 167, coded as CodificacaoDoTexto says; a text longer than one SMS goes as parts with a
// concatenation header (IEI 00) carrying `referencia` (taken modulo 256) on every part.
// Empty when the text needs more than kMaximoDePartes parts.
QList<TParte> Submissao(const QString &numero, const QString &texto, int referencia);
// The same with the text's pieces given (one PDU each, no header when there is one piece).
QList<TParte> SubmissaoDasPartes(const QString &numero, const QStringList &pecas, TCodificacao codificacao,
                                 int referencia);

// A concatenation header's values (IEI 00 or 08); Total 0 when there is none.
struct TConcatenacao
{
    int Referencia = -1;
    int Total = 0;
    int Sequencia = 0;

    bool operator==(const TConcatenacao &) const = default;
};

// An SMS-SUBMIT as a service centre would read it.
struct TSubmissaoLida
{
    QString Numero; // with "+" when international
    int TipoNumero = 0;
    bool RelatorioPedido = false;
    int Validade = -1; // relative validity, -1 when another form or none
    TCodificacao Codificacao = TCodificacao::Gsm7;
    TConcatenacao Concatenacao;
    QString Texto;
};

// The PDUs read from their hex, with the service centre field first (as AT+CMGS and the
// "+CDS:"/"+CMT:" lines carry them); nothing when the hex is not such a PDU.
std::optional<TSubmissaoLida> LerSubmissao(const QByteArray &hex);
// An SMS-STATUS-REPORT: TP-MR, the recipient, both time stamps and TP-ST.
std::optional<ModemSMSRespostas::TRelatorioEntrega> LerRelatorio(const QByteArray &hex);

// An SMS-DELIVER: a received message or one part of it.
struct TRecebida
{
    QString Remetente; // with "+" when international
    QDateTime Horario; // the service centre's time stamp, in its offset
    TCodificacao Codificacao = TCodificacao::Gsm7;
    TConcatenacao Concatenacao;
    QString Texto; // an 8-bit text as Latin-1 characters
};
std::optional<TRecebida> LerEntrega(const QByteArray &hex);

// The SMS-DELIVER PDUs of a text from `remetente` as a network delivers it, for the virtual
// modem and the tests: the service centre field `centro` (digits, international), the sender
// as Endereco writes it, the time stamp at `momento`'s offset, coded as CodificacaoDoTexto says
// and in parts carrying `referencia` as Submissao splits it. TParte::Comprimento is what
// AT+CMGR and AT+CMGL announce (the octets after the service centre field).
QList<TParte> Entrega(const QString &centro, const QString &remetente, const QDateTime &momento,
                      const QString &texto, int referencia);

// The PDU of a status report as a network sends it, for the virtual modem and the tests:
// the service centre field `centro` (digits, international), TP-MR, the recipient as
// Endereco writes it, both time stamps at `momento`'s offset and TP-ST.
QByteArray RelatorioDeEstado(const QString &centro, int referencia, const QString &destinatario,
                             const QDateTime &momento, int status);

} // namespace Pdu
