/*
 * Copies column bits with ordinary stores, which need no fence.
 */
#include "normalise/dense/kernels/column_store.h"

#include <cstring>

namespace quorvel {

void store_plain(double *to, const std::uint64_t *from, std::int64_t count)
{
    // The two ranges must not overlap.
    std::memcpy(to, from, static_cast<std::size_t>(count) * sizeof(double));
}

void no_fence() {}

} // namespace quorvel
