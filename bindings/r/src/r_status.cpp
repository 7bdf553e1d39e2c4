/*
 * Turns a sparse-library status into either a plain return or an R error.
 */
#include "r_status.h"

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "include/quorvel_sparse.h"

void check_status(int32_t status, const char *caller, const char *what)
{
    switch (status) {
    case QUORVEL_SPARSE_OK:
        return;
    case QUORVEL_SPARSE_OUT_OF_MEMORY:
        // Rf_errorcall jumps out to R and never returns, so these cases need no break to avoid
        // falling through.
        Rf_errorcall(R_NilValue, "%s: not enough memory for %s", caller, what);
    case QUORVEL_SPARSE_INVALID_ARGUMENT:
        Rf_errorcall(R_NilValue, "%s: W's structure is malformed (the library refused it)", caller);
    default:
        Rf_errorcall(R_NilValue, "%s: the library stopped with status %d", caller, static_cast<int>(status));
    }
}
