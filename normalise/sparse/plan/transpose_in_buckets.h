// The transpose of a graph too large for the cache, and the upper work on
// the way, without a random access to memory per member.
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/common/node_sets.h"

namespace quorvel {

// The scratch transpose_in_buckets holds beside its output, at most, for
// `members` members in all: a place a member and the largest bucket's copy.
inline std::int64_t transpose_in_buckets_bytes(std::int64_t members) { return 8 * members; }

// As transpose (common/node_sets.h) writes holder_start and holder_members,
// the same lists in the same order, and upper_work as SparseGraph keeps it
// (running sums over the sets from 0 of, for each member i of set k, one
// more than the sets before k that hold i). False, having written nothing
// of use, if its scratch cannot be had.
//
// On a graph numbered at random every member's counter and holder list is
// a cache miss and a page walk away from the last. So the members are
// first dealt, in increasing k, into buckets of nodes few enough for their
// counters and holder lists to stay in the second-level cache; each bucket
// is then transposed alone, keeping its members in increasing k, and the
// sets walked again to sum the work each member's place gives, read back
// from the buckets in the order they were dealt.
bool transpose_in_buckets(NodeSets sets, std::size_t n, std::size_t *holder_start, std::int32_t *holder_members,
                          std::int64_t *upper_work);

} // namespace quorvel
