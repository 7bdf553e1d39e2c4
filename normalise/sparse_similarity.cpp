#include "normalise/sparse_similarity.h"

#include <algorithm>
#include <cstddef>

#include "normalise/pair_weight.h"

namespace quorvel {
namespace {

// Most pairs that share anything share one or two neighbours: the quotients
// for small common counts are computed once, for every degree the graph
// has, and looked up (the same divisions, made once). A degree's row is one
// cache line.
constexpr std::int32_t tabulated_counts = 8;

std::size_t index(std::int64_t i) { return static_cast<std::size_t>(i); }

} // namespace

bool SparseSimilarity::read(std::int64_t n, SparseColumns matrix)
{
    if (!graph_.read(n, matrix))
        return false;
    const NodeSets sets = graph_.neighbourhoods();
    largest_degree_ = 0;
    for (std::int64_t k = 0; k < n; ++k)
        largest_degree_ = std::max(largest_degree_, static_cast<std::int32_t>(sets.size(k)));
    const auto degrees = index(largest_degree_) + 1;
    if (!quotients_.allocate(degrees * tabulated_counts) || !upper_counts_.allocate(std::max(index(n), std::size_t{1}))) {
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

bool SparseSimilarity::count(SparseForm form, std::int64_t first, std::int64_t last, std::int64_t *counts)
{
    if (first >= last)
        return true;
    const NodeSets sets = graph_.neighbourhoods();
    const NodeSets holders = graph_.holders();
    // The column that last met each node: a node is counted once per column
    // however many neighbours it shares with it.
    Scratch<std::int32_t> met(index(size()));
    if (!met)
        return false;
    std::fill(met.get(), met.get() + size(), -1);

    for (std::int64_t j = first; j < last; ++j) {
        const auto column = static_cast<std::int32_t>(j);
        std::int64_t upper = 0;
        std::int64_t lower = 0;
        for (std::size_t e = sets.start[j]; e < sets.start[j + 1]; ++e) {
            const auto i = index(sets.members[e]);
            std::size_t h = holders.start[i];
            const std::size_t end = holders.start[i + 1];
            // The holders of i increase, and j is among them: those before
            // j are the upper triangle's.
            for (; h < end && holders.members[h] < column; ++h) {
                const auto k = index(holders.members[h]);
                upper += met[k] != column;
                met[k] = column;
            }
            if (form == SparseForm::upper)
                continue;
            for (++h; h < end; ++h) {
                const auto k = index(holders.members[h]);
                lower += met[k] != column;
                met[k] = column;
            }
        }
        upper_counts_[index(j)] = static_cast<std::int32_t>(upper);
        counts[j + 1] = form == SparseForm::upper ? upper : upper + lower;
    }
    return true;
}

bool SparseSimilarity::fill(std::int64_t first, std::int64_t last, SparseResult result) const
{
    if (first >= last)
        return true;
    const std::int64_t n = size();
    const NodeSets sets = graph_.neighbourhoods();
    const NodeSets holders = graph_.holders();
    const auto width = index(last - first);
    // For each node i, where in H_i the walk resumes: the holders before
    // `first` write into no column of the range.
    Scratch<std::uint32_t> resume(index(n));
    // Column j's common count with the current k, at j - first; the columns
    // it is not zero for; and where column j's next entry goes.
    Scratch<std::int32_t> common(width);
    Scratch<std::int32_t> touched(width + 1);
    Scratch<std::int64_t> next(width);
    if (!resume || !common || !touched || !next)
        return false;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int32_t *begin = holders.members + holders.start[i];
        const std::int32_t *end = holders.members + holders.start[i + 1];
        resume[index(i)] = static_cast<std::uint32_t>(std::lower_bound(begin, end, first) - begin);
    }
    std::fill(common.get(), common.get() + width, 0);
    std::copy(result.column_start + first, result.column_start + last, next.get());

    // k in increasing order, each pair (k, j) with j > k met when k is:
    // every column of the range receives its rows in increasing order, so
    // nothing is sorted. A node k below the range still holds neighbours
    // in common with columns of it, which it is walked for.
    for (std::int64_t k = 0; k < last; ++k) {
        const bool inside = k >= first;
        std::size_t touched_count = 0;
        for (std::size_t e = sets.start[k]; e < sets.start[k + 1]; ++e) {
            const auto i = index(sets.members[e]);
            std::size_t h = holders.start[i] + resume[i];
            // Inside the range, k holds i and is the next holder of i not
            // yet walked past: step over it for good.
            if (inside) {
                ++h;
                ++resume[i];
            }
            for (const std::size_t end = holders.start[i + 1]; h < end; ++h) {
                const std::int64_t j = holders.members[h];
                if (j >= last)
                    break;
                // Without a branch: whether j is new is close to a coin toss.
                touched[touched_count] = static_cast<std::int32_t>(j - first);
                touched_count += common[index(j - first)]++ == 0;
            }
        }

        const auto degree_k = static_cast<std::int32_t>(sets.size(k));
        for (std::size_t t = 0; t < touched_count; ++t) {
            const auto slot = index(touched[t]);
            const std::int32_t c = common[slot];
            common[slot] = 0;
            const auto degree_j = static_cast<std::int32_t>(sets.size(first + touched[t]));
            const auto p = index(next[slot]++);
            result.rows[p] = static_cast<std::int32_t>(k);
            result.values[p] = quotient(c, degree_k) * quotient(c, degree_j);
        }
    }
    return true;
}

bool SparseSimilarity::mirror(std::int64_t first, std::int64_t last, SparseResult result) const
{
    if (first >= last)
        return true;
    const auto width = index(last - first);
    Scratch<std::int64_t> next(width);
    if (!next)
        return false;
    for (std::int64_t k = first; k < last; ++k)
        next[index(k - first)] = result.column_start[k] + upper_counts_[index(k)];

    // Column j's upper entries are (k, j) for rows k < j, in increasing
    // order; each becomes (j, k) in column k. Walking j in increasing order
    // appends the rows of every column in increasing order.
    for (std::int64_t j = first + 1; j < size(); ++j) {
        const std::int32_t *begin = result.rows + result.column_start[j];
        const std::int32_t *end = begin + upper_counts_[index(j)];
        for (const std::int32_t *row = std::lower_bound(begin, end, first); row < end && *row < last; ++row) {
            const auto from = index(row - result.rows);
            const auto to = index(next[index(*row - first)]++);
            result.rows[to] = static_cast<std::int32_t>(j);
            result.values[to] = result.values[from];
        }
    }
    return true;
}

void SparseSimilarity::split(std::int64_t parts, std::int32_t *bounds) const
{
    const std::int64_t n = size();
    const std::int64_t *work = graph_.upper_work();
    bounds[0] = 0;
    for (std::int64_t t = 1; t < parts; ++t) {
        if (n == 0) {
            bounds[t] = 0;
            continue;
        }
        // The first column whose work so far reaches the part's share.
        const double share = static_cast<double>(work[n]) * static_cast<double>(t) / static_cast<double>(parts);
        const std::int64_t *at = std::lower_bound(work, work + n, share, [](std::int64_t done, double goal) {
            return static_cast<double>(done) < goal;
        });
        bounds[t] = static_cast<std::int32_t>(at - work);
    }
    bounds[parts] = static_cast<std::int32_t>(n);
}

} // namespace quorvel
