#include "normalise/dense/kernels/positive_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {
namespace {

// Bit b set when column[b] > 0.0, for the eight elements from `column`.
// With SSE2, which every x86-64 processor has, two compares at a time.
#if defined(__SSE2__)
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

std::int64_t find_positive_rows_portable(const double *column, std::int64_t begin, std::int64_t end,
                                         std::int32_t *out)
{
    return collect_rows<8>(column, begin, end, out, positive_mask8);
}

std::int64_t mark_positive_rows_portable(const double *column, std::int64_t n, std::uint64_t *bits,
                                         std::int64_t stride)
{
    return mark_rows<8>(column, n, bits, stride, positive_mask8);
}

} // namespace quorvel
