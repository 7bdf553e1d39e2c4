/*
 * quorvel.h - normalisation routines for the weighted adjacency matrix of a
 * graph, and the integer index lists they are built on.
 *
 * Every export is a plain C function with an undecorated name. The module
 * keeps one piece of state, the sentinel node that ends every index list; it
 * needs no initialisation call, and any export may be the first call after
 * loading. The library starts no threads, prints nothing and reads no files.
 *
 * Matrices are n x n doubles in column-major order: the element in row r of
 * column c is at position r + c*n, counted in 64-bit arithmetic. A matrix
 * must be aligned as a double is, to 8 bytes: the stores that large results
 * are written with align themselves to the matrix's elements, and fault on
 * a matrix that is not.
 *
 * Inputs are trusted: no export checks its arguments beyond what each comment
 * below states, and none reports an error.
 *
 * Every result that is not a NaN is exact to the bit. A NaN result is a quiet
 * NaN whose sign and payload are not specified: where both operands of a
 * product are NaN, which one the processor passes on depends on their order,
 * and that order is the compiler's to choose.
 */
#ifndef QUORVEL_H
#define QUORVEL_H

#include <stdint.h>

/* Empty for users of this header; the module's own build defines it. */
#ifndef QUORVEL_API
#define QUORVEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A node of an index list. A list is known by the address of its first node
 * and ends at the sentinel; the empty list is the sentinel itself. Nodes are
 * never changed after they are made, so lists may share a tail.
 */
typedef struct list_node {
    int32_t key;
    struct list_node *next;
} list_node;

/* ---- Index lists: arguments and results pass by value. ----------------- */

/*
 * Returns the empty list, which is the sentinel. The first call makes the
 * sentinel (one node from malloc, never released while the module is loaded);
 * later calls return the same address and allocate nothing. Safe to call from
 * many threads at once: the sentinel is made exactly once.
 *
 * If the node cannot be allocated, returns NULL and makes no sentinel; NULL is
 * then the empty list, as it is before any sentinel exists, and a later call
 * tries again.
 */
QUORVEL_API list_node *init_list(void);

/*
 * Prepends key to list and returns the new head: one node from malloc whose
 * next is list. The list passed in is neither read nor changed, so any
 * address, NULL included, is accepted; the caller owns the new node until it
 * passes a head that reaches it to free_list. Never makes the sentinel.
 *
 * If the node cannot be allocated, returns NULL and list stays as it was (and
 * still owned by the caller).
 */
QUORVEL_API list_node *head_insert(list_node *list, int32_t key);

/*
 * Releases every node from list up to the end of the list (the sentinel, or
 * NULL), a tail shared with other lists included; afterwards no list that
 * shared those nodes may be used. The sentinel itself is never released.
 * Must not run while another call walks any of these nodes.
 */
QUORVEL_API void free_list(list_node *list);

/*
 * Returns 1 if a node of list holds key, else 0. The sentinel's key is never
 * a member. Walks only read, so several threads may search one list at once.
 */
QUORVEL_API int32_t find_list(list_node *list, int32_t key);

/*
 * Returns the number of nodes of a whose key occurs somewhere in b. A key that
 * occurs twice in a counts twice; occurring twice in b counts once per node of
 * a. So n_common(a, b) equals n_common(b, a) when neither list repeats a key.
 */
QUORVEL_API int32_t n_common(list_node *a, list_node *b);

/*
 * Every walk (free_list, find_list, n_common) ends at the sentinel that exists
 * when the call begins, and also at NULL: a list built by head_insert onto
 * NULL before the sentinel existed stays usable after it has been made.
 */

/* ---- Matrix routines: every argument passes by address. ---------------- */

/*
 * Replaces matrix by its shared-neighbour similarity. Only the sign of each
 * off-diagonal element matters: a value greater than zero (+inf and
 * subnormals included) is an edge; zero, -0.0, negatives and NaN are not. The
 * input diagonal is ignored and every node is its own neighbour. Node k's
 * neighbourhood is read from column k. For nodes j != k sharing c neighbours,
 * with deg the size of a neighbourhood, the result is
 *     (2c / (deg_k + c + 1)) * (2c / (deg_j + c + 1)),
 * each quotient rounded to double before the product. The result is
 * symmetric, its diagonal is +0.0, every element lies in [0, 1).
 *
 * matrix: n*n doubles, read and overwritten. n: read once, never written; if
 * *n <= 0 the call returns at once, touching nothing and allocating nothing.
 * A call with *n >= 1 makes the sentinel as init_list does, if it is missing.
 * Scratch memory comes from malloc and is released before the call returns:
 * about the larger of 4 bytes per positive element (8 where the pattern is
 * not symmetric) and n*n/8 bytes, plus O(n). If it cannot be allocated, every element of matrix is set to a
 * quiet NaN, which no successful call produces.
 */
QUORVEL_API void chua_like_norm(double *matrix, const int32_t *n);

/*
 * Multiplies each element by the factor of its row: w * factors[row].
 *
 * matrix: n*n doubles, read and overwritten. factors: n doubles, only read,
 * and must not overlap matrix: the elements are rewritten in memory order,
 * several columns at a time, so a factor that lies in the matrix is read
 * before its rewriting by some elements and after it by others
 * (norm_2(W, W, &n) gives rows that match neither loop order).
 * n: read once, never written; if *n <= 0 the call returns at once, reading
 * neither matrix nor factors. Allocates nothing.
 */
QUORVEL_API void norm_2(double *matrix, const double *factors, const int32_t *n);

/*
 * Multiplies each element by the factors of its row and of its column:
 * (w * factors[row]) * factors[column], rounded after each multiplication in
 * that order, so the two elements of a symmetric pair may differ in the last
 * bit. Zero, infinite and NaN factors are multiplied in like any other.
 *
 * matrix: n*n doubles, read and overwritten. factors: n doubles, only read,
 * and must not overlap matrix (as for norm_2). n: read once, never written;
 * if *n <= 0 the call returns at once, reading neither matrix nor factors.
 * Allocates nothing.
 */
QUORVEL_API void norm_lapl_graph(double *matrix, const double *factors, const int32_t *n);

/*
 * Concurrency: calls on disjoint matrices and disjoint lists may run at the
 * same time in different threads; one matrix must not be passed to two calls
 * at once. Factor vectors and dimensions are only read and may be shared.
 */

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_H */
