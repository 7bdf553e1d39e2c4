// Writing a counted group's columns: each column's entries weighed from
// its counts with the candidates a block at a time, and, where each pair is
// weighed once, the later columns' entries of the same pairs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/common/quotient_table.h"
#include "normalise/common/scratch.h"
#include "normalise/sparse/groups/group_choice.h"
#include "normalise/sparse/groups/group_counts.h"
#include "normalise/sparse/groups/group_universe.h"
#include "normalise/sparse/groups/pair_reuse.h"
#include "normalise/sparse/kernels/sparse_kernels.h"
#include "normalise/sparse/pair_floor.h"
#include "normalise/sparse/plan/sparse_graph.h"

namespace quorvel {

// The candidates whose counts are weighed column by column at once: 128
// KiB of counts, which stay in the second-level cache, in runs long enough
// that each column's call on them costs little beside its work (blocks of
// 128 in the first-level cache were slower).
constexpr std::size_t block_candidates = 512;

// Where a group's entries go: rows and values (null where every end is its
// position: then they are only counted), each column c of the group from
// positions[c], never at or past ends[c].
struct GroupOutput {
    std::int32_t *rows;
    double *values;
    std::int64_t *positions;
    const std::int64_t *ends;
};

class GroupWrites {
public:
    // The scratch the largest group of `choice` needs. False if out of
    // memory.
    bool prepare(const SparseGraph &graph, const GroupChoice &choice, const SparseKernels &kernels);
    // The most quotients a group's tables take.
    std::size_t most_quotients() const { return most_quotients_; }

    // For each column c of group g, counted as `counted` says: the entries
    // of j = column(g, c) that `floor` keeps, each node k != j (k < j for
    // the upper form) that shares enough neighbours with it and weighs
    // enough, written as GroupColumnWriter writes them. positions[c] is
    // left past the column's entries, written or not.
    void write_columns(std::size_t g, ExactCounts counted, GroupCounts &counts, const GroupUniverse &universe,
                       PairReuse &reuse, PairFloor floor, const QuotientTable &quotients, GroupOutput out);

private:
    // The columns' quotient tables, for writers that use them; their
    // degrees into degree_of, and where each table starts.
    void make_tables(std::size_t g, std::int32_t *degree_of, const double **quotients_of,
                     std::int32_t *table_start);
    // For the group's columns, with earlier groups' mirrors written: the
    // entries of the later columns among candidates [b0, b1).
    void write_mirrors(std::size_t g, std::size_t b0, std::size_t b1, const GroupCounts &counts,
                       const GroupUniverse &universe, PairReuse &reuse, PairFloor floor,
                       const QuotientTable &quotients, GroupOutput out, const std::int32_t *table_start,
                       const std::int32_t *degree_of);

    const SparseGraph *graph_ = nullptr;
    const GroupChoice *choice_ = nullptr;
    const SparseKernels *kernels_ = nullptr;
    std::size_t most_quotients_ = 1;
    Scratch<double> column_quotients_;    // per column of a group: its quotients, common count 0 up to its size
    Scratch<std::int32_t> block_columns_; // a block's counts, a column at a time
};

} // namespace quorvel
