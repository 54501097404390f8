/*
 * Shapes text for the log: errors become one line, telephone numbers keep four digits.
 */
#include "Fila.h"

#include "RegrasTexto.h"

namespace Fila {

QString emUmaLinha(const QString &texto)
{
    QString linha = RegrasTexto::ComQuebrasCRLF(texto);
    // Marks the breaks before simplified() can flatten them.
    linha.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
    return linha.simplified();
}

QString Mascarado(const QString &telefone)
{
    const QString digitos = RegrasTexto::SomenteNumerosLote(telefone);
    return QStringLiteral("****") + digitos.right(4);
}

} // namespace Fila
