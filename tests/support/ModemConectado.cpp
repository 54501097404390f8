#include "ModemConectado.h"

std::unique_ptr<TModemSMS> conectar(const ModemVirtual &vm, TModemSMSModelo modelo, int tempo)
{
    auto modem = std::make_unique<TModemSMS>();
    modem->SetModelo(modelo);
    modem->Device().SetPorta(vm.porta());
    modem->SetATTimeOut(tempo);
    modem->Ativar();
    return modem;
}
