#include "normalise/sparse/plan/locality_order.h"

#include <algorithm>

#include "normalise/common/scratch.h"
#include "normalise/common/touch.h"

namespace quorvel {
namespace {

// On a graph numbered at random each node the queue holds costs a miss for
// its lists' starts, then one for each list, each waiting on the one
// before: so the nodes queued far ahead of the head have both asked for,
// the starts twice as far ahead as the lists they point to, and the lists
// of the nodes just ahead are loaded (common/touch.h), which brings in
// those whose prefetch the processor dropped. Whether a member was met is
// a bit, all of them few enough to stay in the cache.
void fetch_ahead(NodeSets neighbourhoods, NodeSets holders, const std::int32_t *queue, std::size_t head,
                 std::size_t tail)
{
    constexpr std::size_t ahead = 8;
    if (head + 8 * ahead < tail) {
        __builtin_prefetch(neighbourhoods.start + queue[head + 8 * ahead]);
        __builtin_prefetch(holders.start + queue[head + 8 * ahead]);
    }
    if (head + 4 * ahead < tail) {
        const auto k = static_cast<std::size_t>(queue[head + 4 * ahead]);
        __builtin_prefetch(neighbourhoods.members + neighbourhoods.start[k]);
        __builtin_prefetch(neighbourhoods.members + neighbourhoods.start[k] + 16);
        __builtin_prefetch(holders.members + holders.start[k]);
        __builtin_prefetch(holders.members + holders.start[k] + 16);
    }
    if (head + ahead < tail) {
        const auto k = static_cast<std::size_t>(queue[head + ahead]);
        for (std::size_t e = neighbourhoods.start[k]; e < neighbourhoods.start[k + 1]; e += 16)
            touch(neighbourhoods.members[e]);
        for (std::size_t e = holders.start[k]; e < holders.start[k + 1]; e += 16)
            touch(holders.members[e]);
    }
}

} // namespace

bool order_by_locality(NodeSets neighbourhoods, NodeSets holders, std::size_t n, std::int32_t *local_of,
                       std::int32_t *caller_of, std::int32_t *walk_order)
{
    Scratch<std::int32_t> next(n / locality_block_nodes + 1);
    Scratch<std::uint64_t> met(n / 64 + 1);
    if (!next || !met)
        return false;
    std::int32_t *queue = walk_order; // caller's labels until the end
    // Breadth first: a node's bit in met is set when it is met, and
    // local_of is then its place in the queue.
    std::fill(met.get(), met.get() + n / 64 + 1, 0);
    std::size_t tail = 0;
    const auto meet = [&](std::int32_t node) {
        const auto i = static_cast<std::size_t>(node);
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if ((met[i / 64] & bit) == 0) {
            met[i / 64] |= bit;
            local_of[i] = static_cast<std::int32_t>(tail);
            queue[tail++] = node;
        }
    };
    for (std::size_t seed = 0; seed < n; ++seed) {
        if (tail == n)
            break;
        if ((met[seed / 64] >> (seed % 64) & 1) != 0)
            continue;
        meet(static_cast<std::int32_t>(seed));
        for (std::size_t head = tail - 1; head < tail; ++head) {
            fetch_ahead(neighbourhoods, holders, queue, head, tail);
            const auto k = static_cast<std::int64_t>(queue[head]);
            for (std::size_t e = neighbourhoods.start[k]; e < neighbourhoods.start[k + 1]; ++e)
                meet(neighbourhoods.members[e]);
            for (std::size_t e = holders.start[k]; e < holders.start[k + 1]; ++e)
                meet(holders.members[e]);
        }
    }
    // Every block holds locality_block_nodes places but the last: block b's
    // labels start at b times that, and go to its nodes in the caller's
    // order.
    const std::size_t blocks = (n + locality_block_nodes - 1) / locality_block_nodes;
    for (std::size_t b = 0; b < blocks; ++b)
        next[b] = static_cast<std::int32_t>(b * locality_block_nodes);
    for (std::size_t k = 0; k < n; ++k) {
        const std::int32_t label = next[static_cast<std::size_t>(local_of[k]) / locality_block_nodes]++;
        local_of[k] = label;
        caller_of[label] = static_cast<std::int32_t>(k);
    }
    for (std::size_t place = 0; place < n; ++place)
        walk_order[place] = local_of[walk_order[place]];
    return true;
}

} // namespace quorvel
