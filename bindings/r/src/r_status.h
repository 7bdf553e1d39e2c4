// The sparse library's statuses as R errors, whose messages name the R
// function called (`caller`) and never an internal one: R shows no call
// with them.
#pragma once

#include <cstdint>

// Returns for QUORVEL_SPARSE_OK; otherwise stops with an R error: out of
// memory for `what`, or W refused by the library's own checks (which the R
// functions' checks come before, so only a call past them meets this).
void check_status(int32_t status, const char *caller, const char *what);
