#pragma once

#include <QString>

// Brazilian document numbers.
namespace Documentos {

// Whether the text is a valid CPF: after dropping ".", "/" and "-" it must be exactly eleven
// digits, not one digit repeated eleven times, and both check digits must follow the
// modulus-11 rule (a remainder under 2 gives 0, otherwise 11 minus the remainder).
// A blank of an unfilled mask, a letter or any other character makes it invalid.
bool CpfValido(const QString &texto);

} // namespace Documentos
