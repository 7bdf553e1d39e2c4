/*
 * quorvel_companion.h - what every routine of the companion library shares:
 * its statuses and their sentences, the fault of a refused call, and
 * progress with cancellation. quorvel_sparse.h (the routines on sparse
 * matrices) and quorvel_dense.h (the dense routines of quorvel.h with
 * checks, progress and cancellation) include it; a host includes either.
 *
 * The companion library is libQuorvelSparse.so.2 (QuorvelSparse.dll on
 * Windows), built from the same sources as the Quorvel module: its routines
 * give the bits the module's give.
 *
 * Bad input. Nothing a caller hands over is trusted beyond what a C function
 * cannot check (that an array is as long as the arguments say). Each
 * function checks its arguments once, before it writes anything, and
 * returns QUORVEL_SPARSE_INVALID_ARGUMENT (the functions that return a
 * count or a size: -1) with every output unchanged and no memory held if
 * any check fails; its comment lists the checks, and quorvel_last_fault
 * then names the one that failed.
 *
 * Functions that allocate return QUORVEL_SPARSE_OUT_OF_MEMORY when an
 * allocation fails; they then leave every output as their comment says and
 * hold no memory.
 *
 * Every result that is not a NaN is exact to the bit. A NaN result is a quiet
 * NaN whose sign and payload are not specified.
 */
#ifndef QUORVEL_COMPANION_H
#define QUORVEL_COMPANION_H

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
 * A sentence for a status, such as "out of memory: an allocation failed,
 * and nothing was kept"; for a number that is no status, "not a status of
 * this library". Static text, never NULL.
 */
QUORVEL_SPARSE_API const char *quorvel_status_text(int32_t status);

/*
 * Which check the calling thread's last refused call failed (the last call
 * that returned QUORVEL_SPARSE_INVALID_ARGUMENT, or -1 from a function that
 * returns a count or a size), as a phrase that names the argument at
 * fault, for instance "a row index lies outside 0 .. n - 1" or "min_shared
 * is negative"; "" if no call of this thread has been refused. Calls that
 * succeed leave it as it was; each thread has its own, so threads calling
 * at once each learn their own. Static text, never NULL.
 */
QUORVEL_SPARSE_API const char *quorvel_last_fault(void);

/*
 * Progress and cancellation. A function that takes a quorvel_progress calls
 * report(context, done, total) from the calling thread after each block of
 * columns (a few hundred at most), with done of
 * total columns of its range finished (done == total on the last call; an
 * empty range reports 0 of 0 once). If report returns non-zero, the
 * function stops at once, releases its scratch and returns
 * QUORVEL_SPARSE_CANCELLED (even after the last block); what it had written
 * to its outputs by then is unspecified. A null quorvel_progress, or a null
 * report, means no calls. Progress changes no bit of any result.
 */
typedef struct quorvel_progress {
    int32_t (*report)(void *context, int64_t done, int64_t total);
    void *context;
} quorvel_progress;

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_COMPANION_H */
