#include "module/last_fault.h"

#include "module/sparse_export.h"

#if defined(_WIN32)
#include <windows.h>

#include <atomic>
#endif

namespace quorvel {
namespace {

#if defined(_WIN32)
// The system's own thread slots: the toolchain's thread_local would bring
// in a threads library beside the system's DLLs. The slot is taken on the
// first refusal, once even when threads race, and never given back: a
// library loaded again takes another.
constinit std::atomic<DWORD> fault_slot{TLS_OUT_OF_INDEXES};

DWORD slot()
{
    const DWORD taken = fault_slot.load(std::memory_order_acquire);
    if (taken != TLS_OUT_OF_INDEXES)
        return taken;
    const DWORD made = TlsAlloc();
    DWORD expected = TLS_OUT_OF_INDEXES;
    if (made == TLS_OUT_OF_INDEXES || fault_slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
        return made;
    TlsFree(made);
    return expected;
}

void store(const char *check)
{
    const DWORD at = slot();
    if (at != TLS_OUT_OF_INDEXES)
        TlsSetValue(at, const_cast<char *>(check));
}

const char *stored()
{
    const DWORD at = fault_slot.load(std::memory_order_acquire);
    return at == TLS_OUT_OF_INDEXES ? nullptr : static_cast<const char *>(TlsGetValue(at));
}
#else
// Constant-initialised and trivially destroyed: neither loading nor
// unloading nor a thread's end runs code for it. On x86-64 the build asks
// for TLS descriptors here, so that reaching it needs no function of the
// dynamic loader's, whose library would otherwise join the C library as a
// dependency.
constinit thread_local const char *last_check = nullptr;

void store(const char *check) { last_check = check; }
const char *stored() { return last_check; }
#endif

} // namespace

std::int32_t refuse(const char *check)
{
    store(check);
    return QUORVEL_SPARSE_INVALID_ARGUMENT;
}

const char *last_fault()
{
    const char *check = stored();
    return check == nullptr ? "" : check;
}

} // namespace quorvel
