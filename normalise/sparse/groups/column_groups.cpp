#include "normalise/sparse/groups/column_groups.h"

#include <algorithm>
#include <limits>

#include "normalise/common/sizes.h"
#include "normalise/cpu/counting_cost.h"
#include "normalise/sparse/column_work.h"

namespace quorvel {

bool ColumnGroups::choose(const SparseGraph &graph, SparseForm form, std::int64_t first, std::int64_t last,
                          GroupCounting how, const SparseKernels &kernels)
{
    graph_ = &graph;
    kernels_ = &kernels;
    how_ = how;
    if (!choice_.choose(graph, form, first, last, how, group_word_cost(kernels.cpu), marks_))
        return false;
    if (choice_.groups() == 0)
        return true;
    // Tests reach the chunks' way with small universes and chunks.
    const bool chunks = how == GroupCounting::in_chunks;
    return universe_.prepare(graph, choice_, kernels, chunks ? 0 : most_held_words, chunks ? 64 : chunk_nodes,
                             marks_, needs_) &&
           counts_.prepare(graph, choice_, universe_, kernels, needs_) && writes_.prepare(graph, choice_, kernels);
}

bool ColumnGroups::meets_later_columns(std::int64_t last) const
{
    return !choice_.upper() && choice_.first() == 0 && needs_.every_node_everywhere &&
           choice_.grouped() == index(last);
}

bool ColumnGroups::find_pairs_once(std::int64_t last)
{
    if (!meets_later_columns(last))
        return true;
    // Only where every group would rather find its sharing candidates, at
    // half the candidates, than count unions (which find no pairs).
    if (graph_->symmetric())
        for (std::size_t g = 0; g < groups(); ++g)
            if (counts_.unions_pay_against(g, index(graph_->size()) - index(column(g, 0))))
                return true;
    return reuse_.start_finding_once(last);
}

bool ColumnGroups::reuse_pairs_in_fill(std::int64_t last, const std::int64_t *column_start)
{
    if (meets_later_columns(last) && writes_.most_quotients() <= index(std::numeric_limits<std::int32_t>::max()))
        return reuse_.start_writing_mirrors(last, column_start);
    const std::size_t taken = choice_.grouped();
    const std::int64_t entries = column_start[last - choice_.first()] - column_start[0];
    const std::size_t pairs = taken * (taken - (taken > 0)) / 2;
    // Worth its memory, 4 bytes a pair against 12 an entry, only where the
    // pairs are no more than the range's entries (possible only where
    // every group's rows are held).
    if (choice_.upper() || !needs_.all_held || taken < 2 * group_columns ||
        static_cast<double>(pairs) > static_cast<double>(entries))
        return true;
    // And worth its time only where counting a pair costs more than
    // keeping its count and reading it back (tests keep them regardless).
    const double counting = static_cast<double>(needs_.most_words) * group_word_cost(kernels_->cpu) / group_columns;
    if (how_ == GroupCounting::by_cost && counting <= mirrored_pair_cost)
        return true;
    return reuse_.start_keeping_counts(taken, choice_.columns(0), graph_->size(), needs_.most_candidates);
}

namespace {

// What bounds the scratch of a run of up to 64 heavy columns, the columns a
// group may take: its candidates and the words of their rows; none where
// choose() surely leaves the run to the walk.
struct GroupBound {
    bool kept = false;
    std::int64_t candidates = 0;
    std::int64_t words = 0;     // of the universe's rows
    std::int64_t row_words = 0; // of a candidate's rows held, or of one chunk
};

// A group's U holds at most its columns' neighbours, and at least each
// column's; its candidates hold a node of U: at most the holders of those
// neighbours, or every node, where U holds half of them; at least the
// holders of any one node of U below the limit. choose() weighs the run
// with the least of these where it does not keep it unweighed.
GroupBound group_bound(const SparseGraph &graph, SparseForm form, const std::int32_t *columns, std::size_t size,
                       CpuFeatures cpu)
{
    const std::int64_t n = graph.size();
    const NodeSets sets = graph.neighbourhoods();
    const NodeSets holders = graph.holders();
    const std::int64_t below = form == SparseForm::upper ? columns[size - 1] : n;
    std::int64_t neighbours = 0, holding = 0, widest = 0, most_held = 0, steps = 0;
    for (std::size_t c = 0; c < size; ++c) {
        neighbours += sets.size(columns[c]);
        widest = std::max(widest, sets.size(columns[c]));
        holding += column_walk_steps(graph, SparseForm::full, columns[c]);
        steps += column_walk_steps(graph, form, columns[c]);
        for (std::size_t e = sets.start[columns[c]]; e < sets.start[columns[c] + 1]; ++e)
            most_held = std::max(most_held, holders.size(sets.members[e]));
    }
    const double walk = static_cast<double>(steps) * accumulation_step_cost;
    const double unweighed = static_cast<double>(below) * static_cast<double>(words_for(n)) * group_word_cost(cpu);
    const double least = static_cast<double>(std::min(most_held, below)) * static_cast<double>(words_for(widest)) *
                         group_word_cost(cpu);
    if (unweighed >= walk && least >= walk)
        return {};
    neighbours = std::min(n, neighbours);
    const bool every_node = 2 * neighbours >= n;
    GroupBound bound;
    bound.kept = true;
    bound.words = words_for(every_node ? n : neighbours);
    const bool held = bound.words <= static_cast<std::int64_t>(most_held_words);
    // Rows held serve every node below n; chunks only those below the limit.
    bound.candidates = std::min(every_node ? n : holding, held ? n : below);
    bound.row_words = held ? bound.words : words_for(static_cast<std::int64_t>(chunk_nodes));
    return bound;
}

} // namespace

std::int64_t ColumnGroups::bytes_at_most(const SparseGraph &graph, SparseForm form, std::int64_t first,
                                         std::int64_t last, CpuFeatures cpu)
{
    const std::int64_t n = graph.size();
    const std::int64_t taken = 8 * words_for(last - first);
    // The heavy columns, in runs of 64: the groups choose() may keep.
    std::int32_t run[group_columns];
    std::size_t in_run = 0;
    std::int64_t heavy = 0, largest = 0, groups = 0;
    GroupBound most;
    const auto close_run = [&] {
        if (in_run == 0)
            return;
        const GroupBound bound = group_bound(graph, form, run, in_run, cpu);
        groups += bound.kept;
        most.candidates = std::max(most.candidates, bound.candidates);
        most.words = std::max(most.words, bound.words);
        most.row_words = std::max(most.row_words, bound.candidates * bound.row_words);
        in_run = 0;
    };
    for (std::int64_t j = first; j < last; ++j)
        if (column_walk_steps(graph, form, j, least_group_walk) >= least_group_walk) {
            ++heavy;
            largest = std::max(largest, graph.neighbourhoods().size(j));
            run[in_run++] = static_cast<std::int32_t>(j);
            if (in_run == group_columns)
                close_run();
        }
    close_run();
    if (heavy == 0)
        return taken;
    const std::int64_t node_words = std::max<std::int64_t>(words_for(n), 1);
    const std::int64_t choosing = taken + 4 * heavy + 8 * (words_for(heavy) + 1) +
                                  8 * (node_words + std::max<std::int64_t>(words_for(node_words), 1));
    // What the parts prepare: six lists of the nodes, the candidates' rows
    // (or a chunk of them), counts and slots, the group's rows, the
    // columns' quotients and one block of counts.
    const std::int64_t counting = 24 * n + 8 * std::max<std::int64_t>(most.row_words, 1) +
                                  most.candidates * (4 * group_columns + 8) +
                                  8 * group_columns * std::max<std::int64_t>(most.words, 1) +
                                  8 * std::min(heavy, group_columns) * (largest + 1) +
                                  4 * static_cast<std::int64_t>(block_candidates) * group_columns;
    if (groups == 0)
        return choosing;
    if (form == SparseForm::upper)
        return choosing + counting;
    // Pairs found once or mirrors written: a count or a position for each
    // column of a range from 0 whose every column is grouped; else kept
    // counts, a count a pair (with the columns' ranks and a list of
    // candidates), only where counting a pair again costs more.
    std::int64_t mirrors = first == 0 && heavy == last ? 8 * last : 0;
    const double counting_pair = static_cast<double>(most.words) * group_word_cost(cpu) / group_columns;
    if (heavy >= 2 * group_columns && most.words <= static_cast<std::int64_t>(most_held_words) &&
        counting_pair > mirrored_pair_cost)
        mirrors = std::max(mirrors, 2 * heavy * (heavy - 1) + 4 * n + 4 * most.candidates);
    return choosing + counting + mirrors;
}

} // namespace quorvel
