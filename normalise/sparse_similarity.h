// The shared-neighbour similarity of a sparse graph, written as a sparse
// matrix: the pairs that share at least one neighbour, and only those, each
// with the bits the dense routine gives the pair.
//
// The result is made in steps over column ranges, so that a host can size
// and allocate it before it is written and run ranges on threads of its
// own: count (each column's entries), fill (the entries above the diagonal)
// and, for both triangles, mirror (those below it, copied). Ranges of one
// step share nothing they write.
#pragma once

#include <cstdint>

#include "normalise/scratch.h"
#include "normalise/sparse_graph.h"

namespace quorvel {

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
    // form, for j in [first, last), and keeps the count above the diagonal
    // for mirror. False, writing nothing, if out of memory.
    bool count(SparseForm form, std::int64_t first, std::int64_t last, std::int64_t *counts);

    // The entries above the diagonal of columns [first, last), each column
    // from its start in increasing row order.
    bool fill(std::int64_t first, std::int64_t last, SparseResult result) const;

    // Both triangles: the entries below the diagonal of columns [first,
    // last), after their upper entries, once every column is filled.
    bool mirror(std::int64_t first, std::int64_t last, SparseResult result) const;

    // parts + 1 bounds of ranges of about equal work.
    void split(std::int64_t parts, std::int32_t *bounds) const;

private:
    double quotient(std::int32_t c, std::int32_t degree) const;

    SparseGraph graph_;
    std::int32_t largest_degree_ = 0;
    Scratch<double> quotients_;
    Scratch<std::int32_t> upper_counts_;
};

} // namespace quorvel
