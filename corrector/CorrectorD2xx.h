#pragma once
// The driver as the corrector reaches it on Windows: only the count, open,
// device-info, EEPROM and close operations; the others answer FT_INVALID_PARAMETER.

#include "D2xxApi.h"

D2xxApi& CorrectorD2xx();
