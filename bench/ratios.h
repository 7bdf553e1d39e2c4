// Benchmarks that report ratios: each measured routine is compared with a
// baseline measured in the same run, on the same data. A benchmark named
// "case/routine" is compared with "case/<baseline>" after everything ran.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorvel_bench {

struct Ratio {
    std::string name;       // what is compared, e.g. "n2000_degree20"
    std::string subject;    // the routine, e.g. "chua_like_norm"
    std::string baseline;   // what it is compared with, e.g. "literal", or a
                            // whole name, e.g. "n8000_dense/chua_like_norm"
    std::string target;     // the goal, e.g. ">= 50x faster" (shown only)
    bool subject_is_faster; // report baseline/subject instead of subject/baseline
};

// The counter in which a benchmark reports its first call, in seconds: the
// ratios then show the first calls' ratio beside the hot one.
inline constexpr const char *first_call_counter = "first_call_s";

// The first call of a routine in this process, timed once: the library
// runs a benchmark's body several times, and only the first time is the
// call truly the first (cold caches, fresh pages, a first allocation).
class FirstCall {
public:
    // Makes the call; returns how long the first one took.
    double seconds_of(const std::function<void()> &call);

private:
    double seconds_ = -1.0;
};

// Runs the registered benchmarks, then prints one line per ratio.
int run_with_ratios(int argc, char **argv, const std::vector<Ratio> &ratios);

} // namespace quorvel_bench
