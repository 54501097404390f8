// The lot-file loader on any file content. The loader reads a file, so each input is
// written to a temporary file first. Loaded entries are then split as a send splits them.
#include "ModemSMS.h"

#include <QTemporaryFile>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *dados, size_t tamanho)
{
    static QTemporaryFile arquivo;
    if (!arquivo.isOpen() && !arquivo.open())
        std::abort();
    if (!arquivo.resize(0) || !arquivo.seek(0) ||
        arquivo.write(reinterpret_cast<const char *>(dados), qint64(tamanho)) != qint64(tamanho) ||
        !arquivo.flush())
        std::abort();

    TModemSMSMensagens lote;
    try {
        lote.CarregarArquivo(arquivo.fileName());
    } catch (const Erro &) {
        return 0;
    }
    for (int i = 0; i < lote.Count(); ++i) {
        const TModemSMSMensagem &m = lote.Items(i);
        // A line end inside a number or a text would end the AT command line early.
        for (const QString &campo : {m.Numero, m.Mensagem}) {
            if (campo.contains(QLatin1Char('\r')) || campo.contains(QLatin1Char('\n')))
                std::abort();
        }
        for (const QString &parte : ModemSMSTexto::PartesDaMensagem(m.Mensagem)) {
            if (parte.size() > 160)
                std::abort();
        }
    }
    return 0;
}
