/*
 * Keeps a line edit's value as the whole mask, with literals in place and a space for each missing
 * digit. A change of mask or a loosely formatted value is reduced to its digits, which are laid
 * over the mask again from the left. Key presses and left clicks pass through a caret check that
 * finds the first blank by comparing the value with m_mascara position by position.
 */
#include "CampoMascarado.h"

#include <QKeyEvent>
#include <QMouseEvent>

const QString CampoMascarado::MascaraCpf = QStringLiteral("000.000.000-00");
const QString CampoMascarado::MascaraCnpj = QStringLiteral("00.000.000/0000-00");
const QString CampoMascarado::MascaraCep = QStringLiteral("00.000-000");
const QString CampoMascarado::MascaraData = QStringLiteral("00/00/0000");

namespace {

bool posicaoDeDigito(QChar c)
{
    return c == u'0' || c == u'9';
}

// The form of a value in `mascara`: its length, and the literal characters in place.
bool noFormato(const QString &texto, const QString &mascara)
{
    if (texto.size() != mascara.size())
        return false;
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar m = mascara.at(i);
        const QChar c = texto.at(i);
        if (posicaoDeDigito(m) ? !(c.isDigit() || c == u' ') : c != m)
            return false;
    }
    return true;
}

} // namespace

CampoMascarado::CampoMascarado(const QString &mascara, QWidget *pai) : QLineEdit(pai)
{
    // During construction the virtual valor and setValor called from here run this class's
    // versions, not an override's.
    setMascara(mascara);
}

void CampoMascarado::setMascara(const QString &mascara)
{
    if (mascara == m_mascara)
        return;
    // The digits are taken out before m_mascara and the input mask change, because valor() depends
    // on both. Going from CPF to CNPJ, "123.456.789-01" becomes "12.345.678/901 -  ".
    QString digitos;
    for (const QChar c : valor())
        if (c.isDigit())
            digitos += c;
    m_mascara = mascara;
    // The blank is a space, so that an untouched field reads as literals and spaces.
    setInputMask(mascara + QStringLiteral("; "));
    setValor(digitos);
}

QString CampoMascarado::valor() const
{
    return m_mascara.isEmpty() ? text() : displayText();
}

void CampoMascarado::setValor(const QString &texto)
{
    if (noFormato(texto, m_mascara)) {
        setText(texto);
        return;
    }
    QString digitos;
    for (const QChar c : texto)
        if (c.isDigit())
            digitos += c;
    QString formado = m_mascara;
    qsizetype d = 0;
    for (qsizetype i = 0; i < formado.size(); ++i) {
        if (!posicaoDeDigito(formado.at(i)))
            continue;
        // Missing digits become spaces and surplus ones are dropped. In the date mask "1/2/2024"
        // gives the digits 122024 and so "12/20/24  ": separators in the input do not align its
        // parts.
        formado[i] = d < digitos.size() ? digitos.at(d++) : QChar(u' ');
    }
    setText(formado);
}

bool CampoMascarado::preenchido() const
{
    const QString v = valor();
    for (qsizetype i = 0; i < m_mascara.size() && i < v.size(); ++i)
        if (posicaoDeDigito(m_mascara.at(i)) && v.at(i) == u' ')
            return false;
    return true;
}

bool CampoMascarado::vazio() const
{
    const QString v = valor();
    for (qsizetype i = 0; i < m_mascara.size() && i < v.size(); ++i)
        if (posicaoDeDigito(m_mascara.at(i)) && v.at(i) != u' ')
            return false;
    return true;
}

void CampoMascarado::aoFimDoDigitado()
{
    // Moving the caret would clear a selection that the next key is meant to replace.
    if (m_mascara.isEmpty() || hasSelectedText())
        return;
    const QString v = valor();
    qsizetype primeiro = -1; // the first digit position not typed
    for (qsizetype i = 0; i < m_mascara.size() && i < v.size(); ++i) {
        if (!posicaoDeDigito(m_mascara.at(i)))
            continue;
        if (v.at(i) == u' ') {
            if (primeiro < 0)
                primeiro = i;
        } else if (primeiro >= 0) {
            return; // a gap between typed digits: the caret goes where the operator put it
        }
    }
    // With "12/0 /    " the first blank is at 4: a caret at 8 moves back to 4, while one at 1
    // stays to correct a typed digit.
    if (primeiro >= 0 && cursorPosition() > primeiro)
        setCursorPosition(int(primeiro));
}

void CampoMascarado::keyPressEvent(QKeyEvent *evento)
{
    const QString texto = evento->text();
    // The caret moves before the base class inserts the character; arrows and Backspace carry no
    // printable text and act where the caret is.
    if (!texto.isEmpty() && texto.at(0).isPrint())
        aoFimDoDigitado();
    QLineEdit::keyPressEvent(evento);
}

void CampoMascarado::mousePressEvent(QMouseEvent *evento)
{
    // The base class goes first because it places the caret under the click, which the check then
    // corrects.
    QLineEdit::mousePressEvent(evento);
    if (evento->button() == Qt::LeftButton)
        aoFimDoDigitado();
}
