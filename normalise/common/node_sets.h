// Sets of nodes in compressed form, as both routes hold neighbourhoods, and
// their transpose: for each node, the sets that hold it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/common/scratch.h"

namespace quorvel {

// A family of n sets of nodes, each an increasing run of `members`:
// set k is members[start[k]] ... members[start[k + 1] - 1].
struct NodeSets {
    const std::size_t *start = nullptr;
    const std::int32_t *members = nullptr;

    std::int64_t size(std::int64_t k) const { return static_cast<std::int64_t>(start[k + 1] - start[k]); }
};

// Node sets that own their arrays, from malloc.
struct NodeSetArrays {
    Scratch<std::size_t> start;
    Scratch<std::int32_t> members;

    NodeSets view() const { return {start.get(), members.get()}; }

    void release()
    {
        start.release();
        members.release();
    }
};

// Transposes the n sets into their holders: for each node i, the
// increasing list of the sets that hold i, written to holder_start (room
// for n + 1) and holder_members (room for every member); cursor is scratch
// for n. Calls placed(k, held) for each member of each set k, where held is
// the number of sets before k that hold the same member.
template <class Placed>
void transpose(NodeSets sets, std::size_t n, std::size_t *holder_start, std::int32_t *holder_members,
               std::size_t *cursor, Placed placed)
{
    // Count the holders of each node, then place them: walking the sets in
    // increasing k places each node's holders in increasing order.
    const std::size_t total = sets.start[n];
    for (std::size_t i = 0; i <= n; ++i)
        holder_start[i] = 0;
    for (std::size_t e = 0; e < total; ++e)
        ++holder_start[static_cast<std::size_t>(sets.members[e]) + 1];
    for (std::size_t i = 0; i < n; ++i)
        holder_start[i + 1] += holder_start[i];
    for (std::size_t i = 0; i < n; ++i)
        cursor[i] = holder_start[i];
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t e = sets.start[k]; e < sets.start[k + 1]; ++e) {
            const auto i = static_cast<std::size_t>(sets.members[e]);
            placed(k, cursor[i] - holder_start[i]);
            holder_members[cursor[i]++] = static_cast<std::int32_t>(k);
        }
}

} // namespace quorvel
