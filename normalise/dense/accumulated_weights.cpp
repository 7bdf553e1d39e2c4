#include "normalise/dense/accumulated_weights.h"

#include <algorithm>
#include <cstddef>

#include "normalise/common/matrix.h"
#include "normalise/common/quotient_table.h"
#include "normalise/common/scratch.h"

namespace quorvel {
namespace {

// Columns written between two reports of progress.
constexpr std::int64_t columns_per_block = 64;

} // namespace

bool write_accumulated_weights(double *matrix, std::int64_t n, NodeSets neighbourhoods, NodeSets holders,
                               const Kernels &kernels, const Progress &progress)
{
    const auto size = static_cast<std::size_t>(n);
    // Column k of the result as counts, one per node j: the neighbours j
    // shares with k. Four bytes a node keep it in the first-level cache for
    // the scattered increments; the weigher sets it back to zero.
    Scratch<std::int32_t> common(size);
    Scratch<std::int32_t> degree(size);
    Scratch<double> one(size), two(size);
    QuotientTable quotients;
    if (!common || !degree || !one || !two || !quotients.make(n))
        return false;
    std::fill(common.get(), common.get() + size, 0);
    for (std::int64_t k = 0; k < n; ++k) {
        const auto degree_k = static_cast<std::int32_t>(neighbourhoods.size(k));
        degree[static_cast<std::size_t>(k)] = degree_k;
        one[static_cast<std::size_t>(k)] = quotients.quotient(1, degree_k);
        two[static_cast<std::size_t>(k)] = quotients.quotient(2, degree_k);
    }

    const auto write_columns = [&](std::int64_t first, std::int64_t last) {
        for (std::int64_t k = first; k < last; ++k) {
            // For each neighbour i of k, every node whose neighbourhood
            // holds i shares i with k.
            for (std::size_t e = neighbourhoods.start[k]; e < neighbourhoods.start[k + 1]; ++e) {
                const auto i = static_cast<std::size_t>(neighbourhoods.members[e]);
                for (std::size_t h = holders.start[i]; h < holders.start[i + 1]; ++h)
                    ++common[static_cast<std::size_t>(holders.members[h])];
            }
            kernels.weigh_column(matrix + position(0, k, n), {common.get(), degree.get(), one.get(), two.get(), &quotients, k, n});
        }
        return true;
    };
    const bool finished = progress.in_blocks(0, n, columns_per_block, write_columns);
    kernels.finish_stores();
    return finished;
}

} // namespace quorvel
