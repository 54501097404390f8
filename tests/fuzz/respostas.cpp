// The readers of modem replies, fed what a modem (or something pretending to be one) may
// send. The bytes reach them as the exchange converts them.
#include "ModemSMSClass.h"
#include "Windows1252.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *dados, size_t tamanho)
{
    const QString resposta =
        Windows1252::deBytes(QByteArray(reinterpret_cast<const char *>(dados), qsizetype(tamanho)));
    using namespace ModemSMSRespostas;
    ExtrairOperadora(resposta);
    ExtrairNivelSinal(resposta);
    ExtrairSincronismo(resposta);
    ExtrairIndice(DividirLinhas(resposta));
    LerListagem(LimparListagem(resposta));
    try {
        IndicadorDeRede(resposta);
    } catch (const Erro &) {
        // A short reply is refused with the driver's own error: not a fault.
    }
    return 0;
}
