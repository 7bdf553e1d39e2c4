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
    // Bit rows cost the same for any graph of n nodes; accumulation grows
    // with the edges, and a hub that sits in every neighbourhood makes it
    // slow without making the graph dense. Reading stops as soon as
    // accumulation would cost more time than bit rows, or its compressed
    // columns more memory: a dense matrix never costs the scratch of its
    // compressed columns, nor a graph with hubs the whole read.
    Neighbourhoods neighbourhoods;
    switch (neighbourhoods.read(source, n, cpu, bit_row_bytes(n), accumulation_work_limit(n, cpu))) {
    case Neighbourhoods::Reading::out_of_memory:
        return false;
    case Neighbourhoods::Reading::over_limit:
        return write_bit_row_weights(source, result, n, cpu);
    case Neighbourhoods::Reading::done:
        break;
    }
    NodeSets holders;
    if (!neighbourhoods.find_holders(holders))
        return false;
    return write_accumulated_weights(result, n, neighbourhoods.sets(), holders, cpu);
}

double accumulation_work_limit(std::int64_t n, CpuFeatures cpu)
{
    // One step of accumulation, a scattered increment and most of a weight,
    // takes about as long as six pairs of words counted by the scalar
    // popcount, bit_row_work's unit (measured at n = 2000 and 8000).
    constexpr double words_per_step = 6.0;
    return bit_row_work(n, cpu) / words_per_step;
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
