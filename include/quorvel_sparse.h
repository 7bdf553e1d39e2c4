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
 * depend on the split. The library starts no threads, takes
 * no locks, keeps no state outside the plan, prints nothing, reads no files,
 * and allocates with malloc and free only.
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

/* Status of the functions that allocate. */
#define QUORVEL_SPARSE_OK 0
#define QUORVEL_SPARSE_OUT_OF_MEMORY 1

/*
 * Forms of the symmetric result. UPPER stores one triangle: the entries with
 * row < column (a symmetric matrix with its upper triangle stored). FULL
 * stores both. Neither stores the diagonal, which is 0.0.
 */
#define QUORVEL_SPARSE_UPPER 0
#define QUORVEL_SPARSE_FULL 1

/*
 * What sparse_chua_like_norm_begin reads from the graph: the neighbourhood of
 * every node and, for each node, the nodes whose neighbourhood holds it.
 * Opaque; made by sparse_chua_like_norm_begin, released by
 * sparse_chua_like_norm_end, and only read in between.
 */
typedef struct sparse_chua_like_norm_plan sparse_chua_like_norm_plan;

/* ---- The shared-neighbour similarity ---------------------------------- */

/*
 * Reads the graph of n nodes in CSC (column_start, rows, values) into a new
 * plan and stores its address in *plan. Node k's neighbourhood is k itself
 * and every row i != k whose value in column k compares greater than 0.0
 * (+inf and subnormals included; zero, -0.0, negatives and NaN are not
 * edges); column k's own diagonal entry is ignored. This is the dense
 * routine's rule: only column k is read for node k's neighbourhood.
 *
 * Row indices within a column may come in any order, and a row may occur
 * more than once: its entries then count as their sum, added in storage
 * order starting from 0.0 (as densifying the matrix would give), before the
 * test. Explicit zeros are accepted. Columns whose rows strictly increase
 * take a faster path; the others are sorted as they are read.
 *
 * column_start: n + 1 positions; rows, values: the entries they delimit. All
 * only read, and not needed once the call returns. values may be NULL for a
 * pattern matrix: every stored entry off the diagonal is then an edge. n: the
 * number of nodes; if n <= 0 the plan is that of the empty graph and nothing
 * else is read.
 *
 * Memory: the plan holds 8 bytes per edge, each node's edge with itself
 * included (the neighbourhoods and their transpose), plus 16 bytes per node,
 * until sparse_chua_like_norm_end. While it reads, the call holds 4 bytes
 * per stored entry and 8 per node more, and 12 per node once a column's rows
 * do not increase. On failure *plan is set to NULL.
 *
 * Plans are independent: several may be made and used at the same time.
 */
QUORVEL_SPARSE_API int32_t sparse_chua_like_norm_begin(int32_t n, const int64_t *column_start, const int32_t *rows,
                                                       const double *values, sparse_chua_like_norm_plan **plan);

/*
 * Counts the entries that each column j in [first, last) of the result holds
 * in the given form (QUORVEL_SPARSE_UPPER or QUORVEL_SPARSE_FULL): the nodes
 * k != j, with k < j for UPPER, that share a neighbour with j. Writes the
 * count of column j to counts[j + 1]; no other element of counts is touched,
 * so one array of n + 1 serves every range, and sparse_column_starts then
 * turns it into the result's column_start in place.
 *
 * The plan is only read: calls on the same plan may run at the same time,
 * on disjoint ranges if they share counts. 0 <= first <= last <= n.
 *
 * Work: for each node i in N_j, the nodes holding i (those below j only, for
 * UPPER; FULL costs about twice as much). Scratch: 4 bytes per node, released
 * before the call returns. On failure, counts of the range are not written.
 */
QUORVEL_SPARSE_API int32_t sparse_chua_like_norm_count(const sparse_chua_like_norm_plan *plan, int32_t form,
                                                       int32_t first, int32_t last, int64_t *counts);

/*
 * Turns the counts of the n columns, in column_start[1] ... column_start[n],
 * into the positions where each column begins: sets column_start[0] to 0 and
 * each later element to the sum of the counts before it. Returns the total,
 * column_start[n]: the number of entries rows and values must hold. Does
 * nothing and returns 0 if n <= 0, apart from setting column_start[0] to 0
 * when n == 0.
 */
QUORVEL_SPARSE_API int64_t sparse_column_starts(int32_t n, int64_t *column_start);

/*
 * Writes each column j in [first, last) of the result in the given form, in
 * increasing row order, from position column_start[j] on: row k to rows, the
 * similarity of k and j to values. The form must be the one counted.
 *
 * Each value is (2c / (deg_k + c + 1)) * (2c / (deg_j + c + 1)), with c > 0
 * the number of neighbours k and j share and deg the neighbourhood sizes,
 * each quotient rounded to double before the product: exactly what
 * chua_like_norm writes at both positions of the pair, so the two triangles
 * of the FULL form agree to the bit.
 *
 * column_start: the result's n + 1 positions, as sparse_column_starts made
 * them from the counts of the same form; only read. rows, values: the
 * result's arrays, written only at the positions of the range's columns.
 * Calls on disjoint ranges may run at the same time, into the same arrays.
 *
 * Work: as for sparse_chua_like_norm_count, plus one step for each entry
 * written and n / 4096 for each column. Scratch: about 4.2 bytes per node,
 * released before the call returns. On failure, nothing is written.
 */
QUORVEL_SPARSE_API int32_t sparse_chua_like_norm_fill(const sparse_chua_like_norm_plan *plan, int32_t form,
                                                      int32_t first, int32_t last, const int64_t *column_start,
                                                      int32_t *rows, double *values);

/*
 * Splits the columns [0, n) into `parts` consecutive ranges of about equal
 * work for count and fill in the given form: writes parts + 1 bounds,
 * bounds[0] = 0, bounds[parts] = n, never decreasing; range t is
 * [bounds[t], bounds[t+1]), and may be empty. parts must be at least 1.
 * Allocates nothing; takes about a tenth of the time of the count.
 */
QUORVEL_SPARSE_API void sparse_chua_like_norm_split(const sparse_chua_like_norm_plan *plan, int32_t form,
                                                    int32_t parts, int32_t *bounds);

/*
 * Releases the plan and everything it holds. NULL is accepted and does
 * nothing. No other call may be using the plan.
 */
QUORVEL_SPARSE_API void sparse_chua_like_norm_end(sparse_chua_like_norm_plan *plan);

/* ---- Scalings ---------------------------------------------------------- */

/*
 * Multiplies each stored entry of the columns [first, last) by the factor of
 * its row: result[e] = values[e] * factors[rows[e]], as norm_2 does to the
 * dense matrix.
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
 * column_start, rows: the matrix's structure, only read. values: its entries,
 * only read. factors: n doubles, only read; zero, infinite and NaN factors
 * are multiplied in like any other. result: as many doubles as values,
 * written at the positions of the range's entries; it may be values itself
 * (in place) or must not overlap it. Calls on disjoint ranges may run at the
 * same time. Allocates nothing.
 */
QUORVEL_SPARSE_API void sparse_norm_2(const int64_t *column_start, const int32_t *rows, const double *values,
                                      const double *factors, int32_t first, int32_t last, double *result);

/*
 * Multiplies each stored entry of the columns [first, last) by the factors
 * of its row and of its column: result[e] = (values[e] * factors[rows[e]])
 * * factors[j] for an entry of column j, rounded after each multiplication in
 * that order, as norm_lapl_graph does to the dense matrix; the two entries
 * of a symmetric pair may differ in the last bit.
 *
 * Stored and unstored entries, duplicates, arguments, concurrency and memory
 * as for sparse_norm_2.
 */
QUORVEL_SPARSE_API void sparse_norm_lapl_graph(const int64_t *column_start, const int32_t *rows, const double *values,
                                               const double *factors, int32_t first, int32_t last, double *result);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_SPARSE_H */
