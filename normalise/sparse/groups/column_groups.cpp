#include "normalise/sparse/groups/column_groups.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include "normalise/common/pair_weight.h"
#include "normalise/common/sizes.h"
#include "normalise/cpu/counting_cost.h"
#include "normalise/sparse/column_work.h"

namespace quorvel {
namespace {

// Columns that walk fewer holders than this are left to the walk without
// weighing the other way: no group of them could be cheaper on bit rows.
constexpr std::int64_t least_group_walk = 2048;

// The widest universe whose rows are held whole, 2 KiB a candidate; a
// wider one is counted in chunks of U, each chunk's rows made from its
// nodes' holders and counted at once, 256 bytes a candidate.
constexpr std::size_t most_held_words = 256;
constexpr std::size_t chunk_nodes = 2048;

// What keeping a pair's count for its later column and reading it back
// there costs, in the units of normalise/cpu/counting_cost.h: a copy
// and a scattered read, about a step of accumulation. Measured on dense
// graphs with 512-bit popcounts: at 32 words a row counting again was 20%
// the faster fill, at 63 words keeping the counts 5%.
constexpr double mirrored_pair_cost = 6.0;

// The candidates whose counts are weighed column by column at once: 128
// KiB of counts, which stay in the second-level cache, in runs long enough
// that each column's call on them costs little beside its work (blocks of
// 128 in the first-level cache were slower).
constexpr std::size_t block_candidates = 512;

// How many later columns ahead the lines of their mirrors are fetched.
constexpr std::size_t mirrors_ahead = 4;

} // namespace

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
    // size_scratch(): six lists of the nodes, the candidates' rows (or a
    // chunk of them), counts and slots, the group's rows, the columns'
    // quotients and one block of counts.
    const std::int64_t counting = 24 * n + 8 * std::max<std::int64_t>(most.row_words, 1) +
                                  most.candidates * (4 * group_columns + 8) +
                                  8 * group_columns * std::max<std::int64_t>(most.words, 1) +
                                  8 * std::min(heavy, group_columns) * (largest + 1) +
                                  4 * static_cast<std::int64_t>(block_candidates) * group_columns;
    if (groups == 0)
        return choosing;
    if (form == SparseForm::upper)
        return choosing + counting;
    // share_once() and mirror()'s writing of mirrors: a count or a position
    // for each column of a range from 0 whose every column is grouped; else
    // mirror()'s kept counts, a count a pair (with the columns' ranks and a
    // list of candidates), only where counting a pair again costs more.
    std::int64_t mirrors = first == 0 && heavy == last ? 8 * last : 0;
    const double counting_pair = static_cast<double>(most.words) * group_word_cost(cpu) / group_columns;
    if (heavy >= 2 * group_columns && most.words <= static_cast<std::int64_t>(most_held_words) &&
        counting_pair > mirrored_pair_cost)
        mirrors = std::max(mirrors, 2 * heavy * (heavy - 1) + 4 * n + 4 * most.candidates);
    return choosing + counting + mirrors;
}

bool ColumnGroups::choose(const SparseGraph &graph, SparseForm form, std::int64_t first, std::int64_t last,
                          GroupCounting how, const SparseKernels &kernels)
{
    const CpuFeatures cpu = kernels.cpu;
    graph_ = &graph;
    size_ = static_cast<std::int32_t>(graph.size());
    upper_ = form == SparseForm::upper;
    first_ = first;
    counter_ = kernels.count_group;
    finder_ = kernels.find_sharing;
    writer_ = kernels.write_group_column;
    mirror_writer_ = kernels.write_group_mirror;
    transposer_ = kernels.transpose_counts;
    uses_tables_ = kernels.writers_use_tables;
    unioner_ = kernels.count_union;
    setter_ = kernels.set_row;
    cpu_ = cpu;
    by_cost_ = how == GroupCounting::by_cost;
    most_held_words_ = how == GroupCounting::in_chunks ? 0 : most_held_words;
    chunk_nodes_ = how == GroupCounting::in_chunks ? 64 : chunk_nodes;
    group_count_ = 0;
    if (how == GroupCounting::never || how == GroupCounting::gathered || first >= last)
        return true;

    // The columns worth weighing, in order; most graphs have none. taken_ marks them until the groups are chosen.
    const auto range = index(last - first);
    if (!taken_.allocate(words_for(range)))
        return false;
    std::fill(taken_.get(), taken_.get() + words_for(range), 0);
    std::size_t heavy = 0;
    for (std::int64_t j = first; j < last; ++j)
        if (how != GroupCounting::by_cost || column_walk_steps(graph, form, j, least_group_walk) >= least_group_walk) {
            taken_[index(j - first) / 64] |= std::uint64_t{1} << (index(j - first) % 64);
            ++heavy;
        }
    if (heavy == 0)
        return true;
    if (!columns_.allocate(heavy) ||
        !group_start_.allocate((heavy + group_columns - 1) / group_columns + 1) || !marks_.allocate(size_))
        return false;
    marks_.clear();
    heavy = 0;
    for (std::size_t w = 0; w < words_for(range); ++w) {
        for (std::uint64_t bits = taken_[w]; bits != 0; bits &= bits - 1) {
            const std::int64_t j = first + static_cast<std::int64_t>(w * 64) + std::countr_zero(bits);
            columns_[heavy++] = static_cast<std::int32_t>(j);
        }
        taken_[w] = 0;
    }

    // Each run of 64 is a group if bit rows would count it for less than
    // its walk costs: at most every node below the limit that holds a node
    // of U is a candidate, each with a word per 64 nodes of U. The groups
    // kept are packed to the front of columns_.
    const NodeSets holders = graph.holders();
    std::size_t kept = 0;
    group_start_[0] = 0;
    const auto keep = [&](std::size_t begin, std::size_t size) {
        for (std::size_t c = 0; c < size; ++c) {
            const auto at = index(columns_[begin + c] - first);
            taken_[at / 64] |= std::uint64_t{1} << (at % 64);
            columns_[kept + c] = columns_[begin + c];
        }
        kept += size;
        group_start_[++group_count_] = kept;
    };
    for (std::size_t begin = 0; begin < heavy; begin += group_columns) {
        const std::size_t size = std::min(heavy - begin, index(group_columns));
        if (how == GroupCounting::by_cost) {
            const std::int32_t below = upper_ ? columns_[begin + size - 1] : size_;
            // Cheaper even with every node below the limit a candidate and
            // every node in U (a dense graph's groups): kept unweighed, its
            // walks summed only as far as that shows.
            const double most_counting =
                static_cast<double>(below) * static_cast<double>(words_for(index(size_))) * group_word_cost(cpu);
            const auto enough = static_cast<std::int64_t>(most_counting / accumulation_step_cost) + 1;
            std::int64_t steps = 0;
            for (std::size_t c = 0; c < size && steps < enough; ++c)
                steps += column_walk_steps(graph, form, columns_[begin + c], enough - steps);
            const auto walk = static_cast<double>(steps);
            if (most_counting < walk * accumulation_step_cost) {
                keep(begin, size);
                continue;
            }
            mark_nodes(columns_.get() + begin, size);
            std::size_t nodes = 0;
            double holding = 0.0;
            marks_.take_all([&](std::size_t node) {
                ++nodes;
                holding += static_cast<double>(holders.size(static_cast<std::int64_t>(node)));
            });
            const double candidates = std::min(holding, static_cast<double>(below));
            const double counting = candidates * static_cast<double>(words_for(nodes)) * group_word_cost(cpu);
            if (counting >= walk * accumulation_step_cost)
                continue;
        }
        keep(begin, size);
    }
    return group_count_ == 0 || size_scratch();
}

std::int32_t ColumnGroups::limit(std::size_t g) const
{
    return upper_ ? columns_[group_start_[g + 1] - 1] : size_;
}

void ColumnGroups::mark_nodes(const std::int32_t *columns, std::size_t size)
{
    const NodeSets sets = graph_->neighbourhoods();
    for (std::size_t c = 0; c < size; ++c)
        marks_.mark_increasing(sets.members + sets.start[columns[c]], sets.members + sets.start[columns[c] + 1]);
}

void ColumnGroups::gather_nodes(const std::int32_t *columns, std::size_t size)
{
    mark_nodes(columns, size);
    node_count_ = 0;
    marks_.take_all([&](std::size_t node) { nodes_[node_count_++] = static_cast<std::int32_t>(node); });
}

bool ColumnGroups::universe_covers() const
{
    if (!universe_held_ || universe_all_)
        return universe_held_;
    for (std::size_t u = 0; u < node_count_; ++u)
        if (universe_place_[index(nodes_[u])] < 0)
            return false;
    return true;
}

void ColumnGroups::take_universe(bool every_node, std::int32_t limit)
{
    for (std::size_t v = 0; v < universe_size_; ++v)
        universe_place_[index(universe_nodes_[v])] = -1;
    universe_all_ = every_node;
    universe_size_ = every_node ? index(size_) : node_count_;
    for (std::size_t v = 0; v < universe_size_; ++v) {
        const std::int32_t node = every_node ? static_cast<std::int32_t>(v) : nodes_[v];
        universe_nodes_[v] = node;
        universe_place_[index(node)] = static_cast<std::int32_t>(v);
    }
    candidate_count_ = 0;
    const NodeSets sets = graph_->neighbourhoods();
    const auto take = [&](std::size_t node) {
        candidate_place_[node] = static_cast<std::int32_t>(candidate_count_);
        candidate_degree_[candidate_count_] = static_cast<std::int32_t>(sets.size(static_cast<std::int64_t>(node)));
        candidates_[candidate_count_++] = static_cast<std::int32_t>(node);
    };
    // Every node holds itself: with every node in the universe, every node
    // below the limit is a candidate.
    if (every_node) {
        for (std::int32_t k = 0; k < limit; ++k)
            take(index(k));
        return;
    }
    const NodeSets holders = graph_->holders();
    for (std::size_t v = 0; v < universe_size_; ++v) {
        const std::int32_t i = universe_nodes_[v];
        const std::int32_t *begin = holders.members + holders.start[i];
        const std::int32_t *end = holders.members + holders.start[i + 1];
        marks_.mark_increasing(begin, limit < size_ ? std::lower_bound(begin, end, limit) : end);
    }
    marks_.take_all(take);
}

// Goes through the groups as count() will, to allocate what the largest
// needs: counting then cannot fail.
bool ColumnGroups::size_scratch()
{
    const auto n = index(size_);
    if (!nodes_.allocate(n) || !universe_place_.allocate(n) || !universe_nodes_.allocate(n) ||
        !candidates_.allocate(n) || !candidate_place_.allocate(n) || !candidate_degree_.allocate(n))
        return false;
    std::fill(universe_place_.get(), universe_place_.get() + n, -1);
    every_node_everywhere_ = false;
    universe_size_ = 0;
    universe_held_ = false;
    all_held_ = true;
    std::size_t most_words = 1, most_row_words = 1, most_candidates = 1, most_quotients = 1;
    const NodeSets sets = graph_->neighbourhoods();
    for (std::size_t g = 0; g < group_count_; ++g) {
        std::size_t quotients = 0;
        for (std::size_t c = 0; c < size(g); ++c)
            quotients += index(sets.size(column(g, c))) + 1;
        most_quotients = std::max(most_quotients, quotients);
    }
    for (std::size_t g = 0; g < group_count_; ++g) {
        if (universe_held_ && universe_all_)
            break; // it covers every group to come
        gather_nodes(columns_.get() + group_start_[g], group_start_[g + 1] - group_start_[g]);
        if (universe_covers())
            continue;
        const bool every_node = 2 * node_count_ >= n;
        const std::size_t words = words_for(every_node ? n : node_count_);
        const bool held = words <= most_held_words_;
        take_universe(held && every_node, held ? size_ : limit(g));
        universe_held_ = held;
        // The first group's universe of every node covers all the others.
        if (g == 0)
            every_node_everywhere_ = held && every_node;
        all_held_ = all_held_ && held;
        most_words = std::max(most_words, words);
        most_candidates = std::max(most_candidates, candidate_count_);
        if (!(held && uses_graph_rows(every_node)))
            most_row_words = std::max(most_row_words, candidate_count_ * (held ? words : words_for(chunk_nodes_)));
    }
    universe_held_ = false;
    most_candidates_ = most_candidates;
    most_quotients_ = most_quotients;
    widest_words_ = most_words;
    return rows_.allocate(most_row_words) && counts_.allocate(most_candidates * group_columns) &&
           group_rows_.allocate(index(group_columns) * most_words) && slot_.allocate(most_candidates) &&
           slot_candidate_.allocate(most_candidates) && (!uses_tables_ || column_quotients_.allocate(most_quotients)) &&
           block_columns_.allocate(block_candidates * group_columns);
}

void ColumnGroups::set_places(std::uint64_t *row, std::size_t step, const std::int32_t *nodes,
                              const std::int32_t *end) const
{
    // A universe of every node places each node at itself.
    if (universe_all_)
        setter_(row, static_cast<std::int64_t>(step), nodes, end);
    else
        set_run_bits(row, static_cast<std::int64_t>(step), nodes, end,
                     [place = universe_place_.get()](std::int32_t node) { return place[node]; });
}

void ColumnGroups::build_group_rows(std::size_t g, std::int64_t stride)
{
    const NodeSets sets = graph_->neighbourhoods();
    std::fill(group_rows_.get(), group_rows_.get() + index(group_columns * stride), 0);
    // With every node in the universe and among the candidates, each
    // column's row is already made, as a candidate's.
    const bool made = universe_held_ && universe_all_ && candidate_count_ == index(size_);
    for (std::size_t c = 0; c < group_start_[g + 1] - group_start_[g]; ++c) {
        const std::int32_t j = columns_[group_start_[g] + c];
        std::uint64_t *row = group_rows_.get() + (c / 8) * index(stride) * 8 + c % 8;
        if (made) {
            for (std::size_t w = 0; w < index(stride); ++w)
                row[w * 8] = held_rows_[index(j) * index(stride) + w];
            continue;
        }
        set_places(row, 8, sets.members + sets.start[j], sets.members + sets.start[j + 1]);
    }
}

void ColumnGroups::count(std::size_t g, bool exact)
{
    exact_ = exact;
    // A universe of every node covers any group without gathering its U.
    if (universe_held_ && universe_all_) {
        count_held(g);
        return;
    }
    gather_nodes(columns_.get() + group_start_[g], group_start_[g + 1] - group_start_[g]);
    if (universe_covers()) {
        count_held(g);
        return;
    }
    const bool every_node = 2 * node_count_ >= index(size_);
    const std::size_t words = words_for(every_node ? index(size_) : node_count_);
    if (words > most_held_words_) {
        count_in_chunks(g);
        return;
    }
    // The candidates' rows, made from their neighbourhoods, each row in
    // one pass.
    take_universe(every_node, size_);
    universe_held_ = true;
    // A dense graph's rows over every node were made as it was read.
    if (uses_graph_rows(every_node)) {
        held_rows_ = graph_->bit_rows();
        count_held(g);
        return;
    }
    held_rows_ = rows_.get();
    const NodeSets sets = graph_->neighbourhoods();
    std::fill(rows_.get(), rows_.get() + candidate_count_ * words, 0);
    for (std::size_t ci = 0; ci < candidate_count_; ++ci) {
        const std::int32_t k = candidates_[ci];
        set_places(rows_.get() + ci * words, 1, sets.members + sets.start[k], sets.members + sets.start[k + 1]);
    }
    count_held(g);
}

void ColumnGroups::count_held(std::size_t g)
{
    entries_ready_ = !exact_;
    if (!exact_ && !shares_once_ && unions_pay(g)) {
        count_unions(g);
        return;
    }
    build_group_rows(g, static_cast<std::int64_t>(words_for(universe_size_)));
    if (!exact_) {
        count_sharing_entries(g);
        return;
    }
    // Exact counts are made a block at a time as the columns are written,
    // while the block's counts are in the second-level cache.
    deferred_ = true;
}

// Each candidate adds to what every column has met so far, in one row of
// 64 for the group, not one per candidate: for the upper form a column's
// entries are those met before the candidates reach it.
void ColumnGroups::count_sharing_entries(std::size_t g)
{
    const std::size_t words = words_for(universe_size_);
    const std::size_t size = this->size(g);
    std::int32_t met[group_columns] = {};
    std::size_t from = 0; // the columns whose entries are known
    const std::int32_t below = limit(g);
    // Sharing once, every node is a candidate at its own place: those
    // before the group were found by their own groups, and those after it
    // are found here for both columns.
    const std::size_t first_candidate = shares_once_ ? index(column(g, 0)) : 0;
    const std::size_t later = shares_once_ ? index(column(g, size - 1)) + 1 : candidate_count_;
    const std::size_t range_end = shares_once_ ? index(last_) : 0;
    for (std::size_t ci = first_candidate; ci < candidate_count_ && candidates_[ci] < below; ++ci) {
        for (; upper_ && from < size && column(g, from) <= candidates_[ci]; ++from)
            entries_[from] = met[from];
        const std::uint64_t sharing = finder_(held_rows_ + ci * words, static_cast<std::int64_t>(words),
                                              group_rows_.get(), static_cast<std::int64_t>(words), met);
        if (ci >= later && ci < range_end)
            found_earlier_[ci] += std::popcount(sharing);
    }
    for (; from < size; ++from) {
        entries_[from] = met[from] - (upper_ ? 0 : 1); // a column shares its neighbourhood with itself
        if (shares_once_)
            entries_[from] += found_earlier_[index(column(g, from))];
    }
}

// On a symmetric graph the nodes whose neighbourhood holds i are N_i,
// whose row is candidate i's when every node is a candidate: the nodes
// that share a neighbour with column j are the union of the rows of j's
// neighbours, j itself among them. A union costs a column its degree in
// rows; finding the sharing candidates costs each candidate the words it
// reads before every column has met it, about ln 64 / (64 d^2) at a
// density d (a word of each holds 64 d nodes), and at least a check's run.
bool ColumnGroups::unions_pay(std::size_t g) const
{
    if (!graph_->symmetric() || !universe_held_ || !universe_all_ || candidate_count_ != index(size_))
        return false;
    return unions_pay_against(g, candidate_count_);
}

bool ColumnGroups::unions_pay_against(std::size_t g, std::size_t candidates) const
{
    const NodeSets sets = graph_->neighbourhoods();
    const double words = static_cast<double>(words_for(universe_size_));
    double degrees = 0.0;
    for (std::size_t c = 0; c < size(g); ++c)
        degrees += static_cast<double>(sets.size(column(g, c)));
    const double density = degrees / static_cast<double>(size(g)) / static_cast<double>(size_);
    const double reads = std::clamp(4.16 / (64.0 * density * density), 4.0, words);
    const double finding = static_cast<double>(candidates) * reads * group_eights;
    const double unions = degrees * words / 8.0;
    return unions < finding;
}

// Eight words of the rows at a time, for all the group's columns, so that
// those words of every row stay in the second-level cache.
void ColumnGroups::count_unions(std::size_t g)
{
    const auto words = static_cast<std::int64_t>(words_for(universe_size_));
    const NodeSets sets = graph_->neighbourhoods();
    for (std::size_t c = 0; c < size(g); ++c)
        entries_[c] = upper_ ? 0 : -1; // a column shares its neighbourhood with itself
    for (std::int64_t w0 = 0; w0 < words; w0 += 8)
        for (std::size_t c = 0; c < size(g); ++c) {
            const std::int32_t j = column(g, c);
            entries_[c] += unioner_(held_rows_, words, sets.members + sets.start[j], sets.size(j), w0,
                                          std::min(words, w0 + 8), upper_ ? j : size_);
        }
}

void ColumnGroups::count_held_block(std::size_t g, std::size_t b0, std::size_t b1)
{
    const std::size_t words = words_for(universe_size_);
    std::fill(counts_.get() + b0 * group_columns, counts_.get() + b1 * group_columns, 0);
    // Only the candidates below the limit are counted; the rest stay zero.
    const auto counted = static_cast<std::size_t>(
        std::lower_bound(candidates_.get() + b0, candidates_.get() + b1, limit(g)) - candidates_.get());
    const auto row_of = [&](std::size_t ci) { return std::pair{held_rows_ + ci * words, ci}; };
    if (!mirrored_) {
        count_rows(counted - b0, words, group_rows_.get(), static_cast<std::int64_t>(words),
                   [&](std::size_t r) { return row_of(b0 + r); });
        return;
    }
    // Candidates that are columns of earlier groups met this group's there
    // (what each of this group's columns met with them is read along its
    // run of met_earlier_); only the others are counted, and what later
    // groups' columns meet here is kept for them.
    // The earlier ones are listed in the chunks' slots, which a mirrored
    // count never uses, then read column by column, each along its run.
    const std::size_t begin = group_start_[g], size = group_start_[g + 1] - begin;
    std::size_t todo = 0, earlier = 0;
    for (std::size_t ci = b0; ci < counted; ++ci) {
        const std::int32_t rank = column_rank_[index(candidates_[ci])];
        if (rank < static_cast<std::int32_t>(begin)) {
            slot_[earlier] = static_cast<std::int32_t>(ci);
            slot_candidate_[earlier++] = rank;
        } else {
            todo_[todo++] = static_cast<std::int32_t>(ci);
        }
    }
    // Sixteen columns at a time: sixteen runs read in step, each
    // candidate's sixteen counts written to one cache line.
    for (std::size_t c0 = 0; c0 < size; c0 += 16) {
        const std::size_t c1 = std::min(size, c0 + 16);
        const std::int32_t *met[16];
        for (std::size_t c = c0; c < c1; ++c)
            met[c - c0] = met_earlier_.get() + earlier_place(begin + c);
        for (std::size_t e = 0; e < earlier; ++e) {
            std::int32_t *counts = counts_.get() + index(slot_[e]) * group_columns;
            for (std::size_t c = c0; c < c1; ++c)
                counts[c] = met[c - c0][slot_candidate_[e]];
        }
    }
    count_rows(todo, words, group_rows_.get(), static_cast<std::int64_t>(words),
               [&](std::size_t t) { return row_of(index(todo_[t])); });
    for (std::size_t t = 0; t < todo; ++t) {
        const auto ci = index(todo_[t]);
        const std::int32_t rank = column_rank_[index(candidates_[ci])];
        if (rank >= static_cast<std::int32_t>(group_start_[g + 1]) &&
            rank < static_cast<std::int32_t>(group_start_[group_count_]))
            std::copy(counts_.get() + ci * group_columns, counts_.get() + ci * group_columns + size,
                      met_earlier_.get() + earlier_place(index(rank)) + begin);
    }
}

void ColumnGroups::write_columns(std::size_t g, PairFloor floor, const QuotientTable &quotients,
                                 std::int32_t *rows, double *values, std::int64_t *positions,
                                 const std::int64_t *ends)
{
    const std::size_t size = this->size(g);
    const NodeSets sets = graph_->neighbourhoods();
    // For writers that use them, each column's quotients for every common
    // count it can have, made once here: a column's weights then divide
    // once, not twice. Mirrors find them by their offsets (which fit 32
    // bits where mirrors are written).
    std::int32_t degree_of[group_columns];
    const double *quotients_of[group_columns] = {};
    std::int32_t table_start[group_columns] = {};
    double *table = column_quotients_.get();
    for (std::size_t c = 0; c < size; ++c) {
        const auto degree = static_cast<std::int32_t>(sets.size(column(g, c)));
        degree_of[c] = degree;
        if (!uses_tables_)
            continue;
        for (std::int32_t common = 0; common <= degree; ++common)
            table[common] = shared_quotient(common, degree);
        quotients_of[c] = table;
        table_start[c] = static_cast<std::int32_t>(table - column_quotients_.get());
        table += degree + 1;
    }
    // The candidates each column weighs: for the upper form, those below it.
    std::size_t below[group_columns];
    for (std::size_t c = 0; c < size; ++c)
        below[c] = upper_ ? index(std::lower_bound(candidates_.get(), candidates_.get() + candidate_count_,
                                                   column(g, c)) -
                                  candidates_.get())
                          : candidate_count_;
    // Each column reads one count of every 64: a block of candidates at a
    // time, whose counts stay in the second-level cache for all the columns.
    // Where mirrors are written, the candidates before the group (every
    // node is one, at its own place) were weighed by their own groups.
    const std::size_t from = writes_mirrors_ ? index(column(g, 0)) : 0;
    for (std::size_t b0 = from; b0 < candidate_count_; b0 += block_candidates) {
        const std::size_t block = std::min(block_candidates, candidate_count_ - b0);
        if (deferred_)
            count_held_block(g, b0, b0 + block);
        transposer_(counts_.get() + b0 * group_columns, static_cast<std::int64_t>(block), block_columns_.get(),
                    static_cast<std::int64_t>(block_candidates));
        for (std::size_t c = 0; c < size; ++c) {
            if (below[c] <= b0)
                continue;
            const std::int32_t j = column(g, c);
            const GroupColumn weighed{block_columns_.get() + c * block_candidates,
                                      candidates_.get() + b0,
                                      candidate_degree_.get() + b0,
                                      static_cast<std::int64_t>(std::min(block, below[c] - b0)),
                                      j,
                                      degree_of[c],
                                      quotients_of[c]};
            positions[c] = writer_(weighed, floor, quotients, {rows, values, positions[c], ends[c]});
        }
        if (writes_mirrors_)
            write_mirrors(g, b0, b0 + block, floor, quotients, rows, values, table_start, degree_of);
    }
}

void ColumnGroups::write_mirrors(std::size_t g, std::size_t b0, std::size_t b1, PairFloor floor,
                                 const QuotientTable &quotients, std::int32_t *rows, double *values,
                                 const std::int32_t *table_start, const std::int32_t *degree_of)
{
    const std::size_t size = this->size(g);
    const std::size_t later = std::max(b0, index(column(g, size - 1)) + 1);
    const std::size_t end = std::min(b1, index(last_));
    for (std::size_t k = later; k < end; ++k) {
        // Each later column's entries lie a column's length from the last
        // one's, too far apart for the processor to fetch them ahead.
        if (k + mirrors_ahead < end) {
            const std::int64_t ahead = written_[k + mirrors_ahead];
            for (std::size_t line = 0; line < size * sizeof(std::int32_t); line += 64)
                __builtin_prefetch(reinterpret_cast<const char *>(rows + ahead) + line, 1);
            for (std::size_t line = 0; line < size * sizeof(double); line += 64)
                __builtin_prefetch(reinterpret_cast<const char *>(values + ahead) + line, 1);
        }
        const GroupMirror mirror{counts_.get() + k * group_columns,
                                 static_cast<std::int64_t>(size),
                                 columns_.get() + group_start_[g],
                                 degree_of,
                                 uses_tables_ ? column_quotients_.get() : nullptr,
                                 table_start,
                                 candidate_degree_[k]};
        written_[k] = mirror_writer_(mirror, floor, quotients, {rows, values, written_[k], column_start_[k + 1]});
    }
}

bool ColumnGroups::meets_later_columns(std::int64_t last) const
{
    const std::size_t taken = group_count_ == 0 ? 0 : group_start_[group_count_];
    return !upper_ && first_ == 0 && every_node_everywhere_ && taken == index(last);
}

bool ColumnGroups::share_once(std::int64_t last)
{
    if (!meets_later_columns(last))
        return true;
    // Only where every group would rather find its sharing candidates, at
    // half the candidates, than count unions (which find no pairs).
    if (graph_->symmetric())
        for (std::size_t g = 0; g < group_count_; ++g)
            if (unions_pay_against(g, index(size_) - index(column(g, 0))))
                return true;
    if (!found_earlier_.allocate(index(last)))
        return false;
    std::fill(found_earlier_.get(), found_earlier_.get() + last, 0);
    last_ = last;
    shares_once_ = true;
    return true;
}

bool ColumnGroups::mirror(std::int64_t last, const std::int64_t *column_start)
{
    const std::size_t taken = group_count_ == 0 ? 0 : group_start_[group_count_];
    if (meets_later_columns(last) && most_quotients_ <= index(std::numeric_limits<std::int32_t>::max())) {
        if (!written_.allocate(index(last)))
            return false;
        std::copy(column_start, column_start + last, written_.get());
        column_start_ = column_start;
        last_ = last;
        writes_mirrors_ = true;
        return true;
    }
    const std::int64_t entries = column_start[last - first_] - column_start[0];
    const std::size_t pairs = taken * (taken - (taken > 0)) / 2;
    // Worth its memory, 4 bytes a pair against 12 an entry, only where the
    // pairs are no more than the range's entries (possible only where
    // every group's rows are held).
    if (upper_ || !all_held_ || taken < 2 * group_columns || static_cast<double>(pairs) > static_cast<double>(entries))
        return true;
    // And worth its time only where counting a pair costs more than
    // keeping its count and reading it back (tests mirror regardless).
    const double counting = static_cast<double>(widest_words_) * group_word_cost(cpu_) / group_columns;
    if (by_cost_ && counting <= mirrored_pair_cost)
        return true;
    if (!met_earlier_.allocate(pairs) || !column_rank_.allocate(index(size_)) || !todo_.allocate(most_candidates_))
        return false;
    std::fill(met_earlier_.get(), met_earlier_.get() + pairs, 0); // pairs that share nothing are never counted
    std::fill(column_rank_.get(), column_rank_.get() + size_, std::numeric_limits<std::int32_t>::max());
    for (std::size_t rank = 0; rank < taken; ++rank)
        column_rank_[index(columns_[rank])] = static_cast<std::int32_t>(rank);
    mirrored_ = true;
    return true;
}

template <class RowOf>
void ColumnGroups::count_rows(std::size_t count, std::size_t words, const std::uint64_t *group, std::int64_t stride,
                              RowOf row_of)
{
    const auto width = static_cast<std::int64_t>(words);
    if (!exact_) {
        for (std::size_t r = 0; r < count; ++r) {
            const auto [row, candidate] = row_of(r);
            finder_(row, width, group, stride, counts_.get() + candidate * group_columns);
        }
        return;
    }
    const std::uint64_t *rows[rows_at_once];
    std::int32_t *counts[rows_at_once];
    for (std::size_t r0 = 0; r0 < count; r0 += rows_at_once) {
        const std::size_t at_once = std::min(count - r0, index(rows_at_once));
        for (std::size_t r = 0; r < at_once; ++r) {
            const auto [row, candidate] = row_of(r0 + r);
            rows[r] = row;
            counts[r] = counts_.get() + candidate * group_columns;
        }
        counter_(rows, static_cast<std::int64_t>(at_once), width, group, stride, counts);
    }
}

void ColumnGroups::count_in_chunks(std::size_t g)
{
    deferred_ = false;
    entries_ready_ = false;
    take_universe(false, limit(g));
    universe_held_ = false;
    const auto stride = static_cast<std::int64_t>(words_for(universe_size_));
    build_group_rows(g, stride);
    std::fill(counts_.get(), counts_.get() + candidate_count_ * group_columns, 0);
    std::fill(slot_.get(), slot_.get() + candidate_count_, -1);
    for (std::size_t u0 = 0; u0 < universe_size_; u0 += chunk_nodes_)
        count_chunk(u0, std::min(u0 + chunk_nodes_, universe_size_), limit(g), stride);
}

// The rows of the candidates over U's nodes [u0, u1), made from those
// nodes' holders, each counted against the group as soon as all are made.
void ColumnGroups::count_chunk(std::size_t u0, std::size_t u1, std::int32_t limit, std::int64_t stride)
{
    const NodeSets holders = graph_->holders();
    const std::size_t words = words_for(u1 - u0);
    std::size_t slots = 0;
    for (std::size_t u = u0; u < u1; ++u) {
        const std::int32_t i = universe_nodes_[u];
        const std::size_t word = (u - u0) / 64;
        const std::uint64_t bit = std::uint64_t{1} << ((u - u0) % 64);
        for (std::size_t e = holders.start[i]; e < holders.start[i + 1] && holders.members[e] < limit; ++e) {
            const auto candidate = index(candidate_place_[index(holders.members[e])]);
            std::int32_t slot = slot_[candidate];
            if (slot < 0) {
                slot = static_cast<std::int32_t>(slots++);
                slot_[candidate] = slot;
                slot_candidate_[index(slot)] = static_cast<std::int32_t>(candidate);
                std::fill(rows_.get() + index(slot) * words, rows_.get() + index(slot + 1) * words, 0);
            }
            rows_[index(slot) * words + word] |= bit;
        }
    }
    const std::uint64_t *group = group_rows_.get() + u0 / 64 * 8;
    count_rows(slots, words, group, stride, [&](std::size_t slot) {
        return std::pair{rows_.get() + slot * words, index(slot_candidate_[slot])};
    });
    for (std::size_t slot = 0; slot < slots; ++slot)
        slot_[index(slot_candidate_[slot])] = -1;
}

} // namespace quorvel
