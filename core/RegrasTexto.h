#pragma once

#include <QString>

// Rules about message text and phone numbers that every sending window shares.
namespace RegrasTexto {

// The empty phone number: the masked form with a blank in every digit position. Every
// recipient query treats a number equal to it as absent.
inline const QString TelefoneVazio = QStringLiteral("(  )    -    ");

// True when the masked number has all eight local digits. Only those positions are required:
// the area-code positions take a digit or a blank. The untouched number is not complete, and
// neither is one with a blank left among the local digits, which would reach the modem as a
// shorter number than the operator meant.
bool TelefoneCompleto(const QString &mascarado);

// Why a number that is neither untouched nor complete is refused.
inline const QString TelefoneIncompleto =
    QStringLiteral("O número do telefone está incompleto. Informe os oito dígitos do número.");

// Characters one SMS holds; the remaining-characters counter always counts from here.
inline constexpr int CaracteresPorMensagem = 160;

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

// Mobile test on the digit form (batch window): the third digit, compared as text, is
// greater than "5"; a number of fewer than three digits is not taken.
bool CelularPelosDigitos(const QString &digitos);

// Mobile test on the masked form (recipient queries): the fifth character, taken as a
// number, is greater than 6. A character that is not a digit counts as 0, as it does in
// the database's own comparison.
bool CelularPelaMascara(const QString &mascarado);

// The same test as a condition for the recipient queries, on the masked column named.
// `coluna` is a column name of the query's own text, never a value from the operator.
QString CondicaoCelularSql(const QString &coluna);

// The text with every line break as CR LF, the break of every text that leaves the system
// (modem, queue, history, send files). A CR LF already there stays one break; a lone LF, a
// lone CR and the editors' paragraph and line separators each become one CR LF.
QString ComQuebrasCRLF(const QString &texto);

// "%d Caracteres Restantes" for a text of `comprimento` characters; negative past 160. The
// length is that of the text as it leaves the system (ComQuebrasCRLF).
QString CaracteresRestantes(int comprimento);

} // namespace RegrasTexto
