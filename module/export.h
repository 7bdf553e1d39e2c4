// Included by the module's own sources instead of quorvel.h: it marks the
// declarations for export before the public header sees them.
#pragma once

#if defined(_WIN32)
// The module-definition file names the exports and fixes their ordinals.
#define QUORVEL_API
#else
// Everything else is hidden; the version script keeps it that way.
#define QUORVEL_API __attribute__((visibility("default")))
#endif

#include "quorvel.h"
