// Each processor-specific kernel forced on its own: a call picks the widest
// its processor runs (and, for the weights, the cheapest method), so the
// others would never run on a given machine. Variants this processor lacks
// are skipped, with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "normalise/common/pair_weight.h"
#include "normalise/common/quotient_table.h"
#include "normalise/cpu/cpu_cap.h"
#include "normalise/cpu/cpu_features.h"
#include "normalise/dense/accumulated_weights.h"
#include "normalise/dense/bit_row_weights.h"
#include "normalise/dense/neighbourhoods.h"
#include "normalise/dense/kernels/kernels.h"
#include "normalise/sparse/kernels/group_count_kernels.h"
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
    add(wanted.avx2 && !here.avx2, "AVX2");
    add(wanted.neon && !here.neon, "NEON");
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

// Sizes around every vector width and tile edge; hubs, nodes in every
// neighbourhood and nodes with every node in their own, apart and together,
// which accumulation counts once for all pairs.
const std::vector<GraphShape> shapes = {GraphShape{1, 1.0, true, 1},    GraphShape{7, 0.5, false, 2},
                                        GraphShape{70, 0.02, false, 3}, GraphShape{129, 0.6, true, 4},
                                        GraphShape{200, 1.0, false, 5}, GraphShape{150, 0.03, false, 6, 3},
                                        GraphShape{.n = 90, .density = 0.05, .symmetric = false, .seed = 7,
                                                   .full_columns = 3},
                                        GraphShape{.n = 90, .density = 0.05, .symmetric = false, .seed = 8,
                                                   .full_rows = 2, .full_columns = 3}};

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

// Rows longer than a run of byte sums (31 words): sparse ones with hubs,
// ones that share a thousand full rows' nodes (whose words fill every byte
// sum) and mostly positive ones, which are counted on their complements: the
// portable weigher's bits, which the literal method would take too long to
// give at this size.
TEST_P(ForcedKernels, LongBitRowsGiveThePortableBits)
{
    for (const GraphShape &shape : {GraphShape{.n = 2100, .density = 0.01, .seed = 6, .hubs = 7},
                                    GraphShape{.n = 2100, .density = 0.01, .seed = 9, .full_rows = 1000},
                                    GraphShape{.n = 2100, .density = 0.9, .symmetric = false, .seed = 7},
                                    GraphShape{.n = 2047, .density = 1.0, .seed = 8}}) {
        const Matrix input = quorvel_test::draw_graph(shape);
        Matrix matrix = input, expected = input;
        ASSERT_TRUE(quorvel::write_bit_row_weights(expected.data(), expected.data(), shape.n,
                                                   quorvel::choose_kernels({}, shape.n)));
        ASSERT_TRUE(quorvel::write_bit_row_weights(matrix.data(), matrix.data(), shape.n,
                                                   quorvel::choose_kernels(GetParam().cpu, shape.n)));
        EXPECT_EQ(first_difference(matrix, expected), "") << "n = " << shape.n << ", density " << shape.density;
    }
}

// Rows and a group of columns of random bits, some rows longer than a run
// of byte sums: bits drawn at even odds, sparse enough that the finder of
// sharing reads every word, and all set (each byte sum full); columns past
// the group's end left empty. The sparse route's group kernels give the
// portable ones' counts.
TEST_P(ForcedKernels, GroupKernelsGiveThePortableCounts)
{
    const quorvel::CpuFeatures cpu = GetParam().cpu;
    std::uint64_t state = 12345;
    const auto next = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return state ^ (state >> 29);
    };
    for (const std::int64_t words : {std::int64_t{1}, std::int64_t{5}, std::int64_t{40}, std::int64_t{70}}) {
        for (const std::string bits : {"even", "sparse", "full"}) {
            const auto draw = [&] {
                return bits == "full" ? ~std::uint64_t{0} : bits == "sparse" ? next() & next() & next() & next() & next() : next();
            };
            std::vector<std::uint64_t> group(static_cast<std::size_t>(words * quorvel::group_columns));
            for (std::size_t i = 0; i < group.size(); ++i)
                group[i] = i % 8 == 7 && i >= group.size() - 8 * static_cast<std::size_t>(words) ? 0 : draw();
            std::vector<std::vector<std::uint64_t>> rows(quorvel::rows_at_once,
                                                         std::vector<std::uint64_t>(static_cast<std::size_t>(words)));
            for (auto &row : rows)
                for (auto &word : row)
                    word = draw();
            const std::string where = std::to_string(words) + " words, " + bits;

            for (std::int64_t count = 1; count <= quorvel::rows_at_once; ++count) {
                std::vector<std::vector<std::int32_t>> expected(8, std::vector<std::int32_t>(64, 3)), found = expected;
                std::vector<const std::uint64_t *> row_of;
                std::vector<std::int32_t *> expected_of, found_of;
                for (std::size_t r = 0; r < 8; ++r) {
                    row_of.push_back(rows[r].data());
                    expected_of.push_back(expected[r].data());
                    found_of.push_back(found[r].data());
                }
                quorvel::count_group_portable(row_of.data(), count, words, group.data(), words, expected_of.data());
                quorvel::choose_group_counter(cpu)(row_of.data(), count, words, group.data(), words, found_of.data());
                EXPECT_EQ(found, expected) << where << ", " << count << " rows";
            }

            std::vector<std::int32_t> expected(64, 1), found(64, 1);
            const std::uint64_t expected_sharing =
                quorvel::find_sharing_portable(rows[0].data(), words, group.data(), words, expected.data());
            EXPECT_EQ(quorvel::choose_sharing_finder(cpu)(rows[0].data(), words, group.data(), words, found.data()),
                      expected_sharing)
                << where;
            EXPECT_EQ(found, expected) << where;

            // Rows of the group's columns taken as a table of node rows.
            const std::vector<std::int32_t> members = {3, 0, 9, 63, 17, 5, 40};
            for (const std::int64_t w0 : {std::int64_t{0}, words / 2})
                for (const std::int64_t width : {std::int64_t{8}, std::int64_t{3}}) {
                    const std::int64_t w1 = std::min(words, w0 + width);
                    for (const std::int64_t below : {w1 * 64, w0 * 64 + 70})
                        for (std::size_t count = 0; count <= members.size(); ++count)
                            EXPECT_EQ(quorvel::choose_union_counter(cpu)(group.data(), words, members.data(),
                                                                         static_cast<std::int64_t>(count), w0, w1,
                                                                         below),
                                      quorvel::count_union_portable(group.data(), words, members.data(),
                                                                    static_cast<std::int64_t>(count), w0, w1, below))
                                << where << ", words " << w0 << " to " << w1 << " below " << below << ", " << count
                                << " members";
                }
        }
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
                                                           kernels, {}, neighbourhoods.hubs()));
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

// Every feature bit on and off, each named set's cap: what the set allows
// and this processor has. A misspelt name is the safe portable set, and no
// name caps nothing.
TEST(KernelSetCap, EachSetAllowsItsFeaturesAndThoseOfNarrowerSets)
{
    using quorvel::CpuFeatures;
    const CpuFeatures all{true, true, true, true, true, true};
    const CpuFeatures x86_avx2{.popcount = true, .avx = true, .avx2 = true};
    const struct {
        const char *name;
        CpuFeatures found;
        CpuFeatures expected;
    } cases[] = {
        {nullptr, all, all},
        {"", x86_avx2, x86_avx2},
        {"portable", all, {}},
        {"popcount", all, {.popcount = true}},
        {"avx", all, {.popcount = true, .avx = true}},
        {"avx2", all, x86_avx2},
        {"avx2", {.popcount = true, .avx = true}, {.popcount = true, .avx = true}},
        {"avx512", all, {.popcount = true, .avx = true, .wide_vectors = true, .avx2 = true}},
        {"vector_popcount", all, {true, true, true, true, true, false}},
        {"vector_popcount", x86_avx2, x86_avx2},
        {"neon", all, {.neon = true}},
        {"neon", x86_avx2, {}},
        {"AVX2", all, {}},
        {"avx2 ", all, {}},
    };
    const auto bits = [](CpuFeatures f) {
        return std::vector<bool>{f.popcount, f.avx, f.wide_vectors, f.vector_popcount, f.avx2, f.neon};
    };
    for (const auto &c : cases)
        EXPECT_EQ(bits(quorvel::cap_cpu_features(c.found, c.name)), bits(c.expected))
            << (c.name == nullptr ? "no name" : c.name);
}

#if !defined(_WIN32)
// The cap is read when a call asks the processor, not when the module loads.
TEST(KernelSetCap, DetectionReadsTheEnvironmentOnEachCall)
{
    const char *before = std::getenv("QUORVEL_CPU");
    const std::string kept = before == nullptr ? "" : before;
    ASSERT_EQ(setenv("QUORVEL_CPU", "portable", 1), 0);
    const quorvel::CpuFeatures capped = quorvel::detect_cpu_features();
    ASSERT_EQ(unsetenv("QUORVEL_CPU"), 0);
    const quorvel::CpuFeatures free = quorvel::detect_cpu_features();
    if (before != nullptr)
        setenv("QUORVEL_CPU", kept.c_str(), 1);
    EXPECT_FALSE(capped.popcount || capped.avx || capped.avx2 || capped.wide_vectors || capped.neon);
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_TRUE(free.popcount || free.neon);
#else
    static_cast<void>(free);
#endif
}
#endif

INSTANTIATE_TEST_SUITE_P(
    Processors, ForcedKernels,
    testing::Values(Variant{"portable", {}}, Variant{"popcnt", {.popcount = true}},
                    Variant{"avx", {.popcount = true, .avx = true}},
                    Variant{"avx2", {.popcount = true, .avx = true, .avx2 = true}},
                    Variant{"avx512", {.popcount = true, .avx = true, .wide_vectors = true}},
                    Variant{"vector_popcount",
                            {.popcount = true, .avx = true, .wide_vectors = true, .vector_popcount = true}},
                    Variant{"neon", {.neon = true}}));

} // namespace
