// chua_like_norm: the shared-neighbour similarity of every pair of nodes.
//
// The weight of a pair depends on the neighbourhoods only through three
// integers, the pair's common count and the two neighbourhood sizes, so any
// exact way of counting gives the same bits. Two are used, whichever costs
// less for the graph at hand: accumulation over compressed neighbourhoods
// for sparse graphs, popcount over bit rows for dense ones. Both write the
// result a whole column (or tile) at a time, in memory order.
#include <cstdint>
#include <limits>

#include "lists/sentinel.h"
#include "module/export.h"
#include "normalise/accumulated_weights.h"
#include "normalise/bit_row_weights.h"
#include "normalise/cpu_features.h"
#include "normalise/matrix.h"
#include "normalise/neighbourhoods.h"
#include "normalise/shared_neighbour_weights.h"

namespace quorvel {

bool write_shared_neighbour_weights(const double *source, double *result, std::int64_t n)
{
    const CpuFeatures cpu = detect_cpu_features();
    // Neighbourhoods larger than the bit rows belong to a graph so dense
    // that bit rows count faster too: reading stops there, so a dense
    // matrix never costs the scratch of its compressed columns.
    Neighbourhoods neighbourhoods;
    switch (neighbourhoods.read(source, n, cpu, bit_row_bytes(n))) {
    case Neighbourhoods::Reading::out_of_memory:
        return false;
    case Neighbourhoods::Reading::too_many_edges:
        return write_bit_row_weights(source, result, n, cpu);
    case Neighbourhoods::Reading::done:
        break;
    }
    double accumulation_work = 0.0;
    if (!neighbourhoods.holder_work(accumulation_work))
        return false;

    // A hub that sits in every neighbourhood makes accumulation slow without
    // making the graph dense: bit rows, whose cost does not depend on the
    // edges, take over wherever they cost less.
    if (cheaper_counting(n, accumulation_work, cpu) == Counting::bit_rows) {
        neighbourhoods.release();
        return write_bit_row_weights(source, result, n, cpu);
    }
    NodeSets holders;
    if (!neighbourhoods.find_holders(holders))
        return false;
    return write_accumulated_weights(result, n, neighbourhoods.sets(), holders, cpu);
}

Counting cheaper_counting(std::int64_t n, double accumulation_work, CpuFeatures cpu)
{
    return accumulation_work > bit_row_work(n, cpu) ? Counting::bit_rows : Counting::accumulation;
}

} // namespace quorvel

extern "C" void chua_like_norm(double *matrix, const int32_t *n_address)
{
    const int32_t n = *n_address;
    if (n <= 0)
        return;
    // The weights do not need the sentinel, but a call with work to do makes
    // it, as init_list would (and, like init_list, leaves it missing if even
    // that node cannot be allocated).
    quorvel::make_sentinel();

    if (!quorvel::write_shared_neighbour_weights(matrix, matrix, n)) {
        // Out of memory: no successful call can leave a NaN, so a host that
        // looks can tell.
        const std::size_t elements = quorvel::position(0, n, n);
        for (std::size_t e = 0; e < elements; ++e)
            matrix[e] = std::numeric_limits<double>::quiet_NaN();
    }
}
