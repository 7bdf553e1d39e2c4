// Node labels of the plan's own, for graphs too large for the cache: nodes
// near each other in the graph get labels near each other, so that the
// per-node counters a column touches lie in a few cache lines' reach of
// the ones the column before touched, whatever order the caller numbered
// the nodes in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/common/node_sets.h"

namespace quorvel {

// Nodes are put in breadth-first order over the graph (neighbourhoods and
// holders both, component after component), cut into blocks of this many;
// within a block, labels follow the caller's, so that a column's entries
// sorted by local label are sorted by the caller's within each block, a
// few runs to merge. Columns are walked in the breadth-first order, each
// next to nodes it shares much with. A block's counters (8 bytes a node in
// a fill) fill a quarter of a core's second-level cache on the machines we
// target.
constexpr std::size_t locality_block_nodes = std::size_t{1} << 16;

// Whether a graph of n nodes gets labels of its own: not while a fill's
// counters for every node (8 bytes each) fit a core's second-level cache,
// where the caller's labels cost nothing and the merging would.
inline bool gets_local_labels(std::int64_t n) { return n > static_cast<std::int64_t>(4 * locality_block_nodes); }

// Writes local_of[k], node k's local label, caller_of[l], the node whose
// local label is l, and walk_order, the local labels in breadth-first
// order. False if its scratch (a bit a node, and a few bytes a block)
// cannot be had.
bool order_by_locality(NodeSets neighbourhoods, NodeSets holders, std::size_t n, std::int32_t *local_of,
                       std::int32_t *caller_of, std::int32_t *walk_order);

} // namespace quorvel
