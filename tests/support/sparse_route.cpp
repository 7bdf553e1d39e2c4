/*
 * Drives the library's sparse routines over ranges of columns and checks the results against dense
 * matrices. A similarity takes ordered steps: begin a plan, count every range, turn the counts
 * into positions, allocate, then fill every range. A scaling is one call per range. The runners
 * only ever set the caller's failure flag and never clear it, so one flag can cover several runs.
 * The checking functions return an empty string on agreement.
 */
#include "support/sparse_route.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "quorvel_sparse.h"

namespace quorvel_test {
namespace {

// Bit for bit; a NaN matches any NaN (the library leaves its sign and
// payload open).
bool same(double a, double b) { return std::isnan(a) ? std::isnan(b) : bits_of(a) == bits_of(b); }

std::string at(std::int64_t row, std::int64_t column, double actual, double expected)
{
    std::ostringstream text;
    text.precision(17);
    text << "row " << row << ", column " << column << ": " << actual << " instead of " << expected;
    return text.str();
}

} // namespace

Csc sparse_similarity(const Csc &matrix, std::int32_t form, const std::vector<std::int32_t> &bounds, bool &failed,
                      double min_weight, std::int32_t min_shared)
{
    quorvel_chua_like_norm_plan *plan = nullptr;
    if (quorvel_chua_like_norm_begin(matrix.n, matrix.column_start.data(), matrix.rows.data(), matrix.values.data(),
                                     static_cast<std::int64_t>(matrix.rows.size()), &plan) != QUORVEL_SPARSE_OK) {
        failed = true;
        // This result has no column starts at all, so callers must look at the flag before passing
        // it to similarity_difference, which reads the first start.
        return Csc{};
    }
    Csc result = similarity_of_plan(plan, matrix.n, form, bounds, failed, min_weight, min_shared);
    // The result owns its arrays, so the plan can end before it is used.
    quorvel_chua_like_norm_end(&plan);
    return result;
}

// The status is not passed on, so a null plan is the sign of failure. The caller owns the plan and
// has to end it.
quorvel_chua_like_norm_plan *begin_plan(const Csc &matrix)
{
    quorvel_chua_like_norm_plan *plan = nullptr;
    quorvel_chua_like_norm_begin(matrix.n, matrix.column_start.data(), matrix.rows.data(), matrix.values.data(),
                                static_cast<std::int64_t>(matrix.rows.size()), &plan);
    return plan;
}

Csc similarity_of_plan(const quorvel_chua_like_norm_plan *plan, std::int32_t n, std::int32_t form,
                       const std::vector<std::int32_t> &bounds, bool &failed, double min_weight,
                       std::int32_t min_shared)
{
    // A failure is remembered but does not stop the loops, so the remaining ranges still run.
    const auto check = [&failed](std::int32_t status) { failed = failed || status != QUORVEL_SPARSE_OK; };
    Csc result;
    result.n = n;
    // No real count is -1, so an element that no step writes does not pass for an empty column.
    result.column_start.assign(static_cast<std::size_t>(n) + 1, -1);
    // One array for every range: range [first, last) counts into the
    // elements after first, and fills from the positions at first.
    std::int64_t *starts = result.column_start.data();
    // Testing before decrementing lets the unsigned index run down to 0. Bounds 0, 3, 8 give the
    // range [3, 8), counted from starts + 4, then [0, 3), counted from starts + 1. At least one
    // bound is required, or the subtraction wraps.
    for (std::size_t t = bounds.size() - 1; t-- > 0;)
        check(quorvel_chua_like_norm_count(plan, form, min_weight, min_shared, bounds[t], bounds[t + 1],
                                           starts + bounds[t] + 1, nullptr));
    // Every range must be counted first, since a column's position depends on the counts of all
    // columns before it. A negative total has to stop here: cast to an unsigned size it would be
    // enormous.
    const std::int64_t total = quorvel_sparse_column_starts(n, starts);
    if (total < 0) {
        failed = true;
        return result;
    }
    // Neither -1 as a row nor NaN as a value passes similarity_difference, so an entry that fill
    // leaves out is reported.
    result.rows.assign(static_cast<std::size_t>(total), -1);
    result.values.assign(static_cast<std::size_t>(total), std::numeric_limits<double>::quiet_NaN());
    // The form and both thresholds must be the ones used for counting, because the space for each
    // column was sized by them.
    for (std::size_t t = bounds.size() - 1; t-- > 0;)
        check(quorvel_chua_like_norm_fill(plan, form, min_weight, min_shared, bounds[t], bounds[t + 1],
                                          starts + bounds[t], total, result.rows.data(), result.values.data(),
                                          nullptr));
    return result;
}

std::string similarity_difference(const Csc &result, std::int32_t form, const Matrix &expected)
{
    const std::int32_t n = result.n;
    if (result.column_start[0] != 0)
        return "column_start[0] is not 0";
    // The stored entries in their places of a dense matrix of zeros, the
    // upper triangle mirrored.
    Matrix stored(expected.size(), 0.0);
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t e = result.column_start[j]; e < result.column_start[j + 1]; ++e) {
            const auto entry = static_cast<std::size_t>(e);
            const std::int32_t row = result.rows[entry];
            // The first entry of a column has no predecessor to compare with; testing for it first
            // also avoids reading before the array. Requiring a strictly greater row rules out
            // duplicates.
            const bool increasing = e == result.column_start[j] || row > result.rows[entry - 1];
            // In column 3 of 5 nodes, the upper form allows rows 0 to 2 and the full form 0 to 4
            // except 3. Checking this before storing keeps the write below inside the matrix.
            const bool placed = row >= 0 && row < (form == QUORVEL_SPARSE_UPPER ? j : n) && row != j;
            if (!increasing || !placed || !(result.values[entry] > 0.0)) {
                std::ostringstream text;
                text << "not canonical: column " << j << ", entry " << e - result.column_start[j] << ", row " << row;
                return text.str();
            }
            stored[position(row, j, n)] = result.values[entry];
            if (form == QUORVEL_SPARSE_UPPER)
                stored[position(j, row, n)] = result.values[entry];
        }
    // Absent pairs are compared as 0.0, so a missing entry is found as well as a wrong one.
    // Positions are column-major: with n = 3, position 7 is row 1, column 2.
    for (std::size_t p = 0; p < expected.size(); ++p)
        if (!same(stored[p], expected[p]))
            return at(static_cast<std::int64_t>(p) % n, static_cast<std::int64_t>(p) / n, stored[p], expected[p]);
    return "";
}

Csc sparse_scaled(const Csc &matrix, const std::vector<double> &factors, bool by_column,
                  const std::vector<std::int32_t> &bounds, bool in_place, bool &failed)
{
    Csc result = matrix;
    // Entries that no range writes stay NaN, which shows up in the comparison unless a NaN is
    // expected there.
    std::vector<double> apart(matrix.values.size(), std::numeric_limits<double>::quiet_NaN());
    const double *from = in_place ? result.values.data() : matrix.values.data();
    double *into = in_place ? result.values.data() : apart.data();
    // The call stands before the flag in the condition, so an earlier failure cannot short-circuit
    // it and every range is still scaled.
    for (std::size_t t = 0; t + 1 < bounds.size(); ++t)
        failed = (by_column ? quorvel_sparse_norm_lapl_graph
                            : quorvel_sparse_norm_2)(matrix.n, matrix.column_start.data(), matrix.rows.data(), from,
                                                     static_cast<std::int64_t>(matrix.rows.size()), factors.data(),
                                                     bounds[t], bounds[t + 1], into) != QUORVEL_SPARSE_OK ||
                 failed;
    if (!in_place)
        result.values = apart;
    return result;
}

std::string scaling_difference(const Csc &result, const Csc &matrix, const Matrix &expected)
{
    // The pattern is compared first because the loop below uses one entry index for both matrices.
    if (result.rows != matrix.rows || result.column_start != matrix.column_start)
        return "the entries moved";
    for (std::int32_t j = 0; j < matrix.n; ++j)
        for (std::int64_t e = matrix.column_start[j]; e < matrix.column_start[j + 1]; ++e) {
            const auto entry = static_cast<std::size_t>(e);
            const double want = expected[position(matrix.rows[entry], j, matrix.n)];
            if (!same(result.values[entry], want))
                return at(matrix.rows[entry], j, result.values[entry], want);
        }
    return "";
}

} // namespace quorvel_test
