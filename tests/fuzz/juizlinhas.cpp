// The judge of an AT exchange, fed what a modem (or something pretending to be one) may send.
// The first byte picks what went to the modem; the rest is the modem's bytes, cut into
// separate reads at every 0xFF byte. Besides memory faults, a broken rule aborts:
//  - the judgement does not depend on how the bytes were cut into reads;
//  - an ended exchange stays ended and says why (a final line, or the prompt of AT+CMGS);
//  - no value line holds a line end.
#include "ModemSMSClass.h"
#include "Windows1252.h"

#include <cstdint>
#include <cstdlib>

namespace {

const char *const kEnviados[] = {
    "AT",
    "AT+CSQ",
    "AT+CMGS=\"11999998888\"",
    "Tudo OK? > ERROR\r\nReuniao as 19h\x1a",
    "AT+CMGL=\"ALL\"",
};

struct TJulgamento
{
    ModemSMSRespostas::TEstadoResposta estado;
    bool prompt;
    QStringList valores;
    QString final;
};

TJulgamento Julgar(const QString &enviado, const QList<QByteArray> &leituras)
{
    using ModemSMSRespostas::TEstadoResposta;
    ModemSMSRespostas::TRespostaAT resposta(enviado);
    TEstadoResposta anterior = TEstadoResposta::Continua;
    for (const QByteArray &leitura : leituras) {
        const TEstadoResposta agora = resposta.Receber(Windows1252::deBytes(leitura));
        if (anterior != TEstadoResposta::Continua && agora != anterior)
            std::abort();
        anterior = agora;
    }
    return {resposta.Estado(), resposta.Prompt(), resposta.Valores(), resposta.LinhaFinal()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *dados, size_t tamanho)
{
    if (tamanho == 0)
        return 0;
    const QString enviado = QString::fromLatin1(kEnviados[dados[0] % std::size(kEnviados)]);
    const QByteArray bytes(reinterpret_cast<const char *>(dados + 1), qsizetype(tamanho - 1));

    const QList<QByteArray> leituras = bytes.split('\xff');
    const TJulgamento emPedacos = Julgar(enviado, leituras);
    const TJulgamento inteiro = Julgar(enviado, {leituras.join()});

    if (emPedacos.estado != inteiro.estado || emPedacos.prompt != inteiro.prompt
        || emPedacos.valores != inteiro.valores || emPedacos.final != inteiro.final)
        std::abort();
    if (inteiro.estado != ModemSMSRespostas::TEstadoResposta::Continua && inteiro.final.isEmpty() && !inteiro.prompt)
        std::abort();
    for (const QString &valor : inteiro.valores) {
        if (valor.contains(QLatin1Char('\r')) || valor.contains(QLatin1Char('\n')))
            std::abort();
    }
    return 0;
}
