// The routines with the result apart from the input, as the R package calls
// them: the input must come through untouched and the result must be what
// the in-place routine gives, whichever counting method the call picks.
#include <gtest/gtest.h>

#include <cstdint>

#include "normalise/dense/dense.h"
#include "support/graph_generator.h"
#include "support/literal_method.h"

namespace {

using quorvel_test::first_difference;
using quorvel_test::GraphShape;
using quorvel_test::Matrix;

class SeparateResult : public testing::TestWithParam<GraphShape> {};

TEST_P(SeparateResult, LeavesTheInputAndGivesTheInPlaceResult)
{
    const GraphShape shape = GetParam();
    const Matrix input = quorvel_test::draw_graph(shape);
    const auto size = input.size();
    std::vector<double> factors(static_cast<std::size_t>(shape.n));
    for (std::size_t i = 0; i < factors.size(); ++i)
        factors[i] = input[i * static_cast<std::size_t>(shape.n + 1)];

    Matrix expected = input;
    Matrix result(size, -1.0);
    quorvel_test::literal_chua_like_norm(expected.data(), shape.n);
    ASSERT_TRUE(quorvel::write_shared_neighbour_weights(input.data(), result.data(), shape.n));
    EXPECT_EQ(first_difference(result, expected), "") << "shared-neighbour weights";

    expected = input;
    quorvel_test::literal_norm_2(expected.data(), factors.data(), shape.n);
    quorvel::write_norm_2(input.data(), factors.data(), result.data(), shape.n);
    EXPECT_EQ(first_difference(result, expected), "") << "norm_2";

    expected = input;
    quorvel_test::literal_norm_lapl_graph(expected.data(), factors.data(), shape.n);
    quorvel::write_norm_lapl_graph(input.data(), factors.data(), result.data(), shape.n);
    EXPECT_EQ(first_difference(result, expected), "") << "norm_lapl_graph";

    EXPECT_EQ(first_difference(input, quorvel_test::draw_graph(shape)), "") << "the input changed";
}

// Sparse shapes take accumulation, the full ones bit rows.
INSTANTIATE_TEST_SUITE_P(Shapes, SeparateResult,
                         testing::Values(GraphShape{1, 1.0, true, 1}, GraphShape{60, 0.05, true, 2},
                                         GraphShape{61, 0.05, false, 3}, GraphShape{150, 1.0, true, 4},
                                         GraphShape{150, 1.0, false, 5}));

// Past 32 MiB the result is streamed to memory, 16 bytes a store, with the
// first element of a column that starts 8 bytes past a 16-byte boundary
// written on its own.
TEST(SeparateResult, StreamedToAnOddlyAlignedResultGivesTheSameBits)
{
    const GraphShape shape{2049, 0.002, false, 17};
    const Matrix input = quorvel_test::draw_graph(shape);
    Matrix expected = input;
    quorvel_test::literal_chua_like_norm(expected.data(), shape.n);

    std::vector<double> storage(input.size() + 2);
    double *result = storage.data() + (reinterpret_cast<std::uintptr_t>(storage.data()) % 16 == 0 ? 1 : 0);
    ASSERT_TRUE(quorvel::write_shared_neighbour_weights(input.data(), result, shape.n));
    EXPECT_EQ(first_difference(Matrix(result, result + input.size()), expected), "");
}

} // namespace
