// norm_2 and norm_lapl_graph against one in-place pass that multiplies every
// element by a constant (the least a routine that rewrites every element
// must cost) and against their defining loop order, which walks a
// column-major matrix across its rows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "in_place.h"
#include "quorvel.h"
#include "ratios.h"
#include "support/graph_generator.h"
#include "support/literal_method.h"

namespace {

constexpr std::int32_t n = 8000;

// Built for each instruction set, the widest this processor runs chosen at
// run time, as the library chooses its kernels: a baseline built for the
// oldest vectors would flatter the routines.
__attribute__((noinline, target_clones("avx512f", "avx", "default"))) void scale_by_constant(double *matrix,
                                                                                           std::size_t count,
                                                                                           double constant)
{
    for (std::size_t e = 0; e < count; ++e)
        matrix[e] *= constant;
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<double> input = quorvel_test::ordinary_values(static_cast<std::size_t>(n) * n, 1);
    const std::vector<double> factors = quorvel_test::ordinary_values(static_cast<std::size_t>(n), 2);

    auto add = [&](const std::string &name, auto routine, bool once) {
        auto *benchmark = benchmark::RegisterBenchmark(name.c_str(), [&input, routine](benchmark::State &state) {
            quorvel_bench::run_in_place(state, input, routine);
        });
        benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
        if (once)
            benchmark->Iterations(1);
    };
    const double *d = factors.data();
    add("norm_2/routine", [d](double *m) { norm_2(m, d, &n); }, false);
    add("norm_2/constant", [](double *m) { scale_by_constant(m, std::size_t{n} * n, 1.5); }, false);
    add("norm_2/literal", [d](double *m) { quorvel_test::literal_norm_2(m, d, n); }, true);
    add("norm_lapl_graph/routine", [d](double *m) { norm_lapl_graph(m, d, &n); }, false);
    add("norm_lapl_graph/constant", [](double *m) { scale_by_constant(m, std::size_t{n} * n, 1.5); }, false);
    add("norm_lapl_graph/literal", [d](double *m) { quorvel_test::literal_norm_lapl_graph(m, d, n); }, true);

    return quorvel_bench::run_with_ratios(argc, argv,
                                          {
                                              {"norm_2", "routine", "constant", "<= 1.10x", false},
                                              {"norm_lapl_graph", "routine", "constant", "<= 1.10x", false},
                                              {"norm_2", "routine", "literal", ">= 5x faster", true},
                                              {"norm_lapl_graph", "routine", "literal", ">= 5x faster", true},
                                          });
}
