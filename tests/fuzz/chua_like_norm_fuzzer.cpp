// Turns arbitrary bytes into a graph and checks the module against the
// literal method, bit for bit: the export as a host calls it, then, with
// each set of kernels this processor runs, the way of counting common
// neighbours that the module chooses for those kernels (which may switch
// from accumulation to bit rows part-way through reading) and the other
// way forced, and both scalings with the diagonal as factors.
//
// Then the companion library's sparse route on the same graph in
// compressed sparse columns, canonical and messy (duplicates, shuffled
// rows), against the dense route: the similarity in both forms (counted as
// the plan chooses, and with every column forced onto bit rows, whole and
// in chunks, and, where affordable, onto the holder walk), over a
// number of column ranges, must store exactly the dense result's non-zero
// elements, bit for bit, and both scalings must give each stored entry the
// dense value at its position.
//
// The first bytes pick the graph's shape (draw_shape in
// support/graph_generator.h says which byte is what); the next byte the
// number of column ranges for the sparse route (1 to 32), the next two the
// seed of its messy storage; every further few bytes set one element, a
// position and then a value, so that the fuzzer can also place single
// edges where it likes.
//
// Built with libFuzzer in the fuzzer build; every other build links it into
// the replay program, which runs the corpus through the same entry.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "normalise/dense/accumulated_weights.h"
#include "normalise/dense/bit_row_weights.h"
#include "normalise/cpu/counting_cost.h"
#include "normalise/cpu/cpu_features.h"
#include "normalise/dense/kernels/kernels.h"
#include "normalise/dense/neighbourhoods.h"
#include "quorvel.h"
#include "module/sparse_plan.h"
#include "quorvel_sparse.h"
#include "support/graph_generator.h"
#include "support/literal_method.h"
#include "support/sparse_columns.h"
#include "support/sparse_route.h"

namespace {

using quorvel::CpuFeatures;
using quorvel_test::Matrix;

// Large enough for bit rows many words long and for both ways of counting
// at every density, small enough that an input takes a fraction of a
// second under the sanitizers. (Results streamed to memory, past 2048
// nodes, are left to the unit tests.)
constexpr std::int32_t max_n = 1024;

// Accumulation gives up past this much work (as Neighbourhoods::read counts
// it), where a dense graph would take seconds: at max_n, about a third of
// what a call without a popcount instruction accumulates, and five times as
// much as one with a vector popcount does.
constexpr double accumulation_budget = 4e6;

// The sets of kernels a processor may offer, each within the next (on
// x86; NEON on Arm stands alone).
constexpr CpuFeatures kernel_sets[] = {{},
                                       {.popcount = true},
                                       {.popcount = true, .avx = true},
                                       {.popcount = true, .avx = true, .avx2 = true},
                                       {.popcount = true, .avx = true, .wide_vectors = true, .avx2 = true},
                                       {true, true, true, true, true, false},
                                       {.neon = true}};

bool runs_here(CpuFeatures wanted, CpuFeatures here)
{
    return (!wanted.popcount || here.popcount) && (!wanted.avx || here.avx) &&
           (!wanted.wide_vectors || here.wide_vectors) && (!wanted.vector_popcount || here.vector_popcount) &&
           (!wanted.avx2 || here.avx2) && (!wanted.neon || here.neon);
}

enum class Counting { chosen, bit_rows, accumulation, over_budget };

[[noreturn]] void fail(const char *what, const std::string &difference)
{
    std::fprintf(stderr, "%s: %s\n", what, difference.c_str());
    std::abort();
}

void expect_same(const Matrix &actual, const Matrix &expected, const char *what)
{
    if (const std::string difference = quorvel_test::first_difference(actual, expected); !difference.empty())
        fail(what, difference);
}

// The module's internals are reached here and in scale() only. Writes the
// weights with the kernels of `cpu`, counted as told, and returns how they
// were counted: as the module chooses for these kernels (reading with its
// limits, it may switch to bit rows part-way), or either way forced, where
// accumulation gives up past its budget.
Counting weigh(double *matrix, std::int64_t n, CpuFeatures cpu, Counting counting)
{
    const quorvel::Kernels kernels = quorvel::choose_kernels(cpu, n);
    if (counting == Counting::bit_rows) {
        if (!quorvel::write_bit_row_weights(matrix, matrix, n, kernels))
            fail("bit rows", "out of memory");
        return Counting::bit_rows;
    }
    const bool chosen = counting == Counting::chosen;
    quorvel::Neighbourhoods neighbourhoods;
    switch (neighbourhoods.read(matrix, n, kernels.find_positive_rows, chosen ? quorvel::bit_row_bytes(n) : SIZE_MAX,
                                chosen ? quorvel::accumulation_work_limit(n, cpu) : accumulation_budget)) {
    case quorvel::Neighbourhoods::Reading::over_limit:
        return chosen ? weigh(matrix, n, cpu, Counting::bit_rows) : Counting::over_budget;
    case quorvel::Neighbourhoods::Reading::out_of_memory:
        break;
    case quorvel::Neighbourhoods::Reading::done:
        quorvel::NodeSets holders;
        if (neighbourhoods.find_holders(holders) &&
            quorvel::write_accumulated_weights(matrix, n, neighbourhoods.sets(), holders, kernels, {},
                                               neighbourhoods.hubs()))
            return Counting::accumulation;
        break;
    }
    fail("accumulation", "out of memory");
}

// The diagonal scalings, by the diagonal's values, with the literal
// method's results.
struct Scaled {
    std::vector<double> factors;
    Matrix norm_2, norm_lapl_graph;
};

Scaled scaled_literally(const Matrix &input, std::int32_t n)
{
    Scaled scaled{std::vector<double>(static_cast<std::size_t>(n)), input, input};
    for (std::size_t i = 0; i < scaled.factors.size(); ++i)
        scaled.factors[i] = input[i * (scaled.factors.size() + 1)];
    quorvel_test::literal_norm_2(scaled.norm_2.data(), scaled.factors.data(), n);
    quorvel_test::literal_norm_lapl_graph(scaled.norm_lapl_graph.data(), scaled.factors.data(), n);
    return scaled;
}

void scale(const Matrix &input, const Scaled &expected, std::int32_t n, CpuFeatures cpu)
{
    const quorvel::Kernels kernels = quorvel::choose_kernels(cpu, n);
    Matrix result(input.size());
    kernels.norm_2({input.data(), expected.factors.data(), result.data(), n, 0, n});
    expect_same(result, expected.norm_2, "norm_2");
    kernels.norm_lapl_graph({input.data(), expected.factors.data(), result.data(), n, 0, n});
    expect_same(result, expected.norm_lapl_graph, "norm_lapl_graph");
}

// How the sparse route is run: over how many column ranges, and the seed
// of the messy storage.
struct SparseRun {
    std::int32_t ranges;
    std::uint64_t mess;
};

// Walking holders costs the sum, over the nodes, of the squared number of
// neighbourhoods holding each; past the accumulation's budget (a dense
// graph) the walk is not forced on every column.
bool holder_walk_affordable(const Matrix &input, std::int32_t n)
{
    const auto size = static_cast<std::size_t>(n);
    double work = 0.0;
    for (std::size_t i = 0; i < size; ++i) {
        double held = 1.0;
        for (std::size_t k = 0; k < size; ++k)
            held += k != i && input[i + k * size] > 0.0 ? 1.0 : 0.0;
        work += held * held;
    }
    return work <= accumulation_budget;
}

// The similarity in both forms, counted as the plan chooses or, `forced`,
// every column the way `how` says.
void expect_sparse_similarity(const quorvel_test::Csc &matrix, const Matrix &expected,
                              const std::vector<std::int32_t> &bounds, const char *what, bool forced = false,
                              quorvel::GroupCounting how = quorvel::GroupCounting::by_cost)
{
    quorvel_chua_like_norm_plan *plan = nullptr;
    if (quorvel_chua_like_norm_begin(matrix.n, matrix.column_start.data(), matrix.rows.data(), matrix.values.data(),
                                     static_cast<std::int64_t>(matrix.rows.size()), &plan) != QUORVEL_SPARSE_OK)
        fail(what, "the plan was refused");
    if (forced)
        plan->similarity.force_counting(how, quorvel::detect_cpu_features());
    for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL}) {
        bool failed = false;
        const quorvel_test::Csc result = quorvel_test::similarity_of_plan(plan, matrix.n, form, bounds, failed, 0.0);
        if (failed)
            fail(what, "a step of the sparse route failed");
        if (const std::string difference = quorvel_test::similarity_difference(result, form, expected);
            !difference.empty())
            fail(what, difference);
    }
    quorvel_chua_like_norm_end(&plan);
}

// The sparse route on the input in columns, against the dense results.
void check_sparse(const Matrix &input, const Matrix &expected, const Scaled &scaled, std::int32_t n, SparseRun run)
{
    std::vector<std::int32_t> bounds(static_cast<std::size_t>(run.ranges) + 1);
    for (std::size_t t = 0; t < bounds.size(); ++t)
        bounds[t] = static_cast<std::int32_t>(static_cast<std::int64_t>(n) * static_cast<std::int64_t>(t) / run.ranges);

    // Every element that is not +0.0 stored: densified, the same edges.
    const quorvel_test::Csc canonical = quorvel_test::compress(input, n);
    expect_sparse_similarity(canonical, expected, bounds, "sparse similarity");
    using quorvel::GroupCounting;
    expect_sparse_similarity(canonical, expected, bounds, "sparse similarity on bit rows", true,
                             GroupCounting::always);
    expect_sparse_similarity(canonical, expected, bounds, "sparse similarity on bit rows in chunks", true,
                             GroupCounting::in_chunks);
    if (holder_walk_affordable(input, n)) {
        expect_sparse_similarity(canonical, expected, bounds, "sparse similarity by holders", true,
                                 GroupCounting::never);
        expect_sparse_similarity(canonical, expected, bounds, "sparse similarity gathered column by column", true,
                                 GroupCounting::gathered);
    }
    // Duplicates may make an element an edge or undo one: the dense route
    // on the densified matrix says what to expect.
    const quorvel_test::Csc messy = quorvel_test::messy(canonical, run.mess);
    Matrix densified = quorvel_test::densify(messy);
    chua_like_norm(densified.data(), &n);
    expect_sparse_similarity(messy, densified, bounds, "sparse similarity, messy storage");

    for (const bool by_column : {false, true}) {
        bool failed = false;
        const quorvel_test::Csc result =
            quorvel_test::sparse_scaled(canonical, scaled.factors, by_column, bounds, false, failed);
        if (failed)
            fail(by_column ? "sparse rows then columns scaled" : "sparse rows scaled", "refused");
        const Matrix &dense = by_column ? scaled.norm_lapl_graph : scaled.norm_2;
        if (const std::string difference = quorvel_test::scaling_difference(result, canonical, dense);
            !difference.empty())
            fail(by_column ? "sparse norm_lapl_graph" : "sparse norm_2", difference);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    quorvel_test::ByteChoices bytes(data, size);
    const quorvel_test::GraphShape shape = quorvel_test::draw_shape(bytes, max_n);
    const std::int32_t n = shape.n;
    const SparseRun sparse_run{static_cast<std::int32_t>(bytes.up_to(255) % 32) + 1, bytes.up_to(0xFFFF)};
    Matrix input = quorvel_test::draw_graph(shape);
    std::vector<double> values = quorvel_test::edge_values();
    values.insert(values.end(), quorvel_test::non_edge_values().begin(), quorvel_test::non_edge_values().end());
    while (!bytes.exhausted()) {
        const auto position = static_cast<std::size_t>(bytes.up_to(input.size() - 1));
        input[position] = bytes.one_of(values);
    }

    Matrix expected = input;
    quorvel_test::literal_chua_like_norm_bit_sets(expected.data(), n);
    Matrix result = input;
    chua_like_norm(result.data(), &n);
    expect_same(result, expected, "chua_like_norm");

    const Scaled scaled = scaled_literally(input, n);
    const CpuFeatures here = quorvel::detect_cpu_features();
    for (const CpuFeatures &cpu : kernel_sets) {
        if (!runs_here(cpu, here))
            continue;
        // The module's choice, then the other way forced.
        result = input;
        const Counting chosen = weigh(result.data(), n, cpu, Counting::chosen);
        expect_same(result, expected, "weights counted as chosen");
        result = input;
        const Counting other = chosen == Counting::bit_rows ? Counting::accumulation : Counting::bit_rows;
        if (weigh(result.data(), n, cpu, other) != Counting::over_budget)
            expect_same(result, expected, "weights counted the other way");
        scale(input, scaled, n, cpu);
    }
    check_sparse(input, expected, scaled, n, sparse_run);
    return 0;
}
