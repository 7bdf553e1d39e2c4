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
};

} // namespace quorvel
