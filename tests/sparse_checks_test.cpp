// What the companion library does with what it cannot trust: one table of
// malformed calls, each breaking one thing of an otherwise good call on a
// 10-node graph, each refused with QUORVEL_SPARSE_INVALID_ARGUMENT with
// every array the caller handed over (inputs and outputs) unchanged to the
// bit, and quorvel_last_fault naming the function and the check that
// failed. A fault the library misses shows as another status, a changed
// array, another sentence, or a crash or a sanitizer's report.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "quorvel_sparse.h"
#include "support/sparse_columns.h"

#if !defined(_WIN32)
#include "support/allocation_counter.h"
#endif

namespace {

using quorvel_test::Csc;

// The table tests share one path: good_arguments builds the arrays, point aims the pointers at
// them, a fault breaks one thing, and run makes the call. expect_refused takes a byte snapshot
// after the fault and another after the call, so the fault itself does not count as a change. It
// then compares quorvel_last_fault with the sentence that the fault's row in matrix_faults or
// call_faults expects. The tests after the tables call the library directly for what one broken
// argument cannot show, such as a fill that does not match its count, or a plan ended twice.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The order is relied on twice: name_of uses the value as an index, and the test of the good calls
// loops from 0 to dense_row_sums. A new call needs its name at the same place in name_of, and one
// added at the end must also become that loop's bound.
enum class Call {
    begin,
    count,
    column_starts,
    fill,
    split,
    entry_bounds,
    kept_bounds,
    norm_2,
    norm_lapl_graph,
    row_sums,
    dense_chua_like_norm,
    dense_norm_2,
    dense_norm_lapl_graph,
    dense_row_sums
};

// Everything a call is handed. Made good, a fault then breaks one thing;
// the arrays are compared before and after the call, the pointers are what
// the call is given (a fault may null one).
struct Arguments {
    // Kept apart from graph.n, so that a fault can hand over a wrong size while the arrays and
    // graph.n stay as they were built.
    std::int32_t n = 10;
    Csc graph;
    // What the call is told, not what the arrays hold: raising or lowering it by one makes it
    // disagree with the last column start.
    std::int64_t entries = 0;
    const std::int64_t *column_start = nullptr;
    const std::int32_t *rows = nullptr;
    const double *values = nullptr;
    // run gives begin the address of a local variable, so there is no pointer here that a fault
    // could null; this flag asks run to pass null instead.
    bool no_plan_address = false;

    // count and fill: a FULL result of min_weight 0, counted and laid out
    // by the steps themselves, its arrays followed by guard elements.
    std::int32_t form = QUORVEL_SPARSE_FULL;
    double min_weight = 0.0;
    std::int32_t min_shared = 0;
    // The whole matrix, as a half-open range: first == last is empty, and 10 is the largest last
    // allowed for n = 10.
    std::int32_t first = 0, last = 10;
    std::vector<std::int64_t> counts, positions;
    std::int64_t *counts_pointer = nullptr;
    const std::int64_t *positions_pointer = nullptr;
    // How many entries the result arrays may take, as told to fill. The good call needs all of it,
    // so one less is already refused.
    std::int64_t capacity = 0;
    std::vector<std::int32_t> result_rows;
    std::vector<double> result_values;
    std::int32_t *result_rows_pointer = nullptr;
    double *result_values_pointer = nullptr;

    std::int32_t parts = 3;
    std::vector<std::int32_t> bounds;
    std::int32_t *bounds_pointer = nullptr;
    std::vector<std::int64_t> entry_bounds;
    std::int64_t *entry_bounds_pointer = nullptr;

    // Scalings, sums and the dense entries.
    std::vector<double> factors, scaled, sums, dense, dense_result;
    const double *factors_pointer = nullptr;
    double *scaled_pointer = nullptr, *sums_pointer = nullptr;
    const double *dense_pointer = nullptr;
    double *dense_result_pointer = nullptr;

    // For quorvel_sparse_column_starts, which sums counts[1] ... counts[columns].
    std::int32_t columns = 9;
};

// The arrays a call may not change, as bytes.
std::vector<unsigned char> snapshot(const Arguments &a)
{
    // Reads the vectors and not the pointers, so an array is still compared when a fault has
    // nulled the pointer to it. Comparing bytes also tells 0.0 from -0.0, and finds a NaN equal to
    // itself, which comparing doubles would not.
    std::vector<unsigned char> bytes;
    const auto add = [&bytes](const auto &vector) {
        const auto *begin = reinterpret_cast<const unsigned char *>(vector.data());
        // sizeof does not evaluate vector[0], so an empty vector is not read and adds no bytes.
        bytes.insert(bytes.end(), begin, begin + vector.size() * sizeof(vector[0]));
    };
    add(a.graph.column_start);
    add(a.graph.rows);
    add(a.graph.values);
    add(a.counts);
    add(a.positions);
    add(a.result_rows);
    add(a.result_values);
    add(a.bounds);
    add(a.entry_bounds);
    add(a.factors);
    add(a.scaled);
    add(a.sums);
    add(a.dense);
    add(a.dense_result);
    return bytes;
}

// The full result's column positions, by the library's own steps.
std::vector<std::int64_t> full_positions(const Csc &graph, std::int64_t entries)
{
    quorvel_chua_like_norm_plan *plan = nullptr;
    EXPECT_EQ(quorvel_chua_like_norm_begin(graph.n, graph.column_start.data(), graph.rows.data(), graph.values.data(),
                                           entries, &plan),
              QUORVEL_SPARSE_OK);
    // n + 1 elements: count writes its n numbers from element 1 on, and element 0 stays 0 as the
    // start of column 0.
    std::vector<std::int64_t> positions(static_cast<std::size_t>(graph.n) + 1);
    EXPECT_EQ(
        quorvel_chua_like_norm_count(plan, QUORVEL_SPARSE_FULL, 0.0, 0, 0, graph.n, positions.data() + 1, nullptr),
        QUORVEL_SPARSE_OK);
    // Sums in place, so that 0, 2, 3, 1 becomes 0, 2, 5, 6. The last element is then the number of
    // entries in the full result, which good_arguments takes as the capacity.
    quorvel_sparse_column_starts(graph.n, positions.data());
    quorvel_chua_like_norm_end(&plan);
    return positions;
}

// Fills the arrays but leaves the pointers null. The caller runs point on its own object, because
// a copy of a vector lives at another address.
Arguments good_arguments()
{
    Arguments a;
    // Every value an edge, so that the result has entries to mismatch.
    a.graph = quorvel_test::random_canonical(a.n, 0.3, {1.0, 0.5, 2.0}, 10);
    a.entries = static_cast<std::int64_t>(a.graph.rows.size());
    // Serves two calls: count writes one number for each of the 10 columns into it, while
    // column_starts sums its elements 1 .. 9.
    a.counts.assign(static_cast<std::size_t>(a.n), 1);
    a.positions = full_positions(a.graph, a.entries);
    a.capacity = a.positions.back();
    // Four elements more than the capacity. A refused fill that wrote beyond its room would change
    // a -7 there, and the snapshot would show it.
    a.result_rows.assign(static_cast<std::size_t>(a.capacity) + 4, -7);
    a.result_values.assign(a.result_rows.size(), -7.0);
    // Three parts have four bounds, the outer two included.
    a.bounds.assign(static_cast<std::size_t>(a.parts) + 1, -7);
    a.entry_bounds.assign(static_cast<std::size_t>(a.n), -7);
    a.factors.assign(static_cast<std::size_t>(a.n), 3.0);
    a.scaled.assign(a.graph.values.size(), -7.0);
    a.sums.assign(static_cast<std::size_t>(a.n), -7.0);
    // The dense calls get the same graph as the sparse ones, written out in full.
    a.dense = quorvel_test::densify(a.graph);
    a.dense_result.assign(a.dense.size(), -7.0);
    return a;
}

// Has to run before the fault is made, or it would restore a pointer that the fault had nulled.
// After it no array may grow, since a new block would leave the pointer at the old one.
void point(Arguments &a)
{
    a.column_start = a.graph.column_start.data();
    a.rows = a.graph.rows.data();
    a.values = a.graph.values.data();
    a.counts_pointer = a.counts.data();
    a.positions_pointer = a.positions.data();
    a.result_rows_pointer = a.result_rows.data();
    a.result_values_pointer = a.result_values.data();
    a.bounds_pointer = a.bounds.data();
    a.entry_bounds_pointer = a.entry_bounds.data();
    a.factors_pointer = a.factors.data();
    a.scaled_pointer = a.scaled.data();
    a.sums_pointer = a.sums.data();
    a.dense_pointer = a.dense.data();
    a.dense_result_pointer = a.dense_result.data();
}

// Runs the call; count, fill and split on a plan of the good graph.
std::int32_t run(Call call, Arguments &a, const quorvel_chua_like_norm_plan *plan)
{
    switch (call) {
    case Call::begin: {
        // begin makes a plan of its own here, apart from the one passed in, and it is ended below.
        // So nothing stays allocated from this case, whether the call succeeds or is refused.
        quorvel_chua_like_norm_plan *made = nullptr;
        const std::int32_t status = quorvel_chua_like_norm_begin(a.n, a.column_start, a.rows, a.values, a.entries,
                                                                 a.no_plan_address ? nullptr : &made);
        if (status != QUORVEL_SPARSE_OK) {
            EXPECT_EQ(made, nullptr) << "a refused begin leaves the plan null";
        }
        quorvel_chua_like_norm_end(&made);
        return status;
    }
    case Call::count:
        return quorvel_chua_like_norm_count(plan, a.form, a.min_weight, a.min_shared, a.first, a.last,
                                            a.counts_pointer, nullptr);
    case Call::column_starts:
        // This function returns the total and not a status. A refusal is -1, which cannot be a
        // total, so it is turned into the status that the table expects.
        return quorvel_sparse_column_starts(a.columns, a.counts_pointer) == -1 ? QUORVEL_SPARSE_INVALID_ARGUMENT
                                                                               : QUORVEL_SPARSE_OK;
    case Call::fill:
        return quorvel_chua_like_norm_fill(plan, a.form, a.min_weight, a.min_shared, a.first, a.last,
                                           a.positions_pointer, a.capacity, a.result_rows_pointer,
                                           a.result_values_pointer, nullptr);
    case Call::split:
        return quorvel_chua_like_norm_split(plan, a.form, a.parts, a.bounds_pointer);
    case Call::entry_bounds:
        return quorvel_chua_like_norm_entry_bounds(plan, a.form, a.first, a.last, a.entry_bounds_pointer);
    case Call::kept_bounds:
        return quorvel_chua_like_norm_kept_bounds(plan, a.form, a.min_weight, a.min_shared, a.first, a.last,
                                                  a.entry_bounds_pointer);
    case Call::norm_2:
        return quorvel_sparse_norm_2(a.n, a.column_start, a.rows, a.values, a.entries, a.factors_pointer, a.first,
                                     a.last, a.scaled_pointer);
    case Call::norm_lapl_graph:
        return quorvel_sparse_norm_lapl_graph(a.n, a.column_start, a.rows, a.values, a.entries, a.factors_pointer,
                                              a.first, a.last, a.scaled_pointer);
    case Call::row_sums:
        return quorvel_sparse_row_sums(a.n, a.column_start, a.rows, a.values, a.entries, a.sums_pointer);
    case Call::dense_chua_like_norm:
        return quorvel_dense_chua_like_norm(a.dense_pointer, a.dense_result_pointer, a.n, nullptr);
    case Call::dense_norm_2:
        return quorvel_dense_norm_2(a.dense_pointer, a.factors_pointer, a.dense_result_pointer, a.n, nullptr);
    case Call::dense_norm_lapl_graph:
        return quorvel_dense_norm_lapl_graph(a.dense_pointer, a.factors_pointer, a.dense_result_pointer, a.n, nullptr);
    case Call::dense_row_sums:
        return quorvel_dense_row_sums(a.dense_pointer, a.n, a.sums_pointer);
    }
    // Reached only for a value that is no enumerator; the tests expect no call to give -1.
    return -1;
}

// What quorvel_last_fault says of the faults that several calls share.
constexpr const char *outside_rows = "a row index lies outside 0 .. n - 1";
constexpr const char *last_start = "column_start[n] is not the number of entries";
constexpr const char *unknown_form = "form is neither QUORVEL_SPARSE_UPPER nor QUORVEL_SPARSE_FULL";
constexpr const char *bad_range = "the range is not 0 <= first <= last <= n";
constexpr const char *bad_weight = "min_weight is negative or NaN";
constexpr const char *no_output = "rows or values is NULL, but the capacity is not 0";
constexpr const char *no_entries = "values or result is NULL, but there are entries";

struct Fault {
    // Unique only among the faults of one call: form_2 stands in the table for several. The trace
    // therefore puts the function's name before it.
    const char *name;
    // The test of the matrix faults passes over this field and runs each of them with every call
    // in matrix_readers.
    Call call;
    // Runs after point, so it may change what an array holds or what a pointer says, but must
    // leave each array at its size.
    std::function<void(Arguments &)> make;
    const char *says; // what quorvel_last_fault then says
};

// The calls that read a matrix in columns, each broken the same ways.
const std::vector<Call> matrix_readers = {Call::begin, Call::norm_2, Call::norm_lapl_graph, Call::row_sums};

// Faults of the matrix handed in: its size, its column starts, its row
// indices and its pointers.
const std::vector<Fault> &matrix_faults()
{
    // Built on the first call and kept, so the reference returned stays valid for the loops of the
    // tests.
    static const std::vector<Fault> faults = {
        {"row_index_n", Call::begin, [](Arguments &a) { a.graph.rows[2] = a.n; }, outside_rows},
        {"row_index_minus_1", Call::begin, [](Arguments &a) { a.graph.rows[2] = -1; }, outside_rows},
        {"row_index_99", Call::begin, [](Arguments &a) { a.graph.rows[0] = 99; }, outside_rows},
        {"row_index_99_last", Call::begin, [](Arguments &a) { a.graph.rows.back() = 99; }, outside_rows},
        {"row_index_99_in_a_column_out_of_order", Call::begin,
         [](Arguments &a) {
             // First of a column of several, whose rows then no longer
             // increase: read the slow way.
             std::size_t j = 0;
             // The difference of two starts is the number of entries in column j. With starts 0,
             // 1, 3 the loop passes column 0, which has one entry, and stops at column 1, whose
             // first entry is rows[1]. It relies on the good graph having a column of at least two
             // entries, and has no other end.
             while (a.graph.column_start[j + 1] - a.graph.column_start[j] < 2)
                 ++j;
             a.graph.rows[static_cast<std::size_t>(a.graph.column_start[j])] = 99;
         }, outside_rows},
        {"starts_decrease", Call::begin,
         [](Arguments &a) { a.graph.column_start[4] = a.graph.column_start[5] + 1; }, "column_start decreases"},
        {"starts_decrease_below_0", Call::begin, [](Arguments &a) { a.graph.column_start[1] = -5; },
         "column_start decreases"},
        {"first_start_1", Call::begin, [](Arguments &a) { a.graph.column_start[0] = 1; }, "column_start[0] is not 0"},
        {"last_start_past_entries", Call::begin, [](Arguments &a) { ++a.entries; }, last_start},
        {"last_start_before_entries", Call::begin, [](Arguments &a) { --a.entries; }, last_start},
        {"negative_entries", Call::begin,
         [](Arguments &a) {
             // The last start is set to -1 as well, so that the two still agree. Otherwise the
             // sentence about column_start[n] could be the one that fits.
             a.entries = -1;
             a.graph.column_start.back() = -1;
         }, "entries is negative"},
        {"start_past_entries_then_back", Call::begin,
         [](Arguments &a) { a.graph.column_start[5] = a.entries + 1000; },
         "a column start lies past the number of entries"},
        {"column_starts_null", Call::begin, [](Arguments &a) { a.column_start = nullptr; }, "column_start is NULL"},
        {"rows_null_with_entries", Call::begin, [](Arguments &a) { a.rows = nullptr; },
         "rows is NULL, but there are entries"},
        {"n_minus_1", Call::begin, [](Arguments &a) { a.n = -1; }, "n is negative"},
        {"n_smaller_than_the_starts", Call::begin,
         [](Arguments &a) {
             // last follows n, or norm_2 and norm_lapl_graph would have a bad range as a second
             // fault. What is left is that column_start[9] falls short of the entries, which needs
             // column 9 of the good graph to hold at least one.
             a.n = 9;
             a.last = 9;
         }, last_start},
    };
    return faults;
}

// Faults of one call each.
const std::vector<Fault> &call_faults()
{
    // These three helpers make faults that differ only in a value. The inner lambda copies the
    // value, because the fault is run long after the helper has returned.
    const auto form = [](std::int32_t value) { return [value](Arguments &a) { a.form = value; }; };
    const auto min_weight = [](double value) { return [value](Arguments &a) { a.min_weight = value; }; };
    const auto range = [](std::int32_t first, std::int32_t last) {
        return [first, last](Arguments &a) {
            a.first = first;
            a.last = last;
        };
    };
    static const std::vector<Fault> faults = {
        {"plan_address_null", Call::begin, [](Arguments &a) { a.no_plan_address = true; }, "plan is NULL"},

        {"form_2", Call::count, form(2), unknown_form},
        {"form_minus_1", Call::count, form(-1), unknown_form},
        {"first_after_last", Call::count, range(5, 4), bad_range},
        {"last_past_n", Call::count, range(0, 11), bad_range},
        {"first_minus_1", Call::count, range(-1, 3), bad_range},
        {"min_weight_nan", Call::count, min_weight(nan), bad_weight},
        {"min_weight_negative", Call::count, min_weight(-0.5), bad_weight},
        {"min_weight_minus_infinity", Call::count, min_weight(-inf), bad_weight},
        {"min_shared_minus_1", Call::count, [](Arguments &a) { a.min_shared = -1; }, "min_shared is negative"},
        {"counts_null", Call::count, [](Arguments &a) { a.counts_pointer = nullptr; },
         "counts is NULL, but the range is not empty"},

        {"negative_count", Call::column_starts,
         [](Arguments &a) {
             // Assigned at its old size, so the block does not move and counts_pointer stays good.
             a.counts.assign(a.counts.size(), 1);
             // Lies among the elements 1 .. 9 that are summed; a fault in counts[0] would not be a
             // negative count.
             a.counts[6] = -1;
             // Nine columns, so that the last element read is counts[9], the last of the ten.
             a.columns = a.n - 1;
         }, "a count is negative"},
        {"counts_past_int64", Call::column_starts,
         [](Arguments &a) {
             // Each count is valid alone, and four of them still fit, reaching at most INT64_MAX.
             // The fifth passes it, so the overflow comes in the middle of the nine. The array
             // must be unchanged even so, although the first sums were good.
             a.counts.assign(a.counts.size(), std::numeric_limits<std::int64_t>::max() / 4);
             a.columns = a.n - 1;
         }, "the total would pass INT64_MAX"},
        {"columns_minus_1", Call::column_starts, [](Arguments &a) { a.columns = -1; }, "n is negative"},
        {"column_starts_null", Call::column_starts, [](Arguments &a) { a.counts_pointer = nullptr; },
         "column_start is NULL"},

        {"form_2", Call::fill, form(2), unknown_form},
        {"form_minus_1", Call::fill, form(-1), unknown_form},
        {"first_after_last", Call::fill, range(5, 4), bad_range},
        {"last_past_n", Call::fill, range(0, 11), bad_range},
        {"min_weight_nan", Call::fill, min_weight(nan), bad_weight},
        {"min_weight_negative", Call::fill, min_weight(-1e-300), bad_weight},
        {"min_shared_minus_1", Call::fill, [](Arguments &a) { a.min_shared = -1; }, "min_shared is negative"},
        {"capacity_one_short", Call::fill, [](Arguments &a) { --a.capacity; },
         "the range's entries would pass the capacity"},
        {"capacity_negative", Call::fill, [](Arguments &a) { a.capacity = -1; }, "capacity is negative"},
        {"positions_null", Call::fill, [](Arguments &a) { a.positions_pointer = nullptr; }, "column_start is NULL"},
        {"positions_decrease", Call::fill,
         [](Arguments &a) { a.positions[3] = a.positions[4] + 1; }, "column_start decreases"},
        {"positions_start_below_0", Call::fill, [](Arguments &a) { a.positions[0] = -1; },
         "column_start[0] is negative"},
        {"rows_null", Call::fill, [](Arguments &a) { a.result_rows_pointer = nullptr; }, no_output},
        {"values_null", Call::fill, [](Arguments &a) { a.result_values_pointer = nullptr; }, no_output},

        {"parts_0", Call::split, [](Arguments &a) { a.parts = 0; }, "parts is less than 1"},
        {"form_2", Call::split, form(2), unknown_form},
        {"bounds_null", Call::split, [](Arguments &a) { a.bounds_pointer = nullptr; }, "bounds is NULL"},

        {"form_2", Call::entry_bounds, form(2), unknown_form},
        {"first_after_last", Call::entry_bounds, range(5, 4), bad_range},
        {"last_past_n", Call::entry_bounds, range(0, 11), bad_range},
        {"first_minus_1", Call::entry_bounds, range(-1, 3), bad_range},
        {"bounds_null", Call::entry_bounds, [](Arguments &a) { a.entry_bounds_pointer = nullptr; },
         "bounds is NULL, but the range is not empty"},

        {"form_2", Call::kept_bounds, form(2), unknown_form},
        {"first_after_last", Call::kept_bounds, range(5, 4), bad_range},
        {"last_past_n", Call::kept_bounds, range(0, 11), bad_range},
        {"min_weight_nan", Call::kept_bounds, min_weight(nan), bad_weight},
        {"min_shared_minus_1", Call::kept_bounds, [](Arguments &a) { a.min_shared = -1; }, "min_shared is negative"},
        {"bounds_null", Call::kept_bounds, [](Arguments &a) { a.entry_bounds_pointer = nullptr; },
         "bounds is NULL, but the range is not empty"},

        {"first_after_last", Call::norm_2, range(5, 4), bad_range},
        {"last_past_n", Call::norm_2, range(0, 11), bad_range},
        {"factors_null", Call::norm_2, [](Arguments &a) { a.factors_pointer = nullptr; }, "factors is NULL"},
        {"result_null", Call::norm_2, [](Arguments &a) { a.scaled_pointer = nullptr; }, no_entries},
        {"values_null", Call::norm_2, [](Arguments &a) { a.values = nullptr; }, no_entries},
        {"row_index_99_in_the_range", Call::norm_lapl_graph,
         [](Arguments &a) {
             // The last entry of the matrix, which lies in column 9.
             a.graph.rows.back() = 99;
             // Narrows the range to column 9, the one that holds the broken index, so that a call
             // which looked only at its own range would meet it too.
             a.first = 9;
         }, outside_rows},
        {"values_null", Call::row_sums, [](Arguments &a) { a.values = nullptr; },
         "values is NULL, but there are entries"},
        {"sums_null", Call::row_sums, [](Arguments &a) { a.sums_pointer = nullptr; }, "sums is NULL"},

        {"n_minus_1", Call::dense_chua_like_norm, [](Arguments &a) { a.n = -1; }, "n is negative"},
        {"source_null", Call::dense_chua_like_norm, [](Arguments &a) { a.dense_pointer = nullptr; },
         "a matrix is NULL"},
        {"result_null", Call::dense_chua_like_norm, [](Arguments &a) { a.dense_result_pointer = nullptr; },
         "a matrix is NULL"},
        {"n_minus_1", Call::dense_norm_2, [](Arguments &a) { a.n = -1; }, "n is negative"},
        {"factors_null", Call::dense_norm_2, [](Arguments &a) { a.factors_pointer = nullptr; }, "factors is NULL"},
        {"source_null", Call::dense_norm_lapl_graph, [](Arguments &a) { a.dense_pointer = nullptr; },
         "a matrix is NULL"},
        {"factors_null", Call::dense_norm_lapl_graph, [](Arguments &a) { a.factors_pointer = nullptr; },
         "factors is NULL"},
        {"n_minus_1", Call::dense_row_sums, [](Arguments &a) { a.n = -1; }, "n is negative"},
        {"sums_null", Call::dense_row_sums, [](Arguments &a) { a.sums_pointer = nullptr; }, "sums is NULL"},
        {"matrix_null", Call::dense_row_sums, [](Arguments &a) { a.dense_pointer = nullptr; }, "matrix is NULL"},
    };
    return faults;
}

// The result is used in traces only, so a name out of place would mislabel a failure without
// causing one.
const char *name_of(Call call)
{
    static const char *const names[] = {"quorvel_chua_like_norm_begin",
                                        "quorvel_chua_like_norm_count",
                                        "quorvel_sparse_column_starts",
                                        "quorvel_chua_like_norm_fill",
                                        "quorvel_chua_like_norm_split",
                                        "quorvel_chua_like_norm_entry_bounds",
                                        "quorvel_chua_like_norm_kept_bounds",
                                        "quorvel_sparse_norm_2",
                                        "quorvel_sparse_norm_lapl_graph",
                                        "quorvel_sparse_row_sums",
                                        "quorvel_dense_chua_like_norm",
                                        "quorvel_dense_norm_2",
                                        "quorvel_dense_norm_lapl_graph",
                                        "quorvel_dense_row_sums"};
    return names[static_cast<int>(call)];
}

// A plan of the good graph, for count, fill and split.
quorvel_chua_like_norm_plan *plan_of(const Arguments &a)
{
    // Reads the vectors and not the pointers, so it works before point has run. The caller has to
    // end the plan.
    quorvel_chua_like_norm_plan *plan = nullptr;
    EXPECT_EQ(quorvel_chua_like_norm_begin(a.n, a.graph.column_start.data(), a.graph.rows.data(), a.graph.values.data(),
                                           a.entries, &plan),
              QUORVEL_SPARSE_OK);
    return plan;
}

// Checks one fault on one call. The arguments are built anew each time, so no fault carries over
// to the next.
void expect_refused(const Fault &fault, Call call)
{
    SCOPED_TRACE(std::string(name_of(call)) + ", " + fault.name);
    Arguments a = good_arguments();
    // Made while the graph is still good, so that a broken count, fill or split meets a sound plan
    // and only its own argument is at fault.
    quorvel_chua_like_norm_plan *plan = plan_of(a);
    point(a);
    fault.make(a);
    const std::vector<unsigned char> before = snapshot(a);
    {
#if !defined(_WIN32)
        // Opened after the plan and the snapshot have been made and closed before the plan is
        // ended, so that live() covers the refused call alone.
        quorvel_test::CountedScope scope;
#endif
        EXPECT_EQ(run(call, a, plan), QUORVEL_SPARSE_INVALID_ARGUMENT);
#if !defined(_WIN32)
        EXPECT_EQ(scope.live(), 0) << "a refused call holds no memory";
#endif
    }
    // A plain comparison, so that a failure prints the message and not two long lists of bytes.
    EXPECT_TRUE(snapshot(a) == before) << "an array changed";
    // Read before the plan is ended, so that no other call into the library comes between the
    // refusal and its sentence.
    EXPECT_STREQ(quorvel_last_fault(), fault.says);
    quorvel_chua_like_norm_end(&plan);
}

// Gives the refusals their meaning: if the unbroken arguments were refused too, a fault in the
// table would prove nothing.
TEST(SparseChecks, TheGoodCallsOfTheTableSucceed)
{
    for (int call = 0; call <= static_cast<int>(Call::dense_row_sums); ++call) {
        SCOPED_TRACE(name_of(static_cast<Call>(call)));
        Arguments a = good_arguments();
        quorvel_chua_like_norm_plan *plan = plan_of(a);
        point(a);
        EXPECT_EQ(run(static_cast<Call>(call), a, plan), QUORVEL_SPARSE_OK);
        quorvel_chua_like_norm_end(&plan);
    }
}

TEST(SparseChecks, MalformedMatricesAreRefusedByEveryReaderWithNothingChanged)
{
    // All the readers must give the same sentence for the same fault, since the table holds only
    // one for each.
    for (const Fault &fault : matrix_faults())
        for (const Call call : matrix_readers)
            expect_refused(fault, call);
}

TEST(SparseChecks, MalformedCallsAreRefusedWithNothingChanged)
{
    for (const Fault &fault : call_faults())
        expect_refused(fault, fault.call);
}

// A fill with another form or threshold than was counted finds out column
// by column: refused, and nothing written outside the positions given.
TEST(SparseChecks, FillOfAnotherFormOrThresholdThanCountedIsRefusedInsideItsPositions)
{
    // The settings given to count and then to fill. Each row changes just one of form, min_weight
    // and min_shared between the two.
    struct Mismatch {
        const char *name;
        std::int32_t counted_form, filled_form;
        double counted_min, filled_min;
        std::int32_t counted_shared, filled_shared;
    };
    // The form pairs go both ways. Filling the upper form after counting the full one yields too
    // few entries, while the reverse yields more than the positions leave room for, which is where
    // a write could go astray.
    const Mismatch mismatches[] = {
        {"counted_full_filled_upper", QUORVEL_SPARSE_FULL, QUORVEL_SPARSE_UPPER, 0.0, 0.0, 0, 0},
        {"counted_upper_filled_full", QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL, 0.0, 0.0, 0, 0},
        {"counted_all_filled_pruned", QUORVEL_SPARSE_FULL, QUORVEL_SPARSE_FULL, 0.0, 0.3, 0, 0},
        {"counted_pruned_filled_all", QUORVEL_SPARSE_FULL, QUORVEL_SPARSE_FULL, 0.3, 0.0, 0, 0},
        {"counted_all_filled_sharing_3", QUORVEL_SPARSE_FULL, QUORVEL_SPARSE_FULL, 0.0, 0.0, 0, 3},
        {"counted_sharing_3_filled_all", QUORVEL_SPARSE_FULL, QUORVEL_SPARSE_FULL, 0.0, 0.0, 3, 1},
    };
    const Arguments a = good_arguments();
    // One plan serves every row, because form and thresholds are given to count and fill and not
    // to begin.
    quorvel_chua_like_norm_plan *plan = plan_of(a);
    for (const Mismatch &m : mismatches) {
        SCOPED_TRACE(m.name);
        std::vector<std::int64_t> positions(static_cast<std::size_t>(a.n) + 1);
        ASSERT_EQ(quorvel_chua_like_norm_count(plan, m.counted_form, m.counted_min, m.counted_shared, 0, a.n,
                                               positions.data() + 1, nullptr),
                  QUORVEL_SPARSE_OK);
        const std::int64_t total = quorvel_sparse_column_starts(a.n, positions.data());
        // Fatal, because with no entries counted there would be no filled positions for the guards
        // to surround.
        ASSERT_GT(total, 0);
        // Guards on both sides of what the positions give.
        constexpr std::size_t guard = 8;
        // Eight guard elements before the entries and eight after them, so 5 entries make 21
        // elements.
        std::vector<std::int32_t> rows(static_cast<std::size_t>(total) + 2 * guard, -7);
        std::vector<double> values(rows.size(), -7.0);
        // Moves the whole result past the front guard: 0, 2, 5 becomes 8, 10, 13, and elements 0
        // .. 7 belong to no column.
        for (std::int64_t &p : positions)
            p += guard;
        // The capacity given is the full length, guards included, so the capacity check cannot be
        // what refuses the call. Only the comparison of each column with its own positions is left
        // to do so.
        EXPECT_EQ(quorvel_chua_like_norm_fill(plan, m.filled_form, m.filled_min, m.filled_shared, 0, a.n,
                                              positions.data(), static_cast<std::int64_t>(rows.size()), rows.data(),
                                              values.data(), nullptr),
                  QUORVEL_SPARSE_INVALID_ARGUMENT);
        // rfind with position 0 can match only at the front, so this asks whether the sentence
        // starts with these words and leaves its ending open.
        EXPECT_EQ(std::string(quorvel_last_fault()).rfind("a column's entries do not number what column_start", 0), 0u)
            << quorvel_last_fault();
        // Only the guards are compared. The elements between them may have been written before the
        // column that did not fit was reached.
        for (std::size_t g = 0; g < guard; ++g) {
            EXPECT_EQ(rows[g], -7);
            EXPECT_EQ(values[g], -7.0);
            EXPECT_EQ(rows[rows.size() - 1 - g], -7);
            EXPECT_EQ(values[values.size() - 1 - g], -7.0);
        }
    }
    quorvel_chua_like_norm_end(&plan);
}

TEST(SparseChecks, EndTwiceReleasesOnceAndClearsThePointer)
{
    const Arguments a = good_arguments();
#if !defined(_WIN32)
    // Opened before the plan is made, unlike in expect_refused, so that both the making and the
    // ending are counted.
    quorvel_test::CountedScope scope;
#endif
    quorvel_chua_like_norm_plan *plan = plan_of(a);
    quorvel_chua_like_norm_end(&plan);
    EXPECT_EQ(plan, nullptr);
    // The first end has set the pointer to null, so this one finds no plan; the call after it
    // passes no pointer at all.
    quorvel_chua_like_norm_end(&plan);
    quorvel_chua_like_norm_end(nullptr);
#if !defined(_WIN32)
    EXPECT_EQ(scope.live(), 0);
    // Equal numbers mean that the second end released nothing more.
    EXPECT_EQ(scope.allocations(), scope.releases());
#endif
}

// A refused count or fill reports a NULL plan before reading anything.
TEST(SparseChecks, NullPlanIsRefusedByEveryStep)
{
    // Used in turn as the output of count, the positions of fill and the output of the two bounds
    // calls. A step that wrote to its first element before looking at the plan would change the
    // -7.
    std::int64_t counts[2] = {-7, -7};
    std::int32_t rows[1] = {-7};
    double values[1] = {-7.0};
    std::int32_t bounds[2] = {-7, -7};
    EXPECT_EQ(quorvel_chua_like_norm_count(nullptr, QUORVEL_SPARSE_FULL, 0.0, 0, 0, 0, counts, nullptr),
              QUORVEL_SPARSE_INVALID_ARGUMENT);
    EXPECT_EQ(quorvel_chua_like_norm_fill(nullptr, QUORVEL_SPARSE_FULL, 0.0, 0, 0, 0, counts, 1, rows, values, nullptr),
              QUORVEL_SPARSE_INVALID_ARGUMENT);
    EXPECT_EQ(quorvel_chua_like_norm_split(nullptr, QUORVEL_SPARSE_FULL, 1, bounds), QUORVEL_SPARSE_INVALID_ARGUMENT);
    EXPECT_EQ(quorvel_chua_like_norm_entry_bounds(nullptr, QUORVEL_SPARSE_FULL, 0, 2, counts),
              QUORVEL_SPARSE_INVALID_ARGUMENT);
    EXPECT_EQ(quorvel_chua_like_norm_kept_bounds(nullptr, QUORVEL_SPARSE_FULL, 0.0, 0, 0, 2, counts),
              QUORVEL_SPARSE_INVALID_ARGUMENT);
    EXPECT_EQ(counts[0], -7);
    EXPECT_EQ(rows[0], -7);
    EXPECT_EQ(bounds[0], -7);
}

// A host turns any status into a sentence; a call that succeeds leaves the
// last refusal's as it was.
TEST(SparseChecks, StatusesReadAsSentencesAndSuccessKeepsTheLastFault)
{
    // Numbers that are no status are in the list on purpose: -1 gets a sentence as well, so a host
    // can print whatever it received without checking it first.
    for (const std::int32_t status : {QUORVEL_SPARSE_OK, QUORVEL_SPARSE_OUT_OF_MEMORY,
                                      QUORVEL_SPARSE_INVALID_ARGUMENT, QUORVEL_SPARSE_CANCELLED, 4, -1})
        EXPECT_GT(std::strlen(quorvel_status_text(status)), 5u) << status;
    EXPECT_STREQ(quorvel_status_text(-1), "not a status of this library");

    std::int32_t bounds[2] = {-7, -7};
    // Zero parts would be a fault of its own, but the sentence is about the plan, so the plan is
    // looked at first.
    EXPECT_EQ(quorvel_chua_like_norm_split(nullptr, QUORVEL_SPARSE_FULL, 0, bounds), QUORVEL_SPARSE_INVALID_ARGUMENT);
    EXPECT_STREQ(quorvel_last_fault(), "plan is NULL");
    double sums[1] = {-7.0};
    const double one = 1.0;
    // A 1 x 1 matrix is enough for a call that succeeds. The sentence read afterwards is still the
    // one from the split, so quorvel_last_fault describes the latest call only when that call was
    // refused.
    EXPECT_EQ(quorvel_dense_row_sums(&one, 1, sums), QUORVEL_SPARSE_OK);
    EXPECT_STREQ(quorvel_last_fault(), "plan is NULL");
}

} // namespace
