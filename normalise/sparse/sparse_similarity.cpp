#include "normalise/sparse/sparse_similarity.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <type_traits>

#include "normalise/common/pair_weight.h"
#include "normalise/sparse/node_marks.h"

namespace quorvel {
namespace {

std::size_t index(std::int64_t i) { return static_cast<std::size_t>(i); }

// The nodes that share a neighbour with column j: for each i in N_j, the
// holders of i, those below j only for the upper form. j itself is among
// them, once for each of its neighbours. Calls visit(k) once per pair
// (k, i), with no order among the k.
template <class Visit> void walk_sharing(NodeSets sets, NodeSets holders, SparseForm form, std::int64_t j, Visit visit)
{
    for (std::size_t e = sets.start[j]; e < sets.start[j + 1]; ++e) {
        const auto i = index(sets.members[e]);
        const std::int32_t *h = holders.members + holders.start[i];
        const std::int32_t *end = holders.members + holders.start[i + 1];
        // The holders of i increase: the upper triangle's come first.
        if (form == SparseForm::upper)
            for (; h < end && *h < j; ++h)
                visit(*h);
        else
            for (; h < end; ++h)
                visit(*h);
    }
}

// The holder lists that columns to come will walk lie scattered through
// memory, each a cache miss or two when it is reached: they are asked for
// ahead, the lists' starts two columns ahead and the lists one column
// ahead, so the misses overlap the current column's work.
void prefetch_holders(NodeSets sets, NodeSets holders, std::int64_t j, std::int64_t last)
{
    if (j + 2 < last)
        for (std::size_t e = sets.start[j + 2]; e < sets.start[j + 3]; ++e)
            __builtin_prefetch(holders.start + sets.members[e]);
    if (j + 1 < last)
        for (std::size_t e = sets.start[j + 1]; e < sets.start[j + 2]; ++e)
            __builtin_prefetch(holders.members + holders.start[sets.members[e]]);
}

struct Shared {
    std::int32_t count;
    std::int32_t degree;
};

// Columns worked out between two reports of progress: enough that a
// report costs nothing beside them, few enough that a host hears often.
constexpr std::int64_t columns_per_block = 256;

// Works out whole columns of the similarity, weights and all. For each
// node, its degree and the number of neighbours it shares with the current
// column (zero again once the column is taken): side by side, so the
// weight finds the degree in the line the count brought into the cache.
class ColumnWeights {
public:
    ColumnWeights(const SparseGraph &graph, const QuotientTable &quotients) : graph_(graph), quotients_(quotients) {}

    bool allocate()
    {
        const std::int64_t n = graph_.size();
        const NodeSets sets = graph_.neighbourhoods();
        if (!shared_.allocate(index(n)) || !sharing_.allocate(n))
            return false;
        for (std::int64_t k = 0; k < n; ++k)
            shared_[index(k)] = {0, static_cast<std::int32_t>(sets.size(k))};
        sharing_.clear();
        return true;
    }

    // Calls take(k, weight) for each node k of the form that shares a
    // neighbour with column j, in increasing k. last bounds the columns
    // worth prefetching for.
    template <class Take> void take_column(SparseForm form, std::int64_t j, std::int64_t last, Take take)
    {
        const NodeSets sets = graph_.neighbourhoods();
        Shared *shared = shared_.get();
        prefetch_holders(sets, graph_.holders(), j, last);
        walk_sharing(sets, graph_.holders(), form, j, [&](std::int32_t k) {
            ++shared[index(k)].count;
            sharing_.mark(index(k));
        });
        shared[index(j)].count = 0;
        sharing_.unmark(index(j));

        const auto degree_j = static_cast<std::int32_t>(sets.size(j));
        sharing_.take_all([&](std::size_t k) {
            const Shared node = shared[k];
            shared[k].count = 0;
            // The pair's weight, the same whichever of the two columns it
            // is written in: the product of the quotients commutes.
            take(k, quotients_.quotient(node.count, node.degree) * quotients_.quotient(node.count, degree_j));
        });
    }

private:
    const SparseGraph &graph_;
    const QuotientTable &quotients_;
    Scratch<Shared> shared_;
    NodeMarks sharing_;
};

} // namespace

SparseStatus SparseSimilarity::read(std::int64_t n, SparseColumns matrix, std::int64_t entries)
{
    const SparseStatus status = graph_.read(n, matrix, entries);
    if (status != SparseStatus::ok)
        return status;
    const NodeSets sets = graph_.neighbourhoods();
    std::int64_t largest_degree = 0;
    for (std::int64_t k = 0; k < n; ++k)
        largest_degree = std::max(largest_degree, sets.size(k));
    if (!quotients_.make(largest_degree)) {
        graph_.release();
        return SparseStatus::out_of_memory;
    }
    return SparseStatus::ok;
}

// Columns with large neighbourhoods are counted in groups on bit rows
// (normalise/sparse/column_groups.h), the rest by walking their holders.
bool SparseSimilarity::choose_groups(ColumnGroups &groups, SparseForm form, std::int64_t first,
                                     std::int64_t last) const
{
    return groups.choose(graph_, form, first, last, grouping_, forced_cpu_ ? cpu_ : detect_cpu_features());
}

SparseStatus SparseSimilarity::count(SparseSelection kept, std::int64_t first, std::int64_t last, std::int64_t *counts,
                                     const Progress &progress) const
{
    // Every stored weight is positive: a threshold of zero keeps every pair
    // that shares a neighbour, and counting those needs no weights.
    if (!(kept.min_weight > 0.0))
        return count_sharing(kept.form, first, last, counts, progress);
    ColumnWeights columns(graph_, quotients_);
    ColumnGroups groups;
    if (first < last && (!columns.allocate() || !choose_groups(groups, kept.form, first, last)))
        return SparseStatus::out_of_memory;
    std::size_t next_group = 0;
    const bool finished = progress.in_blocks(first, last, columns_per_block, [&](std::int64_t begin, std::int64_t end) {
        for (; next_group < groups.groups() && groups.first_column(next_group) < end; ++next_group) {
            groups.count(next_group, true);
            // Written nowhere: only counted.
            std::int64_t kept_pairs[group_columns] = {};
            groups.write_columns(next_group, kept.min_weight, quotients_, nullptr, nullptr, kept_pairs, kept_pairs);
            for (std::size_t c = 0; c < groups.size(next_group); ++c)
                counts[groups.column(next_group, c) - first] = kept_pairs[c];
        }
        for (std::int64_t j = begin; j < end; ++j) {
            if (groups.takes(j))
                continue;
            std::int64_t count = 0;
            columns.take_column(kept.form, j, end,
                                [&](std::size_t, double weight) { count += weight >= kept.min_weight; });
            counts[j - first] = count;
        }
        return true;
    });
    return finished ? SparseStatus::ok : SparseStatus::cancelled;
}

SparseStatus SparseSimilarity::count_sharing(SparseForm form, std::int64_t first, std::int64_t last,
                                             std::int64_t *counts, const Progress &progress) const
{
    // The column that last met each node: a node is counted once per column
    // however many neighbours it shares with it.
    Scratch<std::int32_t> met;
    ColumnGroups groups;
    if (first < last) {
        if (!met.allocate(index(size())) || !choose_groups(groups, form, first, last))
            return SparseStatus::out_of_memory;
        std::fill(met.get(), met.get() + size(), -1);
    }
    std::size_t next_group = 0;
    const bool finished = progress.in_blocks(first, last, columns_per_block, [&](std::int64_t begin, std::int64_t end) {
        for (; next_group < groups.groups() && groups.first_column(next_group) < end; ++next_group) {
            groups.count(next_group, false);
            groups.count_entries(next_group, [&](std::int32_t j, std::int64_t count) { counts[j - first] = count; });
        }
        for (std::int64_t j = begin; j < end; ++j) {
            if (groups.takes(j))
                continue;
            const auto column = static_cast<std::int32_t>(j);
            met[index(j)] = column; // the diagonal is not stored
            std::int64_t count = 0;
            prefetch_holders(graph_.neighbourhoods(), graph_.holders(), j, end);
            walk_sharing(graph_.neighbourhoods(), graph_.holders(), form, j, [&](std::int32_t k) {
                count += met[index(k)] != column;
                met[index(k)] = column;
            });
            counts[j - first] = count;
        }
        return true;
    });
    return finished ? SparseStatus::ok : SparseStatus::cancelled;
}

SparseStatus SparseSimilarity::fill(SparseSelection kept, std::int64_t first, std::int64_t last, SparseResult result,
                                    const Progress &progress) const
{
    ColumnWeights columns(graph_, quotients_);
    ColumnGroups groups;
    if (first < last &&
        (!columns.allocate() || !choose_groups(groups, kept.form, first, last) ||
         !groups.mirror(result.column_start[last - first] - result.column_start[0])))
        return SparseStatus::out_of_memory;
    bool numbered = true;
    // Compiled twice: a fill that keeps every pair tests no weight.
    const auto write_blocks = [&](auto pruned) {
        // Writes a kept entry at p, if it is still within the column.
        const auto write = [&](std::int64_t &p, std::int64_t column_end, std::size_t k, double weight) {
            if (decltype(pruned)::value && !(weight >= kept.min_weight))
                return;
            if (p < column_end) {
                result.rows[p] = static_cast<std::int32_t>(k);
                result.values[p] = weight;
            }
            ++p;
        };
        std::size_t next_group = 0;
        return progress.in_blocks(first, last, columns_per_block, [&](std::int64_t begin, std::int64_t end) {
            for (; next_group < groups.groups() && groups.first_column(next_group) < end && numbered; ++next_group) {
                groups.count(next_group, true);
                std::int64_t positions[group_columns], ends[group_columns];
                for (std::size_t c = 0; c < groups.size(next_group); ++c) {
                    const std::int64_t j = groups.column(next_group, c);
                    positions[c] = result.column_start[j - first];
                    ends[c] = result.column_start[j - first + 1];
                }
                groups.write_columns(next_group, kept.min_weight, quotients_, result.rows, result.values, positions,
                                     ends);
                for (std::size_t c = 0; c < groups.size(next_group); ++c)
                    numbered = numbered && positions[c] == ends[c];
            }
            for (std::int64_t j = begin; j < end && numbered; ++j) {
                if (groups.takes(j))
                    continue;
                std::int64_t p = result.column_start[j - first];
                const std::int64_t column_end = result.column_start[j - first + 1];
                columns.take_column(kept.form, j, end,
                                    [&](std::size_t k, double weight) { write(p, column_end, k, weight); });
                // Counted with another form or threshold: the column would
                // not fit, or would leave positions unwritten.
                numbered = p == column_end;
            }
            return numbered;
        });
    };
    const bool finished = kept.min_weight > 0.0 ? write_blocks(std::true_type{}) : write_blocks(std::false_type{});
    if (!numbered)
        return SparseStatus::invalid_argument;
    return finished ? SparseStatus::ok : SparseStatus::cancelled;
}

void SparseSimilarity::split(SparseForm form, std::int64_t parts, std::int32_t *bounds) const
{
    const NodeSets sets = graph_.neighbourhoods();
    const NodeSets holders = graph_.holders();
    const std::int64_t *upper_work = graph_.upper_work();
    // A column's work: one step for each holder walked, and one for each
    // neighbour.
    const auto work = [&](std::int64_t j) {
        if (form == SparseForm::upper)
            return static_cast<double>(upper_work[j + 1] - upper_work[j]);
        double steps = static_cast<double>(sets.size(j));
        for (std::size_t e = sets.start[j]; e < sets.start[j + 1]; ++e) {
            const auto i = index(sets.members[e]);
            steps += static_cast<double>(holders.size(static_cast<std::int64_t>(i)));
        }
        return steps;
    };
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
