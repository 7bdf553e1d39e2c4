// What every door of the sparse route checks of a matrix in compressed
// sparse columns that it is handed, in one place: the column starts run from
// 0 to the number of entries without decreasing, and every row index is a
// node. A matrix that passes can be read without leaving its arrays.
#pragma once

#include <cstdint>

#include "normalise/sparse/sparse.h"

namespace quorvel {

// What can be checked without reading the columns: n >= 0, the starts
// given, the first 0 and the last `entries`, rows given where there are
// entries.
inline bool frame_is_valid(std::int64_t n, SparseColumns matrix, std::int64_t entries)
{
    return n >= 0 && matrix.column_start != nullptr && entries >= 0 && matrix.column_start[0] == 0 &&
           matrix.column_start[n] == entries && (entries == 0 || matrix.rows != nullptr);
}

// A column's bounds, its start already known to be in [0, entries].
inline bool column_is_valid(std::int64_t begin, std::int64_t end, std::int64_t entries)
{
    return begin <= end && end <= entries;
}

inline bool row_is_valid(std::int32_t row, std::int64_t n) { return row >= 0 && row < n; }

// Whether the rows of entries [begin, end) strictly increase: a column in
// the usual order, sorted and with no row stored twice.
inline bool rows_increase(const std::int32_t *rows, std::int64_t begin, std::int64_t end)
{
    for (std::int64_t p = begin + 1; p < end; ++p)
        if (rows[p] <= rows[p - 1])
            return false;
    return true;
}

// The frame, then the columns [first, last) (0 <= first <= last <= n): their
// starts within [0, entries] and never decreasing, every row index in
// [0, n). Reads the range's starts and rows once. Returns the first fault
// found, as a phrase that names the argument ("a row index lies outside
// 0 .. n - 1"), or null if there is none.
const char *column_fault(std::int64_t n, SparseColumns matrix, std::int64_t entries, std::int64_t first,
                         std::int64_t last);

} // namespace quorvel
