#include "normalise/sparse/sparse_similarity.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "normalise/common/pair_weight.h"
#include "normalise/sparse/column_groups.h"
#include "normalise/sparse/node_marks.h"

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

} // namespace

bool SparseSimilarity::read(std::int64_t n, SparseColumns matrix)
{
    if (!graph_.read(n, matrix))
        return false;
    const NodeSets sets = graph_.neighbourhoods();
    std::int64_t largest_degree = 0;
    for (std::int64_t k = 0; k < n; ++k)
        largest_degree = std::max(largest_degree, sets.size(k));
    const auto degrees = index(largest_degree) + 1;
    if (!quotients_.allocate(degrees * tabulated_counts)) {
        graph_.release();
        return false;
    }
    for (std::size_t degree = 0; degree < degrees; ++degree)
        for (std::int32_t c = 0; c < tabulated_counts; ++c)
            quotients_[degree * tabulated_counts + index(c)] = shared_quotient(c, static_cast<std::int32_t>(degree));
    return true;
}

double SparseSimilarity::quotient(std::int32_t c, std::int32_t degree) const
{
    return c < tabulated_counts ? quotients_[index(degree) * tabulated_counts + index(c)] : shared_quotient(c, degree);
}

// Columns with large neighbourhoods are counted in groups on bit rows
// (normalise/sparse/column_groups.h), the rest by walking their holders.
bool SparseSimilarity::choose_groups(ColumnGroups &groups, SparseForm form, std::int64_t first,
                                     std::int64_t last) const
{
    return groups.choose(graph_, form, first, last, grouping_, forced_cpu_ ? cpu_ : detect_cpu_features());
}

bool SparseSimilarity::count(SparseForm form, std::int64_t first, std::int64_t last, std::int64_t *counts) const
{
    if (first >= last)
        return true;
    // The column that last met each node: a node is counted once per column
    // however many neighbours it shares with it.
    Scratch<std::int32_t> met(index(size()));
    if (!met)
        return false;
    std::fill(met.get(), met.get() + size(), -1);
    ColumnGroups groups;
    if (!choose_groups(groups, form, first, last))
        return false;
    for (std::int64_t j = first; j < last; ++j)
        if (groups.takes(j))
            counts[j + 1] = 0;
    for (std::size_t g = 0; g < groups.groups(); ++g) {
        groups.count(g, false);
        groups.visit(g, [&](std::int32_t j, std::int32_t, std::int32_t) { ++counts[j + 1]; });
    }
    for (std::int64_t j = first; j < last; ++j) {
        if (groups.takes(j))
            continue;
        const auto column = static_cast<std::int32_t>(j);
        met[index(j)] = column; // the diagonal is not stored
        std::int64_t count = 0;
        prefetch_holders(graph_.neighbourhoods(), graph_.holders(), j, last);
        walk_sharing(graph_.neighbourhoods(), graph_.holders(), form, j, [&](std::int32_t k) {
            count += met[index(k)] != column;
            met[index(k)] = column;
        });
        counts[j + 1] = count;
    }
    return true;
}

bool SparseSimilarity::fill(SparseForm form, std::int64_t first, std::int64_t last, SparseResult result) const
{
    if (first >= last)
        return true;
    const NodeSets sets = graph_.neighbourhoods();
    const NodeSets holders = graph_.holders();
    // For each node, its degree, and the number of neighbours it shares
    // with the current column (zero again once the column is written): side
    // by side, so the weight finds the degree in the line the count
    // brought into the cache.
    Scratch<Shared> shared(index(size()));
    NodeMarks sharing;
    if (!shared || !sharing.allocate(size()))
        return false;
    for (std::int64_t k = 0; k < size(); ++k)
        shared[index(k)] = {0, static_cast<std::int32_t>(sets.size(k))};
    sharing.clear();
    ColumnGroups groups;
    if (!choose_groups(groups, form, first, last))
        return false;
    std::int32_t column = -1;
    std::size_t at = 0;
    for (std::size_t g = 0; g < groups.groups(); ++g) {
        groups.count(g, true);
        groups.visit(g, [&](std::int32_t j, std::int32_t k, std::int32_t common) {
            if (j != column) {
                column = j;
                at = index(result.column_start[j]);
            }
            result.rows[at] = k;
            result.values[at] = quotient(common, shared[index(k)].degree) * quotient(common, shared[index(j)].degree);
            ++at;
        });
    }

    for (std::int64_t j = first; j < last; ++j) {
        if (groups.takes(j))
            continue;
        prefetch_holders(sets, holders, j, last);
        walk_sharing(sets, holders, form, j, [&](std::int32_t k) {
            ++shared[index(k)].count;
            sharing.mark(index(k));
        });
        shared[index(j)].count = 0;
        sharing.unmark(index(j));

        const auto degree_j = static_cast<std::int32_t>(sets.size(j));
        std::size_t p = index(result.column_start[j]);
        sharing.take_all([&](std::size_t k) {
            const Shared node = shared[k];
            shared[k].count = 0;
            result.rows[p] = static_cast<std::int32_t>(k);
            // The pair's weight, the same whichever of the two columns it
            // is written in: the product of the quotients commutes.
            result.values[p] = quotient(node.count, node.degree) * quotient(node.count, degree_j);
            ++p;
        });
    }
    return true;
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
