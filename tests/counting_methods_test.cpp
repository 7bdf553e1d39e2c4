// Each way of counting common neighbours, forced on its own, against the
// literal method: the call itself picks one by cost and by what the
// processor offers, so some would otherwise never run on a given machine.
#include <gtest/gtest.h>

#include "normalise/bit_row_weights.h"
#include "normalise/cpu_features.h"
#include "support/literal_method.h"
#include "support/matrices.h"

namespace {

using quorvel_test::Matrix;
using quorvel_test::MatrixShape;

struct Variant {
    const char *name;
    quorvel::CpuFeatures cpu;
};

void PrintTo(const Variant &variant, std::ostream *out)
{
    *out << variant.name;
}

class BitRowVariants : public testing::TestWithParam<Variant> {};

TEST_P(BitRowVariants, SameBitsAsTheLiteralMethod)
{
    const quorvel::CpuFeatures here = quorvel::detect_cpu_features();
    const quorvel::CpuFeatures wanted = GetParam().cpu;
    if ((wanted.popcount && !here.popcount) || (wanted.wide_vectors && !here.wide_vectors) ||
        (wanted.vector_popcount && !here.vector_popcount))
        GTEST_SKIP() << "this processor lacks the " << GetParam().name << " instructions";

    for (const MatrixShape &shape : {MatrixShape{1, 1.0, true, 1}, MatrixShape{70, 0.02, false, 2},
                                     MatrixShape{129, 0.6, true, 3}, MatrixShape{200, 1.0, false, 4}}) {
        Matrix matrix = quorvel_test::random_matrix(shape);
        Matrix expected = matrix;
        quorvel_test::literal_chua_like_norm(expected.data(), shape.n);
        ASSERT_TRUE(quorvel::write_bit_row_weights(matrix.data(), matrix.data(), shape.n, wanted));
        EXPECT_EQ(quorvel_test::first_difference(matrix, expected), "") << "n = " << shape.n;
    }
}

INSTANTIATE_TEST_SUITE_P(CountingMethods, BitRowVariants,
                         testing::Values(Variant{"portable", {false, false, false}},
                                         Variant{"popcnt", {true, false, false}},
                                         Variant{"vector_popcount", {true, true, true}}),
                         [](const testing::TestParamInfo<Variant> &info) { return std::string(info.param.name); });

} // namespace
