#include "normalise/positive_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {
namespace {

#if defined(__SSE2__)
// Bit b set when column[b] > 0.0, for the eight elements from `column`.
unsigned positive_mask8(const double *column)
{
    const __m128d zero = _mm_setzero_pd();
    unsigned mask = 0;
    for (int half = 0; half < 4; ++half) {
        const __m128d pair = _mm_loadu_pd(column + 2 * half);
        mask |= static_cast<unsigned>(_mm_movemask_pd(_mm_cmpgt_pd(pair, zero))) << (2 * half);
    }
    return mask;
}
#else
unsigned positive_mask8(const double *column)
{
    unsigned mask = 0;
    for (int b = 0; b < 8; ++b)
        mask |= static_cast<unsigned>(column[b] > 0.0) << b;
    return mask;
}
#endif

} // namespace

std::int64_t find_positive_rows(const double *column, std::int64_t begin, std::int64_t end, std::int32_t *out)
{
    std::int32_t *next = out;
    std::int64_t row = begin;
    for (; row + 8 <= end; row += 8) {
        for (unsigned mask = positive_mask8(column + row); mask != 0; mask &= mask - 1)
            *next++ = static_cast<std::int32_t>(row + __builtin_ctz(mask));
    }
    for (; row < end; ++row)
        if (column[row] > 0.0)
            *next++ = static_cast<std::int32_t>(row);
    return next - out;
}

void mark_positive_rows(const double *column, std::int64_t n, std::uint64_t *bits)
{
    std::int64_t row = 0;
    for (; row + 8 <= n; row += 8)
        bits[row / 64] |= static_cast<std::uint64_t>(positive_mask8(column + row)) << (row % 64);
    for (; row < n; ++row)
        if (column[row] > 0.0)
            bits[row / 64] |= std::uint64_t{1} << (row % 64);
}

} // namespace quorvel
