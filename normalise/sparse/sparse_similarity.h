// The shared-neighbour similarity of a sparse graph, written as a sparse
// matrix: the pairs that share at least one neighbour and weigh at least a
// threshold, and only those, each with the bits the dense routine gives the
// pair.
//
// The result is made in two steps over column ranges, so that a host can
// size and allocate it before it is written, and run ranges on threads of
// its own: count (each column's entries), then fill. Each column is worked
// out on its own, from the plan alone, so ranges share nothing they write.
#pragma once

#include <cstdint>

#include "normalise/common/progress.h"
#include "normalise/common/quotient_table.h"
#include "normalise/common/scratch.h"
#include "normalise/cpu/cpu_features.h"
#include "normalise/sparse/groups/column_groups.h"
#include "normalise/sparse/kernels/sparse_kernels.h"
#include "normalise/sparse/pair_floor.h"
#include "normalise/sparse/range_work.h"
#include "normalise/sparse/plan/sparse_graph.h"
#include "normalise/sparse/result_columns.h"
#include "normalise/sparse/sparse.h"
#include "normalise/sparse/walk/column_blocks.h"

namespace quorvel {

// What count and fill keep: the pairs of the form that share at least
// min_shared neighbours (>= 0; 0 and 1 keep every pair that shares one)
// and weigh at least min_weight (>= 0.0).
struct SparseSelection {
    SparseForm form;
    double min_weight;
    std::int32_t min_shared;

    PairFloor floor() const { return {min_weight, min_shared > 1 ? min_shared : 1}; }
};

class SparseSimilarity {
public:
    // Reads the graph of n nodes, checking it (SparseGraph::read).
    SparseStatus read(std::int64_t n, SparseColumns matrix, std::int64_t entries);

    std::int64_t size() const { return graph_.size(); }

    // What reading a graph of n nodes and `entries` entries holds at most,
    // at once and after (SparseGraph::bytes_at_most), with the quotients.
    static SparseGraph::Bytes plan_bytes_at_most(std::int64_t n, std::int64_t entries);

    // The most scratch a count or fill of columns [first, last) in the form
    // holds at once, whatever it keeps, chosen by cost: for a range whose
    // columns are gathered alone, their longest walk's; else counters for
    // every node, with groups on bit rows where columns are heavy. Costs a
    // step of the range's input.
    std::int64_t range_bytes(SparseForm form, std::int64_t first, std::int64_t last) const;

    // Writes to counts[j - first] the number of entries of column j that
    // `kept` keeps, for 0 <= first <= last <= n. out_of_memory, writing
    // nothing, if the scratch cannot be allocated; cancelled if `progress`
    // asked to stop.
    SparseStatus count(SparseSelection kept, std::int64_t first, std::int64_t last, std::int64_t *counts,
                       const Progress &progress) const;

    // Writes columns [first, last) of what `kept` keeps, each in increasing
    // row order, never outside the positions `result` gives the range:
    // invalid_argument once a column's entries do not number what its
    // positions say (the columns before it written). out_of_memory, writing
    // nothing, or cancelled, as count.
    SparseStatus fill(SparseSelection kept, std::int64_t first, std::int64_t last, SparseResult result,
                      const Progress &progress) const;

    // parts + 1 bounds of column ranges of about equal work in the form.
    void split(SparseForm form, std::int64_t parts, std::int32_t *bounds) const;

    // Writes to bounds[j - first] the most entries column j can have in
    // the form, whatever is kept, for 0 <= first <= last <= n.
    void entry_bounds(SparseForm form, std::int64_t first, std::int64_t last, std::int64_t *bounds) const;

    // Writes to bounds[j - first] the most entries column j can have of
    // those `kept` keeps, for 0 <= first <= last <= n: at most the
    // entry_bounds, far fewer where the cut asks for many common neighbours.
    void kept_bounds(SparseSelection kept, std::int64_t first, std::int64_t last, std::int64_t *bounds) const;

    // For tests: count columns on bit rows as `how` says, with the kernels
    // for `cpu`, in place of the choice by cost for this processor.
    void force_counting(GroupCounting how, CpuFeatures cpu)
    {
        grouping_ = how;
        forced_cpu_ = true;
        cpu_ = cpu;
    }

    // For tests: work out the walked columns of calls that keep every pair
    // in blocks as `how` says, in place of the choice by cost.
    void force_blocks(BlockWalking how) { blocks_ = how; }

private:
    RangeWork work_of(SparseForm form, std::int64_t first, std::int64_t last) const;
    // The nodes other than j of the form's side of column j that hold a
    // neighbour of j, each counted once for each such neighbour.
    std::int64_t holders_counted(SparseForm form, std::int64_t j) const;
    std::int64_t longest_entries(SparseForm form, std::int64_t first, std::int64_t last) const;
    // Whether a range of this work gathers each column alone.
    bool gathers(RangeWork work) const;
    // The sparse kernels for a call on columns [first, last) that counts
    // as `how` says: asked of the processor once, for the whole call.
    SparseKernels kernels_for(GroupCounting how, std::int64_t first, std::int64_t last) const;
    // Runs run(columns, how) with the way of weighing a range's columns
    // that its work asks for: each gathered alone, or on counters for every
    // node with groups chosen as the call's grouping says.
    template <class Run> SparseStatus with_weighed_columns(RangeWork work, Run run) const;
    // Count and fill with a way of working out columns (walk/), and groups
    // chosen as `how` says.
    template <class Columns>
    SparseStatus count_weighed(Columns &columns, GroupCounting how, SparseSelection kept, std::int64_t first,
                               std::int64_t last, std::int64_t *counts, const Progress &progress) const;
    template <class Sharing>
    SparseStatus count_sharing(Sharing &sharing, GroupCounting how, SparseForm form, std::int64_t first,
                               std::int64_t last, std::int64_t *counts, const Progress &progress) const;
    // The most nodes a block of the range meets, if its walked columns that
    // keep every pair are filled in blocks (as forced, or where the
    // range's first balls share enough and the counters pay); 0 if they
    // are not. Costs a step of the range's input. (Counting in blocks never
    // paid: a count's counters are already a stamp a node, with no gather.)
    std::int64_t block_slots(std::int64_t first, std::int64_t last) const;
    // Fill of walked columns that keep every pair, in blocks of up to
    // `slots` nodes met.
    SparseStatus fill_in_blocks(std::int64_t slots, SparseForm form, std::int64_t first, std::int64_t last,
                                SparseResult result, const Progress &progress) const;
    template <class Columns>
    SparseStatus fill_with(Columns &columns, GroupCounting how, SparseSelection kept, std::int64_t first,
                           std::int64_t last, SparseResult result, const Progress &progress) const;

    SparseGraph graph_;
    std::int64_t largest_degree_ = 0; // the largest neighbourhood's size
    QuotientTable quotients_;
    GroupCounting grouping_ = GroupCounting::by_cost;
    BlockWalking blocks_ = BlockWalking::by_cost;
    bool forced_cpu_ = false;
    CpuFeatures cpu_;
};

} // namespace quorvel
