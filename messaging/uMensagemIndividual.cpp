#include "uMensagemIndividual.h"
