#include "normalise/accumulated_weights.h"

#include <algorithm>
#include <cstddef>

#include "normalise/column_store.h"
#include "normalise/matrix.h"
#include "normalise/pair_weight.h"
#include "normalise/scratch.h"

namespace quorvel {

bool write_accumulated_weights(double *matrix, std::int64_t n, NodeSets neighbourhoods, NodeSets holders)
{
    const auto size = static_cast<std::size_t>(n);
    Scratch<std::int32_t> common(size);  // common neighbours with node k
    Scratch<std::int32_t> touched(size); // the nodes with a nonzero count
    Scratch<double> column(size);        // column k of the result
    if (!common || !touched || !column)
        return false;
    std::fill(common.get(), common.get() + size, 0);
    std::fill(column.get(), column.get() + size, 0.0);

    const bool bypass_cache = worth_bypassing_cache(n);
    for (std::int64_t k = 0; k < n; ++k) {
        // For each neighbour i of k, every node whose neighbourhood holds i
        // shares i with k.
        std::size_t touched_count = 0;
        for (std::size_t e = neighbourhoods.start[k]; e < neighbourhoods.start[k + 1]; ++e) {
            const auto i = static_cast<std::size_t>(neighbourhoods.members[e]);
            for (std::size_t h = holders.start[i]; h < holders.start[i + 1]; ++h) {
                const auto j = static_cast<std::size_t>(holders.members[h]);
                if (common[j]++ == 0)
                    touched[touched_count++] = static_cast<std::int32_t>(j);
            }
        }

        // Nodes with no common neighbour keep the +0.0 already there.
        const auto degree_k = static_cast<std::int32_t>(neighbourhoods.size(k));
        for (std::size_t t = 0; t < touched_count; ++t) {
            const auto j = static_cast<std::size_t>(touched[t]);
            const auto degree_j = static_cast<std::int32_t>(neighbourhoods.size(static_cast<std::int64_t>(j)));
            column[j] = pair_weight(common[j], degree_k, degree_j);
            common[j] = 0;
        }
        column[static_cast<std::size_t>(k)] = 0.0;

        store_column(matrix + position(0, k, n), column.get(), n, bypass_cache);
        for (std::size_t t = 0; t < touched_count; ++t)
            column[static_cast<std::size_t>(touched[t])] = 0.0;
    }
    finish_stores();
    return true;
}

} // namespace quorvel
