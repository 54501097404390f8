#include "uAssinaturas.h"
