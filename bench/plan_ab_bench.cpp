// Making the plan, quorvel_chua_like_norm_begin, with two builds of the
// companion library in one process, on one graph: each build loaded with
// dlopen under its own handle, its plan made and ended in turn, A B A B ...,
// so that both meet the same load of the machine; each one's first call and
// the best of the rest are reported.
//
//   plan_ab_bench A.so B.so [--copies=c] [--rounds=r]
//
// The graph is c copies (default 10) of the directed 20-nearest-neighbour
// graph of 100 000 points, renamed by one random permutation of all their
// nodes, as a graph of c x 100 000 points numbered in no useful order would
// be. Only one plan is held at a time. The rounds default to 5.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "command_line.h"
#include "quorvel_sparse.h"
#include "relabelled_copies.h"
#include "support/nearest_neighbours.h"
#include "support/sparse_columns.h"

namespace {

struct Library {
    decltype(&quorvel_chua_like_norm_begin) begin;
    decltype(&quorvel_chua_like_norm_end) end;
};

void *symbol(void *handle, const char *name)
{
    void *found = dlsym(handle, name);
    if (found == nullptr) {
        std::fprintf(stderr, "no %s: %s\n", name, dlerror());
        std::exit(1);
    }
    return found;
}

Library load(const char *path)
{
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        std::exit(1);
    }
    return {reinterpret_cast<decltype(&quorvel_chua_like_norm_begin)>(symbol(handle, "quorvel_chua_like_norm_begin")),
            reinterpret_cast<decltype(&quorvel_chua_like_norm_end)>(symbol(handle, "quorvel_chua_like_norm_end"))};
}

// Seconds to make the plan; the plan is ended before the next is made, so
// that two never share the memory.
double time_begin(const Library &library, const quorvel_test::Csc &graph)
{
    quorvel_chua_like_norm_plan *plan = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t status = library.begin(graph.n, graph.column_start.data(), graph.rows.data(),
                                              graph.values.data(), static_cast<std::int64_t>(graph.rows.size()), &plan);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != QUORVEL_SPARSE_OK) {
        std::fprintf(stderr, "begin failed with status %d\n", status);
        std::exit(1);
    }
    library.end(&plan);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s A.so B.so [--copies=c] [--rounds=r]\n", argv[0]);
        return 2;
    }
    const std::int32_t copies = quorvel_bench::option(argc, argv, "--copies", 10);
    const std::int32_t rounds = quorvel_bench::option(argc, argv, "--rounds", 5);
    const Library libraries[2] = {load(argv[1]), load(argv[2])};
    const quorvel_test::Csc graph =
        quorvel_bench::copies_of(quorvel_test::nearest_neighbour_graph(100000, 20, 7), copies, true, 23);
    double first[2] = {}, best[2] = {1e30, 1e30};
    for (int l = 0; l < 2; ++l)
        first[l] = time_begin(libraries[l], graph);
    for (std::int32_t r = 0; r < rounds; ++r)
        for (int l = 0; l < 2; ++l)
            best[l] = std::min(best[l], time_begin(libraries[l], graph));
    std::printf("knn_n%d_k20 (%d relabelled copies), %zu entries: making the plan, seconds\n", graph.n, copies,
                graph.rows.size());
    std::printf("%-6s %8s %8s %7s\n", "call", "A", "B", "B/A");
    std::printf("%-6s %8.3f %8.3f %6.3fx\n", "first", first[0], first[1], first[1] / first[0]);
    std::printf("best%-2d %8.3f %8.3f %6.3fx\n", rounds, best[0], best[1], best[1] / best[0]);
    return 0;
}
