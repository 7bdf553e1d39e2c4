/*
 * Makes and converts compressed columns through two helpers that take callbacks. The build helper
 * asks for one column's entries at a time, appends them and closes the column with the running
 * total. The dense_matrix helper walks the stored entries in order and lets its callback decide
 * how each one lands on a matrix of zeros. Callbacks that draw numbers share one random source
 * across columns, so a seed repeats its matrix only while columns are built in order.
 */
#include "support/sparse_columns.h"

#include <algorithm>
#include <utility>

namespace quorvel_test {
namespace {

using Entries = std::vector<std::pair<std::int32_t, double>>;

template <class Put> Matrix dense_matrix(const Csc &matrix, Put put)
{
    const auto n = static_cast<std::size_t>(matrix.n);
    Matrix dense(n * n, 0.0);
    for (std::size_t j = 0; j < n; ++j)
        for (std::int64_t e = matrix.column_start[j]; e < matrix.column_start[j + 1]; ++e)
            put(dense[position(matrix.rows[static_cast<std::size_t>(e)], static_cast<std::int64_t>(j), matrix.n)],
                matrix.values[static_cast<std::size_t>(e)]);
    return dense;
}

// Builds the columns one at a time from `column(j, entries)`.
template <class Column> Csc build(std::int32_t n, Column column)
{
    Csc matrix;
    matrix.n = n;
    // There are n + 1 starts, and column j is the range from start j up to start j + 1. Columns of
    // 2, 0 and 1 entries give 0, 2, 2, 3.
    matrix.column_start.push_back(0);
    for (std::int32_t j = 0; j < n; ++j) {
        Entries entries;
        column(j, entries);
        for (const auto &[row, value] : entries) {
            matrix.rows.push_back(row);
            matrix.values.push_back(value);
        }
        matrix.column_start.push_back(static_cast<std::int64_t>(matrix.rows.size()));
    }
    return matrix;
}

double any_value(Choices &choices)
{
    return choices.one_of(choices.chance(0.5) ? edge_values() : non_edge_values());
}

} // namespace

Csc compress(const Matrix &dense, std::int32_t n)
{
    return build(n, [&](std::int32_t j, Entries &entries) {
        // Only +0.0 has all bits clear. Comparing the value with 0.0 instead would also drop -0.0.
        for (std::int32_t i = 0; i < n; ++i)
            if (const double value = dense[position(i, j, n)]; bits_of(value) != 0)
                entries.emplace_back(i, value);
    });
}

Csc messy(const Csc &matrix, std::uint64_t seed)
{
    RandomChoices random(seed);
    return build(matrix.n, [&](std::int32_t j, Entries &entries) {
        for (std::int64_t e = matrix.column_start[j]; e < matrix.column_start[j + 1]; ++e)
            entries.emplace_back(matrix.rows[static_cast<std::size_t>(e)], matrix.values[static_cast<std::size_t>(e)]);
        // The size is taken before the loop, so appended duplicates are not duplicated in turn.
        for (std::size_t e = 0, size = entries.size(); e < size; ++e)
            if (random.chance(0.3))
                entries.emplace_back(entries[e].first, any_value(random));
        // A Fisher-Yates shuffle from the back; up_to includes its bound, so an entry may also
        // stay where it is. Columns of no or one entry draw nothing.
        for (std::size_t e = entries.size(); e > 1; --e)
            std::swap(entries[e - 1], entries[static_cast<std::size_t>(random.up_to(e - 1))]);
    });
}

Matrix densify(const Csc &matrix)
{
    return dense_matrix(matrix, [](double &element, double value) { element += value; });
}

// With duplicates, the last one stored would win.
Matrix place(const Csc &matrix)
{
    return dense_matrix(matrix, [](double &element, double value) { element = value; });
}

Csc random_columns(std::int32_t n, std::int32_t per_column, std::uint64_t seed)
{
    RandomChoices random(seed);
    return build(n, [&](std::int32_t, Entries &entries) {
        std::vector<std::int32_t> rows;
        // Rows are drawn with replacement and repeats dropped below, so a column may hold fewer
        // than per_column entries. The callback runs only when n is at least 1, so n - 1 cannot
        // wrap.
        for (std::int32_t e = 0; e < per_column; ++e)
            rows.push_back(static_cast<std::int32_t>(random.up_to(static_cast<std::uint64_t>(n) - 1)));
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (std::int32_t row : rows)
            entries.emplace_back(row, random.one_of(random.chance(0.9) ? edge_values() : non_edge_values()));
    });
}

Csc star(std::int32_t n)
{
    // Node 0 gets no entry for itself, so a star of one node is a single empty column.
    return build(n, [&](std::int32_t j, Entries &entries) {
        if (j > 0)
            entries.emplace_back(0, 1.0);
        else
            for (std::int32_t row = 1; row < n; ++row)
                entries.emplace_back(row, 1.0);
    });
}

Csc ring(std::int32_t n, std::int32_t reach)
{
    return build(n, [&](std::int32_t j, Entries &entries) {
        std::vector<std::int32_t> rows;
        for (std::int32_t d = 1; d <= reach; ++d) {
            rows.push_back((j + d) % n);
            // Adding n keeps the remainder from going negative: for n = 5, j = 1 and d = 3 this
            // gives (1 - 3 + 5) % 5 = 3.
            rows.push_back((j - d % n + n) % n);
        }
        // On a short ring the two directions meet: with n = 4, j = 0 and d = 2 both give row 2,
        // which must be stored once. A d that is a multiple of n gives j itself, dropped below.
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (std::int32_t row : rows)
            if (row != j)
                entries.emplace_back(row, 1.0);
    });
}

Csc random_canonical(std::int32_t n, double density, const std::vector<double> &palette, std::uint64_t seed)
{
    RandomChoices random(seed);
    // Each row costs one draw and each kept row another for its value, so changing the density
    // also changes the later values of the same seed.
    return build(n, [&](std::int32_t, Entries &entries) {
        for (std::int32_t row = 0; row < n; ++row)
            if (random.chance(density))
                entries.emplace_back(row, random.one_of(palette));
    });
}

} // namespace quorvel_test
