// The id of a call written by blocks, which each block carries, so that a
// block left by another call is told apart. From the system's random
// source, not R's generator, whose state is the user's.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <cstdio>
#include <random>

#include "r_entries.h"

SEXP call_run_id()
{
    std::random_device source;
    char id[33];
    for (int k = 0; k < 32; k += 8)
        std::snprintf(id + k, 9, "%08x", static_cast<unsigned>(source()));
    return Rf_mkString(id);
}
