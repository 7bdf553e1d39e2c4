// Reading a matrix into the plan's graph, with each reader of increasing
// columns and on graphs whose symmetry is decided late: the neighbourhoods,
// holders and work must be what the dense rule and a plain transpose give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "normalise/cpu/cpu_features.h"
#include "normalise/sparse/plan/locality_order.h"
#include "normalise/sparse/plan/sparse_graph.h"
#include "support/sparse_columns.h"

namespace {

using quorvel_test::Csc;

using Sets = std::vector<std::vector<std::int32_t>>;

// The graph the plain way: N_k is k and each i != k whose densified element
// compares greater than 0.0; H_i the k whose N_k holds i, in increasing k.
struct PlainGraph {
    Sets neighbourhoods, holders;
    std::vector<std::int64_t> upper_work; // running sums, as SparseGraph keeps them
};

PlainGraph plain_graph(const Csc &matrix)
{
    const auto n = static_cast<std::size_t>(matrix.n);
    const quorvel_test::Matrix dense = quorvel_test::densify(matrix);
    PlainGraph graph{Sets(n), Sets(n), std::vector<std::int64_t>(n + 1, 0)};
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t i = 0; i < n; ++i)
            if (i == k || dense[quorvel_test::position(static_cast<std::int64_t>(i), static_cast<std::int64_t>(k),
                                                       static_cast<std::int64_t>(n))] > 0.0)
                graph.neighbourhoods[k].push_back(static_cast<std::int32_t>(i));
    // Each k adds, for every i it holds, one for itself and one for each
    // holder of i before it.
    for (std::size_t k = 0; k < n; ++k) {
        std::int64_t work = 0;
        for (const std::int32_t i : graph.neighbourhoods[k]) {
            std::vector<std::int32_t> &holders = graph.holders[static_cast<std::size_t>(i)];
            work += static_cast<std::int64_t>(holders.size()) + 1;
            holders.push_back(static_cast<std::int32_t>(k));
        }
        graph.upper_work[k + 1] = graph.upper_work[k] + work;
    }
    return graph;
}

Sets sets_of(quorvel::NodeSets sets, std::int64_t n)
{
    Sets all(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < n; ++k)
        all[static_cast<std::size_t>(k)].assign(sets.members + sets.start[k], sets.members + sets.start[k + 1]);
    return all;
}

// The readers to try: the portable one, and the fastest this processor runs.
std::vector<std::pair<std::string, quorvel::CpuFeatures>> readers()
{
    return {{"portable", quorvel::CpuFeatures{}}, {"this_processor", quorvel::detect_cpu_features()}};
}

void expect_read_as_plainly(const Csc &matrix)
{
    const PlainGraph plain = plain_graph(matrix);
    bool symmetric = true;
    for (std::size_t k = 0; k < plain.neighbourhoods.size(); ++k)
        symmetric = symmetric && plain.neighbourhoods[k] == plain.holders[k];
    for (const auto &[name, cpu] : readers()) {
        SCOPED_TRACE(name);
        quorvel::SparseGraph graph;
        ASSERT_EQ(graph.read(matrix.n, {matrix.column_start.data(), matrix.rows.data(), matrix.values.data()},
                             static_cast<std::int64_t>(matrix.rows.size()), quorvel::choose_sparse_kernels(cpu)),
                  quorvel::SparseStatus::ok);
        EXPECT_EQ(sets_of(graph.neighbourhoods(), matrix.n), plain.neighbourhoods);
        EXPECT_EQ(sets_of(graph.holders(), matrix.n), plain.holders);
        EXPECT_EQ(graph.symmetric(), symmetric);
        EXPECT_EQ(std::vector<std::int64_t>(graph.upper_work(), graph.upper_work() + matrix.n + 1), plain.upper_work);
    }
}

// One column k of the graph of n nodes, its entries as given.
Csc one_column(std::int32_t n, std::int32_t k, const std::vector<std::int32_t> &rows,
               const std::vector<double> &values)
{
    Csc matrix;
    matrix.n = n;
    matrix.column_start.assign(static_cast<std::size_t>(k) + 1, 0);
    matrix.rows = rows;
    matrix.values = values;
    matrix.column_start.resize(static_cast<std::size_t>(n) + 1, static_cast<std::int64_t>(rows.size()));
    return matrix;
}

// Rows first, first + step, ..., `count` of them, with ones for values.
std::vector<std::int32_t> rows_from(std::int32_t first, std::int32_t step, std::int32_t count)
{
    std::vector<std::int32_t> rows;
    for (std::int32_t r = 0; r < count; ++r)
        rows.push_back(first + r * step);
    return rows;
}

TEST(SparseGraphReading, ColumnsOfEveryLengthAndOrderGiveTheDenseNeighbourhoods)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Columns read sixteen entries a step: lengths around a step, k before,
    // inside and after the rows, the diagonal stored or not, values that
    // are not edges, and the first row out of order in the last step.
    struct Case {
        std::string name;
        std::int32_t k;
        std::vector<std::int32_t> rows;
    };
    std::vector<Case> cases = {{"empty", 5, {}},
                               {"one_row", 5, {3}},
                               {"fifteen_k_first", 0, rows_from(1, 2, 15)},
                               {"sixteen_k_last", 40, rows_from(0, 2, 16)},
                               {"seventeen_k_inside", 17, rows_from(0, 2, 17)},
                               {"seventeen_diagonal_stored", 16, rows_from(0, 2, 17)},
                               {"thirty_three_diagonal_last", 64, rows_from(0, 2, 33)}};
    Case late_disorder{"disorder_in_the_tail", 9, rows_from(0, 2, 35)};
    std::swap(late_disorder.rows[33], late_disorder.rows[34]);
    cases.push_back(late_disorder);
    Case duplicate_across_steps{"duplicate_across_steps", 9, rows_from(0, 2, 20)};
    duplicate_across_steps.rows[16] = duplicate_across_steps.rows[15];
    cases.push_back(duplicate_across_steps);
    const std::vector<double> palette = {1.0, 0.0, -1.0, nan, 0.5, -0.0, 2.0, 1e-310};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> values, edges(c.rows.size(), 1.0);
        for (std::size_t e = 0; e < c.rows.size(); ++e)
            values.push_back(palette[e % palette.size()]);
        expect_read_as_plainly(one_column(80, c.k, c.rows, values));
        expect_read_as_plainly(one_column(80, c.k, c.rows, edges));
    }
}

// Graphs symmetric, and with one mirror missing: early, in the middle or
// in the last of the nodes, a column's first edge or its last. A sparse graph is walked in many blocks of nodes
// and tiles of sets; a dense one is checked on bit rows, in 64 x 64 blocks
// on and off the diagonal, the last one partly past n.
TEST(SparseGraphReading, SymmetryDecidedAnywhere)
{
    constexpr std::int32_t n = 700;
    for (const double density : {0.02, 0.5}) {
        SCOPED_TRACE(density);
        const Csc symmetric = quorvel_test::compress(
            quorvel_test::draw_graph({.n = n, .density = density, .seed = 3, .values = quorvel_test::Values::ordinary}),
            n);
        expect_read_as_plainly(symmetric);
        expect_read_as_plainly(quorvel_test::messy(symmetric, 5));
        for (const std::int32_t column : {1, 350, n - 1})
            for (const bool last : {false, true}) {
                SCOPED_TRACE(testing::Message() << "column " << column << (last ? ", last edge" : ", first edge"));
                Csc one_way = symmetric;
                const auto begin = static_cast<std::size_t>(one_way.column_start[static_cast<std::size_t>(column)]);
                const auto end = static_cast<std::size_t>(one_way.column_start[static_cast<std::size_t>(column) + 1]);
                // The edge, not the node itself, made a non-edge.
                for (std::size_t at = 0; at < end - begin; ++at) {
                    const std::size_t e = last ? end - 1 - at : begin + at;
                    if (one_way.rows[e] != column && one_way.values[e] > 0.0) {
                        one_way.values[e] = 0.0;
                        break;
                    }
                }
                expect_read_as_plainly(one_way);
            }
    }
}

// A directed graph past the nodes where the plan labels its own, numbered
// at random: a few rows a column, every tenth column empty, and hubs held
// by a third of the columns each, whose holder lists fill a bucket of the
// transpose many times over. Canonical, values 1.0.
Csc directed_with_hubs(std::int32_t n, std::uint64_t seed)
{
    std::mt19937_64 draw(seed);
    const std::vector<std::int32_t> hubs = {0, n / 2 + 1, n - 1};
    Csc matrix;
    matrix.n = n;
    matrix.column_start.push_back(0);
    for (std::int32_t k = 0; k < n; ++k) {
        std::vector<std::int32_t> rows;
        if (k % 10 != 0) {
            for (int r = 0; r < 4; ++r)
                rows.push_back(static_cast<std::int32_t>(draw() % static_cast<std::uint64_t>(n)));
            if (k % 3 == 0)
                rows.push_back(hubs[static_cast<std::size_t>(k / 3) % hubs.size()]);
        }
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (const std::int32_t i : rows) {
            matrix.rows.push_back(i);
            matrix.values.push_back(1.0);
        }
        matrix.column_start.push_back(static_cast<std::int64_t>(matrix.rows.size()));
    }
    return matrix;
}

// As plain_graph, for a canonical matrix of ones too large to densify.
PlainGraph plain_graph_of_ones(const Csc &matrix)
{
    const auto n = static_cast<std::size_t>(matrix.n);
    PlainGraph graph{Sets(n), Sets(n), std::vector<std::int64_t>(n + 1, 0)};
    for (std::size_t k = 0; k < n; ++k) {
        std::vector<std::int32_t> &set = graph.neighbourhoods[k];
        set.assign(matrix.rows.begin() + matrix.column_start[k], matrix.rows.begin() + matrix.column_start[k + 1]);
        const auto at = std::lower_bound(set.begin(), set.end(), static_cast<std::int32_t>(k));
        if (at == set.end() || *at != static_cast<std::int32_t>(k))
            set.insert(at, static_cast<std::int32_t>(k));
        std::int64_t work = 0;
        for (const std::int32_t i : set) {
            std::vector<std::int32_t> &holders = graph.holders[static_cast<std::size_t>(i)];
            work += static_cast<std::int64_t>(holders.size()) + 1;
            holders.push_back(static_cast<std::int32_t>(k));
        }
        graph.upper_work[k + 1] = graph.upper_work[k] + work;
    }
    return graph;
}

// Each set of `sets` indexed by its node's local label, its members renamed
// to theirs and sorted.
Sets in_local_labels(const Sets &sets, const std::int32_t *local_of, const std::int32_t *caller_of)
{
    Sets renamed(sets.size());
    for (std::size_t label = 0; label < sets.size(); ++label) {
        for (const std::int32_t i : sets[static_cast<std::size_t>(caller_of[label])])
            renamed[label].push_back(local_of[i]);
        std::sort(renamed[label].begin(), renamed[label].end());
    }
    return renamed;
}

// The local labels the plain way: nodes queued breadth first over the
// neighbourhoods then the holders of each, component after component from
// the lowest unmet node; the queue cut into blocks, each block's labels
// given to its nodes in increasing order; columns walked in queue order.
struct PlainLabels {
    std::vector<std::int32_t> local_of, caller_of, walk_order;
};

PlainLabels plain_labels(const PlainGraph &graph)
{
    const std::size_t n = graph.neighbourhoods.size();
    std::vector<std::int32_t> queue;
    std::vector<bool> met(n, false);
    for (std::size_t seed = 0; seed < n; ++seed) {
        if (met[seed])
            continue;
        met[seed] = true;
        queue.push_back(static_cast<std::int32_t>(seed));
        for (std::size_t head = queue.size() - 1; head < queue.size(); ++head)
            for (const Sets *sets : {&graph.neighbourhoods, &graph.holders})
                for (const std::int32_t i : (*sets)[static_cast<std::size_t>(queue[head])])
                    if (!met[static_cast<std::size_t>(i)]) {
                        met[static_cast<std::size_t>(i)] = true;
                        queue.push_back(i);
                    }
    }
    PlainLabels labels{std::vector<std::int32_t>(n), {}, {}};
    for (std::size_t first = 0; first < n; first += quorvel::locality_block_nodes) {
        const auto begin = queue.begin() + static_cast<std::ptrdiff_t>(first);
        std::vector<std::int32_t> block(begin, begin + static_cast<std::ptrdiff_t>(
                                                            std::min(n - first, quorvel::locality_block_nodes)));
        std::sort(block.begin(), block.end());
        labels.caller_of.insert(labels.caller_of.end(), block.begin(), block.end());
    }
    for (std::size_t label = 0; label < n; ++label)
        labels.local_of[static_cast<std::size_t>(labels.caller_of[label])] = static_cast<std::int32_t>(label);
    for (const std::int32_t node : queue)
        labels.walk_order.push_back(labels.local_of[static_cast<std::size_t>(node)]);
    return labels;
}

// Past the nodes where the plan labels its own, the holders are made in
// buckets of nodes, the labels by a breadth-first search that marks nodes
// in bits, and the lists in local labels by renaming: each must be the
// plain one, the work the plain sums.
TEST(SparseGraphReading, LargeGraphsGetThePlainHoldersAndLocalLists)
{
    const std::int32_t n = static_cast<std::int32_t>(4 * quorvel::locality_block_nodes) + 4321;
    const Csc directed = directed_with_hubs(n, 5);
    for (const bool symmetric : {false, true}) {
        SCOPED_TRACE(symmetric ? "symmetric" : "directed");
        const Csc matrix = symmetric ? quorvel_test::ring(n, 2) : directed;
        const PlainGraph plain = plain_graph_of_ones(matrix);
        quorvel::SparseGraph graph;
        ASSERT_EQ(graph.read(matrix.n, {matrix.column_start.data(), matrix.rows.data(), matrix.values.data()},
                             static_cast<std::int64_t>(matrix.rows.size())),
                  quorvel::SparseStatus::ok);
        EXPECT_EQ(graph.symmetric(), symmetric);
        EXPECT_EQ(sets_of(graph.holders(), n), plain.holders);
        EXPECT_EQ(std::vector<std::int64_t>(graph.upper_work(), graph.upper_work() + n + 1), plain.upper_work);

        const quorvel::SparseGraph::Walked walked = graph.walked();
        ASSERT_NE(walked.local_of, nullptr);
        std::vector<std::int32_t> labels(walked.caller_of, walked.caller_of + n);
        std::sort(labels.begin(), labels.end());
        std::vector<std::int32_t> every(static_cast<std::size_t>(n));
        std::iota(every.begin(), every.end(), 0);
        ASSERT_EQ(labels, every);
        for (std::int32_t k = 0; k < n; ++k)
            ASSERT_EQ(walked.caller_of[walked.local_of[k]], k);
        const PlainLabels plain_order = plain_labels(plain);
        EXPECT_EQ(std::vector<std::int32_t>(walked.local_of, walked.local_of + n), plain_order.local_of);
        EXPECT_EQ(std::vector<std::int32_t>(walked.walk_order, walked.walk_order + n), plain_order.walk_order);
        EXPECT_EQ(sets_of(walked.holders, n), in_local_labels(plain.holders, walked.local_of, walked.caller_of));
        EXPECT_EQ(sets_of(walked.neighbourhoods, n),
                  in_local_labels(plain.neighbourhoods, walked.local_of, walked.caller_of));
    }
}

} // namespace
