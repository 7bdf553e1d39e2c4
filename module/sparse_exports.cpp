// The companion library's exports: thin doors onto the sparse engine. The
// plan is made with malloc, like every allocation of the library's.
#include <cstdlib>
#include <new>

#include "module/sparse_export.h"
#include "normalise/sparse_scaling.h"
#include "normalise/sparse_similarity.h"

struct sparse_chua_like_norm_plan {
    quorvel::SparseSimilarity similarity;
};

namespace {

int32_t status(bool done) { return done ? QUORVEL_SPARSE_OK : QUORVEL_SPARSE_OUT_OF_MEMORY; }

quorvel::SparseResult result_of(const int64_t *column_start, int32_t *rows, double *values)
{
    return {column_start, rows, values};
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

int32_t sparse_chua_like_norm_count(sparse_chua_like_norm_plan *plan, int32_t form, int32_t first, int32_t last,
                                    int64_t *counts)
{
    const auto shape = form == QUORVEL_SPARSE_FULL ? quorvel::SparseForm::full : quorvel::SparseForm::upper;
    return status(plan->similarity.count(shape, first, last, counts));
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

int32_t sparse_chua_like_norm_fill(const sparse_chua_like_norm_plan *plan, int32_t first, int32_t last,
                                   const int64_t *column_start, int32_t *rows, double *values)
{
    return status(plan->similarity.fill(first, last, result_of(column_start, rows, values)));
}

int32_t sparse_chua_like_norm_mirror(const sparse_chua_like_norm_plan *plan, int32_t first, int32_t last,
                                     const int64_t *column_start, int32_t *rows, double *values)
{
    return status(plan->similarity.mirror(first, last, result_of(column_start, rows, values)));
}

void sparse_chua_like_norm_split(const sparse_chua_like_norm_plan *plan, int32_t parts, int32_t *bounds)
{
    plan->similarity.split(parts, bounds);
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
