// The ways of counting a group's common neighbours with its candidates on
// bit rows: exact counts, made whole (a universe counted in chunks) or a
// block of candidates at a time as the group's columns are written; or
// only whether each pair shares anything, which is all that counting the
// entries needs, found candidate by candidate or, on a symmetric graph,
// as unions of rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/common/scratch.h"
#include "normalise/sparse/groups/group_choice.h"
#include "normalise/sparse/groups/group_universe.h"
#include "normalise/sparse/groups/pair_reuse.h"
#include "normalise/sparse/kernels/sparse_kernels.h"
#include "normalise/sparse/plan/sparse_graph.h"

namespace quorvel {

// Where a group's exact counts are once count_exact() returns.
enum class ExactCounts {
    whole,   // every candidate's, in counts()
    by_block // none yet: count_block() makes each block's as it is needed
};

class GroupCounts {
public:
    // The scratch the largest group needs. False if out of memory.
    bool prepare(const SparseGraph &graph, const GroupChoice &choice, GroupUniverse &universe,
                 const SparseKernels &kernels, const UniverseNeeds &needs);

    // Counts group g exactly, as far as it can before its columns are
    // written.
    ExactCounts count_exact(std::size_t g);
    // For count_exact's by_block: the counts of candidates [b0, b1).
    void count_block(std::size_t g, std::size_t b0, std::size_t b1, PairReuse &reuse);
    // group_columns counts a candidate, in the universe's candidates' order.
    const std::int32_t *counts() const { return counts_.get(); }

    // Writes to entries[c], for each column c of group g, the number of
    // nodes k != j (k < j for the upper form) that share a neighbour with
    // its column j.
    void count_entries(std::size_t g, PairReuse &reuse, std::int64_t *entries);

    // Whether counting a group's entries as unions of rows is cheaper than
    // finding the sharing candidates, where these number `candidates`.
    bool unions_pay_against(std::size_t g, std::size_t candidates) const;

private:
    // Whether a common count is counted, or only found to be zero or not.
    enum class CommonCount { exact, whether_any };

    bool unions_pay(std::size_t g) const;
    void count_unions(std::size_t g, std::int64_t *entries);
    void count_sharing_entries(std::size_t g, PairReuse &reuse, std::int64_t *entries);
    void sum_counted_entries(std::size_t g, std::int64_t *entries) const;
    void count_kept_block(std::size_t g, std::size_t b0, std::size_t counted, PairReuse &reuse);
    void count_in_chunks(std::size_t g, CommonCount what);
    void count_chunk(std::size_t u0, std::size_t u1, std::int32_t limit, std::int64_t stride, CommonCount what);
    // Counts `count` rows of `words` words against the group's rows from
    // `group`: row_of(r) gives row r and the candidate whose counts it adds
    // to.
    template <class RowOf>
    void count_rows(std::size_t count, std::size_t words, const std::uint64_t *group, std::int64_t stride,
                    CommonCount what, RowOf row_of);
    void build_group_rows(std::size_t g, std::int64_t stride);

    const SparseGraph *graph_ = nullptr;
    const GroupChoice *choice_ = nullptr;
    GroupUniverse *universe_ = nullptr;
    const SparseKernels *kernels_ = nullptr;
    Scratch<std::int32_t> counts_;    // group_columns per candidate
    Scratch<std::uint64_t> group_rows_;
    Scratch<std::int32_t> slot_;      // per candidate: its row in the chunk, or -1
    Scratch<std::int32_t> slot_candidate_;
};

} // namespace quorvel
