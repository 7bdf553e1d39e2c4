// Which nodes are neighbours, read once from the matrix into compressed
// columns: the neighbourhood of node k is the increasing list of rows whose
// element in column k is greater than zero, with k itself always among them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/common/node_sets.h"
#include "normalise/common/scratch.h"
#include "normalise/dense/kernels/positive_rows.h"

namespace quorvel {

class Neighbourhoods {
public:
    enum class Reading { done, over_limit, out_of_memory };

    // Reads the n x n matrix with `find_positive_rows`. Stops with over_limit, holding nothing, once
    // the neighbourhoods would take more than `byte_limit`, or counting
    // common neighbours by accumulation over them more work than
    // `work_limit`: the sum, over the nodes, of the squared number of
    // neighbourhoods that hold each.
    Reading read(const double *matrix, std::int64_t n, PositiveRowFinder find_positive_rows, std::size_t byte_limit,
                 double work_limit);

    // The neighbourhoods, N_k.
    NodeSets sets() const { return sets_.view(); }

    // The holders: for each node i, the increasing list of nodes whose
    // neighbourhood holds i. For a symmetric pattern they are the
    // neighbourhoods themselves and cost nothing; otherwise they are built
    // here. False if the scratch cannot be allocated.
    bool find_holders(NodeSets &holders);

    void release();

private:
    std::int64_t n_ = 0;
    NodeSetArrays sets_;
    NodeSetArrays holders_;
};

} // namespace quorvel
