/*
 * Checks a matrix in compressed sparse columns and returns the first fault as a fixed phrase, or
 * null if there is none. The order matters: n and the null pointer are tested before
 * column_start[n] is read, and a column's bounds before its rows.
 */
#include "normalise/sparse/column_checks.h"

namespace quorvel {

const char *column_fault(std::int64_t n, SparseColumns matrix, std::int64_t entries, std::int64_t first,
                         std::int64_t last)
{
    if (n < 0)
        return "n is negative";
    if (matrix.column_start == nullptr)
        return "column_start is NULL";
    if (entries < 0)
        return "entries is negative";
    if (matrix.column_start[0] != 0)
        return "column_start[0] is not 0";
    if (matrix.column_start[n] != entries)
        return "column_start[n] is not the number of entries";
    if (entries > 0 && matrix.rows == nullptr)
        return "rows is NULL, but there are entries";
    // Only the first start needs this test: the loop lets no later one fall below it.
    if (matrix.column_start[first] < 0)
        return "a column start is negative";
    for (std::int64_t j = first; j < last; ++j) {
        const std::int64_t begin = matrix.column_start[j];
        const std::int64_t end = matrix.column_start[j + 1];
        if (end < begin)
            return "column_start decreases";
        // Tested before the row loop, which end bounds.
        if (end > entries)
            return "a column start lies past the number of entries";
        for (std::int64_t e = begin; e < end; ++e)
            if (!row_is_valid(matrix.rows[e], n))
                return "a row index lies outside 0 .. n - 1";
    }
    return nullptr;
}

} // namespace quorvel
