// What one call costs through the exports, for matrices so small that the
// work is next to nothing and the fixed cost of a call shows: asking the
// processor what it offers, choosing kernels, allocating scratch. Also what
// one detection of the processor's features costs on this machine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "normalise/cpu/cpu_features.h"
#include "quorvel.h"
#include "support/graph_generator.h"

namespace {

// A symmetric graph in which about a quarter of the pairs are edges, so
// that chua_like_norm has neighbours to count at every size.
std::vector<double> random_graph(std::int32_t n)
{
    return quorvel_test::draw_graph({.n = n,
                                     .density = 0.25,
                                     .seed = static_cast<std::uint64_t>(n),
                                     .values = quorvel_test::Values::ordinary});
}

// Each iteration copies the input back, then calls the routine: the copy is
// measured on its own as "copy", to be subtracted where it matters.
template <class Routine>
void call_in_place(benchmark::State &state, Routine routine)
{
    const std::int32_t n = static_cast<std::int32_t>(state.range(0));
    const std::vector<double> input = random_graph(n);
    const std::vector<double> factors(static_cast<std::size_t>(n), 1.0);
    std::vector<double> matrix(input.size());
    for (auto _ : state) {
        std::memcpy(matrix.data(), input.data(), input.size() * sizeof(double));
        routine(matrix.data(), factors.data(), &n);
        benchmark::ClobberMemory();
    }
}

void copy(benchmark::State &state)
{
    call_in_place(state, [](double *, const double *, const std::int32_t *) {});
}

void call_norm_2(benchmark::State &state)
{
    call_in_place(state, [](double *m, const double *f, const std::int32_t *n) { norm_2(m, f, n); });
}

void call_norm_lapl_graph(benchmark::State &state)
{
    call_in_place(state, [](double *m, const double *f, const std::int32_t *n) { norm_lapl_graph(m, f, n); });
}

void call_chua_like_norm(benchmark::State &state)
{
    call_in_place(state, [](double *m, const double *, const std::int32_t *n) { chua_like_norm(m, n); });
}

void detect_cpu_features(benchmark::State &state)
{
    for (auto _ : state) {
        quorvel::CpuFeatures features = quorvel::detect_cpu_features();
        benchmark::DoNotOptimize(features);
    }
}

} // namespace

BENCHMARK(copy)->Arg(1)->Arg(8)->Arg(16)->Arg(64)->Arg(128)->Arg(256)->Arg(512);
BENCHMARK(call_norm_2)->Arg(1)->Arg(8)->Arg(16)->Arg(64)->Arg(128)->Arg(256)->Arg(512);
BENCHMARK(call_norm_lapl_graph)->Arg(1)->Arg(8)->Arg(16)->Arg(64)->Arg(128)->Arg(256)->Arg(512);
BENCHMARK(call_chua_like_norm)->Arg(1)->Arg(8)->Arg(16)->Arg(64)->Arg(128)->Arg(256)->Arg(512);
BENCHMARK(detect_cpu_features);

BENCHMARK_MAIN();
