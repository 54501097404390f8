#include "ModemSMSZTE.h"

void TModemSMSZTE::Ativar()
{
    TModemSMSClass::Ativar();
    // Puts the modem in its operating mode; without it the modem refuses SMS commands.
    if (!ExecutarComando(QStringLiteral("AT+ZOPRT=5")))
        throw Recusa(QStringLiteral("Não foi possível inicializar o modem."));
}

void TModemSMSZTE::ListarMensagens(TModemSMSFiltro Filtro, const QString &NomeArquivo)
{
    static const QString kQuebra = QStringLiteral("\r\n");
    if (!ExecutarComando(QStringLiteral("AT+CMGF=1")))
        throw Recusa(QStringLiteral("Não foi possível inicializar o envio da mensagem.") + kQuebra + UltimaResposta);
    // The messages this modem receives are kept in the "MT" store (SIM and phone together).
    if (!ExecutarComando(QStringLiteral("AT+CPMS=\"MT\"")))
        throw Recusa(QStringLiteral("Não foi possível ler as mensagens do SimCard.") + kQuebra + UltimaResposta);
    ListarParaArquivo(Filtro, NomeArquivo);
}
