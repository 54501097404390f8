#pragma once

#include "ModemSMS.h"
#include "ModemVirtual.h"

#include <memory>

// A modem component activated on the virtual modem `vm`, with a short time limit so that a
// silent modem costs the suite little.
std::unique_ptr<TModemSMS> conectar(const ModemVirtual &vm, TModemSMSModelo modelo = TModemSMSModelo::modGenerico,
                                    int tempo = 1000);

// The same in PDU mode with `opcoes`, its references kept in the file `referencias`.
std::unique_ptr<TModemSMS> conectarEmPdu(const ModemVirtual &vm, const TOpcoesPdu &opcoes, const QString &referencias,
                                         int tempo = 1000);
