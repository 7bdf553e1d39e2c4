// Writing a finished column of the result into the matrix.
#pragma once

#include <cstdint>

#include "normalise/cpu_features.h"

namespace quorvel {

// Copies count doubles, given as their bits, from `from` to `to`.
using ColumnStore = void (*)(double *to, const std::uint64_t *from, std::int64_t count);

// The store for the columns of an n x n result: for a result far larger
// than the caches, which is not read again soon, one whose stores go
// straight to memory, the widest this processor runs, which saves reading
// each line in before overwriting it; otherwise a plain copy.
ColumnStore column_store(std::int64_t n, CpuFeatures cpu);

// Orders streamed stores before whatever the caller does next.
void finish_stores();

} // namespace quorvel
