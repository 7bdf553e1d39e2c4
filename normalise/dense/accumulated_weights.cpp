#include "normalise/dense/accumulated_weights.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "normalise/common/matrix.h"
#include "normalise/common/pair_weight.h"
#include "normalise/common/scratch.h"

namespace quorvel {
namespace {

// In a sparse graph most pairs that share anything share one or two
// neighbours, so the quotients for small common counts are computed once per
// call, for every possible size, and looked up: the same divisions, made
// once instead of millions of times. A size's row is one cache line.
constexpr std::int32_t tabulated_counts = 8;

// Columns written between two reports of progress.
constexpr std::int64_t columns_per_block = 64;

void tabulate_quotients(double *quotients, std::int64_t n)
{
    for (std::int64_t degree = 0; degree <= n; ++degree)
        for (std::int32_t c = 0; c < tabulated_counts; ++c)
            quotients[degree * tabulated_counts + c] = shared_quotient(c, static_cast<std::int32_t>(degree));
}

} // namespace

bool write_accumulated_weights(double *matrix, std::int64_t n, NodeSets neighbourhoods, NodeSets holders,
                               const Kernels &kernels, const Progress &progress)
{
    const auto size = static_cast<std::size_t>(n);
    // Column k of the result, one slot per node j: first the count of
    // neighbours j shares with k, then the bits of the pair's weight. A
    // count of 0 and the weight +0.0 are both all zero bits, so the slots of
    // nodes that share nothing with k need no second visit.
    Scratch<std::uint64_t> column(size);
    Scratch<std::int32_t> touched(size + 1); // the slots that hold a count
    Scratch<std::int32_t> degree(size);
    Scratch<double> quotients((size + 1) * tabulated_counts);
    if (!column || !touched || !degree || !quotients)
        return false;
    std::fill(column.get(), column.get() + size, 0);
    for (std::int64_t k = 0; k < n; ++k)
        degree[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(neighbourhoods.size(k));
    tabulate_quotients(quotients.get(), n);

    const auto write_columns = [&](std::int64_t first, std::int64_t last) {
        for (std::int64_t k = first; k < last; ++k) {
            // For each neighbour i of k, every node whose neighbourhood
            // holds i shares i with k.
            std::size_t touched_count = 0;
            for (std::size_t e = neighbourhoods.start[k]; e < neighbourhoods.start[k + 1]; ++e) {
                const auto i = static_cast<std::size_t>(neighbourhoods.members[e]);
                for (std::size_t h = holders.start[i]; h < holders.start[i + 1]; ++h) {
                    const auto j = static_cast<std::size_t>(holders.members[h]);
                    // Without a branch: whether j is new is close to a coin
                    // toss.
                    touched[touched_count] = static_cast<std::int32_t>(j);
                    touched_count += column[j]++ == 0;
                }
            }

            const std::int32_t degree_k = degree[static_cast<std::size_t>(k)];
            const double *quotients_k = quotients.get() + degree_k * tabulated_counts;
            for (std::size_t t = 0; t < touched_count; ++t) {
                const auto j = static_cast<std::size_t>(touched[t]);
                const std::int32_t degree_j = degree[j];
                const auto c = static_cast<std::int32_t>(column[j]);
                const double weight = c < tabulated_counts
                                          ? quotients_k[c] * quotients[degree_j * tabulated_counts + c]
                                          : pair_weight(c, degree_k, degree_j);
                column[j] = std::bit_cast<std::uint64_t>(weight);
            }
            column[static_cast<std::size_t>(k)] = 0; // the diagonal, +0.0

            kernels.store_column(matrix + position(0, k, n), column.get(), n);
            for (std::size_t t = 0; t < touched_count; ++t)
                column[static_cast<std::size_t>(touched[t])] = 0;
        }
        return true;
    };
    const bool finished = progress.in_blocks(0, n, columns_per_block, write_columns);
    kernels.finish_stores();
    return finished;
}

} // namespace quorvel
