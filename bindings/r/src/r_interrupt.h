// Lets the sparse library's long calls be interrupted from R (Ctrl-C,
// setTimeLimit) without R's error unwinding, a longjmp, passing through the
// library's frames, which would leak its scratch:
// - the progress report the library calls between blocks of columns asks R
//   whether an interrupt or a time limit is due, and catches R's jump right
//   there, in the report itself;
// - the report then returns non-zero, so the library stops, frees what it
//   holds and returns QUORVEL_SPARSE_CANCELLED;
// - once the library has returned, resume() continues R's jump, with R's
//   own message ("reached elapsed time limit") or its interrupt.
// Only R's thread may ask: threads started by the glue use a plain flag.
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

#include <chrono>
#include <csetjmp>
#include <cstdint>

#include "include/quorvel_sparse.h"

class Interruption {
public:
    // token: from R_MakeUnwindCont(), protected by the caller for as long
    // as this object lives.
    explicit Interruption(SEXP token);
    Interruption(const Interruption &) = delete; // progress() points at this object
    Interruption &operator=(const Interruption &) = delete;

    // For the library's calls on R's thread.
    const quorvel_progress *progress() const { return &progress_; }

    // Asks R now (on R's thread only) whether to stop; true once R has
    // jumped, after which it no longer asks.
    bool ask();

    // As ask, but asks R at most every few milliseconds, since the library
    // may report after every small block.
    bool ask_now_and_then();

    bool caught() const { return caught_; }

    // Continues R's jump that ask caught. Call it after the library has
    // returned and nothing but R's garbage collector holds memory.
    [[noreturn]] void resume() const { R_ContinueUnwind(token_); }

private:
    static int32_t report(void *context, int64_t done, int64_t total);
    static void after_asking(void *context, Rboolean jumped);

    SEXP token_;
    bool caught_ = false;
    std::jmp_buf *back_ = nullptr;
    std::chrono::steady_clock::time_point next_;
    quorvel_progress progress_;
};

// Stops the call once the library has returned: resumes R's jump if ask
// caught one, else stops for a status other than OK as check_status does.
void finish(int32_t status, const Interruption &interruption, const char *caller, const char *what);
