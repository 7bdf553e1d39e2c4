// chua_like_norm against the literal list-walking method and against one
// memcpy of the matrix (the least any routine that reads and rewrites every
// element must cost). For a matrix this large the C library's memcpy
// streams its stores past the caches; it also beat a streaming copy of our
// own, with or without reading ahead, and rep movsb, so the baseline is the
// fastest copy at hand. Both sides report their first call too.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "in_place.h"
#include "quorvel.h"
#include "ratios.h"
#include "support/graph_generator.h"
#include "support/literal_method.h"

namespace {

using quorvel_test::density_for_degree;
using quorvel_test::GraphShape;
using quorvel_test::Matrix;

// Symmetric graphs with ordinary weights; hubs are nodes joined to every
// node, as thresholded correlation networks and interaction networks often
// have.
GraphShape graph(std::int32_t n, double density, std::int32_t hubs = 0)
{
    return {.n = n, .density = density, .seed = 42, .hubs = hubs, .values = quorvel_test::Values::ordinary};
}

// The copy's destination is written once beforehand, as the routine's
// matrix is: neither side's first call pays for fresh pages.
void run_memcpy(benchmark::State &state, const Matrix &input, quorvel_bench::FirstCall &first)
{
    Matrix copy(input.size(), 1.0);
    const auto copy_once = [&] {
        std::memcpy(copy.data(), input.data(), input.size() * sizeof(double));
        benchmark::ClobberMemory();
    };
    state.counters[quorvel_bench::first_call_counter] = first.seconds_of(copy_once);
    for (auto _ : state)
        copy_once();
}

// The routine's first call in this process on a fresh copy of the input,
// then the timed calls.
void run_chua_like_norm(benchmark::State &state, const Matrix &input, std::int32_t n,
                        quorvel_bench::FirstCall &first)
{
    Matrix matrix(input);
    state.counters[quorvel_bench::first_call_counter] = first.seconds_of([&] { chua_like_norm(matrix.data(), &n); });
    quorvel_bench::run_in_place(state, input, [&](double *m) { chua_like_norm(m, &n); });
}

struct Case {
    std::string name;
    GraphShape shape;
    bool against_literal;
};

const std::vector<Case> &cases()
{
    static const std::vector<Case> all = {
        {"n2000_degree20", graph(2000, density_for_degree(2000, 20)), true},
        {"n2000_degree50", graph(2000, density_for_degree(2000, 50)), true},
        {"n8000_degree20", graph(8000, density_for_degree(8000, 20)), false},
        {"n8000_degree50", graph(8000, density_for_degree(8000, 50)), false},
        {"n2000_dense", graph(2000, 1.0), false},
        {"n2000_half", graph(2000, 0.5), false},
        {"n4000_dense", graph(4000, 1.0), false},
        {"n8000_dense", graph(8000, 1.0), false},
        {"n8000_degree200", graph(8000, density_for_degree(8000, 200)), false},
        {"n8000_degree20_hubs10", graph(8000, density_for_degree(8000, 20), 10), false},
        {"n8000_degree20_hubs30", graph(8000, density_for_degree(8000, 20), 30), false},
        {"n8000_degree20_hubs60", graph(8000, density_for_degree(8000, 20), 60), false},
        {"n8000_degree20_hubs115", graph(8000, density_for_degree(8000, 20), 115), false},
    };
    return all;
}

// One case's input at a time, drawn when its first benchmark runs: a case's
// benchmarks run one after another, and the seven inputs of 8000 nodes
// would take 3.6 GB together.
class CurrentInput {
public:
    const Matrix &of(const Case &c)
    {
        if (name_ != c.name) {
            matrix_ = Matrix();
            matrix_ = quorvel_test::draw_graph(c.shape);
            name_ = c.name;
        }
        return matrix_;
    }

private:
    std::string name_;
    Matrix matrix_;
};

} // namespace

int main(int argc, char **argv)
{
    CurrentInput current;
    for (const Case &c : cases()) {
        const auto first_routine = std::make_shared<quorvel_bench::FirstCall>();
        const auto first_copy = std::make_shared<quorvel_bench::FirstCall>();
        benchmark::RegisterBenchmark((c.name + "/chua_like_norm").c_str(),
                                     [&current, c, first_routine](benchmark::State &state) {
                                         run_chua_like_norm(state, current.of(c), c.shape.n, *first_routine);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((c.name + "/memcpy").c_str(),
                                     [&current, c, first_copy](benchmark::State &state) {
                                         run_memcpy(state, current.of(c), *first_copy);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        if (c.against_literal)
            benchmark::RegisterBenchmark((c.name + "/literal").c_str(),
                                         [&current, c](benchmark::State &state) {
                                             quorvel_bench::run_in_place(state, current.of(c), [&](double *m) {
                                                 quorvel_test::literal_chua_like_norm(m, c.shape.n);
                                             });
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);
    }

    return quorvel_bench::run_with_ratios(
        argc, argv,
        {
            {"n2000_degree20", "chua_like_norm", "literal", ">= 50x faster", true},
            {"n2000_degree50", "chua_like_norm", "literal", ">= 300x faster", true},
            {"n2000_degree20", "chua_like_norm", "memcpy", "report", false},
            {"n2000_degree50", "chua_like_norm", "memcpy", "report", false},
            {"n8000_degree20", "chua_like_norm", "memcpy", "<= 1.5x", false},
            {"n8000_degree50", "chua_like_norm", "memcpy", "<= 2.5x", false},
            {"n2000_dense", "chua_like_norm", "memcpy", "<= 5x", false},
            {"n2000_half", "chua_like_norm", "memcpy", "report", false},
            {"n4000_dense", "chua_like_norm", "memcpy", "<= 12x", false},
            {"n8000_dense", "chua_like_norm", "memcpy", "report", false},
            {"n8000_degree20_hubs10", "chua_like_norm", "memcpy", "<= 8x", false},
            {"n8000_degree20_hubs30", "chua_like_norm", "memcpy", "<= 8x", false},
            {"n8000_degree20_hubs60", "chua_like_norm", "memcpy", "<= 8x", false},
            {"n8000_degree20_hubs115", "chua_like_norm", "memcpy", "<= 8x", false},
            {"n8000_degree200", "chua_like_norm", "n8000_dense/chua_like_norm", "report", false},
            {"n8000_degree20_hubs10", "chua_like_norm", "n8000_dense/chua_like_norm", "<= 1x", false},
            {"n8000_degree20_hubs30", "chua_like_norm", "n8000_dense/chua_like_norm", "<= 1x", false},
            {"n8000_degree20_hubs60", "chua_like_norm", "n8000_dense/chua_like_norm", "<= 1x", false},
            {"n8000_degree20_hubs115", "chua_like_norm", "n8000_dense/chua_like_norm", "<= 1x", false},
        });
}
