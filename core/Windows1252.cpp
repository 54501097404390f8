/*
 * Converts between QString and Windows-1252 one UTF-16 unit at a time. byteDe decides what has a
 * byte, and the checks, the encoder and the filter all rest on it, so they agree; deBytes reads
 * the same table the other way.
 */
#include "Windows1252.h"

#include <array>

namespace {

// Code points of the bytes 0x80..0x9F; zero marks the five undefined positions.
constexpr std::array<char16_t, 32> kFaixa80 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

int byteDe(char16_t u)
{
    // Returning here for NUL also keeps it from matching the table's zero markers below.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    // The index gives the byte: 0x201C sits at 19, so it becomes 0x93.
    for (std::size_t i = 0; i < kFaixa80.size(); ++i) {
        if (kFaixa80[i] == u)
            return int(0x80 + i);
    }
    // The undefined bytes round-trip as their C1 controls.
    if (u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D)
        return u;
    return -1;
}

} // namespace

namespace Windows1252 {

bool representavel(QChar c)
{
    return byteDe(c.unicode()) >= 0;
}

bool representavel(const QString &texto)
{
    for (QChar c : texto) {
        if (!representavel(c))
            return false;
    }
    return true;
}

QByteArray paraBytes(const QString &texto)
{
    QByteArray saida;
    saida.reserve(texto.size());
    for (QChar c : texto) {
        const int b = byteDe(c.unicode());
        saida.append(b < 0 ? '?' : char(b));
    }
    return saida;
}

QString deBytes(const QByteArray &bytes)
{
    QString saida;
    saida.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // Bytes outside the range, and the undefined ones within it, keep their value as the code
        // point.
        if (b >= 0x80 && b <= 0x9F && kFaixa80[b - 0x80] != 0)
            saida.append(QChar(kFaixa80[b - 0x80]));
        else
            saida.append(QChar(char16_t(b)));
    }
    return saida;
}

// Whatever this returns passes representavel, so paraBytes puts no replacement '?' in it.
QString filtrar(const QString &texto)
{
    QString saida;
    saida.reserve(texto.size());
    for (QChar c : texto) {
        if (representavel(c))
            saida.append(c);
    }
    return saida;
}

} // namespace Windows1252
