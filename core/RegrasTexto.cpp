#include "RegrasTexto.h"

namespace RegrasTexto {

namespace {

// Windows-1252 and Unicode share every code from 0xA0 to 0xFF, so the table is indexed by
// the character's code minus 0xC0; 0 keeps the character.
constexpr char16_t semAcento[64] = {
    u'A', u'A', u'A', u'A', u'A', 0,    0,    u'C', // C0-C7: Å Æ kept
    u'E', u'E', u'E', u'E', u'I', u'I', u'I', u'I', // C8-CF
    0,    u'N', u'O', u'O', u'O', u'O', u'O', 0,    // D0-D7: Ð × kept
    0,    u'U', u'U', u'U', u'U', 0,    0,    0,    // D8-DF: Ø Ý Þ ß kept
    u'a', u'a', u'a', u'a', u'a', 0,    0,    u'c', // E0-E7: å æ kept
    u'e', u'e', u'e', u'e', u'i', u'i', u'i', u'i', // E8-EF
    0,    u'n', u'o', u'o', u'o', u'o', u'o', 0,    // F0-F7: ð ÷ kept
    0,    u'u', u'u', u'u', u'u', 0,    0,    0,    // F8-FF: ø ý þ ÿ kept
};

QString digitos(const QString &texto)
{
    QString saida;
    for (QChar c : texto) {
        if (c >= u'0' && c <= u'9')
            saida.append(c);
    }
    return saida;
}

} // namespace

QString RetiraAcentuacao(const QString &texto)
{
    QString saida = texto;
    for (QChar &c : saida) {
        const char16_t u = c.unicode();
        if (u == u'\'')
            c = u' ';
        else if (u >= 0xC0 && u <= 0xFF && semAcento[u - 0xC0] != 0)
            c = QChar(semAcento[u - 0xC0]);
    }
    return saida;
}

QString SomenteNumeros(const QString &texto)
{
    const QString saida = digitos(texto);
    return saida.isEmpty() ? QStringLiteral("00000000000") : saida;
}

QString SomenteNumerosLote(const QString &texto)
{
    return digitos(texto);
}

bool CelularPelosDigitos(const QString &digitos)
{
    return QStringView(digitos).mid(2, 1).compare(u"5") > 0;
}

bool CelularPelaMascara(const QString &mascarado)
{
    if (mascarado.size() < 5)
        return false;
    const QChar c = mascarado.at(4);
    const int valor = (c >= u'0' && c <= u'9') ? c.unicode() - u'0' : 0;
    return valor > 6;
}

QString CondicaoCelularSql(const QString &coluna)
{
    // Taken as a number the character is greater than 6 only when it is 7, 8 or 9 (anything
    // else converts to 0). Written as a set, the condition needs no text-to-number
    // conversion, whose warnings strict mode turns into errors in INSERT ... SELECT.
    return QStringLiteral("SUBSTRING(%1, 5, 1) IN ('7', '8', '9')").arg(coluna);
}

bool TelefoneCompleto(const QString &mascarado)
{
    static const QString molde = QStringLiteral("(AA)LLLL-LLLL");
    if (mascarado.size() != molde.size())
        return false;
    for (qsizetype i = 0; i < molde.size(); ++i) {
        const QChar c = mascarado.at(i);
        const bool digito = c >= u'0' && c <= u'9';
        switch (molde.at(i).unicode()) {
        case u'A':
            if (!digito && c != u' ')
                return false;
            break;
        case u'L':
            if (!digito)
                return false;
            break;
        default:
            if (c != molde.at(i))
                return false;
        }
    }
    return true;
}

QString ComQuebrasCRLF(const QString &texto)
{
    QString saida;
    saida.reserve(texto.size() + texto.size() / 8);
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar c = texto.at(i);
        if (c == u'\r') {
            if (i + 1 < texto.size() && texto.at(i + 1) == u'\n')
                ++i;
            saida += QLatin1String("\r\n");
        } else if (c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            saida += QLatin1String("\r\n");
        } else {
            saida += c;
        }
    }
    return saida;
}

QString CaracteresRestantes(int comprimento)
{
    return QString::asprintf("%d Caracteres Restantes", CaracteresPorMensagem - comprimento);
}

} // namespace RegrasTexto
