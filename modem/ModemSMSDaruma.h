#pragma once

#include "ModemSMSClass.h"

// A modem with two SIM trays, switched by the vendor commands ATL1 and ATL2.
class TModemSMSDaruma : public TModemSMSClass
{
public:
    explicit TModemSMSDaruma(TSerialDevice &device);

    void TrocarBandeja(TModemSMSSimCard ASimCard) override;

    static constexpr int ConsultasDeRede = 30;
    static constexpr int PausaEntreConsultas = 500;
};
