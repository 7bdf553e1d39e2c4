#include "normalise/sparse/plan/transpose_in_buckets.h"

#include <algorithm>

#include "normalise/common/scratch.h"

namespace quorvel {
namespace {

// Nodes a bucket spans, as a power of two: enough for a bucket's holder
// lists (4 bytes a member) to fill about a megabyte, no more than would
// keep the buckets being dealt to within the translations a core keeps.
unsigned bucket_shift(std::size_t n, std::size_t members)
{
    constexpr std::size_t bucket_bytes = std::size_t{1} << 20;
    constexpr std::size_t most_buckets = 2048;
    const std::size_t per_node = std::max<std::size_t>(members / std::max<std::size_t>(n, 1), 1);
    unsigned shift = 0;
    while ((std::size_t{4} * per_node << (shift + 1)) <= bucket_bytes)
        ++shift;
    while ((n >> shift) >= most_buckets)
        ++shift;
    return shift;
}

} // namespace

bool transpose_in_buckets(NodeSets sets, std::size_t n, std::size_t *holder_start, std::int32_t *holder_members,
                          std::int64_t *upper_work)
{
    const std::size_t total = sets.start[n];
    const unsigned shift = bucket_shift(n, total);
    const std::size_t span = std::size_t{1} << shift;
    const std::size_t buckets = (n + span - 1) / span;
    Scratch<std::size_t> bucket_start(buckets + 1);
    Scratch<std::size_t> dealt(buckets);
    // A member's node within its bucket, then its rank among that node's
    // holders.
    Scratch<std::uint32_t> place(std::max<std::size_t>(total, 1));
    Scratch<std::uint32_t> held(span);
    if (!bucket_start || !dealt || !place || !held)
        return false;

    std::fill(bucket_start.get(), bucket_start.get() + buckets + 1, 0);
    for (std::size_t e = 0; e < total; ++e)
        ++bucket_start[(static_cast<std::size_t>(sets.members[e]) >> shift) + 1];
    std::size_t largest = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        largest = std::max(largest, bucket_start[b + 1]);
        bucket_start[b + 1] += bucket_start[b];
    }
    Scratch<std::int32_t> copy(std::max<std::size_t>(largest, 1));
    if (!copy)
        return false;

    // Each bucket's members in increasing k, dealt into the part of the
    // holder lists its nodes' lists will fill.
    std::copy(bucket_start.get(), bucket_start.get() + buckets, dealt.get());
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t e = sets.start[k]; e < sets.start[k + 1]; ++e) {
            const auto i = static_cast<std::size_t>(sets.members[e]);
            const std::size_t at = dealt[i >> shift]++;
            holder_members[at] = static_cast<std::int32_t>(k);
            place[at] = static_cast<std::uint32_t>(i & (span - 1));
        }

    for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t first = bucket_start[b];
        const std::size_t last = bucket_start[b + 1];
        const std::size_t low = b << shift;
        const std::size_t nodes = std::min(span, n - low);
        std::fill(held.get(), held.get() + nodes, 0);
        for (std::size_t at = first; at < last; ++at)
            ++held[place[at]];
        std::size_t list = first;
        for (std::size_t j = 0; j < nodes; ++j) {
            holder_start[low + j] = list;
            list += held[j];
            held[j] = 0;
        }
        std::copy(holder_members + first, holder_members + last, copy.get());
        for (std::size_t at = first; at < last; ++at) {
            const std::uint32_t j = place[at];
            const std::uint32_t rank = held[j]++;
            holder_members[holder_start[low + j] + rank] = copy[at - first];
            place[at] = rank;
        }
    }
    holder_start[n] = total;

    // The sets dealt again, in the same order: each member meets its rank.
    std::copy(bucket_start.get(), bucket_start.get() + buckets, dealt.get());
    upper_work[0] = 0;
    for (std::size_t k = 0; k < n; ++k) {
        std::int64_t work = 0;
        for (std::size_t e = sets.start[k]; e < sets.start[k + 1]; ++e)
            work += static_cast<std::int64_t>(place[dealt[static_cast<std::size_t>(sets.members[e]) >> shift]++]) + 1;
        upper_work[k + 1] = upper_work[k] + work;
    }
    return true;
}

} // namespace quorvel
