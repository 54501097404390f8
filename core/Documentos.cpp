/*
 * Reduces a CPF to its digits, rejects malformed ones early, then recomputes both check digits;
 * the second calculation also covers the first check digit.
 */
#include "Documentos.h"

namespace Documentos {

namespace {

// The check digit of the first `quantos` digits, weights quantos+1 down to 2.
int digitoVerificador(const QString &digitos, int quantos)
{
    int soma = 0;
    // For 111444777 the weights 10 to 2 give 162; remainder 8 makes the digit 3.
    for (int i = 0; i < quantos; ++i)
        soma += digitos.at(i).digitValue() * (quantos + 1 - i);
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

} // namespace

bool CpfValido(const QString &texto)
{
    QString digitos;
    for (const QChar c : texto) {
        if (c == u'.' || c == u'/' || c == u'-')
            continue;
        if (c < u'0' || c > u'9')
            return false;
        digitos += c;
    }
    if (digitos.size() != 11)
        return false;
    // Repeated digits would pass the arithmetic: nine 1s sum to 54, remainder 10, digit 1.
    if (digitos.count(digitos.at(0)) == 11)
        return false;
    return digitoVerificador(digitos, 9) == digitos.at(9).digitValue() &&
           digitoVerificador(digitos, 10) == digitos.at(10).digitValue();
}

} // namespace Documentos
