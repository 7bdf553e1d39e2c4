// The columns of a range whose neighbourhoods are large, counted in groups
// of 64 on bit rows, as the dense route counts a tile: walking holders
// costs a column the sum of its neighbours' holder counts, which grows as
// the square of the degree, where bit rows cost each candidate node one
// and-and-count per word for the whole group.
//
// A group's bit rows cover only the nodes that matter to it, the union U of
// its columns' neighbourhoods, renumbered compactly, and are built chunk by
// chunk of U from the holders of the chunk's nodes: a group's scratch is
// its candidates' counts and one chunk of their rows, in proportion to the
// group's share of the result, whatever the size of the graph.
//
// ColumnGroups runs the parts, each with its own state: the choice of the
// groups (group_choice.h), the universe and its candidates
// (group_universe.h), the ways of counting (group_counts.h), the writing
// (group_writes.h), and each pair worked out once (pair_reuse.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/common/quotient_table.h"
#include "normalise/cpu/cpu_features.h"
#include "normalise/sparse/groups/group_choice.h"
#include "normalise/sparse/groups/group_counts.h"
#include "normalise/sparse/groups/group_universe.h"
#include "normalise/sparse/groups/group_writes.h"
#include "normalise/sparse/groups/pair_reuse.h"
#include "normalise/sparse/kernels/sparse_kernels.h"
#include "normalise/sparse/pair_floor.h"
#include "normalise/sparse/plan/sparse_graph.h"
#include "normalise/sparse/sparse.h"
#include "normalise/sparse/walk/node_marks.h"

namespace quorvel {

class ColumnGroups {
public:
    // The parts refer to one another by address.
    ColumnGroups() = default;
    ColumnGroups(const ColumnGroups &) = delete;
    ColumnGroups &operator=(const ColumnGroups &) = delete;

    // Chooses the columns of [first, last) to count on bit rows in the
    // form, and sizes what counting them takes, so that counting cannot
    // fail. `kernels` is kept by address while the groups are used. False
    // if out of memory.
    bool choose(const SparseGraph &graph, SparseForm form, std::int64_t first, std::int64_t last,
                GroupCounting how, const SparseKernels &kernels);

    // The most scratch choose() and the calls after it take together for
    // columns [first, last) of the graph in the form, chosen by cost with
    // the kernels for `cpu`: nothing beyond a bit a column where no
    // column's walk is long enough to be weighed.
    static std::int64_t bytes_at_most(const SparseGraph &graph, SparseForm form, std::int64_t first,
                                      std::int64_t last, CpuFeatures cpu);

    // Whether column j of the range is counted here (and not by walking
    // its holders).
    bool takes(std::int64_t j) const { return choice_.takes(j); }
    std::size_t groups() const { return choice_.groups(); }
    // The smallest column of group g: the groups' columns increase.
    std::int64_t first_column(std::size_t g) const { return choice_.column(g, 0); }
    // The columns of group g, increasing: size(g) of them.
    std::size_t size(std::size_t g) const { return choice_.size(g); }
    std::int32_t column(std::size_t g, std::size_t c) const { return choice_.column(g, c); }

    // Chosen once, after choose() and before any group is counted: each
    // pair of the range's grouped columns worked out once where that pays
    // (pair_reuse.h), for a count of the entries of columns [first, last),
    // or for a fill of the full form whose entries go from
    // column_start[j - first]. False if out of memory.
    bool find_pairs_once(std::int64_t last);
    bool reuse_pairs_in_fill(std::int64_t last, const std::int64_t *column_start);

    // Where column j's entries resume, given that they start at `start`:
    // past those that earlier groups wrote.
    std::int64_t resume(std::int64_t j, std::int64_t start) const
    {
        return reuse_.mode() == PairReuseMode::written_mirrors ? reuse_.written(static_cast<std::size_t>(j)) : start;
    }

    // Counts group g: calls store(j, entries) for each column j of the
    // group, with the number of nodes k != j (k < j for the upper form)
    // that share a neighbour with it.
    template <class Store> void count_entries(std::size_t g, Store store)
    {
        std::int64_t entries[group_columns];
        counts_.count_entries(g, reuse_, entries);
        for (std::size_t c = 0; c < size(g); ++c)
            store(column(g, c), entries[c]);
    }

    // Counts group g and writes, for each column c of it, the entries of
    // j = column(g, c) that `floor` keeps (group_writes.h), from
    // out.positions[c], never at or past out.ends[c]; positions[c] is left
    // past the column's entries, written or not.
    void write_columns(std::size_t g, PairFloor floor, const QuotientTable &quotients, GroupOutput out)
    {
        const ExactCounts counted = counts_.count_exact(g);
        writes_.write_columns(g, counted, counts_, universe_, reuse_, floor, quotients, out);
    }

private:
    // Whether each group of the full form meets every later column of the
    // range as a candidate, at its own place, and so can do that column's
    // part of their pairs: the range [first, last) starts at column 0 and
    // every column of it is grouped on the universe of every node.
    bool meets_later_columns(std::int64_t last) const;

    const SparseGraph *graph_ = nullptr;
    const SparseKernels *kernels_ = nullptr;
    GroupCounting how_ = GroupCounting::by_cost;
    NodeMarks marks_; // scratch of the choice and of the universe, empty between their calls
    GroupChoice choice_;
    GroupUniverse universe_;
    UniverseNeeds needs_;
    GroupCounts counts_;
    GroupWrites writes_;
    PairReuse reuse_;
};

} // namespace quorvel
