// A set of nodes that reads back in increasing order without sorting.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "normalise/common/scratch.h"
#include "normalise/common/sizes.h"

namespace quorvel {

// A set of nodes, read back in increasing order without sorting: one bit
// per node, and above them one bit per word of 64 nodes that holds any.
// Reading back costs the members plus n / 4096 words, and leaves the set
// empty for the next column.
class NodeMarks {
public:
    // The scratch for n nodes.
    static std::int64_t bytes(std::int64_t n)
    {
        const std::int64_t words = words_for(n);
        return 8 * std::max<std::int64_t>(words, 1) + 8 * std::max<std::int64_t>(words_for(words), 1);
    }

    bool allocate(std::int64_t n)
    {
        words_ = words_for(index(n));
        return nodes_.allocate(std::max(words_, std::size_t{1})) &&
               summary_.allocate(std::max(words_for(words_), std::size_t{1}));
    }

    void clear()
    {
        std::fill(nodes_.get(), nodes_.get() + words_, 0);
        std::fill(summary_.get(), summary_.get() + words_for(words_), 0);
    }

    void mark(std::size_t node)
    {
        nodes_[node / 64] |= std::uint64_t{1} << (node % 64);
        summary_[node / 4096] |= std::uint64_t{1} << (node / 64 % 64);
    }

    // Marks the nodes of an increasing run. A run of a large neighbourhood
    // holds many nodes of each word: their bits are gathered in a register
    // and each word and summary is written once, not once a node, which
    // would chain every mark to the store before it. A run that spreads
    // fewer than two nodes a word is marked node by node, without the
    // branches of gathering.
    void mark_increasing(const std::int32_t *nodes, const std::int32_t *end)
    {
        if (nodes == end)
            return;
        if (static_cast<std::size_t>(end - nodes) * 32 < static_cast<std::size_t>(end[-1] - nodes[0]) + 1) {
            for (; nodes != end; ++nodes)
                mark(static_cast<std::size_t>(*nodes));
            return;
        }
        while (nodes != end) {
            const auto word = static_cast<std::size_t>(*nodes) / 64;
            std::uint64_t bits = 0;
            for (; nodes != end && static_cast<std::size_t>(*nodes) / 64 == word; ++nodes)
                bits |= std::uint64_t{1} << (static_cast<std::size_t>(*nodes) % 64);
            nodes_[word] |= bits;
            summary_[word / 64] |= std::uint64_t{1} << (word % 64);
        }
    }

    void unmark(std::size_t node) { nodes_[node / 64] &= ~(std::uint64_t{1} << (node % 64)); }

    // Calls take(node) for each member in increasing order, and empties
    // the set.
    template <class Take> void take_all(Take take)
    {
        const std::size_t summaries = words_for(words_);
        for (std::size_t s = 0; s < summaries; ++s) {
            for (std::uint64_t words = summary_[s]; words != 0; words &= words - 1) {
                const std::size_t w = s * 64 + static_cast<std::size_t>(std::countr_zero(words));
                for (std::uint64_t bits = nodes_[w]; bits != 0; bits &= bits - 1)
                    take(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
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

} // namespace quorvel
