// The reader of the downloaded database update script.
#include "ScriptAtualizacao.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *dados, size_t tamanho)
{
    const QStringList comandos =
        ScriptAtualizacao::comandos(QByteArray(reinterpret_cast<const char *>(dados), qsizetype(tamanho)));
    // Each statement is one whole line of its own, never blank.
    for (const QString &c : comandos) {
        if (c.isEmpty() || c.contains(QLatin1Char('\n')) || c != c.trimmed())
            std::abort();
    }
    return 0;
}
