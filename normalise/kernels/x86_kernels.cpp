// The kernels written with x86 intrinsics (see normalise/x86_kernels.h).
#include "normalise/kernels/x86_kernels.h"

#if defined(__x86_64__)

#include <algorithm>
#include <cstring>

#include <immintrin.h>

#include "normalise/kernels/x86_targets.h"

namespace quorvel::x86 {
namespace {

// Bit b set when from[b] > 0.0, for the 32 elements from `from`.
QUORVEL_TARGET_AVX512 __attribute__((always_inline)) inline std::uint64_t positive_mask32(const double *from)
{
    const __m512d zero = _mm512_setzero_pd();
    std::uint64_t mask = 0;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const __m512d eight = _mm512_loadu_pd(from + 8 * quarter);
        mask |= static_cast<std::uint64_t>(_mm512_cmp_pd_mask(eight, zero, _CMP_GT_OQ)) << (8 * quarter);
    }
    return mask;
}

} // namespace

QUORVEL_TARGET_AVX512 std::int64_t find_positive_rows_avx512(const double *column, std::int64_t begin,
                                                             std::int64_t end, std::int32_t *out)
{
    // Most elements of a sparse matrix are not edges, and the scan runs at
    // the speed memory delivers them.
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

// Streamed a whole cache line a store, which must be 64-byte aligned: the
// elements before the first boundary and after the last are written with
// masked ordinary stores.
QUORVEL_TARGET_AVX512 void stream_avx512(double *to, const std::uint64_t *from, std::int64_t count)
{
    std::int64_t i = 0;
    const auto misalignment = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(to) % 64 / sizeof(double));
    if (misalignment != 0) {
        i = std::min<std::int64_t>(8 - misalignment, count);
        const auto head = static_cast<__mmask8>((1u << i) - 1);
        _mm512_mask_storeu_epi64(to, head, _mm512_maskz_loadu_epi64(head, from));
    }
    for (; i + 8 <= count; i += 8)
        _mm512_stream_si512(reinterpret_cast<__m512i *>(to + i), _mm512_loadu_si512(from + i));
    if (i < count) {
        const auto tail = static_cast<__mmask8>((1u << (count - i)) - 1);
        _mm512_mask_storeu_epi64(to + i, tail, _mm512_maskz_loadu_epi64(tail, from + i));
    }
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
        const __m512d one = _mm512_set1_pd(1.0);
        const __m512d two = _mm512_set1_pd(2.0);
        // Rows past n are padding: zero bits and degree, weights never stored.
        const std::int64_t k_rows = (k_count + group - 1) / group * group;
        const std::int64_t j_rows = (j_count + group - 1) / group * group;
        for (std::int64_t kk = 0; kk < k_rows; kk += group) {
            for (std::int64_t jj = 0; jj < j_rows; jj += group) {
                __m512i count[group];
                for (int r = 0; r < group; ++r)
                    count[r] = _mm512_setzero_si512();
                for (std::int64_t w = 0; w < rows.words; ++w) {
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
                __m512d block[group];
                for (int r = 0; r < group; ++r) {
                    const __m512d common = _mm512_maskz_cvtepi32_pd(0xFF, _mm512_maskz_cvtepi64_epi32(0xFF, count[r]));
                    const __m512d degree_k = _mm512_set1_pd(static_cast<double>(rows.degree[k0 + kk + r]));
                    const __m512d s = _mm512_mul_pd(two, common);
                    const __m512d q_k = _mm512_div_pd(s, _mm512_add_pd(_mm512_add_pd(degree_k, common), one));
                    const __m512d q_j = _mm512_div_pd(s, _mm512_add_pd(_mm512_add_pd(degree_j, common), one));
                    block[r] = _mm512_mul_pd(q_k, q_j);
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

} // namespace quorvel::x86

#endif
