#include "Despacho.h"
