#include "normalise/sparse/sparse_similarity.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <type_traits>

#include "normalise/common/pair_weight.h"
#include "normalise/common/sizes.h"
#include "normalise/sparse/column_work.h"
#include "normalise/sparse/range_sweep.h"
#include "normalise/sparse/walk/column_order.h"
#include "normalise/sparse/walk/column_runs.h"
#include "normalise/sparse/walk/column_weights.h"
#include "normalise/sparse/walk/holder_walk.h"

namespace quorvel {
namespace {

// The most entries any of `columns` columns holds, by their positions.
std::size_t longest_column(const std::int64_t *column_start, std::int64_t columns)
{
    std::int64_t longest = 0;
    for (std::int64_t c = 0; c < columns; ++c)
        longest = std::max(longest, column_start[c + 1] - column_start[c]);
    return index(longest);
}

using Walked = SparseGraph::Walked;

} // namespace

SparseStatus SparseSimilarity::read(std::int64_t n, SparseColumns matrix, std::int64_t entries)
{
    const SparseStatus status = graph_.read(n, matrix, entries);
    if (status != SparseStatus::ok)
        return status;
    const NodeSets sets = graph_.neighbourhoods();
    largest_degree_ = 0;
    for (std::int64_t k = 0; k < n; ++k)
        largest_degree_ = std::max(largest_degree_, sets.size(k));
    if (!quotients_.make(largest_degree_)) {
        graph_.release();
        return SparseStatus::out_of_memory;
    }
    return SparseStatus::ok;
}

// Columns with large neighbourhoods are counted in groups on bit rows
// (normalise/sparse/groups/column_groups.h), the rest by walking their holders.
bool SparseSimilarity::choose_groups(ColumnGroups &groups, SparseForm form, std::int64_t first,
                                     std::int64_t last) const
{
    return groups.choose(graph_, form, first, last, grouping_, forced_cpu_ ? cpu_ : detect_cpu_features());
}

SparseStatus SparseSimilarity::count(SparseSelection kept, std::int64_t first, std::int64_t last, std::int64_t *counts,
                                     const Progress &progress) const
{
    // Every stored weight is positive: a floor of no weight and one common
    // neighbour keeps every pair that shares one, and counting those needs
    // no weights.
    const PairFloor floor = kept.floor();
    if (!floor.prunes())
        return count_sharing(kept.form, first, last, counts, progress);
    const std::int64_t least_size = floor.least_size(largest_degree_);
    const NodeSets sets = graph_.neighbourhoods();
    if (least_size > largest_degree_) {
        std::fill(counts, counts + (last - first), 0);
        return sweep_known_range(first, last, progress) ? SparseStatus::ok : SparseStatus::cancelled;
    }
    ColumnWeights columns(graph_, quotients_);
    ColumnGroups groups;
    ColumnOrder order;
    if (first < last && (!columns.allocate() || !choose_groups(groups, kept.form, first, last) ||
                         !order.make(columns.walked(), size(), first, last)))
        return SparseStatus::out_of_memory;
    const auto count_group = [&](std::size_t g) {
        groups.count(g, true);
        // Written nowhere: only counted.
        std::int64_t kept_pairs[group_columns] = {};
        groups.write_columns(g, floor, quotients_, nullptr, nullptr, kept_pairs, kept_pairs);
        for (std::size_t c = 0; c < groups.size(g); ++c)
            counts[groups.column(g, c) - first] = kept_pairs[c];
        return true;
    };
    const auto count_column = [&](std::int64_t position, std::int64_t j, std::int64_t end) {
        if (sets.size(j) < least_size) {
            counts[j - first] = 0;
            return true;
        }
        std::int64_t count = 0;
        columns.take_column(kept.form, order, position, end, [&](std::size_t, std::int32_t common, double weight) {
            count += floor.keeps(common, weight);
        });
        counts[j - first] = count;
        return true;
    };
    const bool finished = sweep_range(order, groups, first, last, progress, count_group, count_column);
    return finished ? SparseStatus::ok : SparseStatus::cancelled;
}

SparseStatus SparseSimilarity::count_sharing(SparseForm form, std::int64_t first, std::int64_t last,
                                             std::int64_t *counts, const Progress &progress) const
{
    // The column that last met each node, in the walk's labels: a node is
    // counted once per column however many neighbours it shares with it.
    const Walked graph = graph_.walked();
    Scratch<std::int32_t> met;
    ColumnGroups groups;
    ColumnOrder order;
    if (first < last) {
        if (!met.allocate(index(size())) || !choose_groups(groups, form, first, last) ||
            !groups.share_once(last) || !order.make(graph, size(), first, last))
            return SparseStatus::out_of_memory;
        std::fill(met.get(), met.get() + size(), -1);
    }
    const auto count_group = [&](std::size_t g) {
        groups.count(g, false);
        groups.count_entries(g, [&](std::int32_t j, std::int64_t count) { counts[j - first] = count; });
        return true;
    };
    const auto count_column = [&](std::int64_t position, std::int64_t j, std::int64_t end) {
        const auto column = static_cast<std::int32_t>(j);
        const std::int64_t w = order.walked(position);
        met[index(w)] = column; // the diagonal is not stored
        std::int64_t count = 0;
        prefetch_holders(graph, order, position, end);
        walk_sharing(graph, form, w, j, [&](std::int32_t k) {
            count += met[index(k)] != column;
            met[index(k)] = column;
        });
        counts[j - first] = count;
        return true;
    };
    const bool finished = sweep_range(order, groups, first, last, progress, count_group, count_column);
    return finished ? SparseStatus::ok : SparseStatus::cancelled;
}

SparseStatus SparseSimilarity::fill(SparseSelection kept, std::int64_t first, std::int64_t last, SparseResult result,
                                    const Progress &progress) const
{
    const PairFloor floor = kept.floor();
    const std::int64_t least_size = floor.least_size(largest_degree_);
    const NodeSets sets = graph_.neighbourhoods();
    if (least_size > largest_degree_) {
        // Nothing to write: the positions must give every column none.
        for (std::int64_t c = 0; c < last - first; ++c)
            if (result.column_start[c + 1] != result.column_start[c])
                return SparseStatus::invalid_argument;
        return sweep_known_range(first, last, progress) ? SparseStatus::ok : SparseStatus::cancelled;
    }
    ColumnWeights columns(graph_, quotients_);
    ColumnGroups groups;
    ColumnOrder order;
    ColumnRuns runs;
    const Walked &walked = columns.walked();
    if (first < last &&
        (!columns.allocate() || !choose_groups(groups, kept.form, first, last) ||
         !groups.mirror(last, result.column_start) ||
         !order.make(walked, size(), first, last) ||
         (walked.caller_of != nullptr && !runs.allocate(longest_column(result.column_start, last - first)))))
        return SparseStatus::out_of_memory;
    bool numbered = true;
    // Compiled twice: a fill that keeps every pair tests nothing.
    const auto write_blocks = [&](auto pruned) {
        const auto keeps = [&](std::int32_t common, double weight) {
            return !decltype(pruned)::value || floor.keeps(common, weight);
        };
        const auto write_group = [&](std::size_t g) {
            groups.count(g, true);
            std::int64_t positions[group_columns], ends[group_columns];
            for (std::size_t c = 0; c < groups.size(g); ++c) {
                const std::int64_t j = groups.column(g, c);
                const ColumnEntries out = result.column(j - first);
                positions[c] = groups.resume(j, out.position);
                ends[c] = out.end;
            }
            groups.write_columns(g, floor, quotients_, result.rows, result.values, positions, ends);
            for (std::size_t c = 0; c < groups.size(g); ++c)
                numbered = numbered && positions[c] == ends[c];
            return numbered;
        };
        const auto write_column = [&](std::int64_t position, std::int64_t j, std::int64_t end) {
            ColumnEntries out = result.column(j - first);
            const std::int64_t column_begin = out.position;
            if (sets.size(j) < least_size) {
                numbered = column_begin == out.end;
                return numbered;
            }
            if (walked.caller_of == nullptr) {
                columns.take_column(kept.form, order, position, end,
                                    [&](std::size_t k, std::int32_t common, double weight) {
                                        if (keeps(common, weight))
                                            out.keep(static_cast<std::int32_t>(k), weight);
                                    });
            } else {
                // Gathered in the walk's order, written in the caller's.
                runs.clear();
                columns.take_column(kept.form, order, position, end,
                                    [&](std::size_t k, std::int32_t common, double weight) {
                                        if (keeps(common, weight))
                                            keep_entry(out.position, out.end,
                                                       [&](std::int64_t) { runs.add(walked.caller_of[k], weight); });
                                    });
                if (out.position == out.end)
                    runs.write_sorted(result.rows + column_begin, result.values + column_begin);
            }
            // Counted with another form or threshold: the column would
            // not fit, or would leave positions unwritten.
            numbered = out.position == out.end;
            return numbered;
        };
        return sweep_range(order, groups, first, last, progress, write_group, write_column);
    };
    const bool finished = floor.prunes() ? write_blocks(std::true_type{}) : write_blocks(std::false_type{});
    if (!numbered)
        return SparseStatus::invalid_argument;
    return finished ? SparseStatus::ok : SparseStatus::cancelled;
}

void SparseSimilarity::split(SparseForm form, std::int64_t parts, std::int32_t *bounds) const
{
    // Sums of whole steps, exact in double far past any graph memory holds.
    const auto work = [&](std::int64_t j) { return static_cast<double>(column_walk_steps(graph_, form, j)); };
    double total = 0.0;
    for (std::int64_t j = 0; j < size(); ++j)
        total += work(j);

    // Each bound is the first column at which the work done so far reaches
    // the share of the parts before it.
    bounds[0] = 0;
    std::int64_t part = 1;
    double done = 0.0;
    for (std::int64_t j = 0; j < size() && part < parts; ++j) {
        while (part < parts && done >= total * static_cast<double>(part) / static_cast<double>(parts))
            bounds[part++] = static_cast<std::int32_t>(j);
        done += work(j);
    }
    for (; part <= parts; ++part)
        bounds[part] = static_cast<std::int32_t>(size());
}

} // namespace quorvel
