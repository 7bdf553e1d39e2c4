// The sparse route of the companion library, compressed sparse columns in
// and out, against the dense route (chua_like_norm on the dense matrix) on
// the dense bench's graph and on graphs of every density (the cliff
// table); the steps of the sparse route, one by one, on a directed
// k-nearest-neighbour graph of 100 000 points; and that graph with a dense
// community among its nodes against its parts alone. With --knn_scale, the
// kNN graph at scale instead (see run_knn_scale).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "in_place.h"
#include "quorvel.h"
#include "quorvel_sparse.h"
#include "ratios.h"
#include "relabelled_copies.h"
#include "support/graph_generator.h"
#include "support/nearest_neighbours.h"
#include "support/sparse_columns.h"

namespace {

using quorvel_test::Csc;
using quorvel_bench::copies_of;

// The result's arrays, allocated as a host would: rows and values left
// uninitialised for the fill to write. Kept from one iteration to the next
// where they are large enough, as the dense route's matrix is: on this
// machine the first write to a fresh page costs about 25 us, which would
// swamp the route (sparse_full_fresh measures it).
struct Result {
    std::vector<std::int64_t> column_start;
    std::unique_ptr<std::int32_t[]> rows;
    std::unique_ptr<double[]> values;
    std::int64_t capacity = 0;
};

quorvel_chua_like_norm_plan *begin(const Csc &matrix)
{
    quorvel_chua_like_norm_plan *plan = nullptr;
    if (quorvel_chua_like_norm_begin(matrix.n, matrix.column_start.data(), matrix.rows.data(), matrix.values.data(),
                                     static_cast<std::int64_t>(matrix.rows.size()), &plan) != QUORVEL_SPARSE_OK)
        std::abort();
    return plan;
}

void check(std::int32_t status)
{
    if (status != QUORVEL_SPARSE_OK)
        std::abort();
}

void count(const quorvel_chua_like_norm_plan *plan, std::int32_t form, const std::vector<std::int32_t> &bounds,
           Result &result)
{
    result.column_start.resize(bounds.back() + std::size_t{1});
    for (std::size_t t = 0; t + 1 < bounds.size(); ++t)
        check(quorvel_chua_like_norm_count(plan, form, 0.0, 0, bounds[t], bounds[t + 1],
                                           result.column_start.data() + bounds[t] + 1, nullptr));
}

std::int64_t allocate(std::int32_t n, Result &result)
{
    const std::int64_t total = quorvel_sparse_column_starts(n, result.column_start.data());
    if (total > result.capacity) {
        result.rows.reset(new std::int32_t[static_cast<std::size_t>(total)]);
        result.values.reset(new double[static_cast<std::size_t>(total)]);
        result.capacity = total;
    }
    return total;
}

void fill(const quorvel_chua_like_norm_plan *plan, std::int32_t form, const std::vector<std::int32_t> &bounds,
          Result &result)
{
    for (std::size_t t = 0; t + 1 < bounds.size(); ++t)
        check(quorvel_chua_like_norm_fill(plan, form, 0.0, 0, bounds[t], bounds[t + 1],
                                          result.column_start.data() + bounds[t], result.capacity, result.rows.get(),
                                          result.values.get(), nullptr));
}

std::vector<std::int32_t> ranges(const quorvel_chua_like_norm_plan *plan, std::int32_t form, std::int32_t n,
                                 std::int32_t parts)
{
    std::vector<std::int32_t> bounds(static_cast<std::size_t>(parts) + 1);
    if (parts == 1)
        bounds = {0, n};
    else
        check(quorvel_chua_like_norm_split(plan, form, parts, bounds.data()));
    return bounds;
}

// The whole route from CSC to CSC, as a host runs it, each step over
// `parts` ranges one after the other.
void route(const Csc &matrix, std::int32_t form, std::int32_t parts, Result &result)
{
    quorvel_chua_like_norm_plan *plan = begin(matrix);
    const std::vector<std::int32_t> bounds = ranges(plan, form, matrix.n, parts);
    count(plan, form, bounds, result);
    allocate(matrix.n, result);
    fill(plan, form, bounds, result);
    quorvel_chua_like_norm_end(&plan);
    benchmark::DoNotOptimize(result.values.get());
    benchmark::ClobberMemory();
}

// The route in the form over `parts` ranges, its result's arrays written
// once before the timing starts; with `fresh`, allocated anew each time.
void register_route(const std::string &name, const Csc &matrix, std::int32_t form, std::int32_t parts, bool fresh)
{
    const char *form_name = form == QUORVEL_SPARSE_FULL ? "full" : "upper";
    const char *fresh_name = fresh ? "_fresh" : "";
    char what[128];
    if (parts > 1)
        std::snprintf(what, sizeof what, "%s/sparse_%s_%d_ranges%s", name.c_str(), form_name, parts, fresh_name);
    else
        std::snprintf(what, sizeof what, "%s/sparse_%s%s", name.c_str(), form_name, fresh_name);
    const auto first = std::make_shared<quorvel_bench::FirstCall>();
    benchmark::RegisterBenchmark(what,
                                 [&matrix, form, parts, fresh, first](benchmark::State &state) {
                                     Result kept;
                                     state.counters[quorvel_bench::first_call_counter] =
                                         first->seconds_of([&] { route(matrix, form, parts, kept); });
                                     for (auto _ : state) {
                                         Result new_arrays;
                                         route(matrix, form, parts, fresh ? new_arrays : kept);
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

void register_routes(const std::string &name, const Csc &matrix)
{
    register_route(name, matrix, QUORVEL_SPARSE_FULL, 1, false);
    register_route(name, matrix, QUORVEL_SPARSE_UPPER, 1, false);
    register_route(name, matrix, QUORVEL_SPARSE_FULL, 1, true);
}

// Reading the graph into a plan alone, hot, the first call beside it.
void register_begin(const std::string &name, const Csc &matrix)
{
    const auto first = std::make_shared<quorvel_bench::FirstCall>();
    benchmark::RegisterBenchmark((name + "/begin").c_str(),
                                 [&matrix, first](benchmark::State &state) {
                                     const auto made_and_ended = [&matrix] {
                                         quorvel_chua_like_norm_plan *plan = begin(matrix);
                                         quorvel_chua_like_norm_end(&plan);
                                     };
                                     state.counters[quorvel_bench::first_call_counter] =
                                         first->seconds_of(made_and_ended);
                                     for (auto _ : state)
                                         made_and_ended();
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// Each step of the route alone, on a plan and a result made outside the
// timed part; and one copy of the result, what a route that wrote into
// buffers of its own before handing them over would add.
void register_steps(const std::string &name, const Csc &matrix)
{
    const std::int32_t n = matrix.n;
    const auto step = [&](const std::string &what, std::int32_t form, auto body) {
        benchmark::RegisterBenchmark((name + "/" + what).c_str(),
                                     [&matrix, n, form, body](benchmark::State &state) {
                                         quorvel_chua_like_norm_plan *plan = begin(matrix);
                                         Result result;
                                         count(plan, form, {0, n}, result);
                                         const std::int64_t total = allocate(n, result);
                                         fill(plan, form, {0, n}, result);
                                         for (auto _ : state)
                                             body(plan, result, total);
                                         state.counters["entries"] = static_cast<double>(total);
                                         quorvel_chua_like_norm_end(&plan);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    register_begin(name, matrix);
    for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL}) {
        const std::string suffix = form == QUORVEL_SPARSE_UPPER ? "_upper" : "_full";
        step("split" + suffix, form, [form, n](quorvel_chua_like_norm_plan *plan, Result &, std::int64_t) {
            benchmark::DoNotOptimize(ranges(plan, form, n, 4));
        });
        step("count" + suffix, form, [form, n](quorvel_chua_like_norm_plan *plan, Result &, std::int64_t) {
            Result counts;
            count(plan, form, {0, n}, counts);
        });
        step("fill" + suffix, form, [form, n](quorvel_chua_like_norm_plan *plan, Result &result, std::int64_t) {
            fill(plan, form, {0, n}, result);
            benchmark::ClobberMemory();
        });
        step("copy_result" + suffix, form, [](quorvel_chua_like_norm_plan *, Result &result, std::int64_t total) {
            const auto size = static_cast<std::size_t>(total);
            std::unique_ptr<std::int32_t[]> rows(new std::int32_t[size]);
            std::unique_ptr<double[]> values(new double[size]);
            std::memcpy(rows.get(), result.rows.get(), size * sizeof(std::int32_t));
            std::memcpy(values.get(), result.values.get(), size * sizeof(double));
            benchmark::DoNotOptimize(values.get());
            benchmark::ClobberMemory();
        });
    }
    for (const std::int32_t parts : {4, 16})
        register_route(name, matrix, QUORVEL_SPARSE_FULL, parts, false);
}

struct DenseCase {
    std::string name;
    std::int32_t n;
    double degree;
};

// Whether the community's pair (a, b), a < b in its own numbering, is
// linked: half of the pairs, drawn from a hash of the pair.
bool linked(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t x = (a << 32 | b) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    return ((x * 0xBF58476D1CE4E5B9ull) >> 63) != 0;
}

// The dense community alone: `members` nodes, half their pairs linked both
// ways, column-major.
std::vector<double> community(std::int32_t members)
{
    const auto m = static_cast<std::size_t>(members);
    std::vector<double> dense(m * m, 0.0);
    for (std::size_t a = 0; a < m; ++a)
        for (std::size_t b = a + 1; b < m; ++b)
            if (linked(a, b))
                dense[a + b * m] = dense[b + a * m] = 1.0;
    return dense;
}

// The graph `sparse` beside the dense community of `members` nodes, with no
// edge between the two, the community's ids scattered at random among the
// others: its columns lie far apart, as a dense block in real data does.
Csc with_community(const Csc &sparse, std::int32_t members, std::uint64_t seed)
{
    const std::int32_t n = sparse.n + members;
    std::vector<bool> in_community(static_cast<std::size_t>(n), false);
    quorvel_test::RandomChoices choices(seed);
    for (std::int32_t placed = 0; placed < members;) {
        const auto node = static_cast<std::size_t>(choices.up_to(static_cast<std::uint64_t>(n) - 1));
        placed += !in_community[node];
        in_community[node] = true;
    }
    // The new id of each old node, and of each member: both in order, so
    // that rows stay increasing.
    std::vector<std::int32_t> old_id(static_cast<std::size_t>(sparse.n)), member_id(static_cast<std::size_t>(members));
    std::vector<std::int32_t> member_of(static_cast<std::size_t>(n), -1);
    for (std::int32_t node = 0, old = 0, member = 0; node < n; ++node)
        if (in_community[static_cast<std::size_t>(node)]) {
            member_of[static_cast<std::size_t>(node)] = member;
            member_id[static_cast<std::size_t>(member++)] = node;
        } else {
            old_id[static_cast<std::size_t>(old++)] = node;
        }
    Csc graph;
    graph.n = n;
    graph.column_start.push_back(0);
    for (std::int32_t node = 0, old = 0; node < n; ++node) {
        const std::int32_t member = member_of[static_cast<std::size_t>(node)];
        if (member >= 0) {
            for (std::int32_t other = 0; other < members; ++other)
                if (other != member && linked(std::min(member, other), std::max(member, other))) {
                    graph.rows.push_back(member_id[static_cast<std::size_t>(other)]);
                    graph.values.push_back(1.0);
                }
        } else {
            for (std::int64_t e = sparse.column_start[static_cast<std::size_t>(old)];
                 e < sparse.column_start[static_cast<std::size_t>(old) + 1]; ++e) {
                graph.rows.push_back(old_id[static_cast<std::size_t>(sparse.rows[static_cast<std::size_t>(e)])]);
                graph.values.push_back(sparse.values[static_cast<std::size_t>(e)]);
            }
            ++old;
        }
        graph.column_start.push_back(static_cast<std::int64_t>(graph.rows.size()));
    }
    return graph;
}

void register_dense(const std::string &name, const std::vector<double> &input, std::int32_t n)
{
    const auto first = std::make_shared<quorvel_bench::FirstCall>();
    benchmark::RegisterBenchmark((name + "/chua_like_norm").c_str(),
                                 [&input, n, first](benchmark::State &state) {
                                     std::vector<double> matrix(input);
                                     state.counters[quorvel_bench::first_call_counter] =
                                         first->seconds_of([&] { chua_like_norm(matrix.data(), &n); });
                                     quorvel_bench::run_in_place(state, input,
                                                                 [&](double *m) { chua_like_norm(m, &n); });
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}


// --- The kNN graph at scale: does a stored entry cost the same at 10^6
// nodes, side by side or in random order, as at 10^5? Timed by hand, not by
// the benchmark library, so that the first call (cold) and the best of the
// next ones (hot) come from one process, count and fill apart, with the CPU
// time of the process beside the wall time: the machine is shared.

struct Seconds {
    double wall = 0.0;
    double cpu = 0.0;     // of the process, every thread
    double longest = 0.0; // CPU time of the busiest thread
};

Seconds now()
{
    timespec wall{}, cpu{};
    clock_gettime(CLOCK_MONOTONIC, &wall);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return {static_cast<double>(wall.tv_sec) + 1e-9 * static_cast<double>(wall.tv_nsec),
            static_cast<double>(cpu.tv_sec) + 1e-9 * static_cast<double>(cpu.tv_nsec)};
}

Seconds since(const Seconds &start)
{
    const Seconds end = now();
    return {end.wall - start.wall, end.cpu - start.cpu};
}

double thread_cpu()
{
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    return static_cast<double>(cpu.tv_sec) + 1e-9 * static_cast<double>(cpu.tv_nsec);
}

// Runs `step(first, last)` on each range at once, one std::thread each
// beyond the first range, which runs on the calling thread. Returns the
// CPU time of the longest range: what the wall time would be on idle cores.
template <class Step> double on_ranges(const std::vector<std::int32_t> &bounds, Step step)
{
    std::vector<double> cpu(bounds.size() - 1);
    const auto timed_step = [&](std::size_t t) {
        const double start = thread_cpu();
        step(bounds[t], bounds[t + 1]);
        cpu[t] = thread_cpu() - start;
    };
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t + 1 < bounds.size(); ++t)
        threads.emplace_back(timed_step, t);
    timed_step(0);
    for (std::thread &thread : threads)
        thread.join();
    return *std::max_element(cpu.begin(), cpu.end());
}

struct Phases {
    Seconds count, fill;
};

// One FULL route over the ranges, each range's count (and then each
// range's fill) on its own thread, the phases timed apart.
Phases timed_route(const quorvel_chua_like_norm_plan *plan, const std::vector<std::int32_t> &bounds, std::int32_t n,
                   Result &result)
{
    Phases phases;
    result.column_start.assign(static_cast<std::size_t>(n) + 1, 0);
    Seconds start = now();
    const double longest_count = on_ranges(bounds, [&](std::int32_t first, std::int32_t last) {
        check(quorvel_chua_like_norm_count(plan, QUORVEL_SPARSE_FULL, 0.0, 0, first, last,
                                           result.column_start.data() + first + 1, nullptr));
    });
    phases.count = since(start);
    phases.count.longest = longest_count;
    start = now();
    allocate(n, result);
    const double longest_fill = on_ranges(bounds, [&](std::int32_t first, std::int32_t last) {
        check(quorvel_chua_like_norm_fill(plan, QUORVEL_SPARSE_FULL, 0.0, 0, first, last,
                                          result.column_start.data() + first, result.capacity, result.rows.get(),
                                          result.values.get(), nullptr));
    });
    phases.fill = since(start);
    phases.fill.longest = longest_fill;
    benchmark::DoNotOptimize(result.values.get());
    return phases;
}

void print_phases(const char *graph, std::int32_t threads, const char *when, const Phases &p, double entries)
{
    const auto ns = [entries](double seconds) { return 1e9 * seconds / entries; };
    std::printf("%-24s %2d %-4s %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %6.1f %6.1f %6.1f %6.1f %6.1f %6.1f %6.1f %6.1f\n",
                graph, threads, when, p.count.wall, p.fill.wall, p.count.cpu, p.fill.cpu, p.count.longest,
                p.fill.longest, ns(p.count.wall), ns(p.fill.wall), ns(p.count.wall + p.fill.wall), ns(p.count.cpu),
                ns(p.fill.cpu), ns(p.count.cpu + p.fill.cpu), ns(p.count.longest), ns(p.fill.longest));
    std::fflush(stdout);
}

// The graph's FULL route at one thread and at two, cold (the first call in
// this process for that many threads, into fresh result arrays) and hot
// (the best of `repeats` more, into the kept arrays); phases compared apart.
void time_scale_case(const char *name, const Csc &graph, std::int32_t repeats, std::int32_t most_threads)
{
    const Seconds start = now();
    quorvel_chua_like_norm_plan *plan = begin(graph);
    const Seconds made = since(start);
    std::printf("%-24s plan made in %.3f s (%.3f s CPU), %.1f ns per stored entry of the graph\n", name, made.wall,
                made.cpu, 1e9 * made.wall / static_cast<double>(graph.rows.size()));
    for (std::int32_t threads = 1; threads <= most_threads; ++threads) {
        const std::vector<std::int32_t> bounds = ranges(plan, QUORVEL_SPARSE_FULL, graph.n, threads);
        Result result;
        const Phases cold = timed_route(plan, bounds, graph.n, result);
        const auto entries = static_cast<double>(result.column_start.back());
        print_phases(name, threads, "cold", cold, entries);
        Phases hot = cold;
        for (std::int32_t r = 0; r < repeats; ++r) {
            const Phases p = timed_route(plan, bounds, graph.n, result);
            if (r == 0 || p.count.wall < hot.count.wall)
                hot.count = p.count;
            if (r == 0 || p.fill.wall < hot.fill.wall)
                hot.fill = p.fill;
        }
        if (repeats > 0)
            print_phases(name, threads, "hot", hot, entries);
    }
    quorvel_chua_like_norm_end(&plan);
}

// --knn_scale[=n]: the kNN graph of n points (default 100 000, k = 20),
// ten copies side by side and ten copies in random order; each graph is
// made, timed and freed before the next, as the large ones need a few GB.
// --knn_scale_only=base|side|shuffled times one of them;
// --knn_scale_repeats=r sets the hot calls (default 3; 0 for cold only,
// as under a cache simulator); --knn_scale_threads=1 skips the two-thread
// runs.
int run_knn_scale(std::int32_t n, const std::string &only, std::int32_t repeats, std::int32_t most_threads)
{
    constexpr std::int32_t copies = 10;
    const Csc knn = quorvel_test::nearest_neighbour_graph(n, 20, 7);
    std::printf("%-24s %2s %-4s %7s %7s %7s %7s %7s %7s %6s %6s %6s %6s %6s %6s %6s %6s\n", "graph", "th", "when",
                "cnt_s", "fill_s", "cnt_cpu", "fil_cpu", "cnt_max", "fil_max", "ns_cnt", "ns_fil", "ns_all", "cp_cnt",
                "cp_fil", "cp_all", "mx_cnt", "mx_fil");
    std::printf("(seconds, then ns per stored entry of the FULL result: wall; cpu/cp: process CPU time, every "
                "thread; max/mx: CPU time of the busiest thread)\n");
    const std::string base = "knn_n" + std::to_string(n);
    if (only.empty() || only == "base")
        time_scale_case(base.c_str(), knn, repeats, most_threads);
    if (only.empty() || only == "side")
        time_scale_case((base + "_x10_side").c_str(), copies_of(knn, copies, false, 0), repeats, most_threads);
    if (only.empty() || only == "shuffled")
        time_scale_case((base + "_x10_shuffled").c_str(), copies_of(knn, copies, true, 23), repeats, most_threads);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    for (int a = 1; a < argc; ++a)
        if (std::strncmp(argv[a], "--knn_scale", 11) == 0) {
            std::int32_t n = 100000, repeats = 3, most_threads = 2;
            std::string only;
            for (int b = 1; b < argc; ++b) {
                const std::string option = argv[b];
                if (option.rfind("--knn_scale=", 0) == 0)
                    n = std::atoi(option.c_str() + 12);
                else if (option.rfind("--knn_scale_only=", 0) == 0)
                    only = option.substr(17);
                else if (option.rfind("--knn_scale_repeats=", 0) == 0)
                    repeats = std::atoi(option.c_str() + 20);
                else if (option.rfind("--knn_scale_threads=", 0) == 0)
                    most_threads = std::atoi(option.c_str() + 20);
            }
            return run_knn_scale(n, only, repeats, most_threads);
        }
    const std::vector<DenseCase> dense_cases = {{"n8000_degree20", 8000, 20}, {"n8000_degree50", 8000, 50}};
    std::vector<std::vector<double>> dense(dense_cases.size());
    std::vector<Csc> sparse(dense_cases.size());
    for (std::size_t c = 0; c < dense_cases.size(); ++c) {
        const DenseCase &dense_case = dense_cases[c];
        // The dense bench's graph: symmetric, ordinary weights.
        dense[c] = quorvel_test::draw_graph({.n = dense_case.n,
                                             .density = quorvel_test::density_for_degree(dense_case.n, dense_case.degree),
                                             .seed = 42,
                                             .values = quorvel_test::Values::ordinary});
        sparse[c] = quorvel_test::compress(dense[c], dense_case.n);
        register_dense(dense_case.name, dense[c], dense_case.n);
        register_routes(dense_case.name, sparse[c]);
    }

    // The cliff table: random graphs of every density, the sparse route
    // against the dense one on the densified graph.
    std::vector<std::string> cliff_names;
    std::vector<std::vector<double>> cliff_dense;
    std::vector<Csc> cliff_sparse;
    for (const std::int32_t n : {2000, 4000, 8000})
        for (const double density : {0.05, 0.2, 0.5}) {
            char name[64];
            std::snprintf(name, sizeof name, "cliff_n%d_density%.2f", n, density);
            cliff_names.push_back(name);
            cliff_dense.push_back(quorvel_test::draw_graph(
                {.n = n, .density = density, .seed = 43, .values = quorvel_test::Values::ordinary}));
            cliff_sparse.push_back(quorvel_test::compress(cliff_dense.back(), n));
        }
    for (std::size_t c = 0; c < cliff_names.size(); ++c) {
        register_dense(cliff_names[c], cliff_dense[c], cliff_sparse[c].n);
        register_routes(cliff_names[c], cliff_sparse[c]);
        register_begin(cliff_names[c], cliff_sparse[c]);
    }

    const Csc knn = quorvel_test::nearest_neighbour_graph(100000, 20, 7);
    const std::string knn_name = "knn_n100000_k20";
    register_routes(knn_name, knn);
    register_steps(knn_name, knn);

    // The kNN graph with a dense community of 3000 nodes among its own,
    // against the kNN graph's route plus the dense route on the community.
    constexpr std::int32_t members = 3000;
    const std::vector<double> dense_community = community(members);
    const Csc knn_community = with_community(knn, members, 11);
    const std::string mixed_name = "knn_with_community";
    register_route(mixed_name, knn_community, QUORVEL_SPARSE_FULL, 1, false);
    benchmark::RegisterBenchmark((mixed_name + "/parts_alone").c_str(),
                                 [&](benchmark::State &state) {
                                     Result kept;
                                     std::vector<double> matrix(dense_community.size());
                                     route(knn, QUORVEL_SPARSE_FULL, 1, kept);
                                     for (auto _ : state) {
                                         state.PauseTiming();
                                         std::memcpy(matrix.data(), dense_community.data(),
                                                     matrix.size() * sizeof(double));
                                         state.ResumeTiming();
                                         route(knn, QUORVEL_SPARSE_FULL, 1, kept);
                                         chua_like_norm(matrix.data(), &members);
                                         benchmark::ClobberMemory();
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    std::vector<quorvel_bench::Ratio> ratios;
    for (const DenseCase &dense_case : dense_cases) {
        ratios.push_back({dense_case.name, "sparse_full", "chua_like_norm",
                          dense_case.degree == 20 ? "<= 0.5x" : "report", false});
        ratios.push_back({dense_case.name, "sparse_upper", "chua_like_norm", "report", false});
        ratios.push_back({dense_case.name, "sparse_full_fresh", "chua_like_norm", "report", false});
    }
    for (const std::string &name : cliff_names) {
        ratios.push_back({name, "sparse_full", "chua_like_norm", "<= 2x (goal 1.2x)", false});
        ratios.push_back({name, "sparse_upper", "chua_like_norm", "report", false});
        ratios.push_back({name, "sparse_full_fresh", "chua_like_norm", "report", false});
        ratios.push_back({name, "begin", "sparse_full", "report", false});
    }
    ratios.push_back({mixed_name, "sparse_full", "parts_alone", "<= 2x", false});
    for (const char *part : {"begin", "split_full", "count_full", "fill_full", "copy_result_full"})
        ratios.push_back({knn_name, part, "sparse_full", "report", false});
    for (const char *part : {"split_upper", "count_upper", "fill_upper", "copy_result_upper"})
        ratios.push_back({knn_name, part, "sparse_upper", "report", false});
    ratios.push_back({knn_name, "sparse_upper", "sparse_full", "report", false});
    ratios.push_back({knn_name, "sparse_full_fresh", "sparse_full", "report", false});
    ratios.push_back({knn_name, "sparse_full_4_ranges", "sparse_full", "report", false});
    ratios.push_back({knn_name, "sparse_full_16_ranges", "sparse_full", "report", false});
    return quorvel_bench::run_with_ratios(argc, argv, ratios);
}
