#include "normalise/dense/accumulated_weights.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "normalise/common/matrix.h"
#include "normalise/common/pair_weight.h"
#include "normalise/common/quotient_table.h"
#include "normalise/common/scratch.h"

namespace quorvel {
namespace {

// Columns written between two reports of progress.
constexpr std::int64_t columns_per_block = 64;

// For each neighbour i of k, every node j whose neighbourhood holds i shares
// i with k: count(j) once for each.
template <class Count>
__attribute__((always_inline)) inline void count_common(NodeSets neighbourhoods, NodeSets holders, std::int64_t k,
                                                        Count count)
{
    for (std::size_t e = neighbourhoods.start[k]; e < neighbourhoods.start[k + 1]; ++e) {
        const auto i = static_cast<std::size_t>(neighbourhoods.members[e]);
        for (std::size_t h = holders.start[i]; h < holders.start[i + 1]; ++h)
            count(static_cast<std::size_t>(holders.members[h]));
    }
}

// With wide vectors: column k of the result as counts, four bytes a node,
// which stay in the first-level cache for the scattered increments; the
// kernels' weigher turns each line of counts into weights as it stores it,
// and sets the counts back to zero.
bool write_weighing_counts(double *matrix, std::int64_t n, NodeSets neighbourhoods, NodeSets holders,
                           const Kernels &kernels, const Progress &progress)
{
    const auto size = static_cast<std::size_t>(n);
    Scratch<std::int32_t> common(size);
    Scratch<std::int32_t> degree(size);
    Scratch<double> one(size), two(size);
    QuotientTable quotients;
    if (!common || !degree || !one || !two || !quotients.make(n))
        return false;
    std::fill(common.get(), common.get() + size, 0);
    for (std::int64_t k = 0; k < n; ++k) {
        const auto degree_k = static_cast<std::int32_t>(neighbourhoods.size(k));
        degree[static_cast<std::size_t>(k)] = degree_k;
        one[static_cast<std::size_t>(k)] = quotients.quotient(1, degree_k);
        two[static_cast<std::size_t>(k)] = quotients.quotient(2, degree_k);
    }

    const bool finished = progress.in_blocks(0, n, columns_per_block, [&](std::int64_t first, std::int64_t last) {
        for (std::int64_t k = first; k < last; ++k) {
            count_common(neighbourhoods, holders, k, [&](std::size_t j) { ++common[j]; });
            kernels.weigh_column(matrix + position(0, k, n),
                                 {common.get(), degree.get(), one.get(), two.get(), &quotients, k, n});
        }
        return true;
    });
    kernels.finish_stores();
    return finished;
}

// For each neighbour i of k in the stored sets, counts one in the slot of
// every node whose stored set holds i, and lists in `touched` the slots it
// finds at zero; returns how many it lists.
template <class Slot>
__attribute__((always_inline)) inline std::size_t count_touched(NodeSets neighbourhoods, NodeSets holders,
                                                                std::int64_t k, Slot *slots, std::int32_t *touched)
{
    // (Written out, not with count_common: a count captured by reference
    // would live in memory.)
    std::size_t touched_count = 0;
    for (std::size_t e = neighbourhoods.start[k]; e < neighbourhoods.start[k + 1]; ++e) {
        const auto i = static_cast<std::size_t>(neighbourhoods.members[e]);
        for (std::size_t h = holders.start[i]; h < holders.start[i + 1]; ++h) {
            const auto j = static_cast<std::size_t>(holders.members[h]);
            // Without a branch: whether j is new is close to a coin toss.
            touched[touched_count] = static_cast<std::int32_t>(j);
            touched_count += slots[j]++ == 0;
        }
    }
    return touched_count;
}

// Without: each weight placed in a column of scratch, which is stored whole.
// The hubs are left out of the sets, and their share is added here: every
// pair shares the u = hubs.universal universal nodes, so a pair that shares
// no other has the weight of u common neighbours, the product of two
// quotients that each node has once for all its pairs; a full node shares
// all of N_j with node j, a weight that depends on j alone.
bool write_placing_weights(double *matrix, std::int64_t n, NodeSets neighbourhoods, NodeSets holders,
                           const Kernels &kernels, const Progress &progress, Hubs hubs)
{
    const auto size = static_cast<std::size_t>(n);
    const auto u = static_cast<std::int32_t>(hubs.universal);
    // Column k of the result, one slot per node j. Without universal nodes
    // a slot holds first the count of neighbours j shares with k, then the
    // bits of the pair's weight: a count of 0 and the weight +0.0 are both
    // all zero bits, so the slots of nodes that share nothing with k need no
    // second visit. With them every slot is written: the weight of u common
    // neighbours in one pass, then the weights of the pairs that share more,
    // from counts kept apart.
    Scratch<std::uint64_t> column(size);
    Scratch<std::int32_t> counts(u > 0 ? size : 0);
    Scratch<std::int32_t> touched(size + 1); // the slots that hold a count
    Scratch<std::int32_t> degree(size);
    Scratch<double> universal_quotient(u > 0 ? size : 0); // shared_quotient(u, degree[j])
    // The bits of pair_weight(degree[j], degree[j], n): a full node's column,
    // but for its diagonal.
    Scratch<std::uint64_t> full_weight(hubs.full > 0 ? size : 0);
    Scratch<std::int32_t> full_nodes(static_cast<std::size_t>(hubs.full));
    QuotientTable quotients;
    if (!column || !touched || !degree || (u > 0 && (!counts || !universal_quotient)) ||
        (hubs.full > 0 && (!full_weight || !full_nodes)) || !quotients.make(n))
        return false;
    std::fill(column.get(), column.get() + size, 0);
    if (u > 0)
        std::fill(counts.get(), counts.get() + size, 0);
    std::size_t full_count = 0;
    for (std::int64_t k = 0; k < n; ++k) {
        const auto node = static_cast<std::size_t>(k);
        degree[node] = static_cast<std::int32_t>(hubs.degree(neighbourhoods, k, n));
        if (u > 0)
            universal_quotient[node] = shared_quotient(u, degree[node]);
        if (hubs.full > 0)
            full_weight[node] =
                std::bit_cast<std::uint64_t>(pair_weight(degree[node], degree[node], static_cast<std::int32_t>(n)));
        if (hubs.is_full_node(k))
            full_nodes[full_count++] = static_cast<std::int32_t>(k);
    }

    const bool finished = progress.in_blocks(0, n, columns_per_block, [&](std::int64_t first, std::int64_t last) {
        for (std::int64_t k = first; k < last; ++k) {
            if (hubs.is_full_node(k)) {
                // N_k is every node: the pair of k and j shares N_j.
                std::uint64_t &diagonal = full_weight[static_cast<std::size_t>(k)];
                const std::uint64_t kept = diagonal;
                diagonal = 0; // +0.0
                kernels.store_column(matrix + position(0, k, n), full_weight.get(), n);
                diagonal = kept;
                continue;
            }
            const std::int32_t degree_k = degree[static_cast<std::size_t>(k)];
            const double *quotients_k = quotients.row(degree_k);
            const auto weight_of = [&](std::int32_t c, std::size_t j) {
                const std::int32_t degree_j = degree[j];
                return std::bit_cast<std::uint64_t>(c < QuotientTable::counts
                                                        ? quotients_k[c] * quotients.row(degree_j)[c]
                                                        : pair_weight(c, degree_k, degree_j));
            };
            std::size_t touched_count = 0;
            if (u > 0) {
                touched_count = count_touched(neighbourhoods, holders, k, counts.get(), touched.get());
                const double universal_k = shared_quotient(u, degree_k);
                for (std::size_t j = 0; j < size; ++j)
                    column[j] = std::bit_cast<std::uint64_t>(universal_k * universal_quotient[j]);
                for (std::size_t t = 0; t < touched_count; ++t) {
                    const auto j = static_cast<std::size_t>(touched[t]);
                    column[j] = weight_of(counts[j] + u, j);
                    counts[j] = 0;
                }
            } else {
                touched_count = count_touched(neighbourhoods, holders, k, column.get(), touched.get());
                for (std::size_t t = 0; t < touched_count; ++t) {
                    const auto j = static_cast<std::size_t>(touched[t]);
                    column[j] = weight_of(static_cast<std::int32_t>(column[j]), j);
                }
            }
            // No stored set holds a full node: its slot was not counted.
            for (std::size_t f = 0; f < full_count; ++f)
                column[static_cast<std::size_t>(full_nodes[f])] = full_weight[static_cast<std::size_t>(k)];
            column[static_cast<std::size_t>(k)] = 0; // the diagonal, +0.0

            kernels.store_column(matrix + position(0, k, n), column.get(), n);
            // (The full nodes' slots are never counted in, and every column
            // writes them again; with universal nodes, every slot.)
            if (u == 0)
                for (std::size_t t = 0; t < touched_count; ++t)
                    column[static_cast<std::size_t>(touched[t])] = 0;
        }
        return true;
    });
    kernels.finish_stores();
    return finished;
}

} // namespace

bool write_accumulated_weights(double *matrix, std::int64_t n, NodeSets neighbourhoods, NodeSets holders,
                               const Kernels &kernels, const Progress &progress, Hubs hubs)
{
    // Weighing every line of every column pays only eight lanes at a time;
    // one at a time, placing the weights of the nodes that share anything
    // costs less. With universal nodes every pair shares something, and
    // the weigher's counts would not start at zero, and a full node's
    // weights are not counted at all: they are placed.
    return kernels.cpu.wide_vectors && hubs.universal == 0 && hubs.full == 0
               ? write_weighing_counts(matrix, n, neighbourhoods, holders, kernels, progress)
               : write_placing_weights(matrix, n, neighbourhoods, holders, kernels, progress, hubs);
}

} // namespace quorvel
