// What a pair must reach to be stored: enough common neighbours and enough
// weight. A pair's weight grows with its common count, but for each count
// it also depends on both sizes, so the two thresholds are tested apart.
#pragma once

#include <cstdint>

#include "normalise/common/pair_weight.h"

namespace quorvel {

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

    // The smallest neighbourhood size, of those up to `largest`, whose node
    // may have a pair that is kept; largest + 1 if there is none. Whether a
    // size may reach only grows with the size, so a column of a smaller
    // neighbourhood keeps no pair, and a floor that no node can reach (a
    // weight of 1 or more, a count past every neighbourhood) needs no
    // weighing at all.
    std::int64_t least_size(std::int64_t largest) const
    {
        std::int64_t below = 0, at = largest + 1; // below cannot reach; at can, or is past largest
        while (at - below > 1) {
            const std::int64_t middle = below + (at - below) / 2;
            if (reachable(static_cast<std::int32_t>(middle)))
                at = middle;
            else
                below = middle;
        }
        return at;
    }
};

} // namespace quorvel
