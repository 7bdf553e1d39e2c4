// Giving up the processor while another thread finishes a short job.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

namespace quorvel {

inline void yield_thread()
{
#if defined(_WIN32)
    SwitchToThread();
#else
    sched_yield();
#endif
}

} // namespace quorvel
