#include "normalise/dense/bit_row_weights.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "normalise/dense/kernels/bit_rows.h"
#include "normalise/common/matrix.h"
#include "normalise/common/pair_weight.h"
#include "normalise/common/scratch.h"
#include "normalise/cpu/x86_targets.h"

namespace quorvel {
namespace {

// One pair at a time. Inlined into each weigher, it is compiled for that
// weigher's instruction set: __builtin_popcountll is the popcnt instruction
// where there is one.
struct ScalarTiles {
    __attribute__((always_inline)) static void weigh(BitRows rows, std::int64_t k0, std::int64_t k_count,
                                                     std::int64_t j0, std::int64_t j_count, double *weights,
                                                     double *transposed)
    {
        // A tile on the diagonal pairs its nodes with each other: each pair
        // is weighed once, its weight written to both of its places in
        // `weights` (the only layout copied from such a tile), and the
        // diagonal is overwritten with 0.0 afterwards. Small graphs are one
        // such tile, and there the two divisions of a weight are most of
        // the work.
        const bool diagonal = k0 == j0;
        for (std::int64_t kk = 0; kk < k_count; ++kk) {
            const std::int32_t degree_k = rows.degree[k0 + kk];
            if (diagonal)
                weights[kk * tile + kk] = 0.0;
            for (std::int64_t jj = diagonal ? kk + 1 : 0; jj < j_count; ++jj) {
                const WordSpan span = rows.shared_span(k0 + kk, j0 + jj);
                std::int64_t shared = 0;
                for (std::int64_t w = span.first; w < span.end; ++w)
                    shared += __builtin_popcountll(*rows.word(k0 + kk, w) & *rows.word(j0 + jj, w));
                const auto common = static_cast<std::int32_t>(rows.common(shared, k0 + kk, j0 + jj));
                const double weight = pair_weight(common, degree_k, rows.degree[j0 + jj]);
                weights[kk * tile + jj] = transposed[jj * tile + kk] = weight;
                if (diagonal)
                    weights[jj * tile + kk] = weight;
            }
        }
    }

    __attribute__((always_inline)) static void copy(double *to, const double *from, std::int64_t count)
    {
        std::memcpy(to, from, static_cast<std::size_t>(count) * sizeof(double));
    }
};

// Each of the n rows replaced by its complement within the n nodes; the
// bits past n in the last word, and the padding rows, stay zero.
void complement_rows(std::uint64_t *bits, std::int64_t n, const BitRowLayout &layout)
{
    const std::int64_t last = layout.words - 1;
    const std::uint64_t last_kept = n % 64 == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << (n % 64)) - 1;
    for (std::int64_t g = 0; g < layout.padded_rows / group; ++g)
        for (std::int64_t w = 0; w <= last; ++w)
            for (std::int64_t r = 0; r < group && g * group + r < n; ++r) {
                std::uint64_t &word = bits[(g * layout.words + w) * group + r];
                word = ~word & (w == last ? last_kept : ~std::uint64_t{0});
            }
}

void find_spans(const std::uint64_t *bits, const BitRowLayout &layout, WordSpan *spans)
{
    for (std::int64_t g = 0; g < layout.padded_rows / group; ++g) {
        const std::uint64_t *words = bits + g * layout.words * group;
        const auto any = [words](std::int64_t w) {
            std::uint64_t joined = 0;
            for (std::int64_t r = 0; r < group; ++r)
                joined |= words[w * group + r];
            return joined != 0;
        };
        std::int64_t first = 0, end = layout.words;
        while (first < end && !any(first))
            ++first;
        while (end > first && !any(end - 1))
            --end;
        spans[g] = {static_cast<std::int32_t>(first), static_cast<std::int32_t>(end)};
    }
}

} // namespace

void weigh_tiles_portable(double *matrix, std::int64_t n, BitRows rows, double *weights, std::int64_t k_first,
                          std::int64_t k_last)
{
    weigh_all_tiles<ScalarTiles>(matrix, n, rows, weights, k_first, k_last);
}

QUORVEL_TARGET_POPCNT void weigh_tiles_popcnt(double *matrix, std::int64_t n, BitRows rows, double *weights,
                                              std::int64_t k_first, std::int64_t k_last)
{
    weigh_all_tiles<ScalarTiles>(matrix, n, rows, weights, k_first, k_last);
}

std::size_t bit_row_bytes(std::int64_t n)
{
    return BitRowLayout(n).bit_words() * sizeof(std::uint64_t);
}

bool write_bit_row_weights(const double *source, double *result, std::int64_t n, const Kernels &kernels,
                           const Progress &progress)
{
    const BitRowLayout layout(n);
    Scratch<std::uint64_t> bits(layout.bit_words());
    Scratch<std::int32_t> degree(static_cast<std::size_t>(layout.padded_rows));
    Scratch<WordSpan> spans(static_cast<std::size_t>(layout.padded_rows / group));
    Scratch<double> weights(static_cast<std::size_t>(2 * tile * tile)); // and transposed
    if (!bits || !degree || !spans || !weights)
        return false;

    std::fill(bits.get(), bits.get() + layout.bit_words(), 0);
    std::fill(degree.get(), degree.get() + layout.padded_rows, 0);
    std::int64_t edges = 0;
    for (std::int64_t k = 0; k < n; ++k) {
        std::uint64_t *first_word = bits.get() + (k / group) * layout.words * group + k % group;
        std::int64_t size = kernels.mark_positive_rows(source + position(0, k, n), n, first_word, group);
        // Every node is its own neighbour, whatever the diagonal holds.
        std::uint64_t &own_word = first_word[(k / 64) * group];
        const std::uint64_t own_bit = std::uint64_t{1} << (k % 64);
        size += (own_word & own_bit) == 0;
        own_word |= own_bit;
        degree[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(size);
        edges += size;
    }
    const bool complemented = edges > n * n / 2;
    if (complemented)
        complement_rows(bits.get(), n, layout);
    find_spans(bits.get(), layout, spans.get());
    const BitRows rows{bits.get(), layout.words, degree.get(), spans.get(), complemented ? n : 0};
    // A block of tiles' rows at a time: the later blocks, nearer the
    // diagonal, weigh fewer pairs.
    return progress.in_blocks(0, n, tile, [&](std::int64_t k_first, std::int64_t k_last) {
        kernels.weigh_tiles(result, n, rows, weights.get(), k_first, k_last);
        return true;
    });
}

} // namespace quorvel
