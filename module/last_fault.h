// Why the companion library last refused a call, kept for each thread, as
// dlerror keeps the loader's: a caller that was handed
// QUORVEL_SPARSE_INVALID_ARGUMENT asks quorvel_last_fault which check
// failed, and threads that call at once each learn their own.
#pragma once

#include <cstdint>

namespace quorvel {

// Records that `function` refused its call because `check` (static text,
// a phrase such as "form is neither QUORVEL_SPARSE_UPPER nor
// QUORVEL_SPARSE_FULL") failed, and returns QUORVEL_SPARSE_INVALID_ARGUMENT.
std::int32_t refuse(const char *function, const char *check);

// "function: check" of this thread's last refusal; "" before any.
const char *last_fault();

} // namespace quorvel
