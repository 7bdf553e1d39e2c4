/* A C program that links the installed companion library the ordinary
 * way: the similarity of the path 0 - 1 - 2 in both triangles, then scaled,
 * the pairs that share two neighbours, and a corrupt matrix refused with
 * the check that failed. */
#include <quorvel_sparse.h>

#include <stdio.h>
#include <string.h>

int main(void)
{
    const int64_t column_start[4] = {0, 1, 3, 4};
    const int32_t rows[4] = {1, 0, 2, 1};
    const double values[4] = {1, 1, 1, 1};
    quorvel_chua_like_norm_plan *plan = NULL;
    if (quorvel_chua_like_norm_begin(3, column_start, rows, values, 4, &plan) != QUORVEL_SPARSE_OK)
        return 1;
    int64_t start[4];
    int32_t result_rows[6];
    double result_values[6];
    int ok =
        quorvel_chua_like_norm_count(plan, QUORVEL_SPARSE_FULL, 0.0, 0, 0, 3, start + 1, NULL) == QUORVEL_SPARSE_OK &&
        quorvel_sparse_column_starts(3, start) == 6 &&
        quorvel_chua_like_norm_fill(plan, QUORVEL_SPARSE_FULL, 0.0, 0, 0, 3, start, 6, result_rows, result_values,
                                    NULL) == QUORVEL_SPARSE_OK;
    quorvel_chua_like_norm_end(&plan);
    ok = ok && plan == NULL;

    const double factors[3] = {2, 3, 4};
    ok = ok && quorvel_sparse_norm_lapl_graph(3, start, result_rows, result_values, 6, factors, 0, 3, result_values) ==
                   QUORVEL_SPARSE_OK;
    /* Row 1 of column 0: 8/15, times 3 (row 1), then 2 (column 0). */
    ok = ok && result_rows[0] == 1 && result_values[0] == ((4.0 / 6.0) * (4.0 / 5.0)) * 3.0 * 2.0;

    /* Only the pairs sharing two neighbours: each end with the middle. */
    ok = ok && quorvel_chua_like_norm_begin(3, column_start, rows, values, 4, &plan) == QUORVEL_SPARSE_OK &&
         quorvel_chua_like_norm_count(plan, QUORVEL_SPARSE_UPPER, 0.0, 2, 0, 3, start + 1, NULL) == QUORVEL_SPARSE_OK &&
         quorvel_sparse_column_starts(3, start) == 2 &&
         quorvel_chua_like_norm_fill(plan, QUORVEL_SPARSE_UPPER, 0.0, 2, 0, 3, start, 2, result_rows, result_values,
                                     NULL) == QUORVEL_SPARSE_OK &&
         result_rows[0] == 0 && result_rows[1] == 1 && start[1] == 0 && start[2] == 1;
    quorvel_chua_like_norm_end(&plan);

    /* A row index past the last node is refused, and no plan is made. */
    const int32_t corrupt_rows[4] = {1, 0, 3, 1};
    const int32_t status = quorvel_chua_like_norm_begin(3, column_start, corrupt_rows, values, 4, &plan);
    ok = ok && status == QUORVEL_SPARSE_INVALID_ARGUMENT && plan == NULL &&
         strcmp(quorvel_last_fault(), "a row index lies outside 0 .. n - 1") == 0;
    if (status != QUORVEL_SPARSE_OK)
        printf("refused as it should be: %s (%s)\n", quorvel_status_text(status), quorvel_last_fault());
    printf("sparse consumer: %s\n", ok ? "ok" : "wrong result");
    return ok ? 0 : 1;
}
