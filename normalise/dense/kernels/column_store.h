// Writing a finished column of the result into the matrix: the kernels'
// types and the plain store. For a result far larger than the caches, which
// is not read again soon, stores that go straight to memory save reading
// each line in before overwriting it (normalise/dense/kernels/targets/x86_kernels.cpp); the
// choice is made in normalise/dense/kernels/kernels.cpp.
#pragma once

#include <cstdint>

namespace quorvel {

// Copies count doubles, given as their bits, from `from` to `to`.
using ColumnStore = void (*)(double *to, const std::uint64_t *from, std::int64_t count);

// Orders a store's writes before whatever the caller does next.
using StoreFence = void (*)();

void store_plain(double *to, const std::uint64_t *from, std::int64_t count);

// For stores that need no fence.
void no_fence();

} // namespace quorvel
