/*
 * Draws random graphs for tests as dense square matrices stored column by column. All randomness
 * goes through up_to, which takes it from a seeded generator or from a given string of bytes; the
 * other draws are built on it. draw_shape turns such choices into a GraphShape, and draw_graph
 * fills a matrix from a shape, using only the shape's own seed. Adding, removing or reordering a
 * draw therefore changes the graphs that existing seeds and byte strings give.
 */
#include "support/graph_generator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

namespace quorvel_test {

bool Choices::chance(double probability)
{
    // Compared in whole numbers, so that 0 is never and 1 always.
    constexpr double scale = 0x1p32;
    return static_cast<double>(up_to(0xFFFFFFFFu)) < probability * scale;
}

double Choices::fraction()
{
    // At least 0 and below 1, since the largest draw is one short of 2^32.
    return static_cast<double>(up_to(0xFFFFFFFFu)) * 0x1p-32;
}

// The polar method: draws a point in the square from -1 to 1 and keeps it if it lies inside the
// unit circle. The centre is left out because the logarithm and the division need s above 0. The
// second normal value that the point could give is not used.
double Choices::normal()
{
    for (;;) {
        const double u = 2.0 * fraction() - 1.0;
        const double v = 2.0 * fraction() - 1.0;
        const double s = u * u + v * v;
        if (s > 0.0 && s < 1.0)
            return u * std::sqrt(-2.0 * std::log(s) / s);
    }
}

// A SplitMix64 step: the state advances by a fixed odd number and the mixed copy is returned, so
// equal seeds give equal sequences.
std::uint64_t RandomChoices::up_to(std::uint64_t most)
{
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    // The limit is inclusive, so the divisor is most + 1. For the largest 64-bit value that sum
    // would wrap to 0 and divide by zero, hence the separate case.
    return most == std::numeric_limits<std::uint64_t>::max() ? z : z % (most + 1);
}

// Takes only as many bytes as `most` needs, lowest first: a limit of 0xFFFF reads two, and 0x34,
// 0x12 give 0x1234. A limit of 0 reads none. Once the bytes run out, the missing ones count as
// zero.
std::uint64_t ByteChoices::up_to(std::uint64_t most)
{
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64 && (most >> shift) != 0; shift += 8) {
        if (left_ > 0) {
            value |= std::uint64_t{*data_++} << shift;
            --left_;
        }
    }
    return most == std::numeric_limits<std::uint64_t>::max() ? value : value % (most + 1);
}

const std::vector<double> &edge_values()
{
    // All compare greater than zero, including the subnormal values and infinity.
    static const std::vector<double> values = {
        1.0, 0.1, 7.5, 1.0 / 3.0, 1e-300, std::numeric_limits<double>::denorm_min(), DBL_MIN / 2,
        std::numeric_limits<double>::infinity(), DBL_MAX,
    };
    return values;
}

const std::vector<double> &non_edge_values()
{
    // None compares greater than zero; NaN of either sign fails every such comparison.
    static const std::vector<double> values = {
        0.0, 0.0, -0.0, -1.0, -7.25, -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::infinity(),
    };
    return values;
}

void PrintTo(const GraphShape &shape, std::ostream *out)
{
    *out << "n = " << shape.n << ", density " << shape.density << (shape.symmetric ? ", symmetric" : ", asymmetric")
         << ", seed " << shape.seed;
    if (shape.hubs > 0)
        *out << ", " << shape.hubs << " hubs";
    if (shape.full_rows > 0)
        *out << ", " << shape.full_rows << " full rows";
    if (shape.full_columns > 0)
        *out << ", " << shape.full_columns << " full columns";
    if (shape.isolated > 0)
        *out << ", " << shape.isolated << " isolated";
}

double density_for_degree(std::int32_t n, double degree)
{
    // Each of the n - 1 other nodes is a neighbour with this probability: 101 nodes and degree 5
    // give 0.05. A single node has no others, so the division is skipped.
    return n > 1 ? std::min(1.0, degree / (n - 1)) : 0.0;
}

namespace {

// Paints the matrix in layers, where a later layer overwrites an earlier one. It keeps a reference
// to the shape, which must outlive it.
class GraphDrawing {
public:
    explicit GraphDrawing(const GraphShape &shape)
        : shape_(shape), n_(static_cast<std::size_t>(std::max(shape.n, 0))), random_(shape.seed),
          matrix_(n_ * n_)
    {
    }

    // The order decides conflicts: isolated nodes come last, so a node that is both hub and
    // isolated ends up without edges. The matrix is moved out at the end, so an object can draw
    // only once.
    Matrix draw()
    {
        // A symmetric shape visits only the elements below the diagonal, as set_pair writes the
        // mirror image too. Diagonal elements are of either kind with equal chance, whatever the
        // density.
        for (std::size_t column = 0; column < n_; ++column)
            for (std::size_t row = 0; row < n_; ++row)
                if (row == column)
                    at(row, column) = value(random_.chance(0.5));
                else if (!shape_.symmetric || row > column)
                    set_pair(row, column, random_.chance(shape_.density));

        // Rows are picked with repeats, so fewer distinct rows than asked for may be filled. An
        // empty graph never enters the loop, which keeps some_node from being called with no
        // nodes.
        for (std::int32_t r = 0; r < std::min(shape_.full_rows, shape_.n); ++r)
            set_row(some_node(), true);
        // Full columns are the last ones, hubs the first nodes: with 10 nodes and 3 full columns,
        // columns 7 to 9.
        for (std::size_t column = n_ - std::min(n_, count(shape_.full_columns)); column < n_; ++column)
            set_column(column, true);
        for (std::size_t hub = 0; hub < std::min(n_, count(shape_.hubs)); ++hub) {
            set_row(hub, true);
            set_column(hub, true);
        }
        for (std::int32_t i = 0; i < std::min(shape_.isolated, shape_.n); ++i) {
            const std::size_t node = some_node();
            set_row(node, false);
            set_column(node, false);
        }
        return std::move(matrix_);
    }

private:
    static std::size_t count(std::int32_t wanted) { return static_cast<std::size_t>(std::max(wanted, 0)); }

    // Column-major: with 4 nodes, row 1 of column 2 is element 9.
    double &at(std::size_t row, std::size_t column) { return matrix_[row + column * n_]; }

    std::size_t some_node() { return static_cast<std::size_t>(random_.up_to(n_ - 1)); }

    double value(bool edge)
    {
        if (shape_.values == Values::ordinary)
            return edge ? 0.5 + random_.fraction() : 0.0;
        // About nine in ten non-edges become plain zero here; the rest fall through to the special
        // non-edge values.
        if (shape_.values == Values::sparse && !edge && !random_.chance(0.1))
            return 0.0;
        return random_.one_of(edge ? edge_values() : non_edge_values());
    }

    // An element and, for a symmetric pattern, its mirror image: each side
    // gets a value of its own, of the same kind.
    void set_pair(std::size_t row, std::size_t column, bool edge)
    {
        at(row, column) = value(edge);
        if (shape_.symmetric)
            at(column, row) = value(edge);
    }

    // Off the diagonal, which is no node's edge; a row or a column alone,
    // whether the pattern is symmetric or not.
    void set_row(std::size_t row, bool edge)
    {
        for (std::size_t column = 0; column < n_; ++column)
            if (column != row)
                at(row, column) = value(edge);
    }

    void set_column(std::size_t column, bool edge)
    {
        for (std::size_t row = 0; row < n_; ++row)
            if (row != column)
                at(row, column) = value(edge);
    }

    const GraphShape &shape_;
    // Must stay declared before `matrix_`, whose initialiser uses it; members are initialised in
    // declaration order.
    std::size_t n_;
    RandomChoices random_;
    Matrix matrix_;
};

// Most graphs have none of a feature; some a few; some a share of the nodes.
std::int32_t feature_count(Choices &choices, std::int32_t n)
{
    const auto byte = static_cast<std::int32_t>(choices.up_to(255));
    // Half of the byte values give none, 128 to 223 give 0 to 7, and the rest give from 1/32 of
    // the nodes up to all: byte 239 with 64 nodes gives 64 * 16 / 32 = 32.
    const std::int32_t wanted = byte < 128 ? 0 : byte < 224 ? byte % 8 : n * (byte - 223) / 32;
    return std::min(wanted, n);
}

} // namespace

Matrix draw_graph(const GraphShape &shape)
{
    return GraphDrawing(shape).draw();
}

std::vector<double> ordinary_values(std::size_t count, std::uint64_t seed)
{
    RandomChoices random(seed);
    std::vector<double> values(count);
    for (double &value : values)
        value = 0.5 + random.fraction();
    return values;
}

GraphShape draw_shape(Choices &choices, std::int32_t max_n)
{
    GraphShape shape;
    const auto size = static_cast<std::int32_t>(choices.up_to(0xFFFF));
    // The top four bits pick a power of two from 1 to 2048, so small and large graphs both turn up
    // often; the low twelve bits then place n between it and the next power.
    std::int32_t base = 1 << ((size >> 12) % 12);
    while (base > max_n)
        base /= 2;
    // Keeps n within max_n: with a limit of 100 and base 64 the span is 37, so n is at most 64 +
    // 36 = 100.
    const std::int32_t span = std::min(base, max_n - base + 1);
    shape.n = base + ((size & 0xFFF) * span >> 12);

    const double fraction = static_cast<double>(choices.up_to(0xFFFF)) / 0xFFFF;
    // Cubing favours sparse graphs: a fraction of 0.5 gives density 0.125, while 0 and 1 stay
    // reachable.
    shape.density = fraction * fraction * fraction;
    shape.symmetric = (choices.up_to(255) & 1) != 0;
    shape.hubs = feature_count(choices, shape.n);
    shape.full_rows = feature_count(choices, shape.n);
    shape.full_columns = feature_count(choices, shape.n);
    shape.isolated = feature_count(choices, shape.n);
    shape.seed = choices.up_to(std::numeric_limits<std::uint64_t>::max());
    return shape;
}

} // namespace quorvel_test
