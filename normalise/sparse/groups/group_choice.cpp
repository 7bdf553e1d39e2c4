#include "normalise/sparse/groups/group_choice.h"

#include <algorithm>
#include <bit>

#include "normalise/common/sizes.h"
#include "normalise/cpu/counting_cost.h"
#include "normalise/sparse/column_work.h"

namespace quorvel {

bool GroupChoice::choose(const SparseGraph &graph, SparseForm form, std::int64_t first, std::int64_t last,
                         GroupCounting how, double group_word_cost, NodeMarks &marks)
{
    nodes_ = static_cast<std::int32_t>(graph.size());
    form_ = form;
    first_ = first;
    group_count_ = 0;
    kept_ = 0;
    if (how == GroupCounting::never || how == GroupCounting::gathered || first >= last)
        return true;
    const auto range = index(last - first);
    if (!taken_.allocate(words_for(range)))
        return false;
    std::fill(taken_.get(), taken_.get() + words_for(range), 0);
    const std::size_t heavy = mark_heavy_columns(graph, last, how);
    if (heavy == 0)
        return true;
    if (!columns_.allocate(heavy) || !group_start_.allocate((heavy + group_columns - 1) / group_columns + 1) ||
        !marks.allocate(nodes_))
        return false;
    marks.clear();
    list_marked_columns(range);
    group_start_[0] = 0;
    for (std::size_t begin = 0; begin < heavy; begin += group_columns) {
        const std::size_t size = std::min(heavy - begin, index(group_columns));
        if (how != GroupCounting::by_cost || worth_grouping(graph, begin, size, group_word_cost, marks))
            keep(begin, size);
    }
    return true;
}

// Most graphs have none.
std::size_t GroupChoice::mark_heavy_columns(const SparseGraph &graph, std::int64_t last, GroupCounting how)
{
    std::size_t heavy = 0;
    for (std::int64_t j = first_; j < last; ++j)
        if (how != GroupCounting::by_cost ||
            column_walk_steps(graph, form_, j, least_group_walk) >= least_group_walk) {
            taken_[index(j - first_) / 64] |= std::uint64_t{1} << (index(j - first_) % 64);
            ++heavy;
        }
    return heavy;
}

// taken_ then marks only the columns of the groups kept.
void GroupChoice::list_marked_columns(std::size_t range)
{
    std::size_t listed = 0;
    for (std::size_t w = 0; w < words_for(range); ++w) {
        for (std::uint64_t bits = taken_[w]; bits != 0; bits &= bits - 1) {
            const std::int64_t j = first_ + static_cast<std::int64_t>(w * 64) + std::countr_zero(bits);
            columns_[listed++] = static_cast<std::int32_t>(j);
        }
        taken_[w] = 0;
    }
}

// The groups kept are packed to the front of columns_.
void GroupChoice::keep(std::size_t begin, std::size_t size)
{
    for (std::size_t c = 0; c < size; ++c) {
        const auto at = index(columns_[begin + c] - first_);
        taken_[at / 64] |= std::uint64_t{1} << (at % 64);
        columns_[kept_ + c] = columns_[begin + c];
    }
    kept_ += size;
    group_start_[++group_count_] = kept_;
}

// At most every node below the limit that holds a node of U, the union of
// the run's neighbourhoods, is a candidate, each with a word per 64 nodes
// of U.
bool GroupChoice::worth_grouping(const SparseGraph &graph, std::size_t begin, std::size_t size,
                                 double group_word_cost, NodeMarks &marks) const
{
    const std::int32_t below = upper() ? columns_[begin + size - 1] : nodes_;
    // Cheaper even with every node below the limit a candidate and every
    // node in U (a dense graph's groups): kept unweighed, its walks summed
    // only as far as that shows.
    const double most_counting =
        static_cast<double>(below) * static_cast<double>(words_for(index(nodes_))) * group_word_cost;
    const auto enough = static_cast<std::int64_t>(most_counting / accumulation_step_cost) + 1;
    std::int64_t steps = 0;
    for (std::size_t c = 0; c < size && steps < enough; ++c)
        steps += column_walk_steps(graph, form_, columns_[begin + c], enough - steps);
    const double walk = static_cast<double>(steps) * accumulation_step_cost;
    if (most_counting < walk)
        return true;
    const NodeSets sets = graph.neighbourhoods();
    const NodeSets holders = graph.holders();
    for (std::size_t c = 0; c < size; ++c) {
        const std::int32_t j = columns_[begin + c];
        marks.mark_increasing(sets.members + sets.start[j], sets.members + sets.start[j + 1]);
    }
    std::size_t nodes = 0;
    double holding = 0.0;
    marks.take_all([&](std::size_t node) {
        ++nodes;
        holding += static_cast<double>(holders.size(static_cast<std::int64_t>(node)));
    });
    const double candidates = std::min(holding, static_cast<double>(below));
    const double counting = candidates * static_cast<double>(words_for(nodes)) * group_word_cost;
    return counting < walk;
}

} // namespace quorvel
