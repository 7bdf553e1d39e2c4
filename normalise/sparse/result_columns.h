// Where the similarity's entries go, and the one rule by which every writer
// puts them there: the range's columns in the caller's arrays, and each
// column's share of them.
#pragma once

#include <cstdint>

namespace quorvel {

// The one write rule: an entry kept is stored while its column has room,
// and counted whether or not it was, so that a column counted with another
// form or threshold ends at another position than its end (which the
// driver reports) and nothing is ever written past the end. store(p) puts
// the entry at position p. A writer that stores several entries at once
// does so only where they all fit, and otherwise follows this rule entry
// by entry.
template <class Store> void keep_entry(std::int64_t &position, std::int64_t end, Store store)
{
    if (position < end)
        store(position);
    ++position;
}

// One column's entries: rows and values from `position`, never at or past
// `end`.
struct ColumnEntries {
    std::int32_t *rows;
    double *values;
    std::int64_t position;
    std::int64_t end;

    void keep(std::int32_t row, double weight)
    {
        keep_entry(position, end, [&](std::int64_t p) {
            rows[p] = row;
            values[p] = weight;
        });
    }
};

// Where fill writes columns [first, last): column j from
// column_start[j - first] to column_start[j - first + 1], rows and values
// at the same positions.
struct SparseResult {
    const std::int64_t *column_start;
    std::int32_t *rows;
    double *values;

    // Column `first + c`'s entries, from its start.
    ColumnEntries column(std::int64_t c) const { return {rows, values, column_start[c], column_start[c + 1]}; }
};

} // namespace quorvel
