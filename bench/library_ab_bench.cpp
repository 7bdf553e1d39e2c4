// Two builds of the companion library in one process, on one graph: each
// loaded with dlopen under its own handle, their count and fill over every
// column timed in turn, hot, A B A B ..., so that both meet the same load
// of the machine; the best of each is kept, and their results must agree
// to the bit.
//
//   library_ab_bench A.so B.so [--points=n] [--rounds=r] [--density-percent=p]
//                    [--ring-reach=r] [--min-shared=s] [--min-weight-inverse=w]
//
// The graph is the directed 20-nearest-neighbour graph of n points
// (default 100 000), as in sparse_bench; or, given a density, a random
// graph of n nodes whose pairs are edges with that chance, as sparse_bench's
// cliff table draws them; or, given a reach, the ring whose nodes are each
// joined to the `reach` before and after them (columns that share most of
// their neighbours). The rounds default to 7. The calls keep every pair,
// or those that share min_shared neighbours and weigh 1/w or more.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "quorvel_sparse.h"
#include "support/graph_generator.h"
#include "support/nearest_neighbours.h"
#include "support/sparse_columns.h"

namespace {

using quorvel_test::Csc;

// The exports the route needs, from one build.
struct Library {
    decltype(&quorvel_chua_like_norm_begin) begin;
    decltype(&quorvel_chua_like_norm_count) count;
    decltype(&quorvel_sparse_column_starts) starts;
    decltype(&quorvel_chua_like_norm_fill) fill;
    decltype(&quorvel_chua_like_norm_end) end;
};

template <class Function> Function symbol(void *handle, const char *name)
{
    void *found = dlsym(handle, name);
    if (found == nullptr) {
        std::fprintf(stderr, "no %s: %s\n", name, dlerror());
        std::exit(1);
    }
    return reinterpret_cast<Function>(found);
}

Library load(const char *path)
{
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        std::exit(1);
    }
    return {symbol<decltype(&quorvel_chua_like_norm_begin)>(handle, "quorvel_chua_like_norm_begin"),
            symbol<decltype(&quorvel_chua_like_norm_count)>(handle, "quorvel_chua_like_norm_count"),
            symbol<decltype(&quorvel_sparse_column_starts)>(handle, "quorvel_sparse_column_starts"),
            symbol<decltype(&quorvel_chua_like_norm_fill)>(handle, "quorvel_chua_like_norm_fill"),
            symbol<decltype(&quorvel_chua_like_norm_end)>(handle, "quorvel_chua_like_norm_end")};
}

void check(std::int32_t status)
{
    if (status != QUORVEL_SPARSE_OK) {
        std::fprintf(stderr, "a step failed with status %d\n", status);
        std::exit(1);
    }
}

struct Result {
    std::vector<std::int64_t> column_start;
    std::vector<std::int32_t> rows;
    std::vector<double> values;
};

struct Seconds {
    double count = 1e30, fill = 1e30;
};

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What a call keeps: every pair, or those that reach a floor.
struct Kept {
    double min_weight = 0.0;
    std::int32_t min_shared = 0;
};

// One count and fill over every column; the result's arrays kept from the
// last call, so that only the library's work is timed.
void route(const Library &library, const quorvel_chua_like_norm_plan *plan, std::int32_t n, std::int32_t form,
           Kept kept, Result &result, Seconds &best)
{
    result.column_start.assign(static_cast<std::size_t>(n) + 1, 0);
    auto start = std::chrono::steady_clock::now();
    check(library.count(plan, form, kept.min_weight, kept.min_shared, 0, n, result.column_start.data() + 1, nullptr));
    best.count = std::min(best.count, since(start));
    const std::int64_t total = library.starts(n, result.column_start.data());
    result.rows.resize(static_cast<std::size_t>(total));
    result.values.resize(static_cast<std::size_t>(total));
    start = std::chrono::steady_clock::now();
    check(library.fill(plan, form, kept.min_weight, kept.min_shared, 0, n, result.column_start.data(), total,
                       result.rows.data(),
                       result.values.data(), nullptr));
    best.fill = std::min(best.fill, since(start));
}

bool same_bits(const Result &a, const Result &b)
{
    return a.column_start == b.column_start && a.rows == b.rows &&
           std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s A.so B.so [--points=n] [--rounds=r] [--density-percent=p] [--ring-reach=r]\n"
                     "       [--min-shared=s] [--min-weight-inverse=w]\n", argv[0]);
        return 2;
    }
    const std::int32_t points = quorvel_bench::option(argc, argv, "--points", 100000);
    const std::int32_t rounds = quorvel_bench::option(argc, argv, "--rounds", 7);
    const std::int32_t density_percent = quorvel_bench::option(argc, argv, "--density-percent", 0);
    const std::int32_t ring_reach = quorvel_bench::option(argc, argv, "--ring-reach", 0);
    // A weight floor given as its inverse: 15 keeps pairs of weight 1/15 or more.
    const std::int32_t weight_inverse = quorvel_bench::option(argc, argv, "--min-weight-inverse", 0);
    const Kept kept{weight_inverse > 0 ? 1.0 / weight_inverse : 0.0,
                    quorvel_bench::option(argc, argv, "--min-shared", 0)};
    const Library libraries[2] = {load(argv[1]), load(argv[2])};
    const double density = density_percent / 100.0;
    const Csc graph = ring_reach > 0         ? quorvel_test::ring(points, ring_reach)
                      : density_percent == 0 ? quorvel_test::nearest_neighbour_graph(points, 20, 7)
                          : quorvel_test::compress(quorvel_test::draw_graph({.n = points,
                                                                            .density = density,
                                                                            .seed = 43,
                                                                            .values = quorvel_test::Values::ordinary}),
                                                   points);
    quorvel_chua_like_norm_plan *plans[2] = {};
    for (int l = 0; l < 2; ++l)
        check(libraries[l].begin(graph.n, graph.column_start.data(), graph.rows.data(), graph.values.data(),
                                  static_cast<std::int64_t>(graph.rows.size()), &plans[l]));
    if (ring_reach > 0)
        std::printf("ring_n%d_reach%d", points, ring_reach);
    else if (density_percent == 0)
        std::printf("knn_n%d_k20", points);
    else
        std::printf("cliff_n%d_density%.2f", points, density);
    if (kept.min_shared > 0 || weight_inverse > 0)
        std::printf(", min_shared %d, min_weight 1/%d", kept.min_shared, weight_inverse);
    std::printf(", best of %d rounds, A then B in each, and each one's first call; milliseconds\n", rounds);
    std::printf("%-6s %-5s %9s %9s %9s %9s %7s %7s\n", "form", "call", "A_count", "B_count", "A_fill", "B_fill", "count",
                "fill");
    for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL}) {
        Result results[2];
        Seconds first[2], best[2];
        for (int l = 0; l < 2; ++l) // also warms pages and caches for the rounds
            route(libraries[l], plans[l], graph.n, form, kept, results[l], first[l]);
        for (std::int32_t r = 0; r < rounds; ++r)
            for (int l = 0; l < 2; ++l)
                route(libraries[l], plans[l], graph.n, form, kept, results[l], best[l]);
        if (!same_bits(results[0], results[1])) {
            std::fprintf(stderr, "A and B differ\n");
            return 1;
        }
        const char *name = form == QUORVEL_SPARSE_FULL ? "full" : "upper";
        for (const auto &[label, seconds] : {std::pair{"best", best}, std::pair{"first", first}})
            std::printf("%-6s %-5s %9.1f %9.1f %9.1f %9.1f %6.3fx %6.3fx\n", name, label, 1e3 * seconds[0].count,
                        1e3 * seconds[1].count, 1e3 * seconds[0].fill, 1e3 * seconds[1].fill,
                        seconds[1].count / seconds[0].count, seconds[1].fill / seconds[0].fill);
    }
    for (int l = 0; l < 2; ++l)
        libraries[l].end(&plans[l]);
    return 0;
}
