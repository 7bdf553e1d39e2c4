// Finding the elements of a column that are edges: the kernels' types, the
// scans they share, and the portable kernels. (The choice among the
// variants is made in normalise/dense/kernels/kernels.cpp.)
#pragma once

#include <cstdint>

namespace quorvel {

// Writes to `out`, in increasing order, each row r in [begin, end) whose
// element column[r] compares greater than 0.0 (so +inf and subnormals do;
// zeros, negatives and NaN do not), and returns how many it wrote.
using PositiveRowFinder = std::int64_t (*)(const double *column, std::int64_t begin, std::int64_t end,
                                           std::int32_t *out);

// Sets bit r % 64 of word bits[(r / 64) * stride] for each such row r of
// column[0, n), a bit set whose successive words lie `stride` apart and
// start at zero, and returns how many it set.
using PositiveRowMarker = std::int64_t (*)(const double *column, std::int64_t n, std::uint64_t *bits,
                                           std::int64_t stride);

std::int64_t find_positive_rows_portable(const double *column, std::int64_t begin, std::int64_t end,
                                         std::int32_t *out);
std::int64_t mark_positive_rows_portable(const double *column, std::int64_t n, std::uint64_t *bits,
                                         std::int64_t stride);

// Scans `width` elements at a time with mask_of (bit b set when element b
// is an edge), the rest one by one. Inlined into each variant, so that it is
// compiled for the variant's instruction set.
template <int width, class Mask>
__attribute__((always_inline)) inline std::int64_t collect_rows(const double *column, std::int64_t begin,
                                                                std::int64_t end, std::int32_t *out, Mask mask_of)
{
    std::int32_t *next = out;
    std::int64_t row = begin;
    for (; row + width <= end; row += width) {
        for (std::uint64_t mask = mask_of(column + row); mask != 0; mask &= mask - 1)
            *next++ = static_cast<std::int32_t>(row + __builtin_ctzll(mask));
    }
    for (; row < end; ++row)
        if (column[row] > 0.0)
            *next++ = static_cast<std::int32_t>(row);
    return next - out;
}

// Marks `width` rows a step with mask_of (as collect_rows finds them).
template <int width, class Mask>
__attribute__((always_inline)) inline std::int64_t mark_rows(const double *column, std::int64_t n,
                                                             std::uint64_t *bits, std::int64_t stride, Mask mask_of)
{
    static_assert(64 % width == 0);
    std::int64_t marked = 0;
    std::int64_t row = 0;
    for (; row + width <= n; row += width) {
        const std::uint64_t mask = mask_of(column + row);
        bits[(row / 64) * stride] |= mask << (row % 64);
        marked += __builtin_popcountll(mask);
    }
    for (; row < n; ++row)
        if (column[row] > 0.0) {
            bits[(row / 64) * stride] |= std::uint64_t{1} << (row % 64);
            ++marked;
        }
    return marked;
}

} // namespace quorvel
