/*
 * Finds the rows of a matrix column whose element is greater than zero, either as a list of row
 * numbers or as bits in a strided bit set. Both share one scheme: a mask function compares a block
 * of elements and gives one bit for each, and a template loop turns the masks into output, then
 * takes the leftover rows singly. Two selectors choose the block width from the processor's
 * features and return a function pointer, so the choice is made outside the scan.
 */
#include "normalise/positive_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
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
        // Each compare yields two bits, shifted to their place in the byte: the pair at half 3 is
        // elements 6 and 7 and lands in bits 6 and 7. A NaN compares false, so its bit stays
        // clear.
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

namespace {

// Scans `width` elements at a time with mask_of (bit b set when element b
// is an edge), the rest one by one.
template <int width, class Mask>
__attribute__((always_inline)) inline std::int64_t collect_rows(const double *column, std::int64_t begin,
                                                                std::int64_t end, std::int32_t *out, Mask mask_of)
{
    std::int32_t *next = out;
    std::int64_t row = begin;
    for (; row + width <= end; row += width) {
        // Clearing the lowest set bit each turn visits the hits in increasing row order, at one
        // turn a hit. With row 16 and mask 0b10010 it writes 17, then 20.
        for (std::uint64_t mask = mask_of(column + row); mask != 0; mask &= mask - 1)
            *next++ = static_cast<std::int32_t>(row + __builtin_ctzll(mask));
    }
    for (; row < end; ++row)
        if (column[row] > 0.0)
            *next++ = static_cast<std::int32_t>(row);
    return next - out;
}

std::int64_t find_positive_rows_portable(const double *column, std::int64_t begin, std::int64_t end,
                                         std::int32_t *out)
{
    return collect_rows<8>(column, begin, end, out, positive_mask8);
}

#if defined(__x86_64__)
__attribute__((target("avx512f"), always_inline)) inline std::uint64_t positive_mask32_avx512(const double *from)
{
    const __m512d zero = _mm512_setzero_pd();
    std::uint64_t mask = 0;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const __m512d eight = _mm512_loadu_pd(from + 8 * quarter);
        // Widened before the shift: in the last quarter an 8-bit mask with its top bit set,
        // shifted by 24 as an int, would turn negative and spread ones over the upper 32 bits.
        mask |= static_cast<std::uint64_t>(_mm512_cmp_pd_mask(eight, zero, _CMP_GT_OQ)) << (8 * quarter);
    }
    return mask;
}

__attribute__((target("avx512f"))) std::int64_t find_positive_rows_avx512(const double *column, std::int64_t begin,
                                                                          std::int64_t end, std::int32_t *out)
{
    // Four 512-bit compares a step: most elements of a sparse matrix are not
    // edges, and the scan runs at the speed memory delivers them.
    return collect_rows<32>(column, begin, end, out, positive_mask32_avx512);
}
#endif

} // namespace

PositiveRowFinder positive_row_finder(CpuFeatures cpu)
{
#if defined(__x86_64__)
    if (cpu.wide_vectors)
        return find_positive_rows_avx512;
#else
    (void)cpu;
#endif
    return find_positive_rows_portable;
}

namespace {

// Marks `width` rows a step with mask_of (as collect_rows finds them).
template <int width, class Mask>
__attribute__((always_inline)) inline std::int64_t mark_rows(const double *column, std::int64_t n,
                                                             std::uint64_t *bits, std::int64_t stride, Mask mask_of)
{
    // Rows advance from 0 in steps of width, so a width that divides 64 keeps each mask within one
    // word. At width 32, row 96 goes to word 1, shifted by 32.
    static_assert(64 % width == 0);
    std::int64_t marked = 0;
    std::int64_t row = 0;
    for (; row + width <= n; row += width) {
        const std::uint64_t mask = mask_of(column + row);
        bits[(row / 64) * stride] |= mask << (row % 64);
        // Counted from the mask and not from the word, which may already hold bits of earlier
        // rows.
        marked += __builtin_popcountll(mask);
    }
    for (; row < n; ++row)
        if (column[row] > 0.0) {
            bits[(row / 64) * stride] |= std::uint64_t{1} << (row % 64);
            ++marked;
        }
    return marked;
}

std::int64_t mark_positive_rows_portable(const double *column, std::int64_t n, std::uint64_t *bits,
                                         std::int64_t stride)
{
    return mark_rows<8>(column, n, bits, stride, positive_mask8);
}

#if defined(__x86_64__)
__attribute__((target("avx512f,popcnt"))) std::int64_t mark_positive_rows_avx512(const double *column, std::int64_t n,
                                                                                 std::uint64_t *bits,
                                                                                 std::int64_t stride)
{
    return mark_rows<32>(column, n, bits, stride, positive_mask32_avx512);
}
#endif

} // namespace

PositiveRowMarker positive_row_marker(CpuFeatures cpu)
{
#if defined(__x86_64__)
    // The wide marker is compiled for popcnt as well as avx512f, so it needs both features; the
    // wide finder needs only the first.
    if (cpu.wide_vectors && cpu.popcount)
        return mark_positive_rows_avx512;
#else
    (void)cpu;
#endif
    return mark_positive_rows_portable;
}

} // namespace quorvel
