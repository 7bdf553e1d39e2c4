/*
 * Builds reproducible test matrices in compressed sparse columns and expands them to dense
 * column-major arrays. The generators begin `column_start` with 0, then add one column at a time,
 * so the start of each column is the end of the one before. Values come from palettes through a
 * random engine that every draw advances, so reordering or adding a draw changes all that follows
 * it. The dense expansions share one traversal and differ in how they combine a value with its
 * place.
 */
#include "sparse_graphs.h"

#include <algorithm>
#include <cfloat>
#include <limits>
#include <utility>

namespace quorvel_sparse_test {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double tiny = std::numeric_limits<double>::denorm_min();

const std::vector<double> edge_values = {1.0, 0.5, 2.0, tiny, DBL_MIN, inf, DBL_MAX};
// None of these compares greater than 0.0; NaN fails because every ordered comparison with it is
// false.
const std::vector<double> non_edge_values = {0.0, -0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), -inf, -tiny};

// The palette must not be empty, as the remainder would divide by zero.
double draw(const std::vector<double> &palette, std::mt19937_64 &random) { return palette[random() % palette.size()]; }

template <class Put> Dense dense_matrix(const Csc &matrix, Put put)
{
    // Widened before multiplying: 50000 * 50000 is past what 32 bits signed can hold.
    const auto n = static_cast<std::size_t>(matrix.n);
    Dense dense(n * n, 0.0);
    for (std::size_t j = 0; j < n; ++j)
        for (std::int64_t e = matrix.column_start[j]; e < matrix.column_start[j + 1]; ++e)
            put(dense[position(matrix.rows[static_cast<std::size_t>(e)], static_cast<std::int64_t>(j), matrix.n)],
                matrix.values[static_cast<std::size_t>(e)]);
    return dense;
}

} // namespace

// Duplicates add up, so 1.0 and -1.0 leave 0.0, and inf and -inf leave NaN.
Dense densify(const Csc &matrix)
{
    return dense_matrix(matrix, [](double &element, double value) { element += value; });
}

Dense place(const Csc &matrix)
{
    return dense_matrix(matrix, [](double &element, double value) { element = value; });
}

const std::vector<GraphShape> &graph_shapes()
{
    // Values follow the field order of GraphShape: in "hubs", 3 is the hub count, 0 the isolated
    // count, the two -1 turn off the full row and column, and 9 is the seed.
    static const std::vector<GraphShape> all = {
        {"one_node", 1, 0.0, true, 0, 0, -1, -1, 1},
        {"two_nodes_all_positive", 2, 1.0, true, 0, 0, -1, -1, 2},
        {"two_nodes_one_way", 2, 0.6, false, 0, 0, -1, -1, 3},
        {"no_edges", 30, 0.0, true, 0, 0, -1, -1, 4},
        {"all_positive", 25, 1.0, true, 0, 0, -1, -1, 5},
        {"sparse_symmetric", 200, 0.03, true, 0, 0, -1, -1, 6},
        {"sparse_asymmetric", 200, 0.03, false, 0, 0, -1, -1, 7},
        {"half_asymmetric", 60, 0.5, false, 0, 0, -1, -1, 8},
        {"hubs", 150, 0.02, true, 3, 0, -1, -1, 9},
        {"hubs_asymmetric", 150, 0.02, false, 2, 0, -1, -1, 10},
        {"isolated_nodes", 120, 0.05, true, 0, 15, -1, -1, 11},
        {"full_row", 80, 0.05, false, 0, 0, 5, -1, 12},
        {"full_column", 80, 0.05, false, 0, 0, -1, 7, 13},
    };
    return all;
}

namespace {

// Adds duplicates of some entries (which may make an entry an edge or undo
// one) and shuffles the rows.
void mess_up(std::vector<std::pair<std::int32_t, double>> &entries, std::mt19937_64 &random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The size is taken before the loop, so added entries are not duplicated in turn: a row that
    // came in once leaves at most twice.
    for (std::size_t e = 0, size = entries.size(); e < size; ++e)
        if (unit(random) < 0.3)
            entries.emplace_back(entries[e].first, draw(unit(random) < 0.5 ? edge_values : non_edge_values, random));
    std::shuffle(entries.begin(), entries.end(), random);
}

// Call once per column, in order. Columns of 2, 0 and 1 entries give starts 0, 2, 2, 3.
void append_column(Csc &matrix, const std::vector<std::pair<std::int32_t, double>> &entries)
{
    for (const auto &[row, value] : entries) {
        matrix.rows.push_back(row);
        matrix.values.push_back(value);
    }
    matrix.column_start.push_back(static_cast<std::int64_t>(matrix.rows.size()));
}

} // namespace

Csc make_graph(const GraphShape &shape, bool messy)
{
    const std::int32_t n = shape.n;
    std::mt19937_64 random(shape.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<char> edge(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0);
    const auto at = [n](std::int32_t row, std::int32_t column) { return position(row, column, n); };
    // A symmetric shape draws each pair once, below the diagonal, and mirrors it: 3 nodes take 3
    // draws, not 6.
    for (std::int32_t column = 0; column < n; ++column)
        for (std::int32_t row = shape.symmetric ? column + 1 : 0; row < n; ++row)
            if (row != column && unit(random) < shape.density) {
                edge[at(row, column)] = 1;
                if (shape.symmetric)
                    edge[at(column, row)] = 1;
            }
    // Runs after the random edges and overwrites them; the comparisons keep the diagonal clear.
    for (std::int32_t other = 0; other < n; ++other) {
        for (std::int32_t hub = 0; hub < shape.hubs; ++hub)
            edge[at(other, hub)] = edge[at(hub, other)] = other != hub;
        if (shape.full_row >= 0)
            edge[at(shape.full_row, other)] = other != shape.full_row;
        if (shape.full_column >= 0)
            edge[at(other, shape.full_column)] = other != shape.full_column;
    }

    Csc matrix;
    matrix.n = n;
    matrix.column_start.push_back(0);
    for (std::int32_t column = 0; column < n; ++column) {
        std::vector<std::pair<std::int32_t, double>> entries;
        for (std::int32_t row = 0; row < n; ++row) {
            // True when either end is among the last nodes: with n 120 and 15 isolated, from index
            // 105 on. With 0 it is never true.
            const bool isolated = std::max(row, column) >= n - shape.isolated;
            if (edge[at(row, column)] && !isolated)
                entries.emplace_back(row, draw(edge_values, random));
            else if (row == column ? unit(random) < 0.5 : unit(random) < 0.05)
                entries.emplace_back(row, draw(unit(random) < 0.5 ? edge_values : non_edge_values, random));
        }
        // Uses the same engine, so columns after the first draw differently from a call without
        // `messy`; the edge pattern, drawn earlier, is the same.
        if (messy)
            mess_up(entries, random);
        append_column(matrix, entries);
    }
    return matrix;
}

Csc random_columns(std::int32_t n, std::int32_t per_column, bool messy, std::mt19937_64 &random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Needs n of at least 1, or the bounds would be reversed.
    std::uniform_int_distribution<std::int32_t> node(0, n - 1);
    Csc matrix;
    matrix.n = n;
    matrix.column_start.push_back(0);
    for (std::int32_t column = 0; column < n; ++column) {
        std::vector<std::int32_t> rows;
        for (std::int32_t e = 0; e < per_column; ++e)
            rows.push_back(node(random));
        // Sorting first matters because `unique` drops only adjacent repeats: 4, 1, 4 becomes 1,
        // 4. A column can thus hold fewer than `per_column` rows.
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        std::vector<std::pair<std::int32_t, double>> entries;
        for (std::int32_t row : rows)
            entries.emplace_back(row, draw(unit(random) < 0.9 ? edge_values : non_edge_values, random));
        if (messy)
            mess_up(entries, random);
        append_column(matrix, entries);
    }
    return matrix;
}

// Visits each position once with rows ascending, which is what keeps the columns canonical. The
// time grows with n * n, whatever the density.
Csc random_canonical(std::int32_t n, double density, const std::vector<double> &palette, std::mt19937_64 &random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Csc matrix;
    matrix.n = n;
    matrix.column_start.push_back(0);
    for (std::int32_t column = 0; column < n; ++column) {
        for (std::int32_t row = 0; row < n; ++row)
            if (unit(random) < density) {
                matrix.rows.push_back(row);
                matrix.values.push_back(draw(palette, random));
            }
        matrix.column_start.push_back(static_cast<std::int64_t>(matrix.rows.size()));
    }
    return matrix;
}

} // namespace quorvel_sparse_test
