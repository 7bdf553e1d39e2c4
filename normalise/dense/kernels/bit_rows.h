// Neighbourhoods as rows of bits, as the dense way of counting common
// neighbours keeps them: their layout, the walk over tiles of pairs that
// every tile weigher shares, and the kernels' type. (The weighers are in
// normalise/dense/bit_row_weights.cpp and normalise/dense/kernels/targets/x86_kernels.cpp;
// the choice among them in normalise/dense/kernels/kernels.cpp.)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "normalise/common/matrix.h"
#include "normalise/common/sizes.h"

namespace quorvel {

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

// The sizes of the bit rows of an n x n matrix, worked out in one place.
struct BitRowLayout {
    std::int64_t words;       // per row
    std::int64_t padded_rows; // n, rounded up to whole groups

    explicit BitRowLayout(std::int64_t n) : words(words_for(n)), padded_rows((n + group - 1) / group * group) {}

    std::size_t bit_words() const { return static_cast<std::size_t>(padded_rows * words); }
};

// The words of a group of eight rows outside [first, end) are zero in all
// eight: a pair of groups is counted over the words both hold.
struct WordSpan {
    std::int32_t first;
    std::int32_t end;
};

struct BitRows {
    const std::uint64_t *bits;
    std::int64_t words;         // per row
    const std::int32_t *degree; // per row, zero on the padding rows
    const WordSpan *spans;      // per group of eight rows
    // Where most elements are edges the rows hold the nodes that are not
    // neighbours (the complement within the n nodes), and this is n; where
    // not, the rows hold the neighbourhoods and this is 0. An all-positive
    // matrix then has empty rows, and its pairs cost no words at all.
    std::int64_t complement_of;

    const std::uint64_t *word(std::int64_t row, std::int64_t w) const
    {
        return bits + ((row / group) * words + w) * group + row % group;
    }

    // The words that the groups of rows k and j both hold.
    WordSpan shared_span(std::int64_t k, std::int64_t j) const
    {
        const WordSpan a = spans[k / group], b = spans[j / group];
        return {std::max(a.first, b.first), std::min(a.end, b.end)};
    }

    // The common neighbours of rows k and j, from the bits their rows
    // share: with complements, |A & B| = |A| + |B| - n + |~A & ~B|, an
    // exact count whichever the rows hold.
    std::int64_t common(std::int64_t shared_bits, std::int64_t k, std::int64_t j) const
    {
        return complement_of == 0 ? shared_bits : shared_bits + degree[k] - complement_of + degree[j];
    }
};

// Writes the weights of every pair of the n nodes of `rows` whose first node
// is in [k_first, k_last) and whose second is not below the first tile of
// that node into `matrix`, and 0.0 on its diagonal, through `weights`:
// scratch of 2 * tile * tile doubles. k_first is a multiple of tile and
// k_last one too, or n: ranges that cover [0, n) write the whole matrix, and
// a caller may stop between them.
using TileWeigher = void (*)(double *matrix, std::int64_t n, BitRows rows, double *weights, std::int64_t k_first,
                             std::int64_t k_last);

void weigh_tiles_portable(double *matrix, std::int64_t n, BitRows rows, double *weights, std::int64_t k_first,
                          std::int64_t k_last);
void weigh_tiles_popcnt(double *matrix, std::int64_t n, BitRows rows, double *weights, std::int64_t k_first,
                        std::int64_t k_last);

// Tiles::weigh fills weights[kk * tile + jj], and transposed[jj * tile + kk],
// with the weight of nodes k0 + kk and j0 + jj; Tiles::copy writes a run of
// a column. Inlined into each weigher, so that it is compiled for the
// weigher's instruction set.
template <class Tiles>
__attribute__((always_inline)) inline void weigh_all_tiles(double *matrix, std::int64_t n, BitRows rows,
                                                           double *weights, std::int64_t k_first,
                                                           std::int64_t k_last)
{
    double *transposed = weights + tile * tile;
    for (std::int64_t k0 = k_first; k0 < k_last; k0 += tile) {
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

} // namespace quorvel
