#include "normalise/dense/neighbourhoods.h"

#include <algorithm>

#include "normalise/common/matrix.h"
#include "normalise/common/own_holders.h"

namespace quorvel {

Neighbourhoods::Reading Neighbourhoods::read(const double *matrix, std::int64_t n,
                                             PositiveRowFinder find_positive_rows, std::size_t byte_limit,
                                             double work_limit)
{
    const auto column_room = static_cast<std::size_t>(n);
    const std::size_t limit = std::max(byte_limit / sizeof(std::int32_t), column_room);
    n_ = n;
    // How many stored sets read so far hold each node, and the work that
    // makes: a node that many neighbourhoods hold adds up fast. A full
    // node's set is not stored, and holds no node for the work.
    Scratch<std::int64_t> held(column_room);
    if (!sets_.start.allocate(column_room + 1) || !held || !full_.allocate(column_room))
        return Reading::out_of_memory;
    std::fill(held.get(), held.get() + n, 0);
    std::fill(full_.get(), full_.get() + n, 0);
    double work = 0.0;
    full_count_ = 0;
    // The nodes that every stored set read so far holds, each held by all
    // of them: they may still prove universal, and their work is not
    // counted until a set leaves them out.
    std::int64_t candidates = n;
    const auto work_beyond_universal = [&](std::int64_t columns) {
        const auto stored = static_cast<double>(columns - full_count_);
        return work - static_cast<double>(candidates) * stored * stored;
    };

    // The number of edges is known only at the end: grow geometrically, so
    // that each element is still read exactly once, but never past the
    // limit, which a dense matrix reaches early.
    std::size_t capacity = std::min(std::max(4 * column_room, std::size_t{1024}), limit);
    if (!sets_.members.resize(capacity))
        return Reading::out_of_memory;
    std::size_t used = 0;
    for (std::int64_t k = 0; k < n; ++k) {
        const bool room_left = capacity - used >= column_room || used + column_room <= limit;
        if (work_beyond_universal(k) > work_limit || !room_left) {
            release();
            return Reading::over_limit;
        }
        if (capacity - used < column_room) {
            capacity = std::min(std::max(2 * capacity, used + column_room), limit);
            if (!sets_.members.resize(capacity))
                return Reading::out_of_memory;
        }
        sets_.start[static_cast<std::size_t>(k)] = used;
        // The column's own diagonal element is never read: every node is
        // its own neighbour, whatever the matrix holds there.
        const double *column = matrix + position(0, k, n);
        std::int32_t *out = sets_.members.get() + used;
        std::int64_t count = find_positive_rows(column, 0, k, out);
        out[count++] = static_cast<std::int32_t>(k);
        count += find_positive_rows(column, k + 1, n, out + count);
        if (count == n) {
            // Every candidate is still held by every stored set.
            full_[static_cast<std::size_t>(k)] = 1;
            ++full_count_;
            continue;
        }
        const std::int64_t stored_before = k - full_count_;
        std::int64_t still_held_by_all = 0;
        for (std::int64_t e = 0; e < count; ++e) {
            std::int64_t &held_i = held[static_cast<std::size_t>(out[e])];
            still_held_by_all += held_i == stored_before;
            work += static_cast<double>(2 * held_i + 1); // (h + 1)^2 - h^2
            ++held_i;
        }
        candidates = still_held_by_all;
        used += static_cast<std::size_t>(count);
    }
    sets_.start[static_cast<std::size_t>(n)] = used;
    if (work_beyond_universal(n) > work_limit) {
        release();
        return Reading::over_limit;
    }
    if (full_count_ == 0)
        full_.release();
    universal_count_ = candidates;
    if (candidates > 0)
        leave_out_universal(held.get(), n - full_count_);
    return Reading::done;
}

void Neighbourhoods::leave_out_universal(const std::int64_t *held, std::int64_t held_by_all)
{
    // In place: each set moves down by the universal members of the sets
    // before it, which start[] still tells until it is rewritten.
    std::size_t kept = 0;
    std::size_t from = 0;
    for (std::int64_t k = 0; k < n_; ++k) {
        const std::size_t end = sets_.start[static_cast<std::size_t>(k) + 1];
        sets_.start[static_cast<std::size_t>(k)] = kept;
        for (; from < end; ++from) {
            const std::int32_t i = sets_.members[from];
            sets_.members[kept] = i;
            kept += held[static_cast<std::size_t>(i)] != held_by_all;
        }
    }
    sets_.start[static_cast<std::size_t>(n_)] = kept;
}

bool Neighbourhoods::find_holders(NodeSets &holders)
{
    const std::size_t n = static_cast<std::size_t>(n_);
    const NodeSets sets = this->sets();

    Scratch<std::size_t> cursor(n + 1);
    if (!cursor)
        return false;
    if (sets_are_own_holders(sets, n, cursor.get(), [](std::size_t, std::int64_t) {})) {
        holders = sets;
        return true;
    }

    // Otherwise transpose.
    if (!holders_.start.allocate(n + 1) || !holders_.members.allocate(sets.start[n]))
        return false;
    transpose(sets, n, holders_.start.get(), holders_.members.get(), cursor.get(), [](std::size_t, std::size_t) {});
    holders = holders_.view();
    return true;
}

void Neighbourhoods::release()
{
    sets_.release();
    holders_.release();
    full_.release();
    universal_count_ = 0;
    full_count_ = 0;
}

} // namespace quorvel
