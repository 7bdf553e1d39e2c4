// Turns arbitrary bytes into a matrix in compressed sparse columns, as a
// careless or hostile host might hand one over (column starts that jump
// back or past the entries, row indices outside the nodes, a count of
// entries that does not match, null pointers, a negative size), and hands
// it to the companion library. Each call must either refuse it with
// QUORVEL_SPARSE_INVALID_ARGUMENT, leaving every output as it was, or, if
// the matrix is well formed, give the dense route's bits: the similarity
// through count and fill, in both forms, pruned or not, over a few column
// ranges, against the literal method on the densified matrix; the row sums
// against the dense row sums. The arrays are exactly as long as the
// arguments say, so a read past them is a sanitizer's report.
//
// The bytes, in order (a choice past the end is 0):
//   1  n: below 250, n mod 97; 250 and up, one of -1, -2, INT32_MIN, 0, 1, 96
//   1  flags: bit 0 a pattern (values NULL), bits 1-3 min_weight (one of
//      thresholds), bits 4-5 both set: column_start NULL, bits 6-7 both
//      set: rows NULL
//   1  column_start[0]: below 240, 0; else byte - 248 (-8 ... 7)
//   1  the entries passed, beside column_start[n]: the same rule
//   1  the number of column ranges, 1 + byte mod 4
//   1 each, per column: its entries, below 224 byte mod 8, else byte - 232
//      (-8 ... 23): a negative count makes the starts decrease
//   2 each, per entry: its row, below 0xF000 the value mod n, else one of
//      -1, n, n + 1, 99, INT32_MIN, INT32_MAX, -2, 2n
//   1 each, per entry: its value, from the generator's edge and non-edge
//      values
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "quorvel_sparse.h"
#include "support/graph_generator.h"
#include "support/literal_method.h"
#include "support/sparse_columns.h"
#include "support/sparse_route.h"

namespace {

using quorvel_test::Csc;
using quorvel_test::Matrix;

// The literal method is cubic: small graphs keep an input quick under the
// sanitizers.
constexpr std::int32_t max_n = 96;

const double thresholds[] = {0.0, 0.0, 0.0, 0.02, 0.1, 0.3, 0.6, 1.0};

[[noreturn]] void fail(const char *what, const std::string &detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

// A byte's small signed offset: mostly 0.
std::int64_t offset(quorvel_test::ByteChoices &bytes)
{
    const auto byte = static_cast<std::int64_t>(bytes.up_to(255));
    return byte < 240 ? 0 : byte - 248;
}

// What the bytes make: the arrays exactly as long as the arguments say.
struct Handed {
    std::int32_t n = 0;
    std::int64_t entries = 0;
    std::vector<std::int64_t> column_start;
    std::vector<std::int32_t> rows;
    std::vector<double> values;
    bool pattern = false, no_starts = false, no_rows = false;
    double min_weight = 0.0;
    std::int32_t ranges = 1;

    const std::int64_t *starts() const { return no_starts ? nullptr : column_start.data(); }
    const std::int32_t *row_pointer() const { return no_rows ? nullptr : rows.data(); }
    const double *value_pointer() const { return pattern ? nullptr : values.data(); }
};

Handed read_bytes(quorvel_test::ByteChoices &bytes)
{
    Handed h;
    const auto size = static_cast<std::int32_t>(bytes.up_to(255));
    const std::int32_t odd_sizes[] = {-1, -2, std::numeric_limits<std::int32_t>::min(), 0, 1, max_n};
    h.n = size < 250 ? size % (max_n + 1) : odd_sizes[size - 250];
    const auto flags = bytes.up_to(255);
    h.pattern = (flags & 1) != 0;
    h.min_weight = thresholds[(flags >> 1) & 7];
    h.no_starts = (flags & 0x30) == 0x30;
    h.no_rows = (flags & 0xC0) == 0xC0;
    const std::int64_t first_start = offset(bytes);
    const std::int64_t entries_offset = offset(bytes);
    h.ranges = static_cast<std::int32_t>(bytes.up_to(255) % 4) + 1;

    const std::int32_t columns = std::max(h.n, 0);
    h.column_start.assign(static_cast<std::size_t>(columns) + 1, first_start);
    for (std::size_t j = 0; j < static_cast<std::size_t>(columns); ++j) {
        const auto byte = static_cast<std::int64_t>(bytes.up_to(255));
        h.column_start[j + 1] = h.column_start[j] + (byte < 224 ? byte % 8 : byte - 232);
    }
    h.entries = h.column_start.back() + entries_offset;

    const std::size_t stored = static_cast<std::size_t>(std::max<std::int64_t>(h.entries, 0));
    const std::int32_t n = std::max(h.n, 0);
    const std::int32_t odd_rows[] = {-1, n, n + 1, 99, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max(), -2, 2 * n};
    std::vector<double> palette = quorvel_test::edge_values();
    palette.insert(palette.end(), quorvel_test::non_edge_values().begin(), quorvel_test::non_edge_values().end());
    h.rows.resize(stored);
    h.values.resize(stored);
    for (std::size_t e = 0; e < stored; ++e) {
        const auto row = static_cast<std::int32_t>(bytes.up_to(0xFFFF));
        h.rows[e] = row < 0xF000 ? row % std::max(n, 1) : odd_rows[row & 7];
        h.values[e] = bytes.one_of(palette);
    }
    return h;
}

// The rules of quorvel_sparse.h, written out plainly.
bool well_formed(const Handed &h)
{
    if (h.n < 0 || h.no_starts || h.entries < 0 || h.column_start[0] != 0 ||
        h.column_start[static_cast<std::size_t>(h.n)] != h.entries || (h.entries > 0 && h.no_rows))
        return false;
    for (std::size_t j = 0; j < static_cast<std::size_t>(h.n); ++j)
        if (h.column_start[j + 1] < h.column_start[j])
            return false;
    for (const std::int32_t row : h.rows)
        if (row < 0 || row >= h.n)
            return false;
    return true;
}

// The well-formed matrix as the test support holds one: a pattern's
// entries all 1.0, an edge whatever its duplicates add up to.
Csc matrix_of(const Handed &h)
{
    Csc matrix{h.n, h.column_start, h.rows, h.values};
    if (h.pattern)
        matrix.values.assign(matrix.rows.size(), 1.0);
    return matrix;
}

std::vector<std::int32_t> even_ranges(std::int32_t n, std::int32_t ranges)
{
    std::vector<std::int32_t> bounds(static_cast<std::size_t>(ranges) + 1);
    for (std::size_t t = 0; t < bounds.size(); ++t)
        bounds[t] = static_cast<std::int32_t>(static_cast<std::int64_t>(n) * static_cast<std::int64_t>(t) / ranges);
    return bounds;
}

// The plan's similarity in both forms, whole and pruned, against the
// literal method's weights.
void check_similarity(const quorvel_chua_like_norm_plan *plan, const Handed &h)
{
    const Csc matrix = matrix_of(h);
    Matrix expected = quorvel_test::densify(matrix);
    if (h.n > 0)
        quorvel_test::literal_chua_like_norm_bit_sets(expected.data(), h.n);
    Matrix pruned = expected;
    for (double &weight : pruned)
        weight = weight >= h.min_weight ? weight : 0.0;
    for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL})
        for (const double min_weight : {0.0, h.min_weight}) {
            bool failed = false;
            const Csc result =
                quorvel_test::similarity_of_plan(plan, h.n, form, even_ranges(h.n, h.ranges), failed, min_weight);
            if (failed)
                fail("similarity", "a step failed on a well-formed matrix");
            const std::string difference =
                quorvel_test::similarity_difference(result, form, min_weight > 0.0 ? pruned : expected);
            if (!difference.empty())
                fail("similarity", difference);
        }
}

// Row sums and scalings: refused, their outputs untouched, exactly when
// the matrix is not well formed (or, for those that need values, is a
// pattern); else the row sums the dense ones, bit for bit.
void check_readers(const Handed &h, bool valid)
{
    const std::size_t n = static_cast<std::size_t>(std::max(h.n, 0));
    const bool with_values = valid && !(h.pattern && h.entries > 0);
    std::vector<double> sums(n, -7.0), scaled(h.values.size(), -7.0), factors(n, 0.5);
    const std::int32_t status =
        quorvel_sparse_row_sums(h.n, h.starts(), h.row_pointer(), h.value_pointer(), h.entries, sums.data());
    const std::int32_t scaling =
        quorvel_sparse_norm_lapl_graph(h.n, h.starts(), h.row_pointer(), h.value_pointer(), h.entries, factors.data(),
                                       0, std::max(h.n, 0), scaled.data());
    if (status != (with_values ? QUORVEL_SPARSE_OK : QUORVEL_SPARSE_INVALID_ARGUMENT) ||
        scaling != (with_values ? QUORVEL_SPARSE_OK : QUORVEL_SPARSE_INVALID_ARGUMENT))
        fail("row sums and scaling", "status " + std::to_string(status) + " and " + std::to_string(scaling) +
                                         (with_values ? " for a good matrix" : " for a bad one"));
    if (!with_values) {
        const auto untouched = [](const std::vector<double> &v) {
            return std::all_of(v.begin(), v.end(), [](double x) { return x == -7.0; });
        };
        if (!untouched(sums) || !untouched(scaled))
            fail("row sums and scaling", "a refused call wrote");
        return;
    }
    const Matrix dense = quorvel_test::densify(matrix_of(h));
    std::vector<double> dense_sums(n, -7.0);
    if (quorvel_dense_row_sums(dense.data(), h.n, dense_sums.data()) != QUORVEL_SPARSE_OK)
        fail("dense row sums", "refused");
    const std::string difference = quorvel_test::first_difference(sums, dense_sums);
    if (!difference.empty())
        fail("row sums", difference);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    quorvel_test::ByteChoices bytes(data, size);
    const Handed h = read_bytes(bytes);
    const bool valid = well_formed(h);

    quorvel_chua_like_norm_plan *plan = nullptr;
    const std::int32_t status =
        quorvel_chua_like_norm_begin(h.n, h.starts(), h.row_pointer(), h.value_pointer(), h.entries, &plan);
    if (status != (valid ? QUORVEL_SPARSE_OK : QUORVEL_SPARSE_INVALID_ARGUMENT))
        fail("begin", "status " + std::to_string(status) + (valid ? " for a good matrix" : " for a bad one"));
    if (!valid && plan != nullptr)
        fail("begin", "a refused matrix left a plan");
    if (valid)
        check_similarity(plan, h);
    quorvel_chua_like_norm_end(&plan);
    check_readers(h, valid);
    return 0;
}
