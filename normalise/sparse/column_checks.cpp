#include "normalise/sparse/column_checks.h"

namespace quorvel {

bool columns_are_valid(std::int64_t n, SparseColumns matrix, std::int64_t entries, std::int64_t first,
                       std::int64_t last)
{
    if (!frame_is_valid(n, matrix, entries) || matrix.column_start[first] < 0)
        return false;
    for (std::int64_t j = first; j < last; ++j) {
        const std::int64_t begin = matrix.column_start[j];
        const std::int64_t end = matrix.column_start[j + 1];
        if (!column_is_valid(begin, end, entries))
            return false;
        for (std::int64_t e = begin; e < end; ++e)
            if (!row_is_valid(matrix.rows[e], n))
                return false;
    }
    return true;
}

} // namespace quorvel
