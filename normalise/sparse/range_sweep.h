// The one loop over a range of columns that count, the count of sharing and
// fill all run: the columns in the range's order, in blocks between reports
// of progress, and in each block first the groups due by its end, then each
// column of it that no group takes. A way of counting or writing plugs in
// what it does with a group and with a walked column; the loop stays here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/common/progress.h"
#include "normalise/sparse/groups/column_groups.h"
#include "normalise/sparse/walk/column_order.h"

namespace quorvel {

// Columns worked out between two reports of progress: enough that a
// report costs nothing beside them, few enough that a host hears often.
constexpr std::int64_t columns_per_block = 256;

// The caller's columns below which every group of the range is due, once
// the columns of the order up to `end` are done: in the caller's order the
// column reached, so that groups interleave with the walked columns as
// their columns come; in the plan's own order all of them, first.
inline std::int64_t groups_due(const ColumnOrder &order, std::int64_t first, std::int64_t last, std::int64_t end)
{
    return order.follows_caller() ? first + end : last;
}

// Sweeps columns [first, last) in `order`: group(g) for each group of
// `groups` in turn, once it is due; column(position, j, end) for each
// column j that no group takes, at `position` of the order, the block
// ending at `end` (the columns worth fetching ahead for). Either returns
// false to stop the sweep at once. False if one did, or if the listener
// asked to stop (progress.cancelled() then says so).
template <class Group, class Column>
bool sweep_range(const ColumnOrder &order, const ColumnGroups &groups, std::int64_t first, std::int64_t last,
                 const Progress &progress, Group group, Column column)
{
    std::size_t next_group = 0;
    return progress.in_blocks(0, order.columns(), columns_per_block, [&](std::int64_t begin, std::int64_t end) {
        const std::int64_t due = groups_due(order, first, last, end);
        for (; next_group < groups.groups() && groups.first_column(next_group) < due; ++next_group)
            if (!group(next_group))
                return false;
        for (std::int64_t position = begin; position < end; ++position) {
            const std::int64_t j = order.column(position);
            if (!groups.takes(j) && !column(position, j, end))
                return false;
        }
        return true;
    });
}

// For a range whose every column is known without work: tells the listener
// block by block, as a sweep would. False if it asked to stop.
inline bool sweep_known_range(std::int64_t first, std::int64_t last, const Progress &progress)
{
    return progress.in_blocks(first, last, columns_per_block, [](std::int64_t, std::int64_t) { return true; });
}

} // namespace quorvel
