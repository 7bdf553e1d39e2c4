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

struct UniversalNodes {
    const std::uint8_t *is_universal = nullptr; // a flag per node; null when there are none
    std::int64_t count = 0;
};

class Neighbourhoods {
public:
    enum class Reading { done, over_limit, out_of_memory };

    // Reads the n x n matrix with `find_positive_rows`. Stops with over_limit, holding nothing, once
    // the neighbourhoods would take more than `byte_limit`, or counting
    // common neighbours by accumulation over them more work than
    // `work_limit`: the sum, over the nodes that are not universal, of the
    // squared number of neighbourhoods that hold each.
    Reading read(const double *matrix, std::int64_t n, PositiveRowFinder find_positive_rows, std::size_t byte_limit,
                 double work_limit);

    // The neighbourhoods, N_k.
    NodeSets sets() const { return sets_.view(); }

    // The universal nodes, those in every neighbourhood (a hub joined to
    // every node): every pair shares them, so accumulation counts them once
    // for all pairs instead of once for each.
    UniversalNodes universal() const { return {universal_.get(), universal_count_}; }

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
    Scratch<std::uint8_t> universal_; // a flag per node, kept only when there are any
    std::int64_t universal_count_ = 0;
};

} // namespace quorvel
