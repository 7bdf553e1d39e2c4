// The shared-neighbour weight of two distinct nodes.
#pragma once

#include <cstdint>

namespace quorvel {

// c common neighbours; deg_a and deg_b the sizes of the two neighbourhoods.
// Each quotient 2c / (deg + c + 1) is rounded to double on its own and only
// then are the two multiplied: the result is in general not the double
// nearest to the exact product, and must not be "improved". IEEE
// multiplication commutes, so the order of the two quotients is free.
// c = 0 gives +0.0 exactly.
//
// The integers 2c and deg + c + 1 are formed in double arithmetic, where
// they are exact (all far below 2^53) and the loop over many pairs
// vectorises.
inline double shared_quotient(std::int32_t c, std::int32_t deg)
{
    const double common = static_cast<double>(c);
    return (2.0 * common) / (static_cast<double>(deg) + common + 1.0);
}

inline double pair_weight(std::int32_t c, std::int32_t deg_a, std::int32_t deg_b)
{
    return shared_quotient(c, deg_a) * shared_quotient(c, deg_b);
}

} // namespace quorvel
