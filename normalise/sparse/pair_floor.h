// What a pair must reach to be stored: enough common neighbours and enough
// weight. A pair's weight grows with its common count, but for each count
// it also depends on both sizes, so the two thresholds are tested apart.
#pragma once

#include <cstdint>

namespace quorvel {

struct PairFloor {
    double weight;       // >= 0.0
    std::int32_t shared; // >= 1: every stored pair shares a neighbour

    // Whether a pair with `common` common neighbours and weight `w` is kept.
    bool keeps(std::int32_t common, double w) const { return common >= shared && w >= weight; }

    // Whether anything that shares a neighbour may be left out: if not,
    // counting needs no weights and filling tests none.
    bool prunes() const { return weight > 0.0 || shared > 1; }
};

} // namespace quorvel
