/*
 * Switches the modem between its two SIM trays: sends the tray's command, records the new tray,
 * then polls the network indicator until the new SIM has registered or the tries run out.
 */
#include "ModemSMSDaruma.h"

TModemSMSDaruma::TModemSMSDaruma(TSerialDevice &device) : TModemSMSClass(device)
{
    m_bandejasSimCard = 2;
}

void TModemSMSDaruma::TrocarBandeja(TModemSMSSimCard ASimCard)
{
    if (ASimCard == SimCard)
        return;
    const QString comando =
        ASimCard == TModemSMSSimCard::simCard1 ? QStringLiteral("ATL1") : QStringLiteral("ATL2");
    Device().Serial().Purgar();
    if (!ExecutarComando(comando))
        throw Recusa(QStringLiteral("Não foi possível efetuar a troca da bandeja."));
    // Recorded before the wait, since the modem has switched by now even if the registration
    // fails.
    SimCard = ASimCard;

    // The SIM of the new tray has to register again: the third indicator of AT+CIND?
    // becomes 1 once it has.
    for (int consulta = 0; consulta < ConsultasDeRede; ++consulta) {
        Aguardar(PausaEntreConsultas);
        ExecutarComando(QStringLiteral("AT+CIND?"));
        if (ModemSMSRespostas::IndicadorDeRede(Valores().join(QLatin1String("\r\n"))) == QLatin1String("1"))
            return;
    }
    throw EModemSMSException(
        QStringLiteral("Não foi possivel sincronizar o SinCard com a operadora de telefonia."));
}
