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

namespace {

// The local number of ten or eleven digits starts as a mobile's.
bool celularDeDezDigitos(const QString &digitos)
{
    return digitos.size() == DigitosFixo && digitos.at(2) >= u'6' && digitos.at(2) <= u'9';
}

// The beginning of the masked form of `local` digits after the area code, in the form of
// `tamanho` local digits (8 or 9): the hyphen follows the fourth or the fifth.
QString inicioMascarado(const QString &area, const QString &local, int tamanho)
{
    QString s = QLatin1Char('(') + area + QLatin1Char(')');
    const int antesDoHifen = tamanho - 4;
    s += local.left(antesDoHifen);
    if (local.size() > antesDoHifen)
        s += QLatin1Char('-') + local.mid(antesDoHifen);
    return s;
}

} // namespace

bool CelularPelosDigitos(const QString &digitos)
{
    if (digitos.size() == DigitosCelular)
        return digitos.at(2) == u'9';
    if (digitos.size() > DigitosCelular)
        return false;
    return QStringView(digitos).mid(2, 1).compare(u"5") > 0;
}

bool CelularPelaMascara(const QString &mascarado)
{
    if (mascarado.size() < 5)
        return false;
    const QChar c = mascarado.at(4);
    if (mascarado.size() == 14)
        return c == u'9';
    const int valor = (c >= u'0' && c <= u'9') ? c.unicode() - u'0' : 0;
    return valor > 6;
}

QString CondicaoCelularSql(const QString &coluna)
{
    // Taken as a number the character is greater than 6 only when it is 7, 8 or 9 (anything
    // else converts to 0). Written as a set, the condition needs no text-to-number
    // conversion, whose warnings strict mode turns into errors in INSERT ... SELECT.
    return QStringLiteral("(SUBSTRING(%1, 5, 1) = '9' OR (CHAR_LENGTH(%1) <> 14 AND SUBSTRING(%1, 5, 1) IN "
                          "('7', '8')))")
        .arg(coluna);
}

QString DigitosDoTelefone(const QString &texto)
{
    const QString d = digitos(texto);
    if ((d.size() == 12 || d.size() == 13) && d.startsWith(QLatin1String("55")))
        return d.mid(2);
    return d;
}

QString TelefoneEmDigitacao(const QString &digitos)
{
    if (digitos.size() <= 2)
        return digitos.isEmpty() ? QString() : QLatin1Char('(') + digitos;
    return inicioMascarado(digitos.left(2), digitos.mid(2), digitos.size() == DigitosCelular ? 9 : 8);
}

QString TelefoneMascarado(const QString &digitos)
{
    if (digitos.size() > DigitosCelular)
        return digitos;
    QString formado = digitos.size() == DigitosCelular ? QStringLiteral("(  )     -    ") : TelefoneVazio;
    qsizetype d = 0;
    for (qsizetype i = 0; i < formado.size() && d < digitos.size(); ++i) {
        if (formado.at(i) == u' ')
            formado[i] = digitos.at(d++);
    }
    return formado;
}

QString DigitosDiscados(const QString &digitos, bool nonoDigito)
{
    if (nonoDigito && celularDeDezDigitos(digitos))
        return digitos.left(2) + QLatin1Char('9') + digitos.mid(2);
    return digitos;
}

QString MascaradoDiscado(const QString &mascarado, bool nonoDigito)
{
    const QString d = digitos(mascarado);
    if (d.size() != DigitosFixo && d.size() != DigitosCelular)
        return mascarado;
    return TelefoneMascarado(DigitosDiscados(d, nonoDigito));
}

QStringList InicioDoTelefone(const QString &digitos)
{
    if (digitos.isEmpty())
        return {};
    if (digitos.size() <= 2)
        return {TelefoneEmDigitacao(digitos)};
    const QString area = digitos.left(2);
    const QString local = digitos.mid(2);
    QStringList inicios;
    if (local.size() <= 8)
        inicios << inicioMascarado(area, local, 8);
    if (local.size() <= 9)
        inicios << inicioMascarado(area, local, 9);
    // An old mobile typed, stored with its ninth digit.
    if (local.size() <= 8 && local.at(0) >= u'6' && local.at(0) <= u'9')
        inicios << inicioMascarado(area, QLatin1Char('9') + local, 9);
    // A new mobile typed, stored before the change: without its ninth digit.
    if (local.at(0) == u'9' && local.size() >= 2 && local.size() <= 9 && local.at(1) >= u'6' &&
        local.at(1) <= u'9')
        inicios << inicioMascarado(area, local.mid(1), 8);
    // A beginning that another one begins says nothing more.
    QStringList saida;
    for (const QString &i : std::as_const(inicios)) {
        bool coberto = false;
        for (const QString &j : std::as_const(inicios))
            coberto = coberto || (j != i && i.startsWith(j)) || (j == i && saida.contains(i));
        if (!coberto)
            saida << i;
    }
    return saida;
}

bool TelefoneCompleto(const QString &mascarado)
{
    if (mascarado.size() != 13 && mascarado.size() != 14)
        return false;
    const QString d = digitos(mascarado);
    return d.size() == mascarado.size() - 3 && TelefoneMascarado(d) == mascarado;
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

QString Aparar(const QString &texto)
{
    qsizetype inicio = 0;
    qsizetype fim = texto.size();
    while (inicio < fim && texto.at(inicio).unicode() <= u' ')
        ++inicio;
    while (fim > inicio && texto.at(fim - 1).unicode() <= u' ')
        --fim;
    return texto.mid(inicio, fim - inicio);
}

QString CaracteresRestantes(int comprimento)
{
    return QString::asprintf("%d Caracteres Restantes", CaracteresPorMensagem - comprimento);
}

} // namespace RegrasTexto
