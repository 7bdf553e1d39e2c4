// The companion library's exports: thin doors onto the sparse engine. The
// plan is made with malloc, like every allocation of the library's.
#include <cstdlib>
#include <new>

#include "module/sparse_export.h"
#include "normalise/sparse/sparse_scaling.h"
#include "normalise/sparse/sparse_similarity.h"

struct sparse_chua_like_norm_plan {
    quorvel::SparseSimilarity similarity;
};

namespace {

int32_t status(bool done) { return done ? QUORVEL_SPARSE_OK : QUORVEL_SPARSE_OUT_OF_MEMORY; }

quorvel::SparseForm form_of(int32_t form)
{
    return form == QUORVEL_SPARSE_FULL ? quorvel::SparseForm::full : quorvel::SparseForm::upper;
}

} // namespace

extern "C" {

int32_t sparse_chua_like_norm_begin(int32_t n, const int64_t *column_start, const int32_t *rows, const double *values,
                                    sparse_chua_like_norm_plan **plan)
{
    *plan = nullptr;
    void *memory = std::malloc(sizeof(sparse_chua_like_norm_plan));
    if (memory == nullptr)
        return QUORVEL_SPARSE_OUT_OF_MEMORY;
    auto *made = new (memory) sparse_chua_like_norm_plan;
    if (!made->similarity.read(n > 0 ? n : 0, {column_start, rows, values})) {
        sparse_chua_like_norm_end(made);
        return QUORVEL_SPARSE_OUT_OF_MEMORY;
    }
    *plan = made;
    return QUORVEL_SPARSE_OK;
}

int32_t sparse_chua_like_norm_count(const sparse_chua_like_norm_plan *plan, int32_t form, int32_t first,
                                    int32_t last, int64_t *counts)
{
    return status(plan->similarity.count(form_of(form), first, last, counts));
}

int64_t sparse_column_starts(int32_t n, int64_t *column_start)
{
    if (n < 0)
        return 0;
    column_start[0] = 0;
    for (int32_t j = 0; j < n; ++j)
        column_start[j + 1] += column_start[j];
    return column_start[n];
}

int32_t sparse_chua_like_norm_fill(const sparse_chua_like_norm_plan *plan, int32_t form, int32_t first,
                                   int32_t last, const int64_t *column_start, int32_t *rows, double *values)
{
    return status(plan->similarity.fill(form_of(form), first, last, {column_start, rows, values}));
}

void sparse_chua_like_norm_split(const sparse_chua_like_norm_plan *plan, int32_t form, int32_t parts,
                                 int32_t *bounds)
{
    plan->similarity.split(form_of(form), parts, bounds);
}

void sparse_chua_like_norm_end(sparse_chua_like_norm_plan *plan)
{
    if (plan == nullptr)
        return;
    plan->~sparse_chua_like_norm_plan();
    std::free(plan);
}

void sparse_norm_2(const int64_t *column_start, const int32_t *rows, const double *values, const double *factors,
                   int32_t first, int32_t last, double *result)
{
    quorvel::scale_sparse({column_start, rows, values}, factors, first, last, false, result);
}

void sparse_norm_lapl_graph(const int64_t *column_start, const int32_t *rows, const double *values,
                            const double *factors, int32_t first, int32_t last, double *result)
{
    quorvel::scale_sparse({column_start, rows, values}, factors, first, last, true, result);
}

} // extern "C"
