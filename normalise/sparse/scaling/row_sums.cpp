#include "normalise/sparse/scaling/row_sums.h"

#include <algorithm>
#include <cstddef>

#include "normalise/common/matrix.h"
#include "normalise/common/scratch.h"
#include "normalise/common/sizes.h"
#include "normalise/sparse/column_checks.h"
#include "normalise/sparse/plan/column_duplicates.h"

namespace quorvel {

void dense_row_sums(const double *matrix, std::int64_t n, double *sums)
{
    std::fill(sums, sums + n, 0.0);
    // Column by column, in memory order; each row's sum still takes its
    // elements from column 0 on.
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < n; ++i)
            sums[i] += matrix[position(i, j, n)];
}

bool sparse_row_sums(std::int64_t n, SparseColumns matrix, double *sums)
{
    bool in_order = true;
    for (std::int64_t j = 0; j < n && in_order; ++j)
        in_order = rows_increase(matrix.rows, matrix.column_start[j], matrix.column_start[j + 1]);
    // For columns out of order: each row's element so far in the current
    // column, and the last column that met the row.
    Scratch<double> element;
    Scratch<std::int32_t> met;
    Scratch<std::int32_t> distinct;
    if (!in_order) {
        if (!element.allocate(index(n)) || !met.allocate(index(n)) || !distinct.allocate(index(n)))
            return false;
        std::fill(met.get(), met.get() + n, -1);
    }

    std::fill(sums, sums + n, 0.0);
    for (std::int64_t j = 0; j < n; ++j) {
        const std::int64_t begin = matrix.column_start[j];
        const std::int64_t end = matrix.column_start[j + 1];
        if (in_order || rows_increase(matrix.rows, begin, end)) {
            for (std::int64_t e = begin; e < end; ++e)
                sums[matrix.rows[e]] += 0.0 + matrix.values[e];
            continue;
        }
        // The rows were checked: never -1.
        const std::int64_t rows = sum_duplicates(matrix, n, begin, end, static_cast<std::int32_t>(j), met.get(),
                                                 element.get(), distinct.get());
        for (std::int64_t r = 0; r < rows; ++r)
            sums[distinct[index(r)]] += element[index(distinct[index(r)])];
    }
    return true;
}

} // namespace quorvel
