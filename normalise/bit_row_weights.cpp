#include "normalise/bit_row_weights.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "normalise/matrix.h"
#include "normalise/pair_weight.h"
#include "normalise/positive_rows.h"
#include "normalise/scratch.h"

namespace quorvel {
namespace {

// Pairs are taken a tile of 64 x 64 nodes at a time: the two tiles' bit
// rows stay in cache while they are combined, and each weight, once
// computed, is written to both of its symmetric positions as a contiguous
// run of a column.
constexpr std::int64_t tile = 64;

// Rows are kept in groups of eight, interleaved word by word: word w of
// row r is at ((r / 8) * words + w) * 8 + r % 8. One 512-bit load then holds
// the same word of eight rows, and a vector popcount counts eight pairs at
// once with no horizontal sum.
constexpr std::int64_t group = 8;

struct BitRows {
    const std::uint64_t *bits;
    std::int64_t words;         // per row
    const std::int32_t *degree; // per row, zero on the padding rows

    const std::uint64_t *word(std::int64_t row, std::int64_t w) const
    {
        return bits + ((row / group) * words + w) * group + row % group;
    }
};

// Fills weights[kk * tile + jj], and transposed[jj * tile + kk], with the
// weight of nodes k0 + kk and j0 + jj: the tile is written to both of its
// symmetric places as contiguous runs of columns.
// Inlined into each variant, it is compiled for that variant's instruction
// set: __builtin_popcountll is the popcnt instruction where there is one.
struct ScalarTiles {
    __attribute__((always_inline)) static void weigh(BitRows rows, std::int64_t k0, std::int64_t k_count,
                                                     std::int64_t j0, std::int64_t j_count, double *weights,
                                                     double *transposed)
    {
        for (std::int64_t kk = 0; kk < k_count; ++kk) {
            const std::int32_t degree_k = rows.degree[k0 + kk];
            for (std::int64_t jj = 0; jj < j_count; ++jj) {
                std::int64_t common = 0;
                for (std::int64_t w = 0; w < rows.words; ++w)
                    common += __builtin_popcountll(*rows.word(k0 + kk, w) & *rows.word(j0 + jj, w));
                weights[kk * tile + jj] = transposed[jj * tile + kk] =
                    pair_weight(static_cast<std::int32_t>(common), degree_k, rows.degree[j0 + jj]);
            }
        }
    }

    __attribute__((always_inline)) static void copy(double *to, const double *from, std::int64_t count)
    {
        std::memcpy(to, from, static_cast<std::size_t>(count) * sizeof(double));
    }
};

#if defined(__x86_64__)
// The 8 x 8 block of doubles in `rows`, transposed in registers. (Zero-masked
// forms of the shuffles, for the reason given with the conversions below.)
__attribute__((target("avx512f"), always_inline)) inline void transpose8x8(__m512d rows[8])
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
    __attribute__((target("popcnt,avx512f,avx512vpopcntdq"))) static void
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
    __attribute__((target("avx512f"))) static void copy(double *to, const double *from, std::int64_t count)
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
#endif

template <class Tiles>
__attribute__((always_inline)) inline void weigh_all_tiles(double *matrix, std::int64_t n, BitRows rows,
                                                           double *weights)
{
    double *transposed = weights + tile * tile;
    for (std::int64_t k0 = 0; k0 < n; k0 += tile) {
        const std::int64_t k_count = std::min(tile, n - k0);
        for (std::int64_t j0 = k0; j0 < n; j0 += tile) {
            const std::int64_t j_count = std::min(tile, n - j0);
            Tiles::weigh(rows, k0, k_count, j0, j_count, weights, transposed);

            for (std::int64_t kk = 0; kk < k_count; ++kk)
                Tiles::copy(matrix + position(j0, k0 + kk, n), weights + kk * tile, j_count);
            if (j0 == k0) {
                for (std::int64_t kk = 0; kk < k_count; ++kk)
                    matrix[position(k0 + kk, k0 + kk, n)] = 0.0;
            } else {
                for (std::int64_t jj = 0; jj < j_count; ++jj)
                    Tiles::copy(matrix + position(k0, j0 + jj, n), transposed + jj * tile, k_count);
            }
        }
    }
}

void weigh_portable(double *matrix, std::int64_t n, BitRows rows, double *weights)
{
    weigh_all_tiles<ScalarTiles>(matrix, n, rows, weights);
}

#if defined(__x86_64__)
__attribute__((target("popcnt"))) void weigh_popcnt(double *matrix, std::int64_t n, BitRows rows, double *weights)
{
    weigh_all_tiles<ScalarTiles>(matrix, n, rows, weights);
}

__attribute__((target("popcnt,avx512f,avx512vpopcntdq"))) void weigh_vector_popcnt(double *matrix, std::int64_t n,
                                                                                    BitRows rows, double *weights)
{
    weigh_all_tiles<VectorTiles>(matrix, n, rows, weights);
}
#endif

} // namespace

double bit_row_work(std::int64_t n, CpuFeatures cpu)
{
    const double words = static_cast<double>((n + 63) / 64);
    const double pairs = 0.5 * static_cast<double>(n) * static_cast<double>(n + 1);
    // Relative speed of one word's and-and-count: a 512-bit vector count
    // takes eight words at once; a popcount without the instruction costs
    // about four.
    const double per_word = cpu.vector_popcount ? 0.125 : cpu.popcount ? 1.0 : 4.0;
    return pairs * words * per_word;
}

std::size_t bit_row_bytes(std::int64_t n)
{
    const std::int64_t words = (n + 63) / 64;
    const std::int64_t padded_rows = (n + group - 1) / group * group;
    return static_cast<std::size_t>(padded_rows * words) * sizeof(std::uint64_t);
}

bool write_bit_row_weights(const double *source, double *result, std::int64_t n, CpuFeatures cpu)
{
    const std::int64_t words = (n + 63) / 64;
    const std::int64_t padded_rows = (n + group - 1) / group * group;
    const auto bit_words = static_cast<std::size_t>(padded_rows * words);
    Scratch<std::uint64_t> bits(bit_words);
    Scratch<std::int32_t> degree(static_cast<std::size_t>(padded_rows));
    Scratch<double> weights(static_cast<std::size_t>(2 * tile * tile)); // and transposed
    if (!bits || !degree || !weights)
        return false;

    std::fill(bits.get(), bits.get() + bit_words, 0);
    std::fill(degree.get(), degree.get() + padded_rows, 0);
    const BitRows rows{bits.get(), words, degree.get()};
    const PositiveRowMarker mark_positive_rows = positive_row_marker(cpu);
    for (std::int64_t k = 0; k < n; ++k) {
        std::uint64_t *first_word = bits.get() + (rows.word(k, 0) - rows.bits);
        std::int64_t size = mark_positive_rows(source + position(0, k, n), n, first_word, group);
        // Every node is its own neighbour, whatever the diagonal holds.
        std::uint64_t &own_word = first_word[(k / 64) * group];
        const std::uint64_t own_bit = std::uint64_t{1} << (k % 64);
        size += (own_word & own_bit) == 0;
        own_word |= own_bit;
        degree[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(size);
    }

#if defined(__x86_64__)
    if (cpu.vector_popcount)
        weigh_vector_popcnt(result, n, rows, weights.get());
    else if (cpu.popcount)
        weigh_popcnt(result, n, rows, weights.get());
    else
        weigh_portable(result, n, rows, weights.get());
#else
    (void)cpu;
    weigh_portable(result, n, rows, weights.get());
#endif
    return true;
}

} // namespace quorvel
