/*
 * Converts text one character at a time and applies that conversion to a line edit after each edit
 * by the user.
 */
#include "CaixaDeLetras.h"

#include "Windows1252.h"

#include <QLineEdit>
#include <QString>

QString emCaixa(const QString &texto, Caixa caixa)
{
    if (caixa == Caixa::Livre)
        return texto;
    QString saida = texto;
    for (QChar &c : saida) {
        const QChar outra = caixa == Caixa::Alta ? c.toUpper() : c.toLower();
        if (Windows1252::representavel(outra))
            c = outra;
    }
    return saida;
}

void converterCaixa(QLineEdit *campo, Caixa caixa)
{
    if (!campo || caixa == Caixa::Livre)
        return;
    QObject::connect(campo, &QLineEdit::textEdited, campo, [campo, caixa](const QString &texto) {
        const QString convertido = emCaixa(texto, caixa);
        if (convertido == texto)
            return;
        // setText moves the cursor to the end, so its position is read first; it still fits
        // because the conversion keeps the length.
        const int cursor = campo->cursorPosition();
        campo->setText(convertido);
        campo->setCursorPosition(cursor);
    });
}
