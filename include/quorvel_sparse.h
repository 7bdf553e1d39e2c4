/*
 * quorvel_sparse.h - the shared-neighbour similarity and the two scalings on
 * graphs held as sparse matrices, in compressed sparse columns (CSC).
 *
 * The companion library libQuorvelSparse.so.1 (QuorvelSparse.dll on Windows)
 * offers these functions; it is built from the same sources as the Quorvel
 * module and gives the same bits: every entry a function here stores is
 * bit-identical to what the dense routine of quorvel.h writes at that
 * position of the densified matrix, and every position left unstored is one
 * where the dense routine writes 0.0.
 *
 * Compressed sparse columns of an n x n matrix: column_start holds n + 1
 * positions (64-bit, so a matrix may hold more than 2^31 entries); the
 * entries of column j are rows[column_start[j]] ... rows[column_start[j+1]-1]
 * (32-bit row indices, 0 <= row < n) with their values at the same positions
 * of values. column_start[0] is where the first column begins (usually 0).
 *
 * The similarity is made in steps, so that the host allocates the result
 * itself and may run column ranges on several threads:
 *
 *     sparse_chua_like_norm_begin   read the graph into a plan
 *     sparse_chua_like_norm_count   count each column's entries of the result
 *     sparse_column_starts          turn the counts into column positions
 *       (the host allocates rows and values of the total size)
 *     sparse_chua_like_norm_fill    write the entries
 *     sparse_chua_like_norm_end     release the plan
 *
 * A host with one thread calls each step once for the whole range [0, n).
 * A host with T threads may split [0, n) into T column ranges (for instance
 * with sparse_chua_like_norm_split) and run count, then fill, on every
 * range at once: each column is worked out from the plan alone. Every count
 * must have returned before sparse_column_starts runs. The result does not
 * depend on the split. The library starts no threads, takes no locks, keeps
 * no state outside the plan, prints nothing, reads no files, and allocates
 * with malloc and free only.
 *
 * Inputs are trusted: no function checks its arguments beyond what each
 * comment below states. Functions that allocate return 0 on success and
 * QUORVEL_SPARSE_OUT_OF_MEMORY when an allocation fails; they then leave
 * every output as described in their comment and hold no memory.
 *
 * Every result that is not a NaN is exact to the bit. A NaN result is a quiet
 * NaN whose sign and payload are not specified.
 */
#ifndef QUORVEL_SPARSE_H
#define QUORVEL_SPARSE_H

#include <stdint.h>

/* Empty for users of this header; the library's own build defines it. */
#ifndef QUORVEL_SPARSE_API
#define QUORVEL_SPARSE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Status of every function that can fail. OK is 0; on any other status the
 * function has changed none of its outputs unless its comment says which.
 */
#define QUORVEL_SPARSE_OK 0
#define QUORVEL_SPARSE_OUT_OF_MEMORY 1
#define QUORVEL_SPARSE_INVALID_ARGUMENT 2 /* a pointer, range, form or array the comment rules out */
#define QUORVEL_SPARSE_CANCELLED 3        /* the progress callback asked to stop */

/*
 * Forms of the symmetric result. UPPER stores one triangle: the entries with
 * row < column (a symmetric matrix with its upper triangle stored). FULL
 * stores both. Neither stores the diagonal, which is 0.0.
 */
#define QUORVEL_SPARSE_UPPER 0
#define QUORVEL_SPARSE_FULL 1

/*
 * Progress and cancellation. A function that takes a quorvel_progress calls
 * report(context, done, total) from the calling thread between blocks of
 * columns, with done of total columns of its range finished (done == total
 * on the last call). If report returns non-zero, the function stops at once,
 * releases its scratch and returns QUORVEL_SPARSE_CANCELLED; what it had
 * written to its outputs by then is unspecified. A null quorvel_progress,
 * or a null report, means no calls.
 */
typedef struct quorvel_progress {
    int32_t (*report)(void *context, int64_t done, int64_t total);
    void *context;
} quorvel_progress;

/*
 * What sparse_chua_like_norm_begin reads from the graph: the neighbourhood of
 * every node and, for each node, the nodes whose neighbourhood holds it.
 * Opaque; made by sparse_chua_like_norm_begin, released by
 * sparse_chua_like_norm_end, and only read in between.
 */
typedef struct sparse_chua_like_norm_plan sparse_chua_like_norm_plan;

/* ---- The shared-neighbour similarity ---------------------------------- */

/*
 * Reads the graph of n nodes in CSC (column_start, rows, values, with
 * `entries` stored entries) into a new plan and stores its address in *plan.
 * Node k's neighbourhood is k itself and every row i != k whose value in
 * column k compares greater than 0.0 (+inf and subnormals included; zero,
 * -0.0, negatives and NaN are not edges); column k's own diagonal entry is
 * ignored. This is the dense routine's rule: only column k is read for node
 * k's neighbourhood.
 *
 * Row indices within a column may come in any order, and a row may occur
 * more than once: its entries then count as their sum, added in storage
 * order starting from 0.0 (as densifying the matrix would give), before the
 * test. Explicit zeros are accepted.
 *
 * Checked, in the pass that reads the graph: plan not NULL; n >= 0;
 * column_start not NULL, column_start[0] == 0, never decreasing,
 * column_start[n] == entries; rows (and values, unless NULL for a pattern
 * matrix) not NULL when entries > 0; every row index 0 <= row < n. A fault
 * gives QUORVEL_SPARSE_INVALID_ARGUMENT with *plan set to NULL (if plan is
 * not NULL) and nothing allocated.
 */
QUORVEL_SPARSE_API int32_t sparse_chua_like_norm_begin(int32_t n, const int64_t *column_start, const int32_t *rows,
                                                       const double *values, int64_t entries,
                                                       sparse_chua_like_norm_plan **plan);

/*
 * Counts the entries of each column j in [first, last) of the result in the
 * given form, keeping only pairs whose weight is >= min_weight (0.0 keeps
 * every pair that shares a neighbour), and writes the count of column j to
 * counts[j - first]: counts holds last - first elements. A host with one
 * array of n + 1 for the whole result passes its address plus first + 1, so
 * that sparse_column_starts can turn it into the result's column_start.
 *
 * Checked: plan and counts not NULL (counts may be NULL if first == last),
 * form UPPER or FULL, 0 <= first <= last <= n, min_weight >= 0 and not NaN.
 * The plan is only read: calls on the same plan may run at the same time.
 */
QUORVEL_SPARSE_API int32_t sparse_chua_like_norm_count(const sparse_chua_like_norm_plan *plan, int32_t form,
                                                       double min_weight, int32_t first, int32_t last,
                                                       int64_t *counts, const quorvel_progress *progress);

/*
 * Turns the counts of the n columns, in column_start[1] ... column_start[n],
 * into the positions where each column begins: sets column_start[0] to 0 and
 * each later element to the sum of the counts before it. Returns the total,
 * column_start[n]: the number of entries rows and values must hold. Returns
 * -1, changing nothing, if n < 0, column_start is NULL, or a count is
 * negative.
 */
QUORVEL_SPARSE_API int64_t sparse_column_starts(int32_t n, int64_t *column_start);

/*
 * Writes each column j in [first, last) of the result in the given form and
 * with the given min_weight (both as counted), in increasing row order, from
 * position column_start[j - first] to column_start[j - first + 1] - 1: row k
 * to rows, the similarity of k and j to values. column_start holds
 * last - first + 1 positions; rows and values hold `capacity` elements. A
 * host with one result for all ranges passes its column_start plus first.
 *
 * Each value is (2c / (deg_k + c + 1)) * (2c / (deg_j + c + 1)), with c > 0
 * the number of neighbours k and j share and deg the neighbourhood sizes,
 * each quotient rounded to double before the product: exactly what
 * chua_like_norm writes at both positions of the pair, so the two triangles
 * of the FULL form agree to the bit.
 *
 * Checked: as for sparse_chua_like_norm_count, and column_start not NULL,
 * never decreasing, column_start[0] >= 0, column_start[last - first] <=
 * capacity, rows and values not NULL when capacity > 0. A column whose
 * entries do not number what column_start gives it (a form or min_weight
 * other than the one counted) gives QUORVEL_SPARSE_INVALID_ARGUMENT; nothing
 * is ever written outside the positions column_start gives the range.
 * Calls on disjoint ranges may run at the same time, into the same arrays.
 */
QUORVEL_SPARSE_API int32_t sparse_chua_like_norm_fill(const sparse_chua_like_norm_plan *plan, int32_t form,
                                                      double min_weight, int32_t first, int32_t last,
                                                      const int64_t *column_start, int64_t capacity,
                                                      int32_t *rows, double *values,
                                                      const quorvel_progress *progress);

/*
 * Splits the columns [0, n) into `parts` consecutive ranges of about equal
 * work for count and fill in the given form: writes parts + 1 bounds,
 * bounds[0] = 0, bounds[parts] = n, never decreasing; range t is
 * [bounds[t], bounds[t+1]), and may be empty. Checked: plan and bounds not
 * NULL, parts >= 1, form UPPER or FULL. Allocates nothing.
 */
QUORVEL_SPARSE_API int32_t sparse_chua_like_norm_split(const sparse_chua_like_norm_plan *plan, int32_t form,
                                                       int32_t parts, int32_t *bounds);

/*
 * Releases the plan *plan and everything it holds, and sets *plan to NULL,
 * so that a second call on the same variable does nothing. plan NULL, or
 * *plan NULL, does nothing. No other call may be using the plan.
 */
QUORVEL_SPARSE_API void sparse_chua_like_norm_end(sparse_chua_like_norm_plan **plan);

/* ---- Scalings ---------------------------------------------------------- */

/*
 * Multiplies each stored entry of the columns [first, last) of the n x n
 * matrix (column_start: n + 1 positions; rows, values: `entries` each) by
 * the factor of its row: result[e] = values[e] * factors[rows[e]], as norm_2
 * does to the dense matrix.
 *
 * Only stored entries change, and each stays stored, even where it becomes
 * zero (a -0.0 keeps its sign). A position that is not stored stays
 * unstored, that is 0.0, even where the dense routine would make it NaN (a
 * factor that is infinite or NaN times an unstored 0.0).
 *
 * Each entry is scaled as it is stored: a row stored twice in one column is
 * scaled once per entry, and the sum of the scaled entries need not be the
 * scaled sum, so hosts pass matrices whose duplicates are already summed;
 * a stored -0.0 is scaled as -0.0, where densifying (0.0 + -0.0) would
 * give +0.0 and the product's zero the other sign.
 *
 * factors: n doubles, only read; zero, infinite and NaN factors are
 * multiplied in like any other. result: `entries` doubles, written at the
 * positions of the range's entries; it may be values itself (in place) or
 * must not overlap it. Calls on disjoint ranges may run at the same time.
 * Allocates nothing.
 *
 * Checked before anything is written: n >= 0, 0 <= first <= last <= n,
 * column_start as for sparse_chua_like_norm_begin, pointers not NULL where
 * entries or factors exist, every row index of the range 0 <= row < n.
 */
QUORVEL_SPARSE_API int32_t sparse_norm_2(int32_t n, const int64_t *column_start, const int32_t *rows,
                                         const double *values, int64_t entries, const double *factors,
                                         int32_t first, int32_t last, double *result);

/*
 * Multiplies each stored entry of the columns [first, last) by the factors
 * of its row and of its column: result[e] = (values[e] * factors[rows[e]])
 * * factors[j] for an entry of column j, rounded after each multiplication in
 * that order, as norm_lapl_graph does to the dense matrix; the two entries
 * of a symmetric pair may differ in the last bit.
 *
 * Stored and unstored entries, duplicates, arguments, checks, concurrency
 * and memory as for sparse_norm_2.
 */
QUORVEL_SPARSE_API int32_t sparse_norm_lapl_graph(int32_t n, const int64_t *column_start, const int32_t *rows,
                                                  const double *values, int64_t entries, const double *factors,
                                                  int32_t first, int32_t last, double *result);

/* ---- Degrees ----------------------------------------------------------- */

/*
 * The row sums of the n x n matrix, as the degree factors of the hosts use
 * them: sums[i] is row i of the densified matrix added from column 0 to
 * column n - 1, starting from 0.0, each addition rounded to double. Stored
 * duplicates count as their sum, as densifying gives it; unstored entries add
 * nothing. dense_row_sums below gives the same bits for the densified
 * matrix. Checks as for sparse_norm_2 over all columns; sums: n doubles.
 */
QUORVEL_SPARSE_API int32_t sparse_row_sums(int32_t n, const int64_t *column_start, const int32_t *rows,
                                           const double *values, int64_t entries, double *sums);

/* ---- Dense routines with checks, progress and cancellation -------------- */

/*
 * The routines of quorvel.h on a dense column-major n x n matrix, for hosts
 * that must keep the caller's matrix, show progress or be interrupted:
 * source is read and result written (they may be the same matrix, or must
 * not overlap), with the bits the module's routine gives. n == 0 does
 * nothing. Checked: n >= 0, source, result (and factors) not NULL when n > 0.
 * progress as above; on cancellation result holds unspecified values.
 */
QUORVEL_SPARSE_API int32_t dense_chua_like_norm(const double *source, double *result, int32_t n,
                                                const quorvel_progress *progress);
QUORVEL_SPARSE_API int32_t dense_norm_2(const double *source, const double *factors, double *result, int32_t n,
                                        const quorvel_progress *progress);
QUORVEL_SPARSE_API int32_t dense_norm_lapl_graph(const double *source, const double *factors, double *result,
                                                 int32_t n, const quorvel_progress *progress);

/* The row sums of a dense matrix, in the order sparse_row_sums states. */
QUORVEL_SPARSE_API int32_t dense_row_sums(const double *matrix, int32_t n, double *sums);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_SPARSE_H */
