#include "normalise/sparse/kernels/column_reading_kernels.h"

#include "normalise/cpu/x86_targets.h"
#include "normalise/sparse/column_checks.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvel {
namespace {

// Rows that increase: no duplicates to add, and the neighbourhood comes out
// in order as it is read, with k put in its place.
template <bool pattern>
std::int64_t copy_increasing_column(SparseColumns matrix, std::int64_t begin, std::int64_t end, std::int32_t k,
                                    std::int32_t *out)
{
    std::int64_t count = 0;
    std::int64_t p = begin;
    for (; p < end && matrix.rows[p] < k; ++p)
        if (pattern || matrix.values[p] > 0.0)
            out[count++] = matrix.rows[p];
    out[count++] = k;
    if (p < end && matrix.rows[p] == k)
        ++p;
    for (; p < end; ++p)
        if (pattern || matrix.values[p] > 0.0)
            out[count++] = matrix.rows[p];
    return count;
}

} // namespace

std::int64_t read_increasing_column_portable(SparseColumns matrix, std::int64_t, std::int64_t begin,
                                             std::int64_t end, std::int32_t k, std::int32_t *out)
{
    if (!rows_increase(matrix.rows, begin, end))
        return -1;
    return matrix.values == nullptr ? copy_increasing_column<true>(matrix, begin, end, k, out)
                                    : copy_increasing_column<false>(matrix, begin, end, k, out);
}

#if defined(__x86_64__)

// Entries ahead of the one read whose lines are fetched: 2 KiB of rows
// and 4 KiB of values.
constexpr std::int64_t read_ahead = 512;

// Sixteen entries a step, in one pass: each row compared with the one
// before it (the last of the step before, for the first), and the rows
// kept packed to the front of the step and stored, those below k before k
// and those above after. Where the rows increase, the ones below k all come
// before the ones above, so k is placed at the first step that reaches it.
QUORVEL_TARGET_AVX512_POPCNT std::int64_t read_increasing_column_wide(SparseColumns matrix, std::int64_t stored,
                                                                      std::int64_t begin, std::int64_t end,
                                                                      std::int32_t k, std::int32_t *out)
{
    const __m512i node = _mm512_set1_epi32(k);
    const __m512d zero = _mm512_setzero_pd();
    __m512i before = _mm512_set1_epi32(INT32_MIN);
    __mmask16 disorder = 0;
    bool placed = false;
    std::int32_t *next = out;
    for (std::int64_t p = begin; p < end; p += 16) {
        const __mmask16 here = end - p >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << (end - p)) - 1);
        // The processor's own prefetching falls behind a dense matrix's
        // stream of entries; the lines of the entries this far ahead,
        // over the column's end if need be, are asked for now.
        if (p + read_ahead < stored) {
            __builtin_prefetch(matrix.rows + p + read_ahead);
            if (matrix.values != nullptr) {
                __builtin_prefetch(matrix.values + p + read_ahead);
                __builtin_prefetch(matrix.values + p + read_ahead + 8);
            }
        }
        const __m512i rows = _mm512_maskz_loadu_epi32(here, matrix.rows + p);
        disorder |= _mm512_mask_cmple_epi32_mask(here, rows, _mm512_maskz_alignr_epi32(here, rows, before, 15));
        before = rows;
        __mmask16 kept = here;
        if (matrix.values != nullptr) {
            const auto low = static_cast<__mmask8>(here), high = static_cast<__mmask8>(here >> 8);
            const __mmask8 kept_low =
                _mm512_mask_cmp_pd_mask(low, _mm512_maskz_loadu_pd(low, matrix.values + p), zero, _CMP_GT_OQ);
            const __mmask8 kept_high =
                _mm512_mask_cmp_pd_mask(high, _mm512_maskz_loadu_pd(high, matrix.values + p + 8), zero, _CMP_GT_OQ);
            kept = static_cast<__mmask16>(kept_low | (kept_high << 8));
        }
        const __mmask16 below = _mm512_mask_cmplt_epi32_mask(kept, rows, node);
        const __mmask16 above = _mm512_mask_cmpgt_epi32_mask(kept, rows, node);
        const int below_count = __builtin_popcount(below);
        _mm512_mask_storeu_epi32(next, static_cast<__mmask16>((1u << below_count) - 1),
                                 _mm512_maskz_compress_epi32(below, rows));
        next += below_count;
        if (!placed && _mm512_mask_cmpge_epi32_mask(here, rows, node) != 0) {
            *next++ = k;
            placed = true;
        }
        const int above_count = __builtin_popcount(above);
        _mm512_mask_storeu_epi32(next, static_cast<__mmask16>((1u << above_count) - 1),
                                 _mm512_maskz_compress_epi32(above, rows));
        next += above_count;
    }
    if (!placed)
        *next++ = k;
    return disorder != 0 ? -1 : next - out;
}

#else

std::int64_t read_increasing_column_wide(SparseColumns matrix, std::int64_t stored, std::int64_t begin,
                                         std::int64_t end, std::int32_t k, std::int32_t *out)
{
    return read_increasing_column_portable(matrix, stored, begin, end, k, out);
}

#endif

IncreasingColumnReader choose_column_reader(CpuFeatures cpu)
{
    return cpu.wide_vectors && cpu.popcount ? read_increasing_column_wide : read_increasing_column_portable;
}

} // namespace quorvel
