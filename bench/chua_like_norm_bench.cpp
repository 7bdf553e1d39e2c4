// chua_like_norm against the literal list-walking method and against one
// memcpy of the matrix (the least any routine that reads and rewrites every
// element must cost).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "in_place.h"
#include "quorvel.h"
#include "ratios.h"
#include "support/literal_method.h"

namespace {

using Matrix = std::vector<double>;

// A random symmetric graph in which each node has `degree` neighbours on
// average; density 1 gives every element positive.
Matrix random_graph(std::int32_t n, double density, unsigned seed)
{
    const auto size = static_cast<std::size_t>(n);
    Matrix matrix(size * size, 0.0);
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t column = 0; column < size; ++column)
        for (std::size_t row = column + 1; row < size; ++row)
            if (unit(random) < density)
                matrix[row + column * size] = matrix[column + row * size] = 0.5 + unit(random);
    return matrix;
}

// The same, with nodes 0 to hubs - 1 joined to every node: thresholded
// correlation networks and interaction networks often have such hubs.
Matrix graph_with_hubs(std::int32_t n, double density, std::int32_t hubs, unsigned seed)
{
    Matrix matrix = random_graph(n, density, seed);
    const auto size = static_cast<std::size_t>(n);
    for (std::size_t hub = 0; hub < static_cast<std::size_t>(hubs); ++hub)
        for (std::size_t other = 0; other < size; ++other)
            if (other != hub)
                matrix[other + hub * size] = matrix[hub + other * size] = 1.0;
    return matrix;
}

double density_for_degree(std::int32_t n, double degree) { return degree / (n - 1); }

void run_memcpy(benchmark::State &state, const Matrix &input)
{
    Matrix copy(input.size(), 1.0);
    for (auto _ : state) {
        std::memcpy(copy.data(), input.data(), input.size() * sizeof(double));
        benchmark::ClobberMemory();
    }
}

struct Case {
    std::string name;
    std::int32_t n;
    double density;
    bool against_literal;
    std::int32_t hubs = 0;
};

const std::vector<Case> &cases()
{
    static const std::vector<Case> all = {
        {"n2000_degree20", 2000, density_for_degree(2000, 20), true},
        {"n2000_degree50", 2000, density_for_degree(2000, 50), true},
        {"n8000_degree20", 8000, density_for_degree(8000, 20), false},
        {"n8000_degree50", 8000, density_for_degree(8000, 50), false},
        {"n2000_dense", 2000, 1.0, false},
        {"n2000_half", 2000, 0.5, false},
        {"n4000_dense", 4000, 1.0, false},
        {"n8000_dense", 8000, 1.0, false},
        {"n8000_degree200", 8000, density_for_degree(8000, 200), false},
        {"n8000_degree20_hubs10", 8000, density_for_degree(8000, 20), false, 10},
        {"n8000_degree20_hubs30", 8000, density_for_degree(8000, 20), false, 30},
        {"n8000_degree20_hubs60", 8000, density_for_degree(8000, 20), false, 60},
        {"n8000_degree20_hubs115", 8000, density_for_degree(8000, 20), false, 115},
    };
    return all;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<Matrix> inputs;
    inputs.reserve(cases().size());
    for (const Case &c : cases()) {
        inputs.push_back(graph_with_hubs(c.n, c.density, c.hubs, 42));
        const Matrix &input = inputs.back();
        benchmark::RegisterBenchmark((c.name + "/chua_like_norm").c_str(),
                                     [&input, c](benchmark::State &state) {
                                         quorvel_bench::run_in_place(state, input, [&](double *m) { chua_like_norm(m, &c.n); });
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((c.name + "/memcpy").c_str(),
                                     [&input](benchmark::State &state) { run_memcpy(state, input); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        if (c.against_literal)
            benchmark::RegisterBenchmark((c.name + "/literal").c_str(),
                                         [&input, c](benchmark::State &state) {
                                             quorvel_bench::run_in_place(state, input, [&](double *m) {
                                                 quorvel_test::literal_chua_like_norm(m, c.n);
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
