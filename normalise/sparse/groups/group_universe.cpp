/*
 * Picks, for the groups in turn, the node set whose places become bit positions, lists the
 * candidates that go with it and fills their rows. prepare() first runs the same choices without
 * making rows, so that the row buffer is sized before counting starts. take_for() then keeps the
 * current universe while it covers the group, or replaces it through gather_nodes(), take() and
 * make_candidate_rows(). Both passes work through held_, the place table and the marks, and the
 * sizes rest on take_for() being called for the groups in the same order.
 */
#include "normalise/sparse/groups/group_universe.h"

#include <algorithm>

namespace quorvel {

// Goes through the groups as they will be counted, to find what the
// largest needs.
bool GroupUniverse::prepare(const SparseGraph &graph, const GroupChoice &choice, const SparseKernels &kernels,
                            std::size_t held_words, std::size_t chunk, NodeMarks &marks, UniverseNeeds &needs)
{
    graph_ = &graph;
    choice_ = &choice;
    set_row_ = kernels.set_row;
    marks_ = &marks;
    most_held_words_ = held_words;
    chunk_nodes_ = chunk;
    const auto n = index(graph.size());
    if (!nodes_.allocate(n) || !universe_place_.allocate(n) || !universe_nodes_.allocate(n) ||
        !candidates_.allocate(n) || !candidate_place_.allocate(n) || !candidate_degree_.allocate(n))
        return false;
    // With the size at zero the first take() has no earlier universe to clear; after that, each
    // take() undoes just the places the last one set.
    std::fill(universe_place_.get(), universe_place_.get() + n, -1);
    universe_size_ = 0;
    held_ = HeldUniverse::none;
    needs = {};
    for (std::size_t g = 0; g < choice.groups(); ++g) {
        if (held_ == HeldUniverse::every_node)
            break; // it covers every group to come
        gather_nodes(g);
        if (covers())
            continue;
        // From half the nodes up, every node is taken instead, which at most doubles the nodes
        // covered and, if held, serves all later groups. Of 1000 nodes, a U of 500 takes all 1000,
        // while a U of 499 stays as it is.
        const bool every_node = 2 * node_count_ >= n;
        const std::size_t words = words_for(every_node ? n : node_count_);
        const bool held = words <= most_held_words_;
        const HeldUniverse of = held && every_node ? HeldUniverse::every_node : HeldUniverse::its_nodes;
        // A held universe may serve later groups, so its candidates are not cut at this group's
        // limit; a chunked one serves this group alone.
        take(of, held ? static_cast<std::int32_t>(n) : choice.limit(g));
        held_ = held ? of : HeldUniverse::none;
        if (g == 0)
            needs.every_node_everywhere = held_ == HeldUniverse::every_node;
        needs.all_held = needs.all_held && held;
        needs.most_words = std::max(needs.most_words, words);
        needs.most_candidates = std::max(needs.most_candidates, candidate_count_);
        if (!(held && uses_graph_rows(of)))
            needs.most_row_words =
                std::max(needs.most_row_words, candidate_count_ * (held ? words : words_for(chunk_nodes_)));
    }
    // The dry run made no rows, so the first take_for() must not find a universe marked as held.
    held_ = HeldUniverse::none;
    return rows_.allocate(needs.most_row_words);
}

void GroupUniverse::gather_nodes(std::size_t g)
{
    const NodeSets sets = graph_->neighbourhoods();
    const std::int32_t *columns = choice_->columns(g);
    for (std::size_t c = 0; c < choice_->size(g); ++c)
        marks_->mark_increasing(sets.members + sets.start[columns[c]], sets.members + sets.start[columns[c] + 1]);
    node_count_ = 0;
    marks_->take_all([&](std::size_t node) { nodes_[node_count_++] = static_cast<std::int32_t>(node); });
}

bool GroupUniverse::covers() const
{
    if (held_ != HeldUniverse::its_nodes)
        return held_ == HeldUniverse::every_node;
    // U may be smaller than the universe held; one node without a place is enough to need a new
    // one.
    for (std::size_t u = 0; u < node_count_; ++u)
        if (universe_place_[index(nodes_[u])] < 0)
            return false;
    return true;
}

UniverseFit GroupUniverse::take_for(std::size_t g)
{
    // A universe of every node covers any group without gathering its U.
    if (held_ == HeldUniverse::every_node)
        return UniverseFit::held;
    gather_nodes(g);
    if (covers())
        return UniverseFit::held;
    const auto n = index(graph_->size());
    const bool every_node = 2 * node_count_ >= n;
    const std::size_t words = words_for(every_node ? n : node_count_);
    if (words > most_held_words_) {
        take(HeldUniverse::its_nodes, choice_->limit(g));
        held_ = HeldUniverse::none;
        return UniverseFit::in_chunks;
    }
    // Set before the rows are made, because set_places() reads held_ to choose how nodes map to
    // bits.
    held_ = every_node ? HeldUniverse::every_node : HeldUniverse::its_nodes;
    take(held_, static_cast<std::int32_t>(n));
    // Here each candidate's place is its own node number, so the graph's rows can stand in for the
    // candidates' rows uncopied.
    if (uses_graph_rows(held_))
        held_rows_ = graph_->bit_rows();
    else
        make_candidate_rows();
    return UniverseFit::held;
}

void GroupUniverse::take(HeldUniverse of, std::int32_t limit)
{
    // Must run before universe_nodes_ and its size are overwritten, as they tell which places to
    // reset.
    for (std::size_t v = 0; v < universe_size_; ++v)
        universe_place_[index(universe_nodes_[v])] = -1;
    const bool every_node = of == HeldUniverse::every_node;
    universe_size_ = every_node ? index(graph_->size()) : node_count_;
    for (std::size_t v = 0; v < universe_size_; ++v) {
        const std::int32_t node = every_node ? static_cast<std::int32_t>(v) : nodes_[v];
        universe_nodes_[v] = node;
        universe_place_[index(node)] = static_cast<std::int32_t>(v);
    }
    candidate_count_ = 0;
    const NodeSets sets = graph_->neighbourhoods();
    const auto add = [&](std::size_t node) {
        // Places of earlier candidates are not cleared, so an entry means something only for a
        // current candidate.
        candidate_place_[node] = static_cast<std::int32_t>(candidate_count_);
        candidate_degree_[candidate_count_] = static_cast<std::int32_t>(sets.size(static_cast<std::int64_t>(node)));
        candidates_[candidate_count_++] = static_cast<std::int32_t>(node);
    };
    // Every node holds itself: with every node in the universe, every node
    // below the limit is a candidate.
    if (every_node) {
        for (std::int32_t k = 0; k < limit; ++k)
            add(index(k));
        return;
    }
    const NodeSets holders = graph_->holders();
    const auto n = static_cast<std::int32_t>(graph_->size());
    for (std::size_t v = 0; v < universe_size_; ++v) {
        const std::int32_t i = universe_nodes_[v];
        const std::int32_t *begin = holders.members + holders.start[i];
        const std::int32_t *end = holders.members + holders.start[i + 1];
        // Holders are in increasing order, so the cut is a search: of holders 2, 5 and 9 with
        // limit 6, only 2 and 5 are marked.
        marks_->mark_increasing(begin, limit < n ? std::lower_bound(begin, end, limit) : end);
    }
    marks_->take_all(add);
}

// Each row made from its candidate's neighbourhood, in one pass.
void GroupUniverse::make_candidate_rows()
{
    held_rows_ = rows_.get();
    const std::size_t words = this->words();
    const NodeSets sets = graph_->neighbourhoods();
    // Bits are only ever set afterwards, so those left by an earlier universe have to go first.
    std::fill(rows_.get(), rows_.get() + candidate_count_ * words, 0);
    for (std::size_t ci = 0; ci < candidate_count_; ++ci) {
        const std::int32_t k = candidates_[ci];
        set_places(rows_.get() + ci * words, 1, sets.members + sets.start[k], sets.members + sets.start[k + 1]);
    }
}

void GroupUniverse::set_places(std::uint64_t *row, std::size_t step, const std::int32_t *nodes,
                               const std::int32_t *end) const
{
    // A universe of every node places each node at itself.
    if (held_ == HeldUniverse::every_node)
        set_row_(row, static_cast<std::int64_t>(step), nodes, end);
    else
        set_run_bits(row, static_cast<std::int64_t>(step), nodes, end,
                     [place = universe_place_.get()](std::int32_t node) { return place[node]; });
}

} // namespace quorvel
