// Why the companion library last refused a call, kept for each thread, as
// dlerror keeps the loader's: a caller handed
// QUORVEL_SPARSE_INVALID_ARGUMENT asks quorvel_last_fault which check
// failed, and threads that call at once each learn their own.
#pragma once

#include <cstdint>

namespace quorvel {

// Records that `check` (static text, a phrase that names the argument, such
// as "form is neither QUORVEL_SPARSE_UPPER nor QUORVEL_SPARSE_FULL")
// failed, and returns QUORVEL_SPARSE_INVALID_ARGUMENT.
std::int32_t refuse(const char *check);

// This thread's last refusal's check; "" before any.
const char *last_fault();

} // namespace quorvel
