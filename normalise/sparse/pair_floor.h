// What a pair must reach to be stored: enough common neighbours and enough
// weight. A pair's weight grows with its common count, but for each count
// it also depends on both sizes, so the two thresholds are tested apart.
#pragma once

#include <cstdint>

#include "normalise/common/pair_weight.h"

namespace quorvel {

// The smallest x in (below, at) for which turns(x) holds, or at if none
// does: turns must hold from some x on and not before, as each test of a
// floor below only grows with the size or count it is asked of.
template <class Int, class Turns> Int first_turning(Int below, Int at, Turns turns)
{
    while (at - below > 1) {
        const Int middle = below + (at - below) / 2;
        if (turns(middle))
            at = middle;
        else
            below = middle;
    }
    return at;
}

struct PairFloor {
    double weight;       // >= 0.0
    std::int32_t shared; // >= 1: every stored pair shares a neighbour

    // Whether a pair with `common` common neighbours and weight `w` is kept.
    bool keeps(std::int32_t common, double w) const { return common >= shared && w >= weight; }

    // Whether anything that shares a neighbour may be left out: if not,
    // counting needs no weights and filling tests none.
    bool prunes() const { return weight > 0.0 || shared > 1; }

    // Whether some pair of a node whose neighbourhood holds `degree` nodes
    // may be kept. Two nodes share at most the smaller neighbourhood, c <=
    // degree, and each quotient 2c / (deg + c + 1), with c <= deg, is at
    // most 2c / (2c + 1): both are at most the quotient of c = deg = degree,
    // and rounding keeps that order, so no pair of the node weighs more
    // than pair_weight(degree, degree, degree).
    bool reachable(std::int32_t degree) const
    {
        return degree >= shared && pair_weight(degree, degree, degree) >= weight;
    }

    // The fewest common neighbours with which a pair of a node whose
    // neighbourhood holds `degree` nodes may be kept; degree + 1 if none
    // may. A node that shares c neighbours with it holds at least c, so by
    // the bound of reachable() no such pair weighs more than
    // pair_weight(c, c, degree), which only grows with c: a pair below the
    // count found is never weighed.
    std::int32_t least_common(std::int32_t degree) const
    {
        return first_turning(shared - 1, degree + 1,
                             [&](std::int32_t c) { return pair_weight(c, c, degree) >= weight; });
    }

    // For a node whose neighbourhood holds `degree` nodes, writes to
    // limit[c], for each c from 0 to degree, the largest neighbourhood
    // size, up to `largest`, of a node whose pair with it is kept when they
    // share c neighbours; -1 where there is none. For a given c a pair
    // weighs less the larger the other neighbourhood (each quotient only
    // falls as deg grows, and rounding keeps that order), and the other
    // holds at least c, so a pair is kept exactly when its size is at most
    // limit[c]: a test a pair makes without weighing, and without a branch.
    // Costs a few weights for each c, not for each pair.
    void size_limits(std::int32_t degree, std::int32_t largest, std::int32_t *limit) const
    {
        const std::int32_t least = least_common(degree);
        for (std::int32_t c = 0; c <= degree; ++c) {
            if (c < least) {
                limit[c] = -1;
                continue;
            }
            // c itself is kept, as c >= least.
            const std::int32_t cut = first_turning(
                c, largest + 1, [&](std::int32_t size) { return pair_weight(c, size, degree) < weight; });
            limit[c] = cut - 1;
        }
    }

    // The smallest neighbourhood size, of those up to `largest`, whose node
    // may have a pair that is kept; largest + 1 if there is none. Whether a
    // size may reach only grows with the size, so a column of a smaller
    // neighbourhood keeps no pair, and a floor that no node can reach (a
    // weight of 1 or more, a count past every neighbourhood) needs no
    // weighing at all.
    std::int64_t least_size(std::int64_t largest) const
    {
        return first_turning(std::int64_t{0}, largest + 1,
                             [&](std::int64_t size) { return reachable(static_cast<std::int32_t>(size)); });
    }
};

} // namespace quorvel
