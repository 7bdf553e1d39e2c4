// Which columns of a range are counted in groups of up to 64 on bit rows,
// and which group each falls in: a column whose walk of holders is short
// is left to the walk at once; a run of 64 heavier ones becomes a group
// where bit rows would count it for less than its walks cost.
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/common/scratch.h"
#include "normalise/sparse/kernels/group_count_kernels.h"
#include "normalise/sparse/plan/sparse_graph.h"
#include "normalise/sparse/sparse.h"
#include "normalise/sparse/walk/node_marks.h"

namespace quorvel {

// How columns are counted: by the estimated cost of each range and group,
// or (for tests) every column on bit rows, every column on bit rows in
// chunks of 64 nodes (the way of universes too wide to hold), none (every
// column on counters for every node), or every column gathered alone
// (range_work.h).
enum class GroupCounting { by_cost, always, in_chunks, never, gathered };

// Columns that walk fewer holders than this are left to the walk without
// weighing the other way: no group of them could be cheaper on bit rows.
constexpr std::int64_t least_group_walk = 2048;

class GroupChoice {
public:
    // Chooses the groups of columns [first, last) in the form, a word of
    // a candidate's row against a whole group costing `group_word_cost`;
    // `marks` is scratch for the graph's nodes, left empty. False if out
    // of memory.
    bool choose(const SparseGraph &graph, SparseForm form, std::int64_t first, std::int64_t last, GroupCounting how,
                double group_word_cost, NodeMarks &marks);

    // Whether column j of the range is counted in a group (and not by
    // walking its holders).
    bool takes(std::int64_t j) const
    {
        const auto at = static_cast<std::size_t>(j - first_);
        return taken_ && (taken_[at / 64] >> (at % 64) & 1) != 0;
    }

    std::size_t groups() const { return group_count_; }
    // The columns of group g, increasing, size(g) of them: the groups'
    // columns increase too.
    std::size_t size(std::size_t g) const { return group_start_[g + 1] - group_start_[g]; }
    const std::int32_t *columns(std::size_t g) const { return columns_.get() + group_start_[g]; }
    std::int32_t column(std::size_t g, std::size_t c) const { return columns_[group_start_[g] + c]; }
    // The rank among all grouped columns of group g's first one, and how
    // many columns the groups take.
    std::size_t rank(std::size_t g) const { return group_start_[g]; }
    std::size_t grouped() const { return group_count_ == 0 ? 0 : group_start_[group_count_]; }
    std::int32_t grouped_column(std::size_t rank) const { return columns_[rank]; }

    // The nodes below which group g's candidates lie: for the upper form
    // its last column, else every node.
    std::int32_t limit(std::size_t g) const { return upper() ? columns_[group_start_[g + 1] - 1] : nodes_; }
    bool upper() const { return form_ == SparseForm::upper; }
    std::int64_t first() const { return first_; }

private:
    // Marks the columns of the range worth weighing in taken_; the count of
    // them.
    std::size_t mark_heavy_columns(const SparseGraph &graph, std::int64_t last, GroupCounting how);
    // Lists the marked columns in columns_, in order, and clears taken_.
    void list_marked_columns(std::size_t range);
    // Whether the run of `size` columns from columns_[begin] costs less on
    // bit rows than walked.
    bool worth_grouping(const SparseGraph &graph, std::size_t begin, std::size_t size, double group_word_cost,
                        NodeMarks &marks) const;
    void keep(std::size_t begin, std::size_t size);

    std::int32_t nodes_ = 0;
    SparseForm form_ = SparseForm::full;
    std::int64_t first_ = 0;
    Scratch<std::uint64_t> taken_;     // a bit per column of the range
    Scratch<std::int32_t> columns_;    // the groups' columns, group after group
    Scratch<std::size_t> group_start_; // where each group starts in columns_
    std::size_t group_count_ = 0;
    std::size_t kept_ = 0;             // the columns kept in groups so far, while choosing
};

} // namespace quorvel
