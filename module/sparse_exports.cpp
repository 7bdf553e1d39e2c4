// The companion library's exports: the doors onto the sparse engine and the
// dense routes. Each checks what it is handed, once, before anything is
// read past it or written: the matrix's structure in the engine's own
// checks (normalise/sparse/column_checks.h), the rest here. The plan is
// made with malloc, like every allocation of the library's.
#include <cmath>
#include <cstdlib>
#include <new>

#include "module/sparse_export.h"
#include "module/sparse_plan.h"
#include "normalise/dense/dense.h"
#include "normalise/sparse/column_checks.h"
#include "normalise/sparse/row_sums.h"
#include "normalise/sparse/sparse_scaling.h"
#include "normalise/sparse/sparse_similarity.h"

namespace {

using quorvel::SparseStatus;

int32_t status_of(SparseStatus status) { return static_cast<int32_t>(status); }

// The form asked for, if it is one of the two.
bool form_of(int32_t form, quorvel::SparseForm &chosen)
{
    if (form != QUORVEL_SPARSE_UPPER && form != QUORVEL_SPARSE_FULL)
        return false;
    chosen = form == QUORVEL_SPARSE_FULL ? quorvel::SparseForm::full : quorvel::SparseForm::upper;
    return true;
}

bool range_is_valid(int64_t first, int64_t last, int64_t n) { return 0 <= first && first <= last && last <= n; }

// What count and fill keep, if the caller asked for something they can
// keep: a form of the two, and a threshold that is a number >= 0.
bool selection_of(int32_t form, double min_weight, quorvel::SparseSelection &kept)
{
    kept.min_weight = min_weight;
    return form_of(form, kept.form) && min_weight >= 0.0;
}

quorvel::Progress progress_of(const quorvel_progress *progress)
{
    return progress == nullptr ? quorvel::Progress{} : quorvel::Progress{progress->report, progress->context};
}

// The positions fill is given for its range: never decreasing, from 0 up
// to the capacity of rows and values, which exist if they are to hold any.
bool positions_are_valid(const int64_t *column_start, int64_t columns, int64_t capacity, const int32_t *rows,
                         const double *values)
{
    if (column_start == nullptr || capacity < 0 || column_start[0] < 0 || column_start[columns] > capacity ||
        (capacity > 0 && (rows == nullptr || values == nullptr)))
        return false;
    for (int64_t j = 0; j < columns; ++j)
        if (column_start[j + 1] < column_start[j])
            return false;
    return true;
}

int32_t scale_sparse(int32_t n, const int64_t *column_start, const int32_t *rows, const double *values,
                     int64_t entries, const double *factors, int32_t first, int32_t last, double *result,
                     bool by_column)
{
    const quorvel::SparseColumns matrix{column_start, rows, values};
    if (n < 0 || !range_is_valid(first, last, n) || (n > 0 && factors == nullptr) ||
        (entries > 0 && (values == nullptr || result == nullptr)) ||
        !quorvel::columns_are_valid(n, matrix, entries, first, last))
        return QUORVEL_SPARSE_INVALID_ARGUMENT;
    quorvel::scale_sparse(matrix, factors, first, last, by_column, result);
    return QUORVEL_SPARSE_OK;
}

// The dense routines' common checks: a size, and the matrices it needs.
bool dense_is_valid(int32_t n, const double *source, const double *result)
{
    return n >= 0 && (n == 0 || (source != nullptr && result != nullptr));
}

int32_t scale_dense(const double *source, const double *factors, double *result, int32_t n,
                    const quorvel_progress *progress, bool by_column)
{
    if (!dense_is_valid(n, source, result) || (n > 0 && factors == nullptr))
        return QUORVEL_SPARSE_INVALID_ARGUMENT;
    const auto write = by_column ? quorvel::write_norm_lapl_graph : quorvel::write_norm_2;
    if (n > 0 && !write(source, factors, result, n, progress_of(progress)))
        return QUORVEL_SPARSE_CANCELLED;
    return QUORVEL_SPARSE_OK;
}

} // namespace

extern "C" {

int32_t sparse_chua_like_norm_begin(int32_t n, const int64_t *column_start, const int32_t *rows, const double *values,
                                    int64_t entries, sparse_chua_like_norm_plan **plan)
{
    if (plan == nullptr)
        return QUORVEL_SPARSE_INVALID_ARGUMENT;
    *plan = nullptr;
    void *memory = std::malloc(sizeof(sparse_chua_like_norm_plan));
    if (memory == nullptr)
        return QUORVEL_SPARSE_OUT_OF_MEMORY;
    auto *made = new (memory) sparse_chua_like_norm_plan;
    const SparseStatus status = made->similarity.read(n, {column_start, rows, values}, entries);
    if (status != SparseStatus::ok) {
        sparse_chua_like_norm_end(&made);
        return status_of(status);
    }
    *plan = made;
    return QUORVEL_SPARSE_OK;
}

int32_t sparse_chua_like_norm_count(const sparse_chua_like_norm_plan *plan, int32_t form, double min_weight,
                                    int32_t first, int32_t last, int64_t *counts, const quorvel_progress *progress)
{
    quorvel::SparseSelection kept;
    if (plan == nullptr || !selection_of(form, min_weight, kept) ||
        !range_is_valid(first, last, plan->similarity.size()) || (counts == nullptr && first < last))
        return QUORVEL_SPARSE_INVALID_ARGUMENT;
    return status_of(plan->similarity.count(kept, first, last, counts, progress_of(progress)));
}

int64_t sparse_column_starts(int32_t n, int64_t *column_start)
{
    if (n < 0 || column_start == nullptr)
        return -1;
    // Checked whole before anything changes: no count negative, no sum
    // past what an int64_t holds.
    int64_t total = 0;
    for (int32_t j = 1; j <= n; ++j) {
        if (column_start[j] < 0 || column_start[j] > INT64_MAX - total)
            return -1;
        total += column_start[j];
    }
    column_start[0] = 0;
    for (int32_t j = 0; j < n; ++j)
        column_start[j + 1] += column_start[j];
    return total;
}

int32_t sparse_chua_like_norm_fill(const sparse_chua_like_norm_plan *plan, int32_t form, double min_weight,
                                   int32_t first, int32_t last, const int64_t *column_start, int64_t capacity,
                                   int32_t *rows, double *values, const quorvel_progress *progress)
{
    quorvel::SparseSelection kept;
    if (plan == nullptr || !selection_of(form, min_weight, kept) ||
        !range_is_valid(first, last, plan->similarity.size()) ||
        !positions_are_valid(column_start, last - first, capacity, rows, values))
        return QUORVEL_SPARSE_INVALID_ARGUMENT;
    return status_of(plan->similarity.fill(kept, first, last, {column_start, rows, values}, progress_of(progress)));
}

int32_t sparse_chua_like_norm_split(const sparse_chua_like_norm_plan *plan, int32_t form, int32_t parts,
                                    int32_t *bounds)
{
    quorvel::SparseForm chosen;
    if (plan == nullptr || bounds == nullptr || parts < 1 || !form_of(form, chosen))
        return QUORVEL_SPARSE_INVALID_ARGUMENT;
    plan->similarity.split(chosen, parts, bounds);
    return QUORVEL_SPARSE_OK;
}

void sparse_chua_like_norm_end(sparse_chua_like_norm_plan **plan)
{
    if (plan == nullptr || *plan == nullptr)
        return;
    (*plan)->~sparse_chua_like_norm_plan();
    std::free(*plan);
    *plan = nullptr;
}

int32_t sparse_norm_2(int32_t n, const int64_t *column_start, const int32_t *rows, const double *values,
                      int64_t entries, const double *factors, int32_t first, int32_t last, double *result)
{
    return scale_sparse(n, column_start, rows, values, entries, factors, first, last, result, false);
}

int32_t sparse_norm_lapl_graph(int32_t n, const int64_t *column_start, const int32_t *rows, const double *values,
                               int64_t entries, const double *factors, int32_t first, int32_t last, double *result)
{
    return scale_sparse(n, column_start, rows, values, entries, factors, first, last, result, true);
}

int32_t sparse_row_sums(int32_t n, const int64_t *column_start, const int32_t *rows, const double *values,
                        int64_t entries, double *sums)
{
    const quorvel::SparseColumns matrix{column_start, rows, values};
    if (n < 0 || (n > 0 && sums == nullptr) || (entries > 0 && values == nullptr) ||
        !quorvel::columns_are_valid(n, matrix, entries, 0, n))
        return QUORVEL_SPARSE_INVALID_ARGUMENT;
    return quorvel::sparse_row_sums(n, matrix, sums) ? QUORVEL_SPARSE_OK : QUORVEL_SPARSE_OUT_OF_MEMORY;
}

int32_t dense_chua_like_norm(const double *source, double *result, int32_t n, const quorvel_progress *progress)
{
    if (!dense_is_valid(n, source, result))
        return QUORVEL_SPARSE_INVALID_ARGUMENT;
    const quorvel::Progress told = progress_of(progress);
    if (n > 0 && !quorvel::write_shared_neighbour_weights(source, result, n, told))
        return told.cancelled() ? QUORVEL_SPARSE_CANCELLED : QUORVEL_SPARSE_OUT_OF_MEMORY;
    return QUORVEL_SPARSE_OK;
}

int32_t dense_norm_2(const double *source, const double *factors, double *result, int32_t n,
                     const quorvel_progress *progress)
{
    return scale_dense(source, factors, result, n, progress, false);
}

int32_t dense_norm_lapl_graph(const double *source, const double *factors, double *result, int32_t n,
                              const quorvel_progress *progress)
{
    return scale_dense(source, factors, result, n, progress, true);
}

int32_t dense_row_sums(const double *matrix, int32_t n, double *sums)
{
    if (!dense_is_valid(n, matrix, sums))
        return QUORVEL_SPARSE_INVALID_ARGUMENT;
    quorvel::dense_row_sums(matrix, n, sums);
    return QUORVEL_SPARSE_OK;
}

} // extern "C"
