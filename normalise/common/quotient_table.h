// The quotients 2c / (deg + c + 1) of shared_quotient for small common
// counts c, for every neighbourhood size up to the largest, as both routes
// count them. Most pairs that share anything share one or two neighbours,
// so the same divisions are made once per call instead of millions of
// times and looked up; a size's row is one cache line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/common/pair_weight.h"
#include "normalise/common/scratch.h"

namespace quorvel {

class QuotientTable {
public:
    // The common counts tabulated: c < counts.
    static constexpr std::int32_t counts = 8;

    // The table of the sizes 0 ... largest_degree.
    static std::int64_t bytes(std::int64_t largest_degree)
    {
        return static_cast<std::int64_t>(sizeof(double)) * counts * (largest_degree + 1);
    }

    // Tabulates the sizes 0 ... largest_degree. False if out of memory.
    bool make(std::int64_t largest_degree)
    {
        const auto sizes = static_cast<std::size_t>(largest_degree) + 1;
        if (!table_.allocate(sizes * counts))
            return false;
        for (std::size_t degree = 0; degree < sizes; ++degree)
            for (std::int32_t c = 0; c < counts; ++c)
                table_[degree * counts + static_cast<std::size_t>(c)] =
                    shared_quotient(c, static_cast<std::int32_t>(degree));
        return true;
    }

    // The tabulated quotients of one size, indexed by c < counts.
    const double *row(std::int32_t degree) const { return table_.get() + static_cast<std::size_t>(degree) * counts; }

    // shared_quotient(c, degree), looked up where it is tabulated.
    double quotient(std::int32_t c, std::int32_t degree) const
    {
        return c < counts ? row(degree)[c] : shared_quotient(c, degree);
    }

    // The weight of a pair sharing c neighbours, of neighbourhoods of
    // degree_k and degree_j nodes: the same whichever of the two columns it
    // is written in, as the product of the quotients commutes.
    double pair_weight(std::int32_t c, std::int32_t degree_k, std::int32_t degree_j) const
    {
        return quotient(c, degree_k) * quotient(c, degree_j);
    }

    void release() { table_.release(); }

private:
    Scratch<double> table_;
};

} // namespace quorvel
