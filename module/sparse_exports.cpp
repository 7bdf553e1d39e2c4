// The companion library's exports: the doors onto the sparse engine and the
// dense routes. Each checks what it is handed, once, before anything is
// read past it or written: the matrix's structure in the engine's own
// checks (normalise/sparse/column_checks.h), the rest here. A refusal
// records which check failed, for quorvel_last_fault. The plan is made with
// malloc, like every allocation of the library's.
#include <cmath>
#include <cstdlib>
#include <new>

#include "module/last_fault.h"
#include "module/sparse_export.h"
#include "module/sparse_plan.h"
#include "normalise/dense/dense.h"
#include "normalise/sparse/column_checks.h"
#include "normalise/sparse/scaling/row_sums.h"
#include "normalise/sparse/scaling/sparse_scaling.h"
#include "normalise/sparse/sparse_similarity.h"

namespace {

using quorvel::refuse;
using quorvel::SparseStatus;

// Relies on the enumerators of SparseStatus having the same numbers as the public QUORVEL_SPARSE
// codes; renumbering either side alone would change what callers are told.
int32_t status_of(SparseStatus status) { return static_cast<int32_t>(status); }

// The form asked for, if it is one of the two.
bool form_of(int32_t form, quorvel::SparseForm &chosen)
{
    // On a refusal chosen is left as it was, so a caller must return before reading it.
    if (form != QUORVEL_SPARSE_UPPER && form != QUORVEL_SPARSE_FULL)
        return false;
    chosen = form == QUORVEL_SPARSE_FULL ? quorvel::SparseForm::full : quorvel::SparseForm::upper;
    return true;
}

// Both texts must be static, as must every phrase given to refuse: it stores the pointer and
// copies nothing, and quorvel_last_fault may hand that pointer out much later.
constexpr const char *unknown_form = "form is neither QUORVEL_SPARSE_UPPER nor QUORVEL_SPARSE_FULL";
constexpr const char *bad_range = "the range is not 0 <= first <= last <= n";

// Half-open, so an empty range passes anywhere up to the end: with n = 5, both 2..2 and 5..5 are
// valid, while 3..6 is not. A negative n fails for every range.
bool range_is_valid(int64_t first, int64_t last, int64_t n) { return 0 <= first && first <= last && last <= n; }

// The checks of the calls that ask about a range of a plan's columns in a
// form: the check that failed, or null.
const char *range_fault(const quorvel_chua_like_norm_plan *plan, int32_t form, int32_t first, int32_t last,
                        quorvel::SparseForm &chosen)
{
    // Has to come first, because the range check below reads the size through the plan.
    if (plan == nullptr)
        return "plan is NULL";
    if (!form_of(form, chosen))
        return unknown_form;
    if (!range_is_valid(first, last, plan->similarity.size()))
        return bad_range;
    return nullptr;
}

// The checks count and fill share: a plan, what they are to keep (a form of
// the two, a weight that is a number >= 0, a count >= 0), and a range of
// the plan's columns. The check that failed, or null.
const char *selection_fault(const quorvel_chua_like_norm_plan *plan, int32_t form, double min_weight,
                            int32_t min_shared, int32_t first, int32_t last, quorvel::SparseSelection &kept)
{
    // Stored before they are checked. That is harmless as long as callers use kept only after a
    // null return; its form is set only once form_of accepts it.
    kept.min_weight = min_weight;
    kept.min_shared = min_shared;
    if (plan == nullptr)
        return "plan is NULL";
    if (!form_of(form, kept.form))
        return unknown_form;
    // Written as a negated >= so that NaN is refused too: NaN >= 0.0 is false, whereas a test for
    // min_weight < 0.0 would let it through.
    if (!(min_weight >= 0.0))
        return "min_weight is negative or NaN";
    if (min_shared < 0)
        return "min_shared is negative";
    if (!range_is_valid(first, last, plan->similarity.size()))
        return bad_range;
    return nullptr;
}

// A host that passes no progress structure gets a default Progress, so the routines below take one
// in either case and need no null test of their own.
quorvel::Progress progress_of(const quorvel_progress *progress)
{
    return progress == nullptr ? quorvel::Progress{} : quorvel::Progress{progress->report, progress->context};
}

// The positions fill is given for its range: never decreasing, from 0 up
// to the capacity of rows and values, which exist if they are to hold any.
// The check that failed, or null.
const char *positions_fault(const int64_t *column_start, int64_t columns, int64_t capacity, const int32_t *rows,
                            const double *values)
{
    // Refused even for an empty range, since column_start[0] is read whatever the number of
    // columns.
    if (column_start == nullptr)
        return "column_start is NULL";
    if (capacity < 0)
        return "capacity is negative";
    // Only a negative start is refused, so a range may begin part-way into rows and values: starts
    // of 40, 43, 43 give its first column positions 40 to 42 and its second none.
    if (column_start[0] < 0)
        return "column_start[0] is negative";
    // Checks only the last position; the loop below covers those between. With a capacity of 10,
    // starts of 0, 12, 8 pass here because 8 <= 10, and are then refused because 8 < 12. Together
    // the checks keep each position within 0 to capacity.
    if (column_start[columns] > capacity)
        return "the range's entries would pass the capacity";
    // With a capacity of 0 the arrays may be null: the other checks then force each position to be
    // 0, so no column has an entry to store.
    if (capacity > 0 && (rows == nullptr || values == nullptr))
        return "rows or values is NULL, but the capacity is not 0";
    for (int64_t j = 0; j < columns; ++j)
        if (column_start[j + 1] < column_start[j])
            return "column_start decreases";
    return nullptr;
}

// The common body of the two sparse scaling exports, which differ only in by_column. The checks
// run from the cheapest to the one that reads the matrix's structure, and result is not touched
// until all have passed.
int32_t scale_sparse(int32_t n, const int64_t *column_start, const int32_t *rows, const double *values,
                     int64_t entries, const double *factors, int32_t first, int32_t last, double *result,
                     bool by_column)
{
    const quorvel::SparseColumns matrix{column_start, rows, values};
    // Tested before the range, which a negative n would fail as well, so that the recorded fault
    // names the real cause.
    if (n < 0)
        return refuse("n is negative");
    if (!range_is_valid(first, last, n))
        return refuse(bad_range);
    if (n > 0 && factors == nullptr)
        return refuse("factors is NULL");
    if (entries > 0 && (values == nullptr || result == nullptr))
        return refuse("values or result is NULL, but there are entries");
    // Given the caller's range, not 0 to n as in quorvel_chua_like_norm_begin and
    // quorvel_sparse_row_sums, because only columns first to last are about to be scaled.
    if (const char *fault = quorvel::column_fault(n, matrix, entries, first, last))
        return refuse(fault);
    quorvel::scale_sparse(matrix, factors, first, last, by_column, result);
    return QUORVEL_SPARSE_OK;
}

// The dense routines' common checks: a size, and the matrices it needs.
// The check that failed, or null.
const char *dense_fault(int32_t n, const double *source, const double *result)
{
    if (n < 0)
        return "n is negative";
    // An empty matrix may come with null pointers. Factors are checked by scale_dense instead, as
    // the shared-neighbour weights take none.
    if (n > 0 && (source == nullptr || result == nullptr))
        return "a matrix is NULL";
    return nullptr;
}

int32_t scale_dense(const double *source, const double *factors, double *result, int32_t n,
                    const quorvel_progress *progress, bool by_column)
{
    if (const char *fault = dense_fault(n, source, result))
        return refuse(fault);
    if (n > 0 && factors == nullptr)
        return refuse("factors is NULL");
    // Both routines must keep the same signature for this choice to compile. Default arguments do
    // not apply through a function pointer, so progress is always passed explicitly.
    const auto write = by_column ? quorvel::write_norm_lapl_graph : quorvel::write_norm_2;
    // A false return is reported as a cancellation and nothing else. If either routine gained
    // another way to fail, such as an allocation, this line would misreport it.
    if (n > 0 && !write(source, factors, result, n, progress_of(progress)))
        return QUORVEL_SPARSE_CANCELLED;
    return QUORVEL_SPARSE_OK;
}

} // namespace

extern "C" {

int32_t quorvel_chua_like_norm_begin(int32_t n, const int64_t *column_start, const int32_t *rows, const double *values,
                                     int64_t entries, quorvel_chua_like_norm_plan **plan)
{
    // The one fault that leaves the caller's handle unset. Past it the handle is nulled at once
    // and filled only on success, so after any failure the host holds null and may still call
    // quorvel_chua_like_norm_end.
    if (plan == nullptr)
        return refuse("plan is NULL");
    *plan = nullptr;
    void *memory = std::malloc(sizeof(quorvel_chua_like_norm_plan));
    if (memory == nullptr)
        return QUORVEL_SPARSE_OUT_OF_MEMORY;
    // Construction in malloc's memory, which is why quorvel_chua_like_norm_end runs the destructor
    // by hand and then calls free; a plain delete would not match.
    auto *made = new (memory) quorvel_chua_like_norm_plan;
    const SparseStatus status = made->similarity.read(n, {column_start, rows, values}, entries);
    if (status != SparseStatus::ok) {
        // Releases the half-read plan through the local pointer. The caller's handle is already
        // null and stays so.
        quorvel_chua_like_norm_end(&made);
        // The read stops at the first fault without naming it; a second
        // pass over the structure, made only for a refused graph, does.
        if (status == SparseStatus::invalid_argument) {
            // The fallback text covers a disagreement between the two passes: refuse must not be
            // given null, which quorvel_last_fault would show as an empty text, as if nothing had
            // been refused.
            const char *fault = quorvel::column_fault(n, {column_start, rows, values}, entries, 0, n);
            return refuse(fault != nullptr ? fault : "the matrix's structure is not valid");
        }
        return status_of(status);
    }
    *plan = made;
    return QUORVEL_SPARSE_OK;
}

int32_t quorvel_chua_like_norm_count(const quorvel_chua_like_norm_plan *plan, int32_t form, double min_weight,
                                     int32_t min_shared, int32_t first, int32_t last, int64_t *counts,
                                     const quorvel_progress *progress)
{
    quorvel::SparseSelection kept;
    if (const char *fault = selection_fault(plan, form, min_weight, min_shared, first, last, kept))
        return refuse(fault);
    // An empty range has no column to count, so counts may be null when first equals last.
    if (counts == nullptr && first < last)
        return refuse("counts is NULL, but the range is not empty");
    // A cancellation or a failed allocation comes back as a bare status. It does not go through
    // refuse, so the thread's last fault stays as it was.
    return status_of(plan->similarity.count(kept, first, last, counts, progress_of(progress)));
}

// Turns counts into starting positions in place. The array has n + 1 elements: element j + 1 holds
// the count of column j on entry, and element 0 is ignored and overwritten. With n = 3, counts of
// 2, 0, 5 become 0, 2, 2, 7 and the call returns 7.
int64_t quorvel_sparse_column_starts(int32_t n, int64_t *column_start)
{
    if (n < 0 || column_start == nullptr) {
        // The status refuse returns is dropped: this export returns a total, so -1 marks the
        // failure and the text is left for quorvel_last_fault.
        refuse(n < 0 ? "n is negative" : "column_start is NULL");
        return -1;
    }
    // Checked whole before anything changes: no count negative, no sum
    // past what an int64_t holds.
    int64_t total = 0;
    for (int32_t j = 1; j <= n; ++j) {
        // Subtracting from the limit keeps the test itself from overflowing, since total is never
        // negative. The order matters as well: a negative count is caught before it could lower
        // the total.
        if (column_start[j] < 0 || column_start[j] > INT64_MAX - total) {
            refuse(column_start[j] < 0 ? "a count is negative" : "the total would pass INT64_MAX");
            return -1;
        }
        total += column_start[j];
    }
    column_start[0] = 0;
    // Must run upwards: when column j is reached its element is already a final start, and adding
    // it to the next count gives the next start. The sums cannot overflow, because the pass above
    // has bounded the largest of them.
    for (int32_t j = 0; j < n; ++j)
        column_start[j + 1] += column_start[j];
    return total;
}

int32_t quorvel_chua_like_norm_fill(const quorvel_chua_like_norm_plan *plan, int32_t form, double min_weight,
                                    int32_t min_shared, int32_t first, int32_t last, const int64_t *column_start,
                                    int64_t capacity, int32_t *rows, double *values, const quorvel_progress *progress)
{
    quorvel::SparseSelection kept;
    if (const char *fault = selection_fault(plan, form, min_weight, min_shared, first, last, kept))
        return refuse(fault);
    // The positions are indexed from the range's own first column, so the caller supplies last -
    // first + 1 of them, not n + 1.
    if (const char *fault = positions_fault(column_start, last - first, capacity, rows, values))
        return refuse(fault);
    const SparseStatus status =
        plan->similarity.fill(kept, first, last, {column_start, rows, values}, progress_of(progress));
    // The arguments have passed their checks by now, so this status means the engine found a
    // column whose entries differ in number from its slot. The usual cause is a fill whose
    // selection differs from that of the count.
    if (status == SparseStatus::invalid_argument)
        return refuse("a column's entries do not number what column_start gives it (counted with "
                                "another form, min_weight or min_shared?)");
    return status_of(status);
}

int32_t quorvel_chua_like_norm_split(const quorvel_chua_like_norm_plan *plan, int32_t form, int32_t parts,
                                     int32_t *bounds)
{
    quorvel::SparseForm chosen;
    if (plan == nullptr || bounds == nullptr)
        return refuse(plan == nullptr ? "plan is NULL" : "bounds is NULL");
    if (parts < 1)
        return refuse("parts is less than 1");
    if (!form_of(form, chosen))
        return refuse(unknown_form);
    // Yields no status, so once the checks have passed this call cannot report a failure.
    plan->similarity.split(chosen, parts, bounds);
    return QUORVEL_SPARSE_OK;
}

int64_t quorvel_chua_like_norm_plan_bytes(int32_t n, int64_t entries)
{
    // Needs only the sizes, so a host can ask before it has a plan. As the result is a byte
    // figure, a refusal shows as -1.
    if (n < 0 || entries < 0) {
        refuse(n < 0 ? "n is negative" : "entries is negative");
        return -1;
    }
    // Past this many entries no figure fits, nor would such a graph.
    if (entries > INT64_MAX / 64)
        return INT64_MAX;
    // The plan object is allocated separately in quorvel_chua_like_norm_begin, so its own size is
    // added to the engine's peak.
    const int64_t plan = static_cast<int64_t>(sizeof(quorvel_chua_like_norm_plan));
    return plan + quorvel::SparseSimilarity::plan_bytes_at_most(n, entries).peak;
}

int64_t quorvel_chua_like_norm_range_bytes(const quorvel_chua_like_norm_plan *plan, int32_t form, int32_t first,
                                           int32_t last)
{
    quorvel::SparseForm chosen;
    if (const char *fault = range_fault(plan, form, first, last, chosen)) {
        refuse(fault);
        return -1;
    }
    return plan->similarity.range_bytes(chosen, first, last);
}

int32_t quorvel_chua_like_norm_entry_bounds(const quorvel_chua_like_norm_plan *plan, int32_t form, int32_t first,
                                            int32_t last, int64_t *bounds)
{
    quorvel::SparseForm chosen;
    // Takes a form but no thresholds; quorvel_chua_like_norm_kept_bounds is the counterpart that
    // also takes min_weight and min_shared.
    if (const char *fault = range_fault(plan, form, first, last, chosen))
        return refuse(fault);
    if (bounds == nullptr && first < last)
        return refuse("bounds is NULL, but the range is not empty");
    plan->similarity.entry_bounds(chosen, first, last, bounds);
    return QUORVEL_SPARSE_OK;
}

int32_t quorvel_chua_like_norm_kept_bounds(const quorvel_chua_like_norm_plan *plan, int32_t form, double min_weight,
                                           int32_t min_shared, int32_t first, int32_t last, int64_t *bounds)
{
    quorvel::SparseSelection kept;
    if (const char *fault = selection_fault(plan, form, min_weight, min_shared, first, last, kept))
        return refuse(fault);
    if (bounds == nullptr && first < last)
        return refuse("bounds is NULL, but the range is not empty");
    plan->similarity.kept_bounds(kept, first, last, bounds);
    return QUORVEL_SPARSE_OK;
}

void quorvel_chua_like_norm_end(quorvel_chua_like_norm_plan **plan)
{
    // Takes the address of the handle so that it can null it, which makes a second call on the
    // same handle do nothing. Other copies of the pointer are not reset.
    if (plan == nullptr || *plan == nullptr)
        return;
    (*plan)->~quorvel_chua_like_norm_plan();
    std::free(*plan);
    *plan = nullptr;
}

int32_t quorvel_sparse_norm_2(int32_t n, const int64_t *column_start, const int32_t *rows, const double *values,
                              int64_t entries, const double *factors, int32_t first, int32_t last, double *result)
{
    return scale_sparse(n, column_start, rows, values, entries, factors, first, last, result, false);
}

int32_t quorvel_sparse_norm_lapl_graph(int32_t n, const int64_t *column_start, const int32_t *rows,
                                       const double *values, int64_t entries, const double *factors, int32_t first,
                                       int32_t last, double *result)
{
    return scale_sparse(n, column_start, rows, values, entries, factors, first, last,
                        result, true);
}

int32_t quorvel_sparse_row_sums(int32_t n, const int64_t *column_start, const int32_t *rows, const double *values,
                                int64_t entries, double *sums)
{
    const quorvel::SparseColumns matrix{column_start, rows, values};
    if (n < 0)
        return refuse("n is negative");
    if (n > 0 && sums == nullptr)
        return refuse("sums is NULL");
    if (entries > 0 && values == nullptr)
        return refuse("values is NULL, but there are entries");
    // Covers columns 0 to n, since a row's sum can draw on entries from any column.
    if (const char *fault = quorvel::column_fault(n, matrix, entries, 0, n))
        return refuse(fault);
    // A false return can only be passed on as a lack of memory; the call takes no progress and so
    // cannot be cancelled.
    return quorvel::sparse_row_sums(n, matrix, sums) ? QUORVEL_SPARSE_OK : QUORVEL_SPARSE_OUT_OF_MEMORY;
}

int32_t quorvel_dense_chua_like_norm(const double *source, double *result, int32_t n, const quorvel_progress *progress)
{
    if (const char *fault = dense_fault(n, source, result))
        return refuse(fault);
    // Kept in a variable because it is needed twice: the routine returns false both when cancelled
    // and when out of memory, and only this object can tell which it was.
    const quorvel::Progress told = progress_of(progress);
    if (n > 0 && !quorvel::write_shared_neighbour_weights(source, result, n, told))
        return told.cancelled() ? QUORVEL_SPARSE_CANCELLED : QUORVEL_SPARSE_OUT_OF_MEMORY;
    return QUORVEL_SPARSE_OK;
}

int32_t quorvel_dense_norm_2(const double *source, const double *factors, double *result, int32_t n,
                             const quorvel_progress *progress)
{
    return scale_dense(source, factors, result, n, progress, false);
}

int32_t quorvel_dense_norm_lapl_graph(const double *source, const double *factors, double *result, int32_t n,
                                      const quorvel_progress *progress)
{
    return scale_dense(source, factors, result, n, progress, true);
}

int32_t quorvel_dense_row_sums(const double *matrix, int32_t n, double *sums)
{
    if (n < 0)
        return refuse("n is negative");
    if (n > 0 && (matrix == nullptr || sums == nullptr))
        return refuse(matrix == nullptr ? "matrix is NULL" : "sums is NULL");
    // Called even when n is 0, unlike the other dense routines here, and then perhaps with null
    // pointers, so it must not read or write through them in that case.
    quorvel::dense_row_sums(matrix, n, sums);
    return QUORVEL_SPARSE_OK;
}

const char *quorvel_status_text(int32_t status)
{
    // Takes any number, not only the library's codes, and never returns null. The texts are
    // static, so the caller must not free them.
    switch (status) {
    case QUORVEL_SPARSE_OK:
        return "success";
    case QUORVEL_SPARSE_OUT_OF_MEMORY:
        return "out of memory: an allocation failed, and nothing was kept";
    case QUORVEL_SPARSE_INVALID_ARGUMENT:
        return "invalid argument: a check of the call failed (quorvel_last_fault says which), and nothing was "
               "written";
    case QUORVEL_SPARSE_CANCELLED:
        return "cancelled: the progress callback asked to stop";
    default:
        return "not a status of this library";
    }
}

// Success does not clear the text, so it is meaningful only right after a refusal, on the same
// thread: an invalid-argument status, or -1 from the calls that return a size or total.
const char *quorvel_last_fault(void) { return quorvel::last_fault(); }

} // extern "C"
