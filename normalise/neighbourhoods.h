// Which nodes are neighbours, read once from the matrix into compressed
// columns: the neighbourhood of node k is the increasing list of rows whose
// element in column k is greater than zero, with k itself always among them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/positive_rows.h"
#include "normalise/scratch.h"

namespace quorvel {

// A family of n sets of nodes, each an increasing run of `members`:
// set k is members[start[k]] ... members[start[k + 1] - 1].
struct NodeSets {
    const std::size_t *start = nullptr;
    const std::int32_t *members = nullptr;

    std::int64_t size(std::int64_t k) const { return static_cast<std::int64_t>(start[k + 1] - start[k]); }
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

class Neighbourhoods {
public:
    enum class Reading { done, over_limit, out_of_memory };

    // Reads the n x n matrix with `find_positive_rows`. Stops with over_limit, holding nothing, once
    // the neighbourhoods would take more than `byte_limit`, or counting
    // common neighbours by accumulation over them more work than
    // `work_limit`: the sum, over the nodes, of the squared number of
    // neighbourhoods that hold each.
    Reading read(const double *matrix, std::int64_t n, PositiveRowFinder find_positive_rows, std::size_t byte_limit,
                 double work_limit);

    // The neighbourhoods, N_k.
    NodeSets sets() const { return {start_.get(), members_.get()}; }

    // The holders: for each node i, the increasing list of nodes whose
    // neighbourhood holds i. For a symmetric pattern they are the
    // neighbourhoods themselves and cost nothing; otherwise they are built
    // here. False if the scratch cannot be allocated.
    bool find_holders(NodeSets &holders);

    void release();

private:
    std::int64_t n_ = 0;
    Scratch<std::size_t> start_;
    Scratch<std::int32_t> members_;
    Scratch<std::size_t> holder_start_;
    Scratch<std::int32_t> holder_members_;
};

} // namespace quorvel
