/*
 * Builds a larger graph from repeated copies of a small one by fixing every node's new id first,
 * then writing the columns in the order of those ids.
 */
#include "relabelled_copies.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "support/graph_generator.h"

namespace quorvel_bench {

using quorvel_test::Csc;

Csc copies_of(const Csc &graph, std::int32_t copies, bool shuffle, std::uint64_t seed)
{
    // Widened before multiplying, but the total must still fit 32 bits, as node ids and result.n
    // do.
    const std::int64_t total = static_cast<std::int64_t>(graph.n) * copies;
    std::vector<std::int32_t> new_id(static_cast<std::size_t>(total));
    for (std::int64_t v = 0; v < total; ++v)
        new_id[static_cast<std::size_t>(v)] = static_cast<std::int32_t>(v);
    // Without shuffle the ids stay the identity and the seed has no effect.
    if (shuffle) {
        quorvel_test::RandomChoices choices(seed);
        for (std::int64_t v = total - 1; v > 0; --v)
            std::swap(new_id[static_cast<std::size_t>(v)],
                      new_id[static_cast<std::size_t>(choices.up_to(static_cast<std::uint64_t>(v)))]);
    }
    // The inverse of new_id: columns are appended in new order, so each must find the old node it
    // comes from.
    std::vector<std::int32_t> old_id(new_id.size());
    for (std::size_t v = 0; v < new_id.size(); ++v)
        old_id[static_cast<std::size_t>(new_id[v])] = static_cast<std::int32_t>(v);
    Csc result;
    result.n = static_cast<std::int32_t>(total);
    result.column_start.reserve(new_id.size() + 1);
    result.rows.reserve(graph.rows.size() * static_cast<std::size_t>(copies));
    result.values.reserve(result.rows.capacity());
    result.column_start.push_back(0);
    std::vector<std::pair<std::int32_t, double>> column;
    for (std::int32_t c = 0; c < result.n; ++c) {
        const std::int32_t old = old_id[static_cast<std::size_t>(c)];
        // With graph.n = 5, old id 13 is node 3 of copy 2; its row 4 becomes new_id[14], so edges
        // stay within their copy.
        const std::int32_t copy = old / graph.n, j = old % graph.n;
        column.clear();
        for (std::int64_t e = graph.column_start[static_cast<std::size_t>(j)];
             e < graph.column_start[static_cast<std::size_t>(j) + 1]; ++e)
            column.emplace_back(new_id[static_cast<std::size_t>(copy) * static_cast<std::size_t>(graph.n) +
                                       static_cast<std::size_t>(graph.rows[static_cast<std::size_t>(e)])],
                                graph.values[static_cast<std::size_t>(e)]);
        // Renaming can break the order of the rows; sorting pairs restores it and keeps each value
        // with its row.
        std::sort(column.begin(), column.end());
        for (const auto &[row, value] : column) {
            result.rows.push_back(row);
            result.values.push_back(value);
        }
        result.column_start.push_back(static_cast<std::int64_t>(result.rows.size()));
    }
    return result;
}

} // namespace quorvel_bench
