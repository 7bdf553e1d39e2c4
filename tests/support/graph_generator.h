// Where test graphs come from: the one generator that the tests, the
// benchmarks and the fuzzer share.
//
// A graph is described by a few numbers (GraphShape) and drawn from a
// source of choices: a seeded random source for tests and benchmarks, or
// the fuzzer's own bytes, so that a fuzz input picks the shape directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "support/matrices.h"

namespace quorvel_test {

// Where the choices come from.
class Choices {
public:
    virtual ~Choices() = default;

    // A whole number from 0 to `most`, both included.
    virtual std::uint64_t up_to(std::uint64_t most) = 0;

    // True with the given chance (resolution 2^-32).
    bool chance(double probability);

    // A number in [0, 1), a multiple of 2^-32.
    double fraction();

    // A draw from the standard normal (the polar method), made of whole
    // numbers and arithmetic alone but for one log and one sqrt, so that it
    // does not depend on a standard library's distributions.
    double normal();

    template <class T> const T &one_of(const std::vector<T> &values)
    {
        return values[static_cast<std::size_t>(up_to(values.size() - 1))];
    }
};

// A seeded random source (splitmix64): the same seed, the same graph, on
// every platform.
class RandomChoices final : public Choices {
public:
    explicit RandomChoices(std::uint64_t seed) : state_(seed) {}
    std::uint64_t up_to(std::uint64_t most) override;

private:
    std::uint64_t state_;
};

// The fuzzer's bytes, read in order: each choice takes as few whole bytes
// as its range needs, little-endian, and a choice past the end is 0.
class ByteChoices final : public Choices {
public:
    ByteChoices(const std::uint8_t *data, std::size_t size) : data_(data), left_(size) {}
    std::uint64_t up_to(std::uint64_t most) override;
    bool exhausted() const { return left_ == 0; }

private:
    const std::uint8_t *data_;
    std::size_t left_;
};

// What an element holds besides being an edge or not.
enum class Values {
    special,  // edges and non-edges of every kind: NaN, +-inf, -0.0,
              // subnormals, negatives, on and off the diagonal
    ordinary, // edges in [0.5, 1.5), 0.0 elsewhere: nothing slows a
              // benchmark
    sparse,   // as special, but nine non-edges in ten are 0.0: what a
              // sparse matrix stores, explicit non-edges among its edges
};

// An n x n graph. Nodes are laid out so that each feature lands where it
// tests something: hubs first, full columns last (read last, they can tip
// the choice of counting method at the very end of the read), full rows and
// isolated nodes anywhere. A full row or column is one alone, without its
// mirror image, even in a symmetric pattern: with it, it is a hub.
struct GraphShape {
    std::int32_t n = 1;
    double density = 0.0;       // the chance that an off-diagonal element is an edge
    bool symmetric = true;      // whether the pattern of edges is symmetric
    std::uint64_t seed = 0;     // of the random source that draws the elements
    std::int32_t hubs = 0;      // nodes 0 to hubs - 1, joined to every node both ways
    std::int32_t full_rows = 0; // nodes in every neighbourhood (slow accumulation)
    std::int32_t full_columns = 0; // the last nodes, each with every node as neighbour
    std::int32_t isolated = 0;  // nodes with no edge in their row or column
    Values values = Values::special;
};

void PrintTo(const GraphShape &shape, std::ostream *out);

// The density at which a node has `degree` neighbours on average.
double density_for_degree(std::int32_t n, double degree);

// The column-major matrix of the shape, drawn from its seed.
Matrix draw_graph(const GraphShape &shape);

// A shape of any size up to max_n and any density, empty to full, with any
// of the features: what the fuzzer makes of its bytes. Sizes are spread
// evenly over the powers of two, so small graphs are as common as large
// ones; a graph's density, not its size, decides how it is counted.
// The bytes, in order: 2 the size (the top four bits the power of two, the
// rest the place within it), 2 the density (cubed, so that sparse graphs get
// most of the range), 1 symmetry (bit 0), 1 each for hubs, full rows, full
// columns and isolated nodes (below 128 none, below 224 up to seven, above
// that a share of the nodes), 8 the seed.
GraphShape draw_shape(Choices &choices, std::int32_t max_n);

// `count` numbers in [0.5, 1.5), what Values::ordinary gives an edge:
// weights and factors in ordinary ranges, so that no subnormal slows a run.
std::vector<double> ordinary_values(std::size_t count, std::uint64_t seed);

// Values that an element may take: edges compare greater than zero.
const std::vector<double> &edge_values();     // 1, 0.1, subnormal, +inf, DBL_MAX, ...
const std::vector<double> &non_edge_values(); // 0, -0.0, negative, NaN, -inf, ...

} // namespace quorvel_test
