/*
 * quorvel_sparse.h - the shared-neighbour similarity and the two scalings on
 * graphs held as sparse matrices, in compressed sparse columns (CSC), and
 * the row sums the hosts' degree factors use. It includes quorvel_dense.h,
 * the same library's dense routines, and quorvel_companion.h, the statuses,
 * faults and progress all of them share.
 *
 * The companion library libQuorvelSparse.so.2 (QuorvelSparse.dll on Windows)
 * offers these functions; it is built from the same sources as the Quorvel
 * module and gives the same bits: every entry a function here stores is
 * bit-identical to what the dense routine of quorvel.h writes at that
 * position of the densified matrix, and every position left unstored is one
 * where the dense routine writes 0.0.
 *
 * Compressed sparse columns of an n x n matrix: column_start holds n + 1
 * positions (64-bit, so a matrix may hold more than 2^31 entries), starting
 * at 0, never decreasing, ending at the number of stored entries; the
 * entries of column j are rows[column_start[j]] ... rows[column_start[j+1]-1]
 * (32-bit row indices, 0 <= row < n) with their values at the same positions
 * of values.
 *
 * The similarity is made in steps, so that the host allocates the result
 * itself and may run column ranges on several threads:
 *
 *     quorvel_chua_like_norm_begin   read the graph into a plan
 *     quorvel_chua_like_norm_count   count each column's entries
 *     quorvel_sparse_column_starts   turn the counts into column positions
 *       (the host allocates rows and values of the total size)
 *     quorvel_chua_like_norm_fill    write the entries
 *     quorvel_chua_like_norm_end     release the plan
 *
 * A host with one thread calls each step once for the whole range [0, n).
 * A host with T threads may split [0, n) into T column ranges (for instance
 * with quorvel_chua_like_norm_split) and run count, then fill, on every
 * range at once: each column is worked out from the plan alone. Every count
 * must have returned before quorvel_sparse_column_starts runs. The result
 * does not depend on the split. The library starts no threads, takes no
 * locks, keeps no state outside the plan, prints nothing and reads no files.
 *
 * Memory. The library allocates through the C library's malloc, calloc (the
 * compiler may turn an allocation it then clears into one), realloc and free
 * only, so a host may count or limit what it takes. Two functions give the
 * figures, each an upper bound of what is held at once besides the caller's
 * own arrays:
 *
 *     quorvel_chua_like_norm_plan_bytes(n, entries)
 *         the most quorvel_chua_like_norm_begin holds while it reads a graph
 *         of n nodes and `entries` stored entries, and so what the plan
 *         keeps; with M = n + entries, about 32 n + 8 M bytes, and 60 n +
 *         16 M for a graph large enough to be labelled anew (see below),
 *         plus 64 bytes for each neighbourhood size up to the largest
 *     quorvel_chua_like_norm_range_bytes(plan, form, first, last)
 *         the most one count or fill over [first, last) holds, whatever
 *         min_weight and min_shared it is given
 *
 * A plan of a large graph also holds the graph again in labels of its own,
 * nodes near in the graph near in label, so that count and fill find what
 * they touch in the cache whatever order the nodes come in.
 *
 * The scratch of a count or fill is in proportion to its range's work (see
 * quorvel_chua_like_norm_count), not to the graph: a range whose walk is
 * small against n takes 4 bytes for each holder its longest column walks;
 * a larger one takes about 8 n bytes of counters, cleared once for the
 * range, and, where some of its columns have large neighbourhoods and are
 * counted together on bit rows, scratch in proportion to the nodes those
 * columns' neighbours are held by. A count or fill of an empty range, or
 * with a cut no pair can reach (see quorvel_chua_like_norm_count), takes
 * none; split takes none.
 *
 * Time. A count or fill over a range costs its columns' work and, for a
 * range whose work is large against n, a pass over n counters: many small
 * ranges cost what their columns cost, and splitting changes little of the
 * total. A column costs one step for each holder walked (see
 * quorvel_chua_like_norm_count) and, in fill, one for each entry written;
 * a column worked out alone also sorts what it walked.
 *
 * Bad input is refused as quorvel_companion.h states, before anything is
 * written. A matrix's structure is checked the same way by every function
 * that reads one: column_start not NULL, column_start[0] == 0, never
 * decreasing, column_start[n] == entries; rows not NULL where there are
 * entries; every row index 0 <= row < n. The one fault found only while
 * writing is a fill whose positions do not match what its own count gives
 * (see quorvel_chua_like_norm_fill).
 */
#ifndef QUORVEL_SPARSE_H
#define QUORVEL_SPARSE_H

#include "quorvel_companion.h"
#include "quorvel_dense.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Forms of the symmetric result. UPPER stores one triangle: the entries with
 * row < column (a symmetric matrix with its upper triangle stored). FULL
 * stores both. Neither stores the diagonal, which is 0.0.
 */
#define QUORVEL_SPARSE_UPPER 0
#define QUORVEL_SPARSE_FULL 1

/*
 * What quorvel_chua_like_norm_begin reads from the graph: the neighbourhood of
 * every node and, for each node, the nodes whose neighbourhood holds it.
 * Opaque; made by quorvel_chua_like_norm_begin, released by
 * quorvel_chua_like_norm_end, and only read in between.
 */
typedef struct quorvel_chua_like_norm_plan quorvel_chua_like_norm_plan;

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
 * values may be NULL for a pattern matrix: every stored entry off the
 * diagonal is then an edge (duplicates too).
 *
 * Checked, in the pass that reads the graph: plan not NULL; n >= 0; the
 * matrix's structure (see "Bad input" above). A fault gives
 * QUORVEL_SPARSE_INVALID_ARGUMENT with *plan set to NULL (if plan is not
 * NULL) and no memory held; so does running out of memory, with
 * QUORVEL_SPARSE_OUT_OF_MEMORY. Memory and time: see the top of this
 * header; reading is one pass over the entries and a few over the nodes,
 * and one more over the neighbourhoods finds whether the pattern is
 * symmetric, stopping as soon as it finds it is not.
 * Plans are independent: several may be made and used at the same time.
 */
QUORVEL_SPARSE_API int32_t quorvel_chua_like_norm_begin(int32_t n, const int64_t *column_start, const int32_t *rows,
                                                        const double *values, int64_t entries,
                                                        quorvel_chua_like_norm_plan **plan);

/*
 * Counts the entries of each column j in [first, last) of the result in the
 * given form, keeping only the pairs that share at least min_shared
 * neighbours, each node counted as its own neighbour as the weight counts
 * them (0 and 1 keep every pair that shares one), and whose weight is >=
 * min_weight (0.0 keeps them all): a pair is kept when both hold. Writes
 * the count of column j to
 * counts[j - first]: counts holds last - first elements. A host with one
 * array of n + 1 for the whole result passes its address plus first + 1, so
 * that quorvel_sparse_column_starts can turn it into the result's
 * column_start.
 *
 * Work: for each neighbour i of j, one step for each node whose
 * neighbourhood holds i (those below j only, for UPPER; FULL costs about
 * twice as much); with min_weight > 0 or min_shared > 1, each pair's
 * common count is worked out as fill works it out and tested against the
 * largest neighbourhood that count keeps (a table per neighbourhood size,
 * a few weights for each count), so a pruned count weighs no pair and costs
 * a little more than an unpruned one, a pruned fill weighs and orders only
 * the pairs it keeps, and the result is allocated at its pruned size. Two
 * nodes share at most the smaller neighbourhood, and no pair of
 * a node whose neighbourhood holds d nodes weighs more than the weight of
 * c = d with two neighbourhoods of d: a column too small to reach
 * min_shared or min_weight is left empty without weighing its pairs, and a
 * cut no node can reach (min_weight 1 or more, say) takes no scratch at
 * all, in count and in fill. Scratch: see the top of this header. On
 * QUORVEL_SPARSE_OUT_OF_MEMORY nothing is written.
 *
 * Checked: plan and counts not NULL (counts may be NULL if first == last),
 * form UPPER or FULL, 0 <= first <= last <= n, min_weight >= 0 and not NaN
 * (-0.0 is 0.0), min_shared >= 0. progress: as quorvel_companion.h states,
 * with total = last - first.
 * The plan is only read: calls on the same plan may run at the same time.
 */
QUORVEL_SPARSE_API int32_t quorvel_chua_like_norm_count(const quorvel_chua_like_norm_plan *plan, int32_t form,
                                                        double min_weight, int32_t min_shared, int32_t first,
                                                        int32_t last, int64_t *counts,
                                                        const quorvel_progress *progress);

/*
 * Turns the counts of the n columns, in column_start[1] ... column_start[n],
 * into the positions where each column begins: sets column_start[0] to 0 and
 * each later element to the sum of the counts before it. Returns the total,
 * column_start[n]: the number of entries rows and values must hold. Returns
 * -1, changing nothing, if n < 0, column_start is NULL, a count is
 * negative, or the total would not fit in an int64_t.
 */
QUORVEL_SPARSE_API int64_t quorvel_sparse_column_starts(int32_t n, int64_t *column_start);

/*
 * Writes each column j in [first, last) of the result in the given form and
 * with the given min_weight and min_shared (all three as counted), in
 * increasing row order, from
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
 * Checked before anything is written: as for quorvel_chua_like_norm_count,
 * and column_start not NULL, never decreasing, column_start[0] >= 0,
 * column_start[last - first] <= capacity, rows and values not NULL when
 * capacity > 0. A column whose entries do not number what column_start
 * gives it (counted with another form, min_weight or min_shared, or
 * positions made otherwise) is found only as it is written: QUORVEL_SPARSE_INVALID_ARGUMENT,
 * with the range's positions up to that column's end written and nothing
 * ever written outside the positions column_start gives the range.
 *
 * Scratch: see the top of this header; on QUORVEL_SPARSE_OUT_OF_MEMORY
 * nothing is written. progress: as quorvel_companion.h states, with
 * total = last - first.
 * Calls on disjoint ranges may run at the same time, into the same arrays.
 */
QUORVEL_SPARSE_API int32_t quorvel_chua_like_norm_fill(const quorvel_chua_like_norm_plan *plan, int32_t form,
                                                       double min_weight, int32_t min_shared, int32_t first,
                                                       int32_t last, const int64_t *column_start, int64_t capacity,
                                                       int32_t *rows, double *values, const quorvel_progress *progress);

/*
 * Splits the columns [0, n) into `parts` consecutive ranges of about equal
 * work for count and fill in the given form: writes parts + 1 bounds,
 * bounds[0] = 0, bounds[parts] = n, never decreasing; range t is
 * [bounds[t], bounds[t+1]), and may be empty. Checked: plan and bounds not
 * NULL, parts >= 1, form UPPER or FULL. Allocates nothing; takes a small
 * part of the time of the count.
 */
QUORVEL_SPARSE_API int32_t quorvel_chua_like_norm_split(const quorvel_chua_like_norm_plan *plan, int32_t form,
                                                        int32_t parts, int32_t *bounds);

/*
 * The most entries each column j in [first, last) of the result in the
 * given form can store, whatever min_weight and min_shared: written to
 * bounds[j - first] (bounds holds last - first elements), for a host that
 * sizes blocks or checks memory before it counts. Column j's bound counts
 * each node other than j whose neighbourhood holds a neighbour of j (for
 * UPPER, each node below j), once for each such neighbour, and is at most
 * n - 1 (j for UPPER): a node sharing several neighbours with j is counted
 * for each, so the bound may be a few times the count.
 * Checked: plan not NULL, form UPPER or FULL, 0 <= first <= last <= n,
 * bounds not NULL unless first == last. Allocates nothing; costs one step
 * for each neighbour of the range's columns (UPPER: one for each column),
 * a small part of the time of the count; the plan is only read.
 */
QUORVEL_SPARSE_API int32_t quorvel_chua_like_norm_entry_bounds(const quorvel_chua_like_norm_plan *plan,
                                                               int32_t form, int32_t first, int32_t last,
                                                               int64_t *bounds);

/*
 * The most entries each column j in [first, last) of the result in the
 * given form can store of the pairs that min_weight and min_shared keep
 * (as quorvel_chua_like_norm_count keeps them): written to bounds[j -
 * first], for a host that sizes the blocks of a pruned call before it
 * counts. Never more than quorvel_chua_like_norm_entry_bounds gives, and
 * equal to it for a call that keeps every pair: each node sharing c
 * neighbours with j is counted c times there, and a pair is kept only with
 * c at least min_shared and at least the fewest common neighbours with
 * which any pair of a neighbourhood of j's size reaches min_weight, so the
 * bound is that count divided by the larger of the two (0 for a column
 * whose size reaches neither).
 * Checked: as for quorvel_chua_like_norm_count (counts read bounds).
 * Allocates nothing; costs what quorvel_chua_like_norm_entry_bounds costs
 * and a few weights a column; the plan is only read.
 */
QUORVEL_SPARSE_API int32_t quorvel_chua_like_norm_kept_bounds(const quorvel_chua_like_norm_plan *plan, int32_t form,
                                                              double min_weight, int32_t min_shared, int32_t first,
                                                              int32_t last, int64_t *bounds);

/*
 * The most bytes quorvel_chua_like_norm_begin holds at once (the plan
 * included) for any graph of n nodes and `entries` stored entries: an upper
 * bound, reached by none in particular, for a host to check before it reads
 * a graph. INT64_MAX where the figure would not fit. Returns -1, and
 * records the fault for quorvel_last_fault, if n or entries is negative.
 * Allocates nothing.
 */
QUORVEL_SPARSE_API int64_t quorvel_chua_like_norm_plan_bytes(int32_t n, int64_t entries);

/*
 * The most bytes one quorvel_chua_like_norm_count or _fill over the columns
 * [first, last) of the plan in the form holds at once besides the caller's
 * arrays, whatever min_weight and min_shared: an upper bound, found from
 * the range's columns in one pass over their neighbourhoods; 0 for an empty
 * range. It is close where no column of the range has a large
 * neighbourhood; where some have, it allows for counting them on bit rows,
 * which the call may find not to pay on this processor. Calls on several ranges at once hold the sum of their figures.
 * Returns -1, and records the fault for quorvel_last_fault, unless plan is
 * not NULL, form is UPPER or FULL and 0 <= first <= last <= n. Allocates
 * nothing; the plan is only read.
 */
QUORVEL_SPARSE_API int64_t quorvel_chua_like_norm_range_bytes(const quorvel_chua_like_norm_plan *plan, int32_t form,
                                                              int32_t first, int32_t last);

/*
 * Releases the plan *plan and everything it holds, and sets *plan to NULL,
 * so that a second call on the same variable does nothing. plan NULL, or
 * *plan NULL, does nothing. No other call may be using the plan.
 */
QUORVEL_SPARSE_API void quorvel_chua_like_norm_end(quorvel_chua_like_norm_plan **plan);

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
 * Checked before anything is written, in one pass over the range: n >= 0,
 * 0 <= first <= last <= n; column_start not NULL, column_start[0] == 0,
 * column_start[n] == entries, and the range's starts within [0, entries]
 * and never decreasing (the starts outside the range are not read, so that
 * a call costs its range only); rows, values and result not NULL when
 * entries > 0, factors not NULL when n > 0; every row index of the range
 * 0 <= row < n.
 */
QUORVEL_SPARSE_API int32_t quorvel_sparse_norm_2(int32_t n, const int64_t *column_start, const int32_t *rows,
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
 * and memory as for quorvel_sparse_norm_2.
 */
QUORVEL_SPARSE_API int32_t quorvel_sparse_norm_lapl_graph(int32_t n, const int64_t *column_start, const int32_t *rows,
                                                          const double *values, int64_t entries, const double *factors,
                                                          int32_t first, int32_t last, double *result);

/* ---- Degrees ----------------------------------------------------------- */

/*
 * The row sums of the n x n matrix, as the degree factors of the hosts use
 * them: sums[i] is row i of the densified matrix added from column 0 to
 * column n - 1, starting from 0.0, each addition rounded to double. Stored
 * duplicates count as their sum, as densifying gives it; unstored entries add
 * nothing. quorvel_dense_row_sums (quorvel_dense.h) gives the same bits for
 * the densified matrix. Checks as for quorvel_sparse_norm_2 over all columns
 * (all starts read), and sums not NULL when n > 0; sums: n doubles, written
 * only on success. Allocates nothing if every column's rows strictly
 * increase; otherwise 20 n bytes of scratch for the duplicates, with
 * QUORVEL_SPARSE_OUT_OF_MEMORY, sums unchanged, if that fails.
 */
QUORVEL_SPARSE_API int32_t quorvel_sparse_row_sums(int32_t n, const int64_t *column_start, const int32_t *rows,
                                                   const double *values, int64_t entries, double *sums);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_SPARSE_H */
