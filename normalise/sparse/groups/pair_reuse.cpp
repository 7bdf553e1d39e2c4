/*
 * Prepares one of three ways to work out each pair of columns once. Each start function allocates
 * the scratch its way needs, fills it and sets the mode last. A failed allocation returns before
 * that, leaving mode() as it was.
 */
#include "normalise/sparse/groups/pair_reuse.h"

#include <algorithm>
#include <limits>

namespace quorvel {

bool PairReuse::start_finding_once(std::int64_t last)
{
    const auto columns = static_cast<std::size_t>(last);
    if (!found_earlier_.allocate(columns))
        return false;
    std::fill(found_earlier_.get(), found_earlier_.get() + columns, 0);
    last_ = last;
    mode_ = PairReuseMode::found_once;
    return true;
}

bool PairReuse::start_writing_mirrors(std::int64_t last, const std::int64_t *column_start)
{
    if (!written_.allocate(static_cast<std::size_t>(last)))
        return false;
    // No column has entries yet, so each one's next position is its start.
    std::copy(column_start, column_start + last, written_.get());
    column_start_ = column_start;
    last_ = last;
    mode_ = PairReuseMode::written_mirrors;
    return true;
}

bool PairReuse::start_keeping_counts(std::size_t grouped, const std::int32_t *grouped_columns, std::int64_t n,
                            std::size_t most_candidates)
{
    // A triangle of counts: rank r has r of them, so four columns take 6 and rank 3 begins at 3.
    const std::size_t pairs = grouped * (grouped - (grouped > 0)) / 2;
    const auto nodes = static_cast<std::size_t>(n);
    if (!met_earlier_.allocate(pairs) || !column_rank_.allocate(nodes) || !todo_.allocate(most_candidates))
        return false;
    std::fill(met_earlier_.get(), met_earlier_.get() + pairs, 0); // pairs that share nothing are never counted
    // Ungrouped nodes keep this largest rank, past each grouped column's.
    std::fill(column_rank_.get(), column_rank_.get() + nodes, std::numeric_limits<std::int32_t>::max());
    for (std::size_t rank = 0; rank < grouped; ++rank)
        column_rank_[static_cast<std::size_t>(grouped_columns[rank])] = static_cast<std::int32_t>(rank);
    mode_ = PairReuseMode::kept_counts;
    return true;
}

} // namespace quorvel
