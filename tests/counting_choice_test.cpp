// How a call chooses between accumulation and bit rows: hubs in nearly
// every neighbourhood, which make accumulation slow without making the
// graph dense, go to bit rows; hubs in every neighbourhood, and nodes with
// every node in their own, are counted once for all pairs, and the graph is
// accumulated as if they were not there.
#include <gtest/gtest.h>

#include "normalise/dense/dense.h"
#include "normalise/dense/bit_row_weights.h"
#include "normalise/cpu/counting_cost.h"
#include "normalise/dense/neighbourhoods.h"
#include "support/graph_generator.h"
#include "support/literal_method.h"

namespace {

using quorvel_test::GraphShape;
using quorvel_test::Matrix;

const quorvel::CpuFeatures vector_popcount{true, true, true, true};

enum class Counting { accumulation, bit_rows };

// The way a call would count, on a processor with a vector popcount.
Counting counting_for(const Matrix &matrix, std::int32_t n)
{
    quorvel::Neighbourhoods neighbourhoods;
    const auto reading =
        neighbourhoods.read(matrix.data(), n, quorvel::find_positive_rows_portable, quorvel::bit_row_bytes(n),
                            quorvel::accumulation_work_limit(n, vector_popcount));
    EXPECT_NE(reading, quorvel::Neighbourhoods::Reading::out_of_memory);
    return reading == quorvel::Neighbourhoods::Reading::done ? Counting::accumulation : Counting::bit_rows;
}

struct HubGraph {
    const char *name;
    GraphShape shape; // with its hubs
    Counting counting; // the cheaper way, with a vector popcount
    bool first_hub_leaves_last_neighbourhood = false;
};

void PrintTo(const HubGraph &graph, std::ostream *out)
{
    *out << graph.name;
}

class HubGraphs : public testing::TestWithParam<HubGraph> {};

TEST_P(HubGraphs, TakeTheCheaperCountingAndGiveTheLiteralMethodsBits)
{
    const HubGraph &graph = GetParam();
    const std::int32_t n = graph.shape.n;
    Matrix matrix = quorvel_test::draw_graph(graph.shape);
    if (graph.first_hub_leaves_last_neighbourhood)
        matrix[static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(n)] = 0.0;
    EXPECT_EQ(counting_for(matrix, n), graph.counting);

    // The literal method in bit sets: a walk of two lists per pair takes
    // most of a minute on the all-positive graph.
    Matrix expected = matrix;
    quorvel_test::literal_chua_like_norm_bit_sets(expected.data(), n);
    ASSERT_TRUE(quorvel::write_shared_neighbour_weights(matrix.data(), matrix.data(), n));
    EXPECT_EQ(quorvel_test::first_difference(matrix, expected), "");
}

INSTANTIATE_TEST_SUITE_P(
    CountingChoice, HubGraphs,
    testing::Values(HubGraph{"no_hubs", {600, 0.005, true, 1, 0}, Counting::accumulation},
                    HubGraph{"one_hub", {600, 0.005, true, 2, 1}, Counting::accumulation},
                    HubGraph{"one_hub_in_all_neighbourhoods_but_one", {600, 0.005, true, 5, 1}, Counting::bit_rows, true},
                    // Each hub's own neighbourhood holds every node too:
                    // counted as a neighbour of every node, it would grow
                    // every node's holders by one.
                    HubGraph{"seven_hubs_asymmetric", {600, 0.005, false, 3, 7}, Counting::accumulation},
                    HubGraph{"seven_full_columns", {.n = 600, .density = 0.005, .symmetric = false, .seed = 6,
                                                    .full_columns = 7},
                             Counting::accumulation},
                    // Every node is a hub: nothing is left to count.
                    HubGraph{"all_positive", {600, 1.0, false, 4}, Counting::accumulation}),
    [](const testing::TestParamInfo<HubGraph> &info) { return std::string(info.param.name); });

} // namespace
