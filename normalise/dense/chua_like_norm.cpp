// chua_like_norm: the shared-neighbour similarity of every pair of nodes.
//
// The weight of a pair depends on the neighbourhoods only through three
// integers, the pair's common count and the two neighbourhood sizes, so any
// exact way of counting gives the same bits. Two are used, whichever costs
// less for the graph at hand (normalise/cpu/counting_cost.h): accumulation over
// compressed neighbourhoods for sparse graphs, popcount over bit rows for
// dense ones. Both write the result a whole column (or tile) at a time, in
// memory order.
#include <cstdint>

#include "normalise/dense/dense.h"
#include "normalise/dense/accumulated_weights.h"
#include "normalise/dense/bit_row_weights.h"
#include "normalise/cpu/counting_cost.h"
#include "normalise/dense/kernels/kernels.h"
#include "normalise/dense/neighbourhoods.h"

namespace quorvel {

bool write_shared_neighbour_weights(const double *source, double *result, std::int64_t n, const Progress &progress)
{
    const Kernels kernels = kernels_for_call(Routine::shared_neighbour_weights, n);
    // Bit rows cost the same for any graph of n nodes; accumulation grows
    // with the edges, and a hub that sits in nearly every neighbourhood
    // makes it slow without making the graph dense. A hub in every
    // neighbourhood, or with every node in its own, costs accumulation
    // nothing: its share is added once for all pairs, and an all-positive
    // matrix is accumulated as fast as it is read. Reading stops as soon as
    // accumulation would cost more time than bit rows, or its compressed
    // columns more memory: a dense matrix never costs the scratch of its
    // compressed columns, nor a graph with near-hubs the whole read.
    Neighbourhoods neighbourhoods;
    switch (neighbourhoods.read(source, n, kernels.find_positive_rows, bit_row_bytes(n),
                                accumulation_work_limit(n, kernels.cpu))) {
    case Neighbourhoods::Reading::out_of_memory:
        return false;
    case Neighbourhoods::Reading::over_limit:
        return write_bit_row_weights(source, result, n, kernels, progress);
    case Neighbourhoods::Reading::done:
        break;
    }
    NodeSets holders;
    if (!neighbourhoods.find_holders(holders))
        return false;
    return write_accumulated_weights(result, n, neighbourhoods.sets(), holders, kernels, progress,
                                     neighbourhoods.hubs());
}

} // namespace quorvel
