/*
 * quorvel_dense.h - the routines of quorvel.h on a dense column-major n x n
 * matrix with checks, progress and cancellation, and the matrix's row sums,
 * for hosts that must keep the caller's matrix, show progress or be
 * interrupted. They are the companion library's (libQuorvelSparse.so.2,
 * QuorvelSparse.dll): statuses, faults and progress as quorvel_companion.h
 * states them. quorvel_sparse.h includes this header.
 */
#ifndef QUORVEL_DENSE_H
#define QUORVEL_DENSE_H

#include "quorvel_companion.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * chua_like_norm, norm_2 and norm_lapl_graph of quorvel.h: source is read
 * and result written (they may be the same matrix, or must not overlap),
 * with the bits the module's routine gives. n == 0 does nothing. Checked:
 * n >= 0, source, result (and factors) not NULL when n > 0. progress as in
 * quorvel_companion.h, with total = n, told after each block of columns; on
 * cancellation result holds unspecified values.
 * quorvel_dense_chua_like_norm allocates the scratch chua_like_norm does
 * (up to about n * n / 8 bytes, for a dense graph), and returns
 * QUORVEL_SPARSE_OUT_OF_MEMORY, result unchanged, if it cannot; the
 * scalings allocate nothing.
 */
QUORVEL_SPARSE_API int32_t quorvel_dense_chua_like_norm(const double *source, double *result, int32_t n,
                                                        const quorvel_progress *progress);
QUORVEL_SPARSE_API int32_t quorvel_dense_norm_2(const double *source, const double *factors, double *result, int32_t n,
                                                const quorvel_progress *progress);
QUORVEL_SPARSE_API int32_t quorvel_dense_norm_lapl_graph(const double *source, const double *factors, double *result,
                                                         int32_t n, const quorvel_progress *progress);

/*
 * The row sums of the matrix, as the degree factors of the hosts use them:
 * sums[i] is row i added from column 0 to column n - 1, starting from 0.0,
 * each addition rounded to double; quorvel_sparse_row_sums gives the same
 * bits for the matrix stored sparse. Checked: n >= 0, matrix and sums not
 * NULL when n > 0; sums: n doubles, written only on success. Allocates
 * nothing.
 */
QUORVEL_SPARSE_API int32_t quorvel_dense_row_sums(const double *matrix, int32_t n, double *sums);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_DENSE_H */
