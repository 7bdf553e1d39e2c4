// A column whose rows are out of order or stored twice, taken as densifying
// the matrix takes it: each row once, its value the sum of its entries in
// storage order. The graph's reading and the row sums both need that sum,
// and must agree on it to the bit.
#pragma once

#include <cstdint>

#include "normalise/common/sizes.h"
#include "normalise/sparse/column_checks.h"
#include "normalise/sparse/sparse.h"

namespace quorvel {

// Reads entries [begin, end) of column `column` of the n x n matrix, its
// bounds already checked: writes each row to `distinct` once, in the order
// the rows are first met, and to sums[row] that row's values added in
// storage order from 0.0 (1.0 an entry for a pattern). met (n of them) is
// the last column that met each row: no row may hold `column` before, each
// row met holds it after. Returns how many rows it wrote, or -1 at the
// first row outside [0, n).
inline std::int64_t sum_duplicates(SparseColumns matrix, std::int64_t n, std::int64_t begin, std::int64_t end,
                                   std::int32_t column, std::int32_t *met, double *sums, std::int32_t *distinct)
{
    std::int64_t count = 0;
    for (std::int64_t p = begin; p < end; ++p) {
        if (!row_is_valid(matrix.rows[p], n))
            return -1;
        const auto row = index(matrix.rows[p]);
        if (met[row] != column) {
            met[row] = column;
            sums[row] = 0.0;
            distinct[count++] = matrix.rows[p];
        }
        sums[row] += matrix.values == nullptr ? 1.0 : matrix.values[p];
    }
    return count;
}

} // namespace quorvel
