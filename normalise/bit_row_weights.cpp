#include "normalise/bit_row_weights.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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

struct BitRows {
    const std::uint64_t *bits; // row k of `words` words is N_k
    std::int64_t words;
    const std::int32_t *degree;
};

// The body of every variant below. Inlined into each, it is compiled for
// that variant's instruction set: __builtin_popcountll becomes the popcnt
// instruction, or a vector popcount where the loop vectorises.
__attribute__((always_inline)) inline void weigh_all_tiles(double *matrix, std::int64_t n, BitRows rows,
                                                           std::int32_t *counts, double *weights)
{
    for (std::int64_t k0 = 0; k0 < n; k0 += tile) {
        const std::int64_t k_count = std::min(tile, n - k0);
        for (std::int64_t j0 = k0; j0 < n; j0 += tile) {
            const std::int64_t j_count = std::min(tile, n - j0);
            for (std::int64_t kk = 0; kk < k_count; ++kk) {
                const std::uint64_t *row_k = rows.bits + (k0 + kk) * rows.words;
                for (std::int64_t jj = 0; jj < j_count; ++jj) {
                    const std::uint64_t *row_j = rows.bits + (j0 + jj) * rows.words;
                    std::int64_t common = 0;
                    for (std::int64_t w = 0; w < rows.words; ++w)
                        common += __builtin_popcountll(row_k[w] & row_j[w]);
                    counts[jj] = static_cast<std::int32_t>(common);
                }
                const std::int32_t degree_k = rows.degree[k0 + kk];
                double *out = weights + kk * tile;
                for (std::int64_t jj = 0; jj < j_count; ++jj)
                    out[jj] = pair_weight(counts[jj], degree_k, rows.degree[j0 + jj]);
            }

            for (std::int64_t kk = 0; kk < k_count; ++kk)
                std::memcpy(matrix + position(j0, k0 + kk, n), weights + kk * tile,
                            static_cast<std::size_t>(j_count) * sizeof(double));
            if (j0 == k0) {
                for (std::int64_t kk = 0; kk < k_count; ++kk)
                    matrix[position(k0 + kk, k0 + kk, n)] = 0.0;
            } else {
                for (std::int64_t jj = 0; jj < j_count; ++jj) {
                    double *column = matrix + position(k0, j0 + jj, n);
                    for (std::int64_t kk = 0; kk < k_count; ++kk)
                        column[kk] = weights[kk * tile + jj];
                }
            }
        }
    }
}

void weigh_portable(double *matrix, std::int64_t n, BitRows rows, std::int32_t *counts, double *weights)
{
    weigh_all_tiles(matrix, n, rows, counts, weights);
}

#if defined(__x86_64__)
__attribute__((target("popcnt"))) void weigh_popcnt(double *matrix, std::int64_t n, BitRows rows,
                                                    std::int32_t *counts, double *weights)
{
    weigh_all_tiles(matrix, n, rows, counts, weights);
}

__attribute__((target("popcnt,avx512f,avx512vpopcntdq"))) void
weigh_vector_popcnt(double *matrix, std::int64_t n, BitRows rows, std::int32_t *counts, double *weights)
{
    weigh_all_tiles(matrix, n, rows, counts, weights);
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

bool write_bit_row_weights(double *matrix, std::int64_t n, CpuFeatures cpu)
{
    const std::int64_t words = (n + 63) / 64;
    Scratch<std::uint64_t> bits(static_cast<std::size_t>(n * words));
    Scratch<std::int32_t> degree(static_cast<std::size_t>(n));
    Scratch<std::int32_t> counts(static_cast<std::size_t>(tile));
    Scratch<double> weights(static_cast<std::size_t>(tile * tile));
    if (!bits || !degree || !counts || !weights)
        return false;

    std::fill(bits.get(), bits.get() + n * words, 0);
    for (std::int64_t k = 0; k < n; ++k) {
        std::uint64_t *row = bits.get() + k * words;
        mark_positive_rows(matrix + position(0, k, n), n, row);
        // Every node is its own neighbour, whatever the diagonal holds.
        row[k / 64] |= std::uint64_t{1} << (k % 64);
        std::int64_t size = 0;
        for (std::int64_t w = 0; w < words; ++w)
            size += __builtin_popcountll(row[w]);
        degree[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(size);
    }

    const BitRows rows{bits.get(), words, degree.get()};
#if defined(__x86_64__)
    if (cpu.vector_popcount)
        weigh_vector_popcnt(matrix, n, rows, counts.get(), weights.get());
    else if (cpu.popcount)
        weigh_popcnt(matrix, n, rows, counts.get(), weights.get());
    else
        weigh_portable(matrix, n, rows, counts.get(), weights.get());
#else
    (void)cpu;
    weigh_portable(matrix, n, rows, counts.get(), weights.get());
#endif
    return true;
}

} // namespace quorvel
