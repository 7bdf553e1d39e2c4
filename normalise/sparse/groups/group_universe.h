// The universe of a group: the nodes its bit rows cover, at least the union
// U of its columns' neighbourhoods, renumbered compactly; and its
// candidates, the nodes below the group's limit that hold a node of it,
// with their rows. Consecutive groups share a universe while it covers
// their U (a dense graph, or a dense community however its ids lie, has
// one for the whole range), so it is kept from one group to the next.
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/common/scratch.h"
#include "normalise/common/sizes.h"
#include "normalise/sparse/groups/group_choice.h"
#include "normalise/sparse/kernels/sparse_kernels.h"
#include "normalise/sparse/plan/sparse_graph.h"
#include "normalise/sparse/walk/node_marks.h"

namespace quorvel {

// The widest universe whose rows are held whole, 2 KiB a candidate; a
// wider one is counted in chunks of U, each chunk's rows made from its
// nodes' holders and counted at once, 256 bytes a candidate.
constexpr std::size_t most_held_words = 256;
constexpr std::size_t chunk_nodes = 2048;

// Which universe's rows are held for the groups to come.
enum class HeldUniverse { none, its_nodes, every_node };

// Whether a group's universe is held, its candidates' rows ready, or its
// candidates must be counted chunk by chunk of U.
enum class UniverseFit { held, in_chunks };

// What the largest of a range's groups needs, found by going through them
// as they will be counted, so that counting cannot fail for want of memory.
struct UniverseNeeds {
    std::size_t most_words = 1;      // of a universe's rows
    std::size_t most_row_words = 1;  // of the candidates' rows made, or of one chunk of them
    std::size_t most_candidates = 1;
    bool all_held = true;            // every group's universe held
    bool every_node_everywhere = false; // the first group's universe every node, held: so every one's
};

class GroupUniverse {
public:
    // For the groups of `choice` on `graph`, universes wider than
    // `held_words` words counted in chunks of `chunk` nodes. False if out
    // of memory.
    bool prepare(const SparseGraph &graph, const GroupChoice &choice, const SparseKernels &kernels,
                 std::size_t held_words, std::size_t chunk, NodeMarks &marks, UniverseNeeds &needs);

    // Takes a universe covering group g: the one held, where it covers the
    // group's U; else U, or every node, held with its candidates' rows made
    // where that is narrow enough; else U with its candidates below the
    // group's limit, their rows left to be made chunk by chunk.
    UniverseFit take_for(std::size_t g);

    HeldUniverse held() const { return held_; }
    // Every node in the universe, and a candidate: each column's row is
    // then already made, as a candidate's.
    bool holds_every_row() const
    {
        return held_ == HeldUniverse::every_node && candidate_count_ == index(graph_->size());
    }
    std::size_t size() const { return universe_size_; }
    std::size_t words() const { return words_for(universe_size_); }
    std::int32_t node(std::size_t u) const { return universe_nodes_[u]; }
    std::size_t chunk_nodes() const { return chunk_nodes_; }

    // Increasing.
    std::size_t candidates() const { return candidate_count_; }
    const std::int32_t *candidate_list() const { return candidates_.get(); }
    const std::int32_t *candidate_degrees() const { return candidate_degree_.get(); }
    // Node's place among the candidates, for nodes that are one.
    std::size_t candidate_of(std::int32_t node) const { return index(candidate_place_[node]); }

    // The candidates' rows of a held universe, words() words each.
    const std::uint64_t *rows() const { return held_rows_; }
    // Room for the rows of one chunk, where the universe is not held.
    std::uint64_t *chunk_rows() { return rows_.get(); }

    // Sets the bits of the universe places of an increasing run of nodes
    // in a row whose word w is row[w * step].
    void set_places(std::uint64_t *row, std::size_t step, const std::int32_t *nodes, const std::int32_t *end) const;

private:
    // U of group g into nodes_, in increasing order.
    void gather_nodes(std::size_t g);
    // Whether the universe held covers U.
    bool covers() const;
    // Takes U, or every node, as the universe, with its candidates: the
    // nodes below `limit` that hold any node of it, in increasing order.
    void take(HeldUniverse of, std::int32_t limit);
    void make_candidate_rows();
    // Whether a held universe of these nodes is counted on the graph's own
    // rows, which a dense graph made as it was read.
    bool uses_graph_rows(HeldUniverse of) const
    {
        return of == HeldUniverse::every_node && graph_->bit_rows() != nullptr;
    }

    const SparseGraph *graph_ = nullptr;
    const GroupChoice *choice_ = nullptr;
    RowSetter set_row_ = set_row_portable;
    NodeMarks *marks_ = nullptr;
    std::size_t most_held_words_ = 0;
    std::size_t chunk_nodes_ = 0;

    Scratch<std::int32_t> nodes_; // U of the group being counted, increasing
    std::size_t node_count_ = 0;

    HeldUniverse held_ = HeldUniverse::none;
    Scratch<std::int32_t> universe_place_; // per node: its bit, or -1
    Scratch<std::int32_t> universe_nodes_;
    std::size_t universe_size_ = 0;
    Scratch<std::int32_t> candidates_;       // increasing
    std::size_t candidate_count_ = 0;
    Scratch<std::int32_t> candidate_place_;  // per node: its place in candidates_
    Scratch<std::int32_t> candidate_degree_; // per candidate: its neighbourhood's size
    Scratch<std::uint64_t> rows_;            // the candidates' rows, or one chunk of them
    const std::uint64_t *held_rows_ = nullptr; // the universe's rows: rows_, or the graph's own
};

} // namespace quorvel
