// The Windows-1252 conversion in both directions: bytes from files and modems become text,
// text (anything a user can paste) becomes bytes.
#include "Windows1252.h"

#include "RegrasTexto.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *dados, size_t tamanho)
{
    const QByteArray bytes(reinterpret_cast<const char *>(dados), qsizetype(tamanho));

    // Every byte has a character and comes back as itself.
    const QString texto = Windows1252::deBytes(bytes);
    if (texto.size() != bytes.size() || !Windows1252::representavel(texto) ||
        Windows1252::paraBytes(texto) != bytes)
        std::abort();

    // The same bytes read as UTF-16, unpaired surrogates and all: one byte per character
    // out, and what the filter keeps is representable.
    QString utf16(qsizetype(tamanho / 2), Qt::Uninitialized);
    std::memcpy(utf16.data(), dados, size_t(utf16.size()) * sizeof(QChar));
    if (Windows1252::paraBytes(utf16).size() != utf16.size())
        std::abort();
    if (!Windows1252::representavel(Windows1252::filtrar(utf16)))
        std::abort();

    // The text rules that run on typed and loaded text keep the length they promise.
    if (RegrasTexto::RetiraAcentuacao(utf16).size() != utf16.size())
        std::abort();
    RegrasTexto::SomenteNumeros(utf16);
    RegrasTexto::SomenteNumerosLote(texto);
    return 0;
}
