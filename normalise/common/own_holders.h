// Whether n sets are their own transpose, the holders of each node i being
// N_i itself: a symmetric pattern, for which both routes keep no holders of
// their own. Decided by walking the sets once, in the order the transpose
// would place them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "normalise/common/node_sets.h"

namespace quorvel {

// The sets of a tile of the walk: their places so far fit on the stack,
// and each block walks a few members of each.
constexpr std::size_t own_holders_tile = 256;

// How many i a block of the walk takes: a block's next members should sit
// in few enough lines and pages to stay at hand, but each block costs a
// step for every set, which should stay a small part of the members walked.
inline std::size_t own_holders_block(std::size_t n, std::size_t members)
{
    constexpr std::size_t members_in_reach = std::size_t{1} << 18; // 1 MiB of them
    constexpr std::size_t nodes_in_reach = 128;
    constexpr std::size_t steps_per_block_step = 8;
    const std::size_t by_members = std::clamp(members / members_in_reach, std::size_t{1}, std::size_t{8});
    const std::size_t by_nodes = std::min((n + nodes_in_reach - 1) / nodes_in_reach,
                                          members / (steps_per_block_step * std::max(n, std::size_t{1})));
    const std::size_t blocks = std::max(by_members, by_nodes);
    return std::max((n + blocks - 1) / blocks, std::size_t{1});
}

// Walks the sets in increasing k as the transpose would place them: the
// holders of i are N_i exactly when each k that holds i comes next in N_i.
// Most graphs users hand over are undirected, and a directed one is
// usually found out at its first few nodes. cursor is scratch for n.
// Calls walked(k, steps) as parts of set k are walked, steps being, summed
// over those members i, one more than the sets before k that hold i: the
// work of finding k's entries above the diagonal, which the sparse route
// keeps.
//
// Each step reads the next member of some N_i: on a dense graph every i
// is a page or more away from the others, more pages and lines than the
// processor keeps at hand. So the i are taken in blocks, each few enough
// for their next members to stay in the first-level cache and its
// translations, and the sets in tiles of a few hundred, every set of a
// tile walked once per block on from where the block before left it.
// Each i still meets its holders in increasing k: the tiles are taken in
// increasing k, every block within each.
template <class Walked> bool sets_are_own_holders(NodeSets sets, std::size_t n, std::size_t *cursor, Walked walked)
{
    std::copy(sets.start, sets.start + n, cursor);
    const std::size_t per_block = own_holders_block(n, sets.start[n]);
    std::size_t next[own_holders_tile]; // each set's first member the blocks so far left
    for (std::size_t tile = 0; tile < n; tile += own_holders_tile) {
        const std::size_t tile_end = std::min(n, tile + own_holders_tile);
        std::copy(sets.start + tile, sets.start + tile_end, next);
        for (std::size_t a = 0; a < n; a += per_block) {
            const auto b = static_cast<std::int32_t>(std::min(n, a + per_block));
            for (std::size_t k = tile; k < tile_end; ++k) {
                std::size_t e = next[k - tile];
                const std::size_t end = sets.start[k + 1];
                std::int64_t steps = 0;
                for (; e != end && sets.members[e] < b; ++e) {
                    const auto i = static_cast<std::size_t>(sets.members[e]);
                    if (cursor[i] == sets.start[i + 1] || sets.members[cursor[i]] != static_cast<std::int32_t>(k))
                        return false;
                    steps += static_cast<std::int64_t>(cursor[i]++ - sets.start[i]) + 1;
                }
                next[k - tile] = e;
                walked(k, steps);
            }
        }
    }
    // Every member of every N_i was met, since the sets hold as many
    // members as were walked.
    return true;
}

} // namespace quorvel
