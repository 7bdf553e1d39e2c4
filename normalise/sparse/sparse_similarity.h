// The shared-neighbour similarity of a sparse graph, written as a sparse
// matrix: the pairs that share at least one neighbour, and only those, each
// with the bits the dense routine gives the pair.
//
// The result is made in two steps over column ranges, so that a host can
// size and allocate it before it is written, and run ranges on threads of
// its own: count (each column's entries), then fill. Each column is worked
// out on its own, from the plan alone, so ranges share nothing they write.
#pragma once

#include <cstdint>

#include "normalise/common/scratch.h"
#include "normalise/kernels/cpu_features.h"
#include "normalise/sparse/column_groups.h"
#include "normalise/sparse/sparse_graph.h"

namespace quorvel {

// upper: the entries with row < column; full: both triangles. Neither
// holds the diagonal.
enum class SparseForm { upper, full };

// Where the result goes: compressed sparse columns whose column_start the
// host made from the counts.
struct SparseResult {
    const std::int64_t *column_start;
    std::int32_t *rows;
    double *values;
};

class SparseSimilarity {
public:
    // Reads the graph of n >= 0 nodes. False if out of memory.
    bool read(std::int64_t n, SparseColumns matrix);

    std::int64_t size() const { return graph_.size(); }

    // Writes to counts[j + 1] the number of entries of column j in the
    // form, for j in [first, last). False, writing nothing, if out of
    // memory.
    bool count(SparseForm form, std::int64_t first, std::int64_t last, std::int64_t *counts) const;

    // Writes columns [first, last) of the form, each from its start in
    // increasing row order. False, writing nothing, if out of memory.
    bool fill(SparseForm form, std::int64_t first, std::int64_t last, SparseResult result) const;

    // parts + 1 bounds of column ranges of about equal work in the form.
    void split(SparseForm form, std::int64_t parts, std::int32_t *bounds) const;

    // For tests: count columns on bit rows as `how` says, with the kernels
    // for `cpu`, in place of the choice by cost for this processor.
    void force_counting(GroupCounting how, CpuFeatures cpu)
    {
        grouping_ = how;
        forced_cpu_ = true;
        cpu_ = cpu;
    }

private:
    bool choose_groups(ColumnGroups &groups, SparseForm form, std::int64_t first, std::int64_t last) const;
    double quotient(std::int32_t c, std::int32_t degree) const;

    SparseGraph graph_;
    Scratch<double> quotients_;
    GroupCounting grouping_ = GroupCounting::by_cost;
    bool forced_cpu_ = false;
    CpuFeatures cpu_;
};

} // namespace quorvel
