// Turning a column of common counts into the column of the result, and
// writing it into the matrix: the kernels' type, the walk over a column's
// cache lines that they share, and the portable kernel. A result far larger
// than the caches is not read again soon: stores that go straight to memory
// save reading each line in before overwriting it, and computing a line's
// weights just before its store lets the computing run while earlier lines
// are still on their way (normalise/kernels/x86_kernels.cpp). The choice is
// made in normalise/kernels/kernels.cpp.
#pragma once

#include <algorithm>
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

// Orders a weigher's writes before whatever the caller does next.
using StoreFence = void (*)();

void weigh_column_portable(double *to, CommonCounts column);

// For weighers that need no fence.
void no_fence();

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

// Calls line(first, count) for the runs of a column that share a 64-byte
// line of `to`, in order: whole lines of eight elements, but for a first and
// a last line that the column fills only in part.
constexpr std::int64_t line_elements = 8;

template <class Line>
__attribute__((always_inline)) inline void for_each_line(const double *to, std::int64_t n, Line line)
{
    const auto offset = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(to) % 64 / sizeof(double));
    std::int64_t first = 0;
    if (offset != 0) {
        first = std::min(line_elements - offset, n);
        line(0, first);
    }
    for (; first + line_elements <= n; first += line_elements)
        line(first, line_elements);
    if (first < n)
        line(first, n - first);
}

// Weighs a column one element at a time, a line at a time, and hands each
// line's weights to store_line(to, weights, count). Most counts of a sparse
// graph's column are zero: a line of them is written without weighing each.
template <class StoreLine>
__attribute__((always_inline)) inline void weigh_column_by_lines(double *to, CommonCounts column,
                                                                 StoreLine store_line)
{
    for_each_line(to, column.n, [&](std::int64_t first, std::int64_t count) {
        double weights[line_elements];
        std::int32_t any = 0;
        for (std::int64_t j = 0; j < count; ++j)
            any |= column.common[first + j];
        for (std::int64_t j = 0; j < count; ++j)
            weights[j] = any == 0 ? 0.0 : weight_of(column, first + j);
        if (any != 0)
            std::fill(column.common + first, column.common + first + count, 0);
        store_line(to + first, weights, count);
    });
}

} // namespace quorvel
