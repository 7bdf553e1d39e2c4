// How many entries a column of the result can have at most: what a host
// sizes blocks and checks memory by before it counts.
#include <algorithm>
#include <cstddef>

#include "normalise/sparse/sparse_similarity.h"

namespace quorvel {

// In the upper form, the pairs of the upper work less j's own.
std::int64_t SparseSimilarity::holders_counted(SparseForm form, std::int64_t j) const
{
    const NodeSets sets = graph_.neighbourhoods();
    if (form == SparseForm::upper)
        return graph_.upper_work()[j + 1] - graph_.upper_work()[j] - sets.size(j);
    const NodeSets holders = graph_.holders();
    std::int64_t held = 0;
    for (std::size_t e = sets.start[j]; e < sets.start[j + 1]; ++e)
        held += holders.size(sets.members[e]) - 1; // j holds each of its neighbours
    return held;
}

// Column j's entries are nodes other than j that hold a neighbour of j:
// no more than those holders counted once for each neighbour they hold,
// nor than the nodes the form leaves the column.
void SparseSimilarity::entry_bounds(SparseForm form, std::int64_t first, std::int64_t last,
                                    std::int64_t *bounds) const
{
    for (std::int64_t j = first; j < last; ++j)
        bounds[j - first] = std::min(holders_counted(form, j), form == SparseForm::upper ? j : size() - 1);
}

// A node sharing c neighbours with j is counted c times by
// holders_counted, and a kept pair of j has c >= the least common count
// any pair of j's neighbourhood size is kept with (PairFloor::least_common,
// itself >= min_shared): j keeps at most its count over that least count.
// The cap by the nodes the form leaves the column comes after the
// division, which needs every node counted c times.
void SparseSimilarity::kept_bounds(SparseSelection kept, std::int64_t first, std::int64_t last,
                                   std::int64_t *bounds) const
{
    const NodeSets sets = graph_.neighbourhoods();
    const PairFloor floor = kept.floor();
    for (std::int64_t j = first; j < last; ++j) {
        const std::int64_t degree = sets.size(j);
        const std::int64_t least = floor.least_common(static_cast<std::int32_t>(degree));
        const std::int64_t held = least > degree ? 0 : holders_counted(kept.form, j) / least;
        bounds[j - first] = std::min(held, kept.form == SparseForm::upper ? j : size() - 1);
    }
}

} // namespace quorvel
