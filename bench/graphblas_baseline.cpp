// The sparse route against the sparse library users know: GraphBLAS
// computing the same common counts as C = B'B with the PLUS_PAIR semiring
// (B's column k the neighbourhood of k, k itself included), the diagonal
// dropped, then the same formula; on the same kNN graph, in the same run,
// both at one thread. The weights must agree bit for bit. Reports our FULL
// route against GraphBLAS's B'B alone, and against its whole route.
// Its header declares C functions without saying so to C++.
extern "C" {
#include <GraphBLAS.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "normalise/common/pair_weight.h"
#include "quorvel_sparse.h"
#include "support/nearest_neighbours.h"
#include "support/sparse_columns.h"

namespace {

using quorvel_test::Csc;

// Holds either a reading of both clocks, as now() returns it, or the difference of two readings,
// as time_calls stores it.
struct Seconds {
    double wall;
    double cpu;
};

// A single reading means nothing on its own; only the difference of two does. The CPU clock adds
// up the time of all threads of the process, so work spread over several threads would show there
// even if the wall time fell.
Seconds now()
{
    timespec wall{}, cpu{};
    clock_gettime(CLOCK_MONOTONIC, &wall);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return {wall.tv_sec + 1e-9 * wall.tv_nsec, cpu.tv_sec + 1e-9 * cpu.tv_nsec};
}

// The first call, and the best of the calls after it.
struct Timing {
    Seconds first{};
    // The huge start value loses to any real time in std::min. It stays in place if only one call
    // is made, since the first call never counts towards best.
    Seconds best{1e300, 1e300};
};

// Wall and CPU minima are taken separately, so the two numbers in best may come from different
// calls. Whatever body assigns to captured variables is left as the last call made it.
template <class Body> Timing time_calls(int calls, Body body)
{
    Timing timing;
    for (int call = 0; call < calls; ++call) {
        const Seconds start = now();
        body();
        const Seconds end = now();
        const Seconds taken{end.wall - start.wall, end.cpu - start.cpu};
        if (call == 0)
            timing.first = taken;
        else
            timing.best = {std::min(timing.best.wall, taken.wall), std::min(timing.best.cpu, taken.cpu)};
    }
    return timing;
}

void check(GrB_Info info, const char *what)
{
    if (info != GrB_SUCCESS) {
        std::fprintf(stderr, "GraphBLAS: %s failed (%d)\n", what, static_cast<int>(info));
        std::exit(1);
    }
}

// Our FULL result, through the C API at one thread.
Csc our_route(const Csc &matrix)
{
    quorvel_chua_like_norm_plan *plan = nullptr;
    if (quorvel_chua_like_norm_begin(matrix.n, matrix.column_start.data(), matrix.rows.data(), matrix.values.data(),
                                     static_cast<std::int64_t>(matrix.rows.size()), &plan) != QUORVEL_SPARSE_OK)
        std::abort();
    Csc result;
    result.n = matrix.n;
    // One slot more than there are columns. The count call writes from slot 1 on, so column k's
    // count lands in slot k + 1 and slot 0 stays 0. Counts 2, 0, 3 are held as 0, 2, 0, 3 and
    // become the starts 0, 2, 2, 5, with 5 as the total.
    result.column_start.assign(static_cast<std::size_t>(matrix.n) + 1, 0);
    if (quorvel_chua_like_norm_count(plan, QUORVEL_SPARSE_FULL, 0.0, 0, 0, matrix.n, result.column_start.data() + 1,
                                     nullptr) != QUORVEL_SPARSE_OK)
        std::abort();
    const std::int64_t total = quorvel_sparse_column_starts(matrix.n, result.column_start.data());
    // The arrays can be sized only now that the total is known. The fill must be given the same
    // form, floors and column range as the count, or the starts would not match what it writes.
    result.rows.resize(static_cast<std::size_t>(total));
    result.values.resize(static_cast<std::size_t>(total));
    if (quorvel_chua_like_norm_fill(plan, QUORVEL_SPARSE_FULL, 0.0, 0, 0, matrix.n, result.column_start.data(), total,
                                    result.rows.data(), result.values.data(), nullptr) != QUORVEL_SPARSE_OK)
        std::abort();
    quorvel_chua_like_norm_end(&plan);
    return result;
}

// B: column k holds k and each row whose value in column k is above 0.0
// (the graph here stores no duplicates).
GrB_Matrix neighbourhood_matrix(const Csc &matrix, std::vector<std::int32_t> &degree)
{
    std::vector<GrB_Index> rows, columns;
    // Reset on each call, because the timed route passes the same vector again. Each degree
    // includes the node itself, so a node without neighbours has degree 1.
    degree.assign(static_cast<std::size_t>(matrix.n), 0);
    for (std::int32_t k = 0; k < matrix.n; ++k) {
        rows.push_back(static_cast<GrB_Index>(k));
        columns.push_back(static_cast<GrB_Index>(k));
        ++degree[static_cast<std::size_t>(k)];
        for (std::int64_t e = matrix.column_start[static_cast<std::size_t>(k)];
             e < matrix.column_start[static_cast<std::size_t>(k) + 1]; ++e) {
            const auto entry = static_cast<std::size_t>(e);
            // A stored diagonal entry is skipped since k was already added above; taking it too
            // would raise the degree by one. Zeros, negative values and NaN all fail the
            // comparison and are no neighbours.
            if (matrix.rows[entry] != k && matrix.values[entry] > 0.0) {
                rows.push_back(static_cast<GrB_Index>(matrix.rows[entry]));
                columns.push_back(static_cast<GrB_Index>(k));
                ++degree[static_cast<std::size_t>(k)];
            }
        }
    }
    GrB_Matrix b = nullptr;
    const auto n = static_cast<GrB_Index>(matrix.n);
    check(GrB_Matrix_new(&b, GrB_BOOL, n, n), "GrB_Matrix_new");
    // A std::vector<bool> packs its elements into bits and cannot hand out the plain bool array
    // that the build call reads.
    std::unique_ptr<bool[]> ones(new bool[rows.size()]);
    std::fill(ones.get(), ones.get() + rows.size(), true);
    check(GrB_Matrix_build_BOOL(b, rows.data(), columns.data(), ones.get(), rows.size(), GrB_LOR), "build B");
    return b;
}

// C = B'B, common counts of every pair, without the diagonal.
GrB_Matrix common_counts(GrB_Matrix b, GrB_Index n)
{
    GrB_Matrix c = nullptr;
    check(GrB_Matrix_new(&c, GrB_INT32, n, n), "GrB_Matrix_new");
    GrB_Descriptor transpose_first = nullptr;
    check(GrB_Descriptor_new(&transpose_first), "GrB_Descriptor_new");
    check(GrB_Descriptor_set(transpose_first, GrB_INP0, GrB_TRAN), "GrB_Descriptor_set");
    // With the first operand transposed, entry (j, k) gains 1 for each row present in both columns
    // j and k. Columns {0, 1, 2} and {1, 2, 3} give 2. Pairs with nothing in common get no entry
    // at all.
    check(GrB_mxm(c, nullptr, nullptr, GxB_PLUS_PAIR_INT32, b, b, transpose_first), "GrB_mxm");
    // Before this step each diagonal entry holds the node's own degree, as a column shares all its
    // rows with itself.
    check(GrB_Matrix_select_INT64(c, nullptr, nullptr, GrB_OFFDIAG, c, 0, nullptr), "GrB_select");
    GrB_Descriptor_free(&transpose_first);
    return c;
}

// The weights from C, by column, rows increasing: C is symmetric, so its
// rows as GraphBLAS keeps them are our columns.
Csc weights_of(GrB_Matrix c, const std::vector<std::int32_t> &degree, std::int32_t n)
{
    GrB_Index entries = 0;
    check(GrB_Matrix_nvals(&entries, c), "GrB_Matrix_nvals");
    std::vector<GrB_Index> rows(entries), columns(entries);
    std::vector<std::int32_t> counts(entries);
    // The variable entries goes in as the capacity of the three arrays and comes back as the
    // number of tuples written.
    check(GrB_Matrix_extractTuples_INT32(rows.data(), columns.data(), counts.data(), &entries, c), "extractTuples");
    Csc result;
    result.n = n;
    result.column_start.assign(static_cast<std::size_t>(n) + 1, 0);
    result.rows.resize(entries);
    result.values.resize(entries);
    for (GrB_Index e = 0; e < entries; ++e) {
        const auto j = static_cast<std::int32_t>(rows[e]);
        const auto k = static_cast<std::int32_t>(columns[e]);
        ++result.column_start[static_cast<std::size_t>(j) + 1];
        // Tuple e is stored at position e without sorting, which relies on the tuples arriving by
        // increasing row, then increasing column.
        result.rows[e] = k;
        result.values[e] = quorvel::pair_weight(counts[e], degree[static_cast<std::size_t>(k)],
                                                degree[static_cast<std::size_t>(j)]);
    }
    // Turns the per-column counts, held one slot late, into starts by a running sum.
    for (std::int32_t j = 0; j < n; ++j)
        result.column_start[static_cast<std::size_t>(j) + 1] += result.column_start[static_cast<std::size_t>(j)];
    return result;
}

// Comparing bits tells 0.0 from -0.0 and lets identical NaNs match, unlike ==. Sizes are compared
// first, so the loop never reads past either array.
bool same_bits(const Csc &a, const Csc &b)
{
    if (a.column_start != b.column_start || a.rows != b.rows || a.values.size() != b.values.size())
        return false;
    for (std::size_t e = 0; e < a.values.size(); ++e)
        if (quorvel_test::bits_of(a.values[e]) != quorvel_test::bits_of(b.values[e]))
            return false;
    return true;
}

// The ratio divides this route's best CPU time by ours: above 1 means ours is faster, and our own
// line shows 1.00x.
void report(const char *what, const Timing &timing, const Timing &ours, double entries)
{
    std::printf("%-34s first %7.3f s wall %7.3f s cpu | best %7.3f s wall %7.3f s cpu, %6.1f ns/entry | "
                "it / ours (best, cpu) %5.2fx\n",
                what, timing.first.wall, timing.first.cpu, timing.best.wall, timing.best.cpu,
                1e9 * timing.best.cpu / entries, timing.best.cpu / ours.best.cpu);
}

} // namespace

int main()
{
    check(GrB_init(GrB_NONBLOCKING), "GrB_init");
    check(GxB_Global_Option_set(GxB_GLOBAL_NTHREADS, 1), "one thread");
    const Csc knn = quorvel_test::nearest_neighbour_graph(100000, 20, 7);
    constexpr int calls = 4;

    Csc ours;
    const Timing our_timing = time_calls(calls, [&] { ours = our_route(knn); });
    std::vector<std::int32_t> degree;
    // Built outside the timer, so that the product's timing covers only common_counts and freeing
    // its result.
    GrB_Matrix b = neighbourhood_matrix(knn, degree);
    const auto n = static_cast<GrB_Index>(knn.n);
    const Timing product = time_calls(calls, [&] {
        GrB_Matrix c = common_counts(b, n);
        GrB_Matrix_free(&c);
    });
    Csc theirs;
    // Building B, the product, the weights and both frees are all timed here.
    const Timing whole = time_calls(calls, [&] {
        GrB_Matrix from = neighbourhood_matrix(knn, degree);
        GrB_Matrix c = common_counts(from, n);
        theirs = weights_of(c, degree, knn.n);
        GrB_Matrix_free(&c);
        GrB_Matrix_free(&from);
    });
    GrB_Matrix_free(&b);
    const double entries = static_cast<double>(ours.rows.size());
    std::printf("kNN graph, n = %d, k = 20: %.0f entries in the FULL result; one thread; times are the first\n"
                "call and the best of %d after it, hot\n",
                knn.n, entries, calls - 1);
    report("ours: C API, FULL", our_timing, our_timing, entries);
    report("GraphBLAS: B'B, PLUS_PAIR, offdiag", product, our_timing, entries);
    report("GraphBLAS: B from input to weights", whole, our_timing, entries);
    const bool agree = same_bits(ours, theirs);
    // The speed target is only printed. With ours at 0.5 s of CPU, a product of 3.0 s just meets
    // it. The exit status depends on the bits alone.
    std::printf("bits agree: %s; target: ours at least 6x faster than GraphBLAS's B'B alone (%s)\n",
                agree ? "yes" : "NO", product.best.cpu >= 6.0 * our_timing.best.cpu ? "met" : "missed");
    GrB_finalize();
    return agree ? 0 : 1;
}
