// Timing routines that rewrite their input: each iteration starts from a
// fresh copy, made outside the timed part.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace quorvel_bench {

template <class Routine>
void run_in_place(benchmark::State &state, const std::vector<double> &input, Routine routine)
{
    std::vector<double> matrix(input.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(matrix.data(), input.data(), input.size() * sizeof(double));
        state.ResumeTiming();
        routine(matrix.data());
        benchmark::ClobberMemory();
    }
}

} // namespace quorvel_bench
