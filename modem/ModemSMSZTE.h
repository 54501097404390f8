#pragma once

#include "ModemSMSClass.h"

// A modem that needs a vendor command at activation and an explicit message store before
// listing.
class TModemSMSZTE : public TModemSMSClass
{
public:
    using TModemSMSClass::TModemSMSClass;

    void Ativar() override;
    void ListarMensagens(TModemSMSFiltro Filtro, const QString &NomeArquivo) override;
};
