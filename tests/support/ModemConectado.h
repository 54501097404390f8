#pragma once

#include "ModemSMS.h"
#include "ModemVirtual.h"

#include <memory>

// A modem component activated on the virtual modem `vm`, with a short time limit so that a
// silent modem costs the suite little.
std::unique_ptr<TModemSMS> conectar(const ModemVirtual &vm, TModemSMSModelo modelo = TModemSMSModelo::modGenerico,
                                    int tempo = 1000);
