// What a small range of columns costs: many one-column ranges, spread over
// a large graph as the parts of a distributed run would be, against one
// count and fill over every column of the same graph, in the same run.
// Each one-column range should cost what its column costs inside the
// whole call, in time and in scratch, whatever the size of the graph.
//
// Prints, per graph and form: the whole call's time and peak scratch per
// column, the one-column ranges' time and peak scratch per range, and the
// ratio of the two times. Peak scratch is what the library held at once
// beside the caller's arrays, read from the test suites' allocation
// counter, linked into this program.
//
// Options: --nodes=n nodes of the ring (default 1 000 000), --knn_nodes=m
// points of the 15-nearest-neighbour graph (default 200 000, whose exact
// search takes a while), --ranges=r one-column ranges (default 10 000),
// --repeats=k hot runs, best kept (default 3).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "quorvel_sparse.h"
#include "support/allocation_counter.h"
#include "support/nearest_neighbours.h"
#include "support/sparse_columns.h"

namespace {

using quorvel_test::Csc;

void check(std::int32_t status)
{
    if (status != QUORVEL_SPARSE_OK) {
        std::fprintf(stderr, "a step failed: %s\n", quorvel_status_text(status));
        std::exit(1);
    }
}

struct Cost {
    double seconds = 0.0;
    long peak_bytes = 0;
};

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Count then fill of each range of `ranges` (pairs of first, last), one
// after the other, each fill into an array of its own range's size as a
// distributed part allocates it; the arrays are kept from run to run, so
// that only the library's scratch is counted.
Cost run_ranges(const quorvel_chua_like_norm_plan *plan, std::int32_t form,
                const std::vector<std::pair<std::int32_t, std::int32_t>> &ranges, std::vector<std::int64_t> &starts,
                std::vector<std::int32_t> &rows, std::vector<double> &values)
{
    Cost cost;
    const auto start = std::chrono::steady_clock::now();
    for (const auto &[first, last] : ranges) {
        const auto columns = static_cast<std::size_t>(last - first);
        starts.assign(columns + 1, 0);
        long peak = 0;
        {
            quorvel_test::CountedScope scope;
            check(quorvel_chua_like_norm_count(plan, form, 0.0, 0, first, last, starts.data() + 1, nullptr));
            peak = scope.peak_bytes();
        }
        for (std::size_t c = 0; c < columns; ++c)
            starts[c + 1] += starts[c];
        if (rows.size() < static_cast<std::size_t>(starts.back())) {
            rows.resize(static_cast<std::size_t>(starts.back()));
            values.resize(static_cast<std::size_t>(starts.back()));
        }
        {
            quorvel_test::CountedScope scope;
            check(quorvel_chua_like_norm_fill(plan, form, 0.0, 0, first, last, starts.data(),
                                              static_cast<std::int64_t>(rows.size()), rows.data(), values.data(),
                                              nullptr));
            peak = std::max(peak, scope.peak_bytes());
        }
        cost.peak_bytes = std::max(cost.peak_bytes, peak);
    }
    cost.seconds = since(start);
    return cost;
}

// The best of `repeats` hot runs (after one to warm up), peak the largest.
Cost best_of(std::int32_t repeats, const quorvel_chua_like_norm_plan *plan, std::int32_t form,
             const std::vector<std::pair<std::int32_t, std::int32_t>> &ranges)
{
    std::vector<std::int64_t> starts;
    std::vector<std::int32_t> rows;
    std::vector<double> values;
    Cost best = run_ranges(plan, form, ranges, starts, rows, values);
    for (std::int32_t r = 0; r < repeats; ++r) {
        const Cost cost = run_ranges(plan, form, ranges, starts, rows, values);
        best.seconds = std::min(best.seconds, cost.seconds);
        best.peak_bytes = std::max(best.peak_bytes, cost.peak_bytes);
    }
    return best;
}

void time_graph(const char *name, const Csc &graph, std::int32_t range_count, std::int32_t repeats)
{
    quorvel_chua_like_norm_plan *plan = nullptr;
    check(quorvel_chua_like_norm_begin(graph.n, graph.column_start.data(), graph.rows.data(), graph.values.data(),
                                      static_cast<std::int64_t>(graph.rows.size()), &plan));
    std::vector<std::pair<std::int32_t, std::int32_t>> single;
    const std::int64_t step = std::max<std::int64_t>(1, graph.n / range_count);
    for (std::int64_t j = 0; j < graph.n && static_cast<std::int32_t>(single.size()) < range_count; j += step)
        single.emplace_back(static_cast<std::int32_t>(j), static_cast<std::int32_t>(j + 1));
    for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL}) {
        const Cost whole = best_of(repeats, plan, form, {{0, graph.n}});
        const Cost parts = best_of(repeats, plan, form, single);
        const double per_column = whole.seconds / graph.n;
        const double per_range = parts.seconds / static_cast<double>(single.size());
        std::printf("%-22s %-5s %9.3f %12ld %9.3f %10ld %8.2f\n", name, form == QUORVEL_SPARSE_FULL ? "full" : "upper",
                    1e6 * per_column, whole.peak_bytes, 1e6 * per_range, parts.peak_bytes, per_range / per_column);
        std::fflush(stdout);
    }
    quorvel_chua_like_norm_end(&plan);
}

} // namespace

int main(int argc, char **argv)
{
    const std::int32_t n = quorvel_bench::option(argc, argv, "--nodes", 1000000);
    const std::int32_t knn_nodes = quorvel_bench::option(argc, argv, "--knn_nodes", 200000);
    const std::int32_t range_count = quorvel_bench::option(argc, argv, "--ranges", 10000);
    const std::int32_t repeats = quorvel_bench::option(argc, argv, "--repeats", 3);
    std::printf("ring of %d nodes, kNN graph of %d, %d one-column ranges; times in microseconds, scratch in bytes\n",
                n, knn_nodes, range_count);
    std::printf("%-22s %-5s %9s %12s %9s %10s %8s\n", "graph", "form", "us/column", "whole_peak", "us/range",
                "range_peak", "ratio");
    const std::string ring_name = "ring_reach5";
    time_graph(ring_name.c_str(), quorvel_test::ring(n, 5), range_count, repeats);
    const std::string knn_name = "knn_k15";
    time_graph(knn_name.c_str(), quorvel_test::nearest_neighbour_graph(knn_nodes, 15, 7), range_count, repeats);
    return 0;
}
