// Turning a column of common counts into the column of the result, and
// writing it into the matrix: the kernels' type, and the portable kernel
// that the vector kernels of normalise/dense/kernels/targets/x86_kernels.cpp are held to.
// Computing a line's weights just before its store lets the computing run
// while earlier lines are still on their way to memory; without wide
// vectors, weighing every line costs more than placing each weight in a
// column of scratch and storing that whole (normalise/dense/
// accumulated_weights.cpp).
#pragma once

#include <cstdint>

#include "normalise/common/pair_weight.h"
#include "normalise/common/quotient_table.h"

namespace quorvel {

// Node k's column of the result while it is still counts: common[j] is the
// number of neighbours node j shares with k, degree[j] the size of j's
// neighbourhood, one[j] and two[j] shared_quotient(1, degree[j]) and
// shared_quotient(2, degree[j]), for each of the n nodes. Most pairs that
// share anything share one or two neighbours: those quotients, node by
// node, are read in order, not looked up.
struct CommonCounts {
    std::int32_t *common;
    const std::int32_t *degree;
    const double *one;
    const double *two;
    const QuotientTable *quotients; // for every size up to the largest
    std::int64_t k;
    std::int64_t n;
};

// Writes to[j] = the weight of nodes k and j for each j != k and 0.0 to
// to[k], and sets every count back to zero.
using ColumnWeigher = void (*)(double *to, CommonCounts column);

void weigh_column_portable(double *to, CommonCounts column);

// The weight that `column` gives node j.
inline double weight_of(CommonCounts column, std::int64_t j)
{
    const std::int32_t c = column.common[j];
    if (c == 0 || j == column.k)
        return 0.0;
    const std::int32_t degree_k = column.degree[column.k];
    const std::int32_t degree_j = column.degree[j];
    return c < QuotientTable::counts ? column.quotients->row(degree_k)[c] * column.quotients->row(degree_j)[c]
                                     : pair_weight(c, degree_k, degree_j);
}

} // namespace quorvel
