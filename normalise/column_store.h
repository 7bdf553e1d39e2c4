// Writing a finished column of the result into the matrix.
#pragma once

#include <cstdint>

#include "normalise/cpu_features.h"

namespace quorvel {

// Copies count doubles, given as their bits, from `from` to `to`. With
// `bypass_cache`, the stores go straight to memory: a result far larger than
// the caches is not read again soon, and this saves reading each line in
// before overwriting it.
using ColumnStore = void (*)(double *to, const std::uint64_t *from, std::int64_t count, bool bypass_cache);

// The widest store this processor runs.
ColumnStore column_store(CpuFeatures cpu);

// Orders streamed stores before whatever the caller does next.
void finish_stores();

// Whether a matrix of this dimension is large enough to bypass the caches.
bool worth_bypassing_cache(std::int64_t n);

} // namespace quorvel
