// Included by the companion library's own sources instead of
// quorvel_sparse.h: it marks the declarations for export before the public
// headers (quorvel_sparse.h and the two it includes) see them.
#pragma once

#if defined(_WIN32)
// The module-definition file names the exports.
#define QUORVEL_SPARSE_API
#else
// Everything else is hidden; the version script keeps it that way.
#define QUORVEL_SPARSE_API __attribute__((visibility("default")))
#endif

#include "quorvel_sparse.h"
