#pragma once

#include <QString>
#include <QStringList>

// Rules about message text and phone numbers that every sending window shares.
namespace RegrasTexto {

// The empty phone number: the masked form with a blank in every digit position. Every
// recipient query treats a number equal to it as absent.
inline const QString TelefoneVazio = QStringLiteral("(  )    -    ");

// Phone numbers. A complete number has ten digits (the area code and eight local digits:
// landlines, and mobiles stored before mobiles took a ninth digit) or eleven (the area code
// and a nine-digit mobile). Its masked form is "(DD)NNNN-NNNN" (13 characters) for ten digits
// and "(DD)NNNNN-NNNN" (14) for eleven; the digit form is its digits alone.
inline constexpr int DigitosFixo = 10;
inline constexpr int DigitosCelular = 11;

// True when the text is the masked form of a complete number: ten digits in the 13-character
// form or eleven in the 14-character form, every position a digit. The untouched number is
// not complete, and neither is one with fewer digits, which would reach the modem as another
// number than the operator meant.
bool TelefoneCompleto(const QString &mascarado);

// Why a number that is neither untouched nor complete is refused.
inline const QString TelefoneIncompleto = QStringLiteral(
    "O número do telefone está incompleto. Informe o DDD e os oito ou nove dígitos do número.");

// The digits of a number as typed or pasted ("+55 (86) 99912-3456", "86 99912-3456", ...):
// "0" to "9" in order; of twelve or thirteen digits a leading 55, the country code, goes.
QString DigitosDoTelefone(const QString &texto);

// The digits typed so far in the mask they make, as a phone field shows them: none gives an
// empty text, up to two "(DD", then "(DD)NNNN-NNNN" up to ten digits and "(DD)NNNNN-NNNN"
// with eleven, each literal only once a digit follows it ("(86)9991-2").
QString TelefoneEmDigitacao(const QString &digitos);

// The masked form of a number's digits: eleven in the 14-character form; up to ten in the
// 13-character form, filled from the first position, blanks where no digit is (no digit at
// all gives TelefoneVazio). More than eleven digits have no masked form: they come back as
// they are.
QString TelefoneMascarado(const QString &digitos);

// Characters one SMS holds; the remaining-characters counter always counts from here.
inline constexpr int CaracteresPorMensagem = 160;
// The longest message text the tables keep (templates, record, queue, send logs).
inline constexpr int TamanhoTextoGuardado = 1000;

// What the counter label shows before the memo's text first changes.
inline const QString ContadorInicial = QStringLiteral("...");

// Accented letters of Windows-1252 become their plain letter and the apostrophe a blank;
// every other character is kept, so the length never changes.
QString RetiraAcentuacao(const QString &texto);

// The digits "0" to "9" of the text, in order. With no digit at all the result is eleven
// zeros: the windows that hand numbers to the modem one by one rely on never getting an
// empty number.
QString SomenteNumeros(const QString &texto);

// The same digits, but an empty text when there is none (the batch window's variant).
QString SomenteNumerosLote(const QString &texto);

// Mobile test on the digit form (batch window). Eleven digits: the local number starts with 9.
// Otherwise (a number stored before mobiles took their ninth digit) the third digit, compared
// as text, is greater than "5"; a number of fewer than three digits or more than eleven is
// not taken.
bool CelularPelosDigitos(const QString &digitos);

// Mobile test on the masked form (recipient queries). The 14-character form: the fifth
// character is 9. Any other: the fifth character, taken as a number, is greater than 6; a
// character that is not a digit counts as 0, as it does in the database's own comparison.
bool CelularPelaMascara(const QString &mascarado);

// The same test as a condition for the recipient queries, on the masked column named.
// `coluna` is a column name of the query's own text, never a value from the operator.
QString CondicaoCelularSql(const QString &coluna);

// The number that is dialled for a number's digits. A ten-digit mobile (its local number
// starting with 6 to 9) gets, with `nonoDigito`, a 9 before its local number: eight-digit
// mobiles no longer exist. Every other number is dialled as it is.
QString DigitosDiscados(const QString &digitos, bool nonoDigito);

// The masked form of the number dialled for a masked (or typed) number; a text that is not a
// complete number of ten or eleven digits comes back as it is.
QString MascaradoDiscado(const QString &mascarado, bool nonoDigito);

// Where a search by phone looks: the beginnings of the masked forms that the digits typed
// (at least one) begin, in either form of the number. Up to two digits are the area code;
// after it the local digits are taken as typed in the 13-character and in the 14-character
// form, and also with the ninth digit put in (an old number typed, stored with eleven digits)
// or taken out (a new number typed, stored before the change). None is the beginning of
// another; no digit gives no beginning.
QStringList InicioDoTelefone(const QString &digitos);

// The text without its leading and trailing blanks and control characters (up to the space).
QString Aparar(const QString &texto);

// The text with every line break as CR LF, the break of every text that leaves the system
// (modem, queue, history, send files). A CR LF already there stays one break; a lone LF, a
// lone CR and the editors' paragraph and line separators each become one CR LF.
QString ComQuebrasCRLF(const QString &texto);

// "%d Caracteres Restantes" for a text of `comprimento` characters; negative past 160. The
// length is that of the text as it leaves the system (ComQuebrasCRLF).
QString CaracteresRestantes(int comprimento);

} // namespace RegrasTexto
