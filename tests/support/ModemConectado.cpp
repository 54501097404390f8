/*
 * Builds modem components that are already activated on a virtual modem's port, one for a chosen
 * model and one for PDU mode with its options and reference file. Ativar() comes last, after every
 * setting is in place.
 */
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

std::unique_ptr<TModemSMS> conectarEmPdu(const ModemVirtual &vm, const TOpcoesPdu &opcoes, const QString &referencias,
                                         int tempo)
{
    auto modem = std::make_unique<TModemSMS>();
    modem->SetModelo(TModemSMSModelo::modGenerico);
    modem->Device().SetPorta(vm.porta());
    modem->SetATTimeOut(tempo);
    modem->SetOpcoesPdu(opcoes);
    modem->SetArquivoReferencias(referencias);
    modem->Ativar();
    return modem;
}
