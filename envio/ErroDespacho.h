#pragma once

#include "Erro.h"

namespace Despacho {

// Failure of a dispatch step or of its record; the text is shown to the operator as it is.
class ErroDespacho : public Erro
{
public:
    using Erro::Erro;
};

} // namespace Despacho
