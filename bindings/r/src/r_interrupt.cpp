#include "r_interrupt.h"

#include "r_status.h"

#include <R_ext/Utils.h>

namespace {

// R's check for an interrupt or an elapsed time limit, which longjmps when
// one is due; R_UnwindProtect below catches that jump.
SEXP ask_r(void *) {
    R_CheckUserInterrupt();
    return R_NilValue;
}

// Asking R costs microseconds, a block of the library's may take less.
constexpr std::chrono::milliseconds asking_interval{20};

} // namespace

Interruption::Interruption(SEXP token)
    : token_(token), next_(std::chrono::steady_clock::now()), progress_{report, this}
{
}

// R has already closed its own context when it calls this with jumped set,
// so jumping back into ask from here leaves R's state as R_UnwindProtect
// expects it; resume() later continues the jump it saved in the token.
void Interruption::after_asking(void *context, Rboolean jumped)
{
    auto *self = static_cast<Interruption *>(context);
    if (jumped) {
        self->caught_ = true;
        std::longjmp(*self->back_, 1);
    }
}

bool Interruption::ask()
{
    if (caught_)
        return true;
    std::jmp_buf back;
    back_ = &back;
    if (setjmp(back) == 0)
        R_UnwindProtect(ask_r, nullptr, after_asking, this, token_);
    return caught_;
}

bool Interruption::ask_now_and_then()
{
    if (caught_)
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_)
        return false;
    next_ = now + asking_interval;
    return ask();
}

int32_t Interruption::report(void *context, int64_t, int64_t)
{
    return static_cast<Interruption *>(context)->ask_now_and_then() ? 1 : 0;
}

void finish(int32_t status, const Interruption &interruption, const char *caller, const char *what)
{
    if (interruption.caught())
        interruption.resume();
    check_status(status, caller, what);
}
