// Each processor-specific kernel forced on its own: a call picks the widest
// its processor runs (and, for the weights, the cheapest method), so the
// others would never run on a given machine. Variants this processor lacks
// are skipped, with the reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "normalise/common/pair_weight.h"
#include "normalise/common/quotient_table.h"
#include "normalise/cpu/cpu_features.h"
#include "normalise/dense/accumulated_weights.h"
#include "normalise/dense/bit_row_weights.h"
#include "normalise/dense/neighbourhoods.h"
#include "normalise/dense/kernels/kernels.h"
#include "support/graph_generator.h"
#include "support/literal_method.h"

namespace {

using quorvel_test::first_difference;
using quorvel_test::GraphShape;
using quorvel_test::Matrix;

struct Variant {
    const char *name;
    quorvel::CpuFeatures cpu;
};

// The instructions the variant needs that this processor lacks, or "".
std::string lacking_here(const Variant &variant)
{
    const quorvel::CpuFeatures here = quorvel::detect_cpu_features();
    const quorvel::CpuFeatures wanted = variant.cpu;
    std::string lacking;
    const auto add = [&lacking](bool missing, const char *instructions) {
        if (missing)
            lacking += (lacking.empty() ? "" : ", ") + std::string(instructions);
    };
    add(wanted.popcount && !here.popcount, "POPCNT");
    add(wanted.avx && !here.avx, "AVX");
    add(wanted.wide_vectors && !here.wide_vectors, "AVX-512 F");
    add(wanted.vector_popcount && !here.vector_popcount, "AVX-512 VPOPCNTDQ");
    return lacking;
}

// The printed variant names each test in ctest (with the numbered names
// GoogleTest gives by default, ctest's discovery shows the printed value),
// and ctest's summary of the tests that did not run shows only names: a
// variant this processor cannot run says so, and why, in its name.
void PrintTo(const Variant &variant, std::ostream *out)
{
    *out << variant.name;
    const std::string lacking = lacking_here(variant);
    if (!lacking.empty())
        *out << ": this processor lacks " << lacking;
}

class ForcedKernels : public testing::TestWithParam<Variant> {
protected:
    void SetUp() override
    {
        const std::string lacking = lacking_here(GetParam());
        if (!lacking.empty())
            GTEST_SKIP() << "this processor lacks " << lacking << ", which " << GetParam().name << " needs";
    }
};

// Sizes around every vector width and tile edge.
const std::vector<GraphShape> shapes = {GraphShape{1, 1.0, true, 1},    GraphShape{7, 0.5, false, 2},
                                        GraphShape{70, 0.02, false, 3}, GraphShape{129, 0.6, true, 4},
                                        GraphShape{200, 1.0, false, 5}};

TEST_P(ForcedKernels, BitRowWeightsGiveTheLiteralMethodsBits)
{
    for (const GraphShape &shape : shapes) {
        Matrix matrix = quorvel_test::draw_graph(shape);
        Matrix expected = matrix;
        quorvel_test::literal_chua_like_norm(expected.data(), shape.n);
        const quorvel::Kernels kernels = quorvel::choose_kernels(GetParam().cpu, shape.n);
        ASSERT_TRUE(quorvel::write_bit_row_weights(matrix.data(), matrix.data(), shape.n, kernels));
        EXPECT_EQ(first_difference(matrix, expected), "") << "n = " << shape.n;
    }
}

TEST_P(ForcedKernels, ScansFindEveryPositiveRowAndNoOther)
{
    const quorvel::PositiveRowFinder find = quorvel::choose_kernels(GetParam().cpu, 1).find_positive_rows;
    for (const GraphShape &shape : shapes) {
        const Matrix matrix = quorvel_test::draw_graph(shape);
        const Matrix::const_iterator column = matrix.begin() + (shape.n - 1) * shape.n;
        for (std::int64_t begin : {std::int64_t{0}, std::int64_t{shape.n / 3}}) {
            std::vector<std::int32_t> expected, found(static_cast<std::size_t>(shape.n));
            for (std::int64_t row = begin; row < shape.n; ++row)
                if (column[row] > 0.0)
                    expected.push_back(static_cast<std::int32_t>(row));
            found.resize(static_cast<std::size_t>(find(&column[0], begin, shape.n, found.data())));
            EXPECT_EQ(found, expected) << "n = " << shape.n << ", from row " << begin;
        }
    }
}

TEST_P(ForcedKernels, DiagonalScalingGivesTheDefiningLoopOrdersBits)
{
    for (const GraphShape &shape : shapes) {
        const quorvel::Kernels kernels = quorvel::choose_kernels(GetParam().cpu, shape.n);
        const Matrix input = quorvel_test::draw_graph(shape);
        const auto n = static_cast<std::size_t>(shape.n);
        std::vector<double> factors(input.end() - static_cast<std::ptrdiff_t>(n), input.end());
        factors[0] = 0.1; // a factor that rounds

        Matrix matrix = input, expected = input;
        kernels.norm_2({matrix.data(), factors.data(), matrix.data(), shape.n, 0, shape.n});
        quorvel_test::literal_norm_2(expected.data(), factors.data(), shape.n);
        EXPECT_EQ(first_difference(matrix, expected), "") << "norm_2, n = " << shape.n;

        matrix = input, expected = input;
        kernels.norm_lapl_graph({matrix.data(), factors.data(), matrix.data(), shape.n, 0, shape.n});
        quorvel_test::literal_norm_lapl_graph(expected.data(), factors.data(), shape.n);
        EXPECT_EQ(first_difference(matrix, expected), "") << "norm_lapl_graph, n = " << shape.n;
    }
}

TEST_P(ForcedKernels, AccumulatedWeightsGiveTheLiteralMethodsBits)
{
    // Kernels for a result small enough for ordinary stores, and for one
    // large enough to be streamed, each on the small graphs.
    for (const std::int64_t dimension : {std::int64_t{1}, std::int64_t{4096}}) {
        const quorvel::Kernels kernels = quorvel::choose_kernels(GetParam().cpu, dimension);
        for (const GraphShape &shape : shapes) {
            Matrix matrix = quorvel_test::draw_graph(shape);
            Matrix expected = matrix;
            quorvel_test::literal_chua_like_norm(expected.data(), shape.n);
            quorvel::Neighbourhoods neighbourhoods;
            ASSERT_EQ(neighbourhoods.read(matrix.data(), shape.n, kernels.find_positive_rows, SIZE_MAX, 1e300),
                      quorvel::Neighbourhoods::Reading::done);
            quorvel::NodeSets holders;
            ASSERT_TRUE(neighbourhoods.find_holders(holders));
            ASSERT_TRUE(quorvel::write_accumulated_weights(matrix.data(), shape.n, neighbourhoods.sets(), holders,
                                                           kernels));
            EXPECT_EQ(first_difference(matrix, expected), "") << "n = " << shape.n << ", kernels for " << dimension;
        }
    }
}

TEST_P(ForcedKernels, StreamedColumnsLandWhole)
{
    // A dimension whose result is large enough to be streamed.
    const quorvel::Kernels kernels = quorvel::choose_kernels(GetParam().cpu, 4096);
    std::vector<std::uint64_t> column(100);
    for (std::size_t i = 0; i < column.size(); ++i)
        column[i] = quorvel_test::bits_of(static_cast<double>(i) + 0.5);
    // Every start within a cache line, and counts around the vector widths.
    for (std::size_t offset = 0; offset < 8; ++offset)
        for (std::int64_t count : {0, 1, 7, 8, 9, 17, 100}) {
            std::vector<double> storage(column.size() + 16, -1.0);
            double *to = storage.data() + offset;
            kernels.store_column(to, column.data(), count);
            kernels.finish_stores();
            for (std::size_t i = 0; i < storage.size(); ++i) {
                const auto at = static_cast<std::int64_t>(i) - static_cast<std::int64_t>(offset);
                const double expected = at >= 0 && at < count ? static_cast<double>(at) + 0.5 : -1.0;
                ASSERT_EQ(storage[i], expected) << "offset " << offset << ", count " << count << ", element " << i;
            }
        }
}

// A column of counts as accumulation leaves it, eight to a line: lines of
// zeros; lines of zeros, ones and twos; lines with a few counts, the last
// tabulated (7), the first not (8) and larger; and node k's own count.
std::vector<std::int32_t> counts_of_a_column(std::int64_t n, std::int64_t k)
{
    std::vector<std::int32_t> common(static_cast<std::size_t>(n));
    for (std::int64_t j = 0; j < n; ++j) {
        const std::int64_t line = j / 8;
        std::int64_t c = 0;
        if (line % 3 == 0)
            c = j % 4 == 0 ? 1 + (j * 5) % 13 : 0;
        else if (line % 3 == 1)
            c = j % 3 == 0 ? 1 : (j % 5 == 0 ? 2 : 0);
        common[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(c);
    }
    common[static_cast<std::size_t>(k)] = 9;
    return common;
}

TEST_P(ForcedKernels, ColumnWeighersWriteEachWeightAndNothingElse)
{
    constexpr std::int64_t largest_degree = 40;
    std::vector<std::int32_t> degree(100);
    for (std::size_t j = 0; j < degree.size(); ++j)
        degree[j] = static_cast<std::int32_t>(13 + (j * 7) % (largest_degree - 12));
    std::vector<double> one(degree.size()), two(degree.size());
    for (std::size_t j = 0; j < degree.size(); ++j) {
        one[j] = quorvel::shared_quotient(1, degree[j]);
        two[j] = quorvel::shared_quotient(2, degree[j]);
    }
    quorvel::QuotientTable quotients;
    ASSERT_TRUE(quotients.make(largest_degree));

    // Results small enough for ordinary stores and large enough to be
    // streamed; every start within a cache line; lengths around the line.
    for (const std::int64_t dimension : {std::int64_t{1}, std::int64_t{4096}}) {
        const quorvel::Kernels kernels = quorvel::choose_kernels(GetParam().cpu, dimension);
        for (std::size_t offset = 0; offset < 8; ++offset)
            for (const std::int64_t n : {1, 7, 8, 9, 17, 100})
                for (const std::int64_t k : {std::int64_t{0}, n / 2, n - 1}) {
                    std::vector<std::int32_t> common = counts_of_a_column(n, k);
                    std::vector<double> expected(static_cast<std::size_t>(n));
                    for (std::int64_t j = 0; j < n; ++j) {
                        const std::int32_t c = common[static_cast<std::size_t>(j)];
                        if (j != k && c != 0)
                            expected[static_cast<std::size_t>(j)] =
                                quorvel::pair_weight(c, degree[static_cast<std::size_t>(k)],
                                                     degree[static_cast<std::size_t>(j)]);
                    }
                    std::vector<double> storage(static_cast<std::size_t>(n) + 16, -1.0);
                    double *to = storage.data() + offset;
                    kernels.weigh_column(to, {common.data(), degree.data(), one.data(), two.data(), &quotients, k, n});
                    kernels.finish_stores();

                    const std::string where = "from dimension " + std::to_string(dimension) + ", offset " +
                                              std::to_string(offset) + ", n " + std::to_string(n) + ", k " +
                                              std::to_string(k);
                    for (std::size_t i = 0; i < storage.size(); ++i) {
                        const auto j = static_cast<std::int64_t>(i) - static_cast<std::int64_t>(offset);
                        const double wanted = j >= 0 && j < n ? expected[static_cast<std::size_t>(j)] : -1.0;
                        ASSERT_EQ(quorvel_test::bits_of(storage[i]), quorvel_test::bits_of(wanted))
                            << where << ", element " << i;
                    }
                    EXPECT_EQ(common, std::vector<std::int32_t>(static_cast<std::size_t>(n))) << where;
                }
    }
}

INSTANTIATE_TEST_SUITE_P(Processors, ForcedKernels,
                         testing::Values(Variant{"portable", {false, false, false, false}},
                                         Variant{"popcnt", {true, false, false, false}},
                                         Variant{"avx", {true, true, false, false}},
                                         Variant{"avx512", {true, true, true, false}},
                                         Variant{"vector_popcount", {true, true, true, true}}));

} // namespace
