#include "normalise/sparse/sparse_similarity.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <type_traits>

#include "normalise/common/pair_weight.h"

namespace quorvel {
namespace {

// Most pairs that share anything share one or two neighbours: the quotients
// for small common counts are computed once, for every degree the graph
// has, and looked up (the same divisions, made once). A degree's row is one
// cache line.
constexpr std::int32_t tabulated_counts = 8;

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

// A set of nodes, read back in increasing order without sorting: one bit
// per node, and above them one bit per word of 64 nodes that holds any.
// Reading back costs the members plus n / 4096 words, and leaves the set
// empty for the next column.
class NodeMarks {
public:
    bool allocate(std::int64_t n)
    {
        words_ = index((n + 63) / 64);
        return nodes_.allocate(std::max(words_, std::size_t{1})) &&
               summary_.allocate(std::max((words_ + 63) / 64, std::size_t{1}));
    }

    void clear()
    {
        std::fill(nodes_.get(), nodes_.get() + words_, 0);
        std::fill(summary_.get(), summary_.get() + (words_ + 63) / 64, 0);
    }

    void mark(std::size_t node)
    {
        nodes_[node / 64] |= std::uint64_t{1} << (node % 64);
        summary_[node / 4096] |= std::uint64_t{1} << (node / 64 % 64);
    }

    void unmark(std::size_t node) { nodes_[node / 64] &= ~(std::uint64_t{1} << (node % 64)); }

    // Calls take(node) for each member in increasing order, and empties
    // the set.
    template <class Take> void take_all(Take take)
    {
        const std::size_t summaries = (words_ + 63) / 64;
        for (std::size_t s = 0; s < summaries; ++s) {
            for (std::uint64_t words = summary_[s]; words != 0; words &= words - 1) {
                const std::size_t w = s * 64 + index(std::countr_zero(words));
                for (std::uint64_t bits = nodes_[w]; bits != 0; bits &= bits - 1)
                    take(w * 64 + index(std::countr_zero(bits)));
                nodes_[w] = 0;
            }
            summary_[s] = 0;
        }
    }

private:
    std::size_t words_ = 0;
    Scratch<std::uint64_t> nodes_;
    Scratch<std::uint64_t> summary_;
};

// Columns worked out between two reports of progress: enough that a
// report costs nothing beside them, few enough that a host hears often.
constexpr std::int64_t columns_per_block = 256;

double quotient(const double *table, std::int32_t c, std::int32_t degree)
{
    return c < tabulated_counts ? table[index(degree) * tabulated_counts + index(c)] : shared_quotient(c, degree);
}

// Works out whole columns of the similarity, weights and all. For each
// node, its degree and the number of neighbours it shares with the current
// column (zero again once the column is taken): side by side, so the
// weight finds the degree in the line the count brought into the cache.
class ColumnWeights {
public:
    ColumnWeights(const SparseGraph &graph, const double *quotients) : graph_(graph), quotients_(quotients) {}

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
        const double *quotients = quotients_;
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
            take(k, quotient(quotients, node.count, node.degree) * quotient(quotients, node.count, degree_j));
        });
    }

private:
    const SparseGraph &graph_;
    const double *quotients_;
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
    const auto degrees = index(largest_degree) + 1;
    if (!quotients_.allocate(degrees * tabulated_counts)) {
        graph_.release();
        return SparseStatus::out_of_memory;
    }
    for (std::size_t degree = 0; degree < degrees; ++degree)
        for (std::int32_t c = 0; c < tabulated_counts; ++c)
            quotients_[degree * tabulated_counts + index(c)] = shared_quotient(c, static_cast<std::int32_t>(degree));
    return SparseStatus::ok;
}

SparseStatus SparseSimilarity::count(SparseSelection kept, std::int64_t first, std::int64_t last, std::int64_t *counts,
                                     const Progress &progress) const
{
    // Every stored weight is positive: a threshold of zero keeps every pair
    // that shares a neighbour, and counting those needs no weights.
    if (!(kept.min_weight > 0.0))
        return count_sharing(kept.form, first, last, counts, progress);
    ColumnWeights columns(graph_, quotients_.get());
    if (first < last && !columns.allocate())
        return SparseStatus::out_of_memory;
    const bool finished = progress.in_blocks(first, last, columns_per_block, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t j = begin; j < end; ++j) {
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
    if (first < last) {
        if (!met.allocate(index(size())))
            return SparseStatus::out_of_memory;
        std::fill(met.get(), met.get() + size(), -1);
    }
    const bool finished = progress.in_blocks(first, last, columns_per_block, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t j = begin; j < end; ++j) {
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
    ColumnWeights columns(graph_, quotients_.get());
    if (first < last && !columns.allocate())
        return SparseStatus::out_of_memory;
    bool numbered = true;
    // Compiled twice: a fill that keeps every pair tests no weight.
    const auto write = [&](auto pruned) {
        return progress.in_blocks(first, last, columns_per_block, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t j = begin; j < end && numbered; ++j) {
                std::int64_t p = result.column_start[j - first];
                const std::int64_t column_end = result.column_start[j - first + 1];
                columns.take_column(kept.form, j, end, [&](std::size_t k, double weight) {
                    if (decltype(pruned)::value && !(weight >= kept.min_weight))
                        return;
                    if (p < column_end) {
                        result.rows[p] = static_cast<std::int32_t>(k);
                        result.values[p] = weight;
                    }
                    ++p;
                });
                // Counted with another form or threshold: the column would
                // not fit, or would leave positions unwritten.
                numbered = p == column_end;
            }
            return numbered;
        });
    };
    const bool finished = kept.min_weight > 0.0 ? write(std::true_type{}) : write(std::false_type{});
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
