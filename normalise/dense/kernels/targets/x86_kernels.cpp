// The kernels written with x86 intrinsics (see normalise/x86_kernels.h).
#include "normalise/dense/kernels/targets/x86_kernels.h"

#if defined(__x86_64__)

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include <immintrin.h>

#include "normalise/cpu/x86_avx2_popcount.h"
#include "normalise/cpu/x86_shared_quotients.h"
#include "normalise/cpu/x86_targets.h"

namespace quorvel::x86 {
namespace {

// How far ahead of a scan its lines are asked for. The processor's own
// prefetcher follows a scan only within a 4 KiB page and starts over at the
// next: a matrix far larger than the caches is read faster when the scan
// itself asks for the lines of the page ahead. (A prefetch never faults, so
// asking past the matrix's end is harmless.)
constexpr std::int64_t read_ahead_bytes = 4096;

// Bit b set when from[b] > 0.0, for the 32 elements from `from`; the four
// lines they fill, read_ahead_bytes further on, asked for.
QUORVEL_TARGET_AVX512 __attribute__((always_inline)) inline std::uint64_t positive_mask32(const double *from)
{
    const char *ahead = reinterpret_cast<const char *>(from) + read_ahead_bytes;
    for (int line = 0; line < 4; ++line)
        _mm_prefetch(ahead + 64 * line, _MM_HINT_T0);
    const __m512d zero = _mm512_setzero_pd();
    std::uint64_t mask = 0;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const __m512d eight = _mm512_loadu_pd(from + 8 * quarter);
        mask |= static_cast<std::uint64_t>(_mm512_cmp_pd_mask(eight, zero, _CMP_GT_OQ)) << (8 * quarter);
    }
    return mask;
}

// The same for 16 elements with 256-bit compares (AVX; the 4 KiB read
// ahead as above).
QUORVEL_TARGET_AVX2 __attribute__((always_inline)) inline std::uint64_t positive_mask16(const double *from)
{
    const char *ahead = reinterpret_cast<const char *>(from) + read_ahead_bytes;
    for (int line = 0; line < 2; ++line)
        _mm_prefetch(ahead + 64 * line, _MM_HINT_T0);
    const __m256d zero = _mm256_setzero_pd();
    std::uint64_t mask = 0;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const __m256d four = _mm256_loadu_pd(from + 4 * quarter);
        mask |= static_cast<std::uint64_t>(_mm256_movemask_pd(_mm256_cmp_pd(four, zero, _CMP_GT_OQ))) << (4 * quarter);
    }
    return mask;
}

} // namespace

QUORVEL_TARGET_AVX2 std::int64_t find_positive_rows_avx2(const double *column, std::int64_t begin, std::int64_t end,
                                                         std::int32_t *out)
{
    return collect_rows<16>(column, begin, end, out, positive_mask16);
}

QUORVEL_TARGET_AVX2 std::int64_t mark_positive_rows_avx2(const double *column, std::int64_t n, std::uint64_t *bits,
                                                         std::int64_t stride)
{
    return mark_rows<16>(column, n, bits, stride, positive_mask16);
}

QUORVEL_TARGET_AVX512 std::int64_t find_positive_rows_avx512(const double *column, std::int64_t begin,
                                                             std::int64_t end, std::int32_t *out)
{
    // Most elements of a sparse matrix are not edges, and the scan runs at
    // the speed memory delivers them: it asks for them ahead.
    return collect_rows<32>(column, begin, end, out, positive_mask32);
}

QUORVEL_TARGET_AVX512_POPCNT std::int64_t mark_positive_rows_avx512(const double *column, std::int64_t n,
                                                                    std::uint64_t *bits, std::int64_t stride)
{
    return mark_rows<32>(column, n, bits, stride, positive_mask32);
}

// Streamed 16 bytes a store, which must be 16-byte aligned: a column that
// starts 8 bytes past a boundary has its first element written on its own.
void stream_sse2(double *to, const std::uint64_t *from, std::int64_t count)
{
    std::int64_t i = 0;
    if (reinterpret_cast<std::uintptr_t>(to) % 16 != 0 && count > 0) {
        std::memcpy(to, from, sizeof(double));
        i = 1;
    }
    for (; i + 2 <= count; i += 2)
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)));
    if (i < count)
        std::memcpy(to + i, from + i, sizeof(double));
}

namespace {

// A cache line's doubles, and as many counts: the vector weighers' step.
constexpr std::int64_t line_elements = 8;

// The lanes below `count`, as a vector mask for AVX2's masked moves.
QUORVEL_TARGET_AVX512 __attribute__((always_inline)) inline __m256i first_lanes(std::int64_t count)
{
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Eight 32-bit integers from `from`, or the first `count` and zeros. With
// 256-bit moves, not masked 512-bit ones: a store of zeros to one line's
// counts must not hold up the load of the next line's.
QUORVEL_TARGET_AVX512 __attribute__((always_inline)) inline __m256i load_line(const std::int32_t *from,
                                                                             std::int64_t count)
{
    return count == line_elements ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from))
                                  : _mm256_maskload_epi32(from, first_lanes(count));
}

// Node k's quotients for one and for two common neighbours, in every lane.
struct SmallCountQuotients {
    __m512d one;
    __m512d two;
};

// The weights of a line whose counts are all 0, 1 or 2 (`ones` and `twos`
// the lanes that hold 1 and 2), from the quotients node by node: zero where
// nothing is shared. Nearly every line of a sparse graph's column is such a
// line, in no order a branch could predict, and it takes no branch.
QUORVEL_TARGET_AVX512 __attribute__((always_inline)) inline __m512d
small_count_weights(CommonCounts column, std::int64_t first, __mmask8 ones, __mmask8 twos, SmallCountQuotients k)
{
    __m512d quotients_j = _mm512_maskz_loadu_pd(ones, column.one + first);
    quotients_j = _mm512_mask_loadu_pd(quotients_j, twos, column.two + first);
    return _mm512_mul_pd(_mm512_mask_blend_pd(twos, k.one, k.two), quotients_j);
}

// The weights of a line with a count above two: the quotients looked up
// where they are tabulated, computed where not. (Zero-masked forms of the
// conversions, for the reason given with the tiles' below.)
QUORVEL_TARGET_AVX512 __attribute__((always_inline)) inline __m512d
large_count_weights(CommonCounts column, std::int64_t first, std::int64_t count, __m256i common)
{
    const __m256i degree_j = load_line(column.degree + first, count);
    const std::int32_t degree_k = column.degree[column.k];
    const __m256i untabulated = _mm256_cmpgt_epi32(common, _mm256_set1_epi32(QuotientTable::counts - 1));
    if (_mm256_testz_si256(untabulated, untabulated)) {
        // k's quotients are one row, permuted; j's are gathered from their
        // rows. (Lanes past `count` read row 0.)
        const __m512i c = _mm512_maskz_cvtepi32_epi64(0xFF, common);
        const __m512d quotients_k =
            _mm512_maskz_permutexvar_pd(0xFF, c, _mm512_loadu_pd(column.quotients->row(degree_k)));
        const __m512i rows_j = _mm512_maskz_slli_epi64(0xFF, _mm512_maskz_cvtepi32_epi64(0xFF, degree_j), 3);
        const __m512d quotients_j = _mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xFF, _mm512_add_epi64(rows_j, c),
                                                             column.quotients->row(0), sizeof(double));
        return _mm512_mul_pd(quotients_k, quotients_j);
    }
    // pair_weight, eight pairs at a time.
    const __m512d c = _mm512_maskz_cvtepi32_pd(0xFF, common);
    return _mm512_mul_pd(shared_quotients(c, _mm512_set1_pd(static_cast<double>(degree_k))),
                         shared_quotients(c, _mm512_maskz_cvtepi32_pd(0xFF, degree_j)));
}

// The weights of the `count` counts `common` of the line from node `first`
// on, as weight_of gives them, and 0.0 in the lanes past them.
QUORVEL_TARGET_AVX512 __attribute__((always_inline)) inline __m512d
line_weights(CommonCounts column, std::int64_t first, std::int64_t count, __m256i common, SmallCountQuotients k)
{
    const __m256i large = _mm256_cmpgt_epi32(common, _mm256_set1_epi32(2));
    if (!_mm256_testz_si256(large, large))
        return large_count_weights(column, first, count, common);
    const __m512i c = _mm512_maskz_cvtepi32_epi64(0xFF, common);
    return small_count_weights(column, first, _mm512_cmpeq_epi64_mask(c, _mm512_set1_epi64(1)),
                               _mm512_cmpeq_epi64_mask(c, _mm512_set1_epi64(2)), k);
}

// line_weights of the line from `first` on, its counts read and set back
// to zero here.
QUORVEL_TARGET_AVX512 __attribute__((always_inline)) inline __m512d
weigh_line(CommonCounts column, std::int64_t first, std::int64_t count, SmallCountQuotients k)
{
    const __m256i common = load_line(column.common + first, count);
    if (count == line_elements)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(column.common + first), _mm256_setzero_si256());
    else
        _mm256_maskstore_epi32(column.common + first, first_lanes(count), _mm256_setzero_si256());
    return line_weights(column, first, count, common, k);
}

// How many nodes ahead the weighers ask for the quotients node by node.
constexpr std::int64_t quotients_ahead = 128;

// Two whole lines a step, their sixteen counts in one 512-bit load: on the
// usual path, fewer instructions a line than the stores of the line take to
// reach memory.
template <bool streaming>
QUORVEL_TARGET_AVX512 __attribute__((always_inline)) inline void weigh_column_avx512(double *to,
                                                                                    CommonCounts column)
{
    column.common[column.k] = 0; // k's own element: 0.0, as for no count
    const SmallCountQuotients k{_mm512_set1_pd(column.one[column.k]), _mm512_set1_pd(column.two[column.k])};
    const auto store = [to](std::int64_t first, std::int64_t count, __m512d weights) QUORVEL_TARGET_AVX512 {
        if (streaming && count == line_elements)
            _mm512_stream_pd(to + first, weights);
        else
            _mm512_mask_storeu_pd(to + first, static_cast<__mmask8>((1u << count) - 1), weights);
    };

    const std::int64_t n = column.n;
    std::int64_t first = 0;
    const auto offset = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(to) % 64 / sizeof(double));
    if (offset != 0) {
        first = std::min(line_elements - offset, n);
        store(0, first, weigh_line(column, 0, first, k));
    }
    const __m512i two = _mm512_set1_epi32(2);
    for (; first + 2 * line_elements <= n; first += 2 * line_elements) {
        // The quotients node by node come from the second-level cache, and
        // the streamed stores need the same few line buffers that a load
        // from there waits in: asked for well ahead, they wait less.
        for (const double *quotients : {column.one, column.two}) {
            _mm_prefetch(reinterpret_cast<const char *>(quotients + first + quotients_ahead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char *>(quotients + first + quotients_ahead + line_elements),
                         _MM_HINT_T0);
        }
        const __m512i counts = _mm512_loadu_si512(column.common + first);
        _mm512_storeu_si512(column.common + first, _mm512_setzero_si512());
        if (_mm512_cmpgt_epi32_mask(counts, two) == 0) {
            const __mmask16 ones = _mm512_cmpeq_epi32_mask(counts, _mm512_set1_epi32(1));
            const __mmask16 twos = _mm512_cmpeq_epi32_mask(counts, two);
            store(first, line_elements,
                  small_count_weights(column, first, static_cast<__mmask8>(ones), static_cast<__mmask8>(twos), k));
            store(first + line_elements, line_elements,
                  small_count_weights(column, first + line_elements, static_cast<__mmask8>(ones >> 8),
                                      static_cast<__mmask8>(twos >> 8), k));
        } else {
            store(first, line_elements,
                  line_weights(column, first, line_elements, _mm512_maskz_extracti64x4_epi64(0xF, counts, 0), k));
            store(first + line_elements, line_elements,
                  line_weights(column, first + line_elements, line_elements,
                               _mm512_maskz_extracti64x4_epi64(0xF, counts, 1), k));
        }
    }
    for (; first < n; first += line_elements) {
        const std::int64_t count = std::min(line_elements, n - first);
        store(first, count, weigh_line(column, first, count, k));
    }
}

} // namespace

QUORVEL_TARGET_AVX512 void weigh_column_avx512(double *to, CommonCounts column)
{
    weigh_column_avx512<false>(to, column);
}

QUORVEL_TARGET_AVX512 void weigh_column_streaming_avx512(double *to, CommonCounts column)
{
    weigh_column_avx512<true>(to, column);
}

void fence_streamed_stores()
{
    _mm_sfence();
}

namespace {

// The 8 x 8 block of doubles in `rows`, transposed in registers. (Zero-masked
// forms of the shuffles, for the reason given with the conversions below.)
QUORVEL_TARGET_AVX512 __attribute__((always_inline)) inline void transpose8x8(__m512d rows[8])
{
    __m512d pairs[8], quads[8];
    for (int r = 0; r < 8; r += 2) {
        pairs[r] = _mm512_maskz_unpacklo_pd(0xFF, rows[r], rows[r + 1]);
        pairs[r + 1] = _mm512_maskz_unpackhi_pd(0xFF, rows[r], rows[r + 1]);
    }
    for (int half = 0; half < 8; half += 4)
        for (int r = 0; r < 2; ++r) {
            quads[half + r] = _mm512_maskz_shuffle_f64x2(0xFF, pairs[half + r], pairs[half + r + 2], 0x88);
            quads[half + r + 2] = _mm512_maskz_shuffle_f64x2(0xFF, pairs[half + r], pairs[half + r + 2], 0xDD);
        }
    for (int r = 0; r < 4; ++r) {
        rows[r] = _mm512_maskz_shuffle_f64x2(0xFF, quads[r], quads[r + 4], 0x88);
        rows[r + 4] = _mm512_maskz_shuffle_f64x2(0xFF, quads[r], quads[r + 4], 0xDD);
    }
}

// Eight rows of the k tile against a group of eight of the j tile: eight
// vector accumulators, one load of the group's word per eight counts, and
// the 8 x 8 block of weights stored in both layouts.
struct VectorTiles {
    QUORVEL_TARGET_VECTOR_POPCOUNT static void
    weigh(BitRows rows, std::int64_t k0, std::int64_t k_count, std::int64_t j0, std::int64_t j_count,
          double *weights, double *transposed)
    {
        // Rows past n are padding: zero bits and degree, weights never stored.
        const std::int64_t k_rows = (k_count + group - 1) / group * group;
        const std::int64_t j_rows = (j_count + group - 1) / group * group;
        for (std::int64_t kk = 0; kk < k_rows; kk += group) {
            for (std::int64_t jj = 0; jj < j_rows; jj += group) {
                __m512i count[group];
                for (int r = 0; r < group; ++r)
                    count[r] = _mm512_setzero_si512();
                const WordSpan span = rows.shared_span(k0 + kk, j0 + jj);
                for (std::int64_t w = span.first; w < span.end; ++w) {
                    const __m512i eight_rows = _mm512_loadu_si512(rows.word(j0 + jj, w));
                    for (int r = 0; r < group; ++r) {
                        const __m512i mine = _mm512_set1_epi64(static_cast<long long>(*rows.word(k0 + kk + r, w)));
                        count[r] = _mm512_add_epi64(count[r],
                                                    _mm512_popcnt_epi64(_mm512_and_si512(mine, eight_rows)));
                    }
                }
                // The same operations as pair_weight, eight pairs a time:
                // every intermediate is an exact integer but the two
                // quotients and their product, each rounded once.
                // (The zero-masked conversions say the same as the plain ones,
                // without the undefined inputs GCC 12 warns about.)
                const __m512d degree_j = _mm512_maskz_cvtepi32_pd(
                    0xFF, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows.degree + j0 + jj)));
                // Complements' counts corrected in doubles, every term an
                // exact integer.
                const __m512d correction_j =
                    _mm512_sub_pd(degree_j, _mm512_set1_pd(static_cast<double>(rows.complement_of)));
                __m512d block[group];
                for (int r = 0; r < group; ++r) {
                    __m512d common = _mm512_maskz_cvtepi32_pd(0xFF, _mm512_maskz_cvtepi64_epi32(0xFF, count[r]));
                    const __m512d degree_k = _mm512_set1_pd(static_cast<double>(rows.degree[k0 + kk + r]));
                    if (rows.complement_of != 0)
                        common = _mm512_add_pd(common, _mm512_add_pd(degree_k, correction_j));
                    block[r] = _mm512_mul_pd(shared_quotients(common, degree_k), shared_quotients(common, degree_j));
                    _mm512_storeu_pd(weights + (kk + r) * tile + jj, block[r]);
                }
                transpose8x8(block);
                for (int c = 0; c < group; ++c)
                    _mm512_storeu_pd(transposed + (jj + c) * tile + kk, block[c]);
            }
        }
    }

    // A run of a column, in whole vectors: the string instructions GCC
    // inlines for a short run of unknown length start slowly.
    QUORVEL_TARGET_AVX512 static void copy(double *to, const double *from, std::int64_t count)
    {
        std::int64_t i = 0;
        for (; i + 8 <= count; i += 8)
            _mm512_storeu_pd(to + i, _mm512_loadu_pd(from + i));
        if (i < count) {
            const auto tail = static_cast<__mmask8>((1u << (count - i)) - 1);
            _mm512_mask_storeu_pd(to + i, tail, _mm512_maskz_loadu_pd(tail, from + i));
        }
    }
};
} // namespace

QUORVEL_TARGET_VECTOR_POPCOUNT void weigh_tiles_vector_popcount(double *matrix, std::int64_t n, BitRows rows,
                                                                double *weights, std::int64_t k_first,
                                                                std::int64_t k_last)
{
    weigh_all_tiles<VectorTiles>(matrix, n, rows, weights, k_first, k_last);
}

namespace {

// The 4 x 4 block of doubles in `rows`, transposed in registers.
QUORVEL_TARGET_AVX2 __attribute__((always_inline)) inline void transpose4x4(__m256d rows[4])
{
    const __m256d low01 = _mm256_unpacklo_pd(rows[0], rows[1]), high01 = _mm256_unpackhi_pd(rows[0], rows[1]);
    const __m256d low23 = _mm256_unpacklo_pd(rows[2], rows[3]), high23 = _mm256_unpackhi_pd(rows[2], rows[3]);
    rows[0] = _mm256_permute2f128_pd(low01, low23, 0x20);
    rows[1] = _mm256_permute2f128_pd(high01, high23, 0x20);
    rows[2] = _mm256_permute2f128_pd(low01, low23, 0x31);
    rows[3] = _mm256_permute2f128_pd(high01, high23, 0x31);
}

// Eight rows of the k tile against a group of eight of the j tile, as the
// AVX-512 weigher takes them, four k rows at a time (all that AVX2's sixteen
// registers hold with their byte sums); the 8 x 8 block of weights is
// stored in both layouts, its 4 x 4 quarters transposed in registers.
struct Avx2Tiles {
    QUORVEL_TARGET_AVX2 static void weigh(BitRows rows, std::int64_t k0, std::int64_t k_count, std::int64_t j0,
                                          std::int64_t j_count, double *weights, double *transposed)
    {
        // Rows past n are padding: zero bits and degree, weights never stored.
        const std::int64_t k_rows = (k_count + group - 1) / group * group;
        const std::int64_t j_rows = (j_count + group - 1) / group * group;
        const __m256d complement_of = _mm256_set1_pd(static_cast<double>(rows.complement_of));
        for (std::int64_t kk = 0; kk < k_rows; kk += group) {
            for (std::int64_t jj = 0; jj < j_rows; jj += group) {
                const WordSpan span = rows.shared_span(k0 + kk, j0 + jj);
                const std::uint64_t *columns = rows.word(j0 + jj, 0);
                __m256d degree_j[2], correction_j[2];
                for (int h = 0; h < 2; ++h) {
                    degree_j[h] = _mm256_cvtepi32_pd(
                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows.degree + j0 + jj + 4 * h)));
                    correction_j[h] = _mm256_sub_pd(degree_j[h], complement_of);
                }
                __m256d block[group][2];
                for (std::int64_t half = 0; half < group; half += 4) {
                    const std::int64_t k = k0 + kk + half;
                    __m256i sums[4][2];
                    count_against_eight<4>([&rows, k](int r, std::int64_t w) { return *rows.word(k + r, w); },
                                           columns, span.first, span.end, sums);
                    // pair_weight's operations, four pairs a time, the
                    // complements' counts corrected in exact integers.
                    for (int r = 0; r < 4; ++r) {
                        const __m256d degree_k = _mm256_set1_pd(static_cast<double>(rows.degree[k + r]));
                        for (int h = 0; h < 2; ++h) {
                            __m256d common = _mm256_cvtepi32_pd(low_halves(sums[r][h]));
                            if (rows.complement_of != 0)
                                common = _mm256_add_pd(common, _mm256_add_pd(degree_k, correction_j[h]));
                            const __m256d weight = _mm256_mul_pd(shared_quotients(common, degree_k),
                                                                 shared_quotients(common, degree_j[h]));
                            block[half + r][h] = weight;
                            _mm256_storeu_pd(weights + (kk + half + r) * tile + jj + 4 * h, weight);
                        }
                    }
                }
                for (int rh = 0; rh < group; rh += 4)
                    for (int h = 0; h < 2; ++h) {
                        __m256d quarter[4] = {block[rh][h], block[rh + 1][h], block[rh + 2][h], block[rh + 3][h]};
                        transpose4x4(quarter);
                        for (int c = 0; c < 4; ++c)
                            _mm256_storeu_pd(transposed + (jj + 4 * h + c) * tile + kk + rh, quarter[c]);
                    }
            }
        }
    }

    QUORVEL_TARGET_AVX2 static void copy(double *to, const double *from, std::int64_t count)
    {
        std::int64_t i = 0;
        for (; i + 4 <= count; i += 4)
            _mm256_storeu_pd(to + i, _mm256_loadu_pd(from + i));
        for (; i < count; ++i)
            to[i] = from[i];
    }
};

} // namespace

QUORVEL_TARGET_AVX2 void weigh_tiles_avx2(double *matrix, std::int64_t n, BitRows rows, double *weights,
                                          std::int64_t k_first, std::int64_t k_last)
{
    weigh_all_tiles<Avx2Tiles>(matrix, n, rows, weights, k_first, k_last);
}

} // namespace quorvel::x86

#endif
