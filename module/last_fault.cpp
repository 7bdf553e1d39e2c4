#include "module/last_fault.h"

#include "module/sparse_export.h"

namespace quorvel {
namespace {

// Constant-initialised and trivially destroyed: a thread that never fails
// costs nothing, and neither loading nor unloading runs code for it. On
// x86-64 the build asks for TLS descriptors here, so that the access needs
// no function of the dynamic loader's (the library's one dependency stays
// the C library).
struct Fault {
    const char *function;
    const char *check;
    char sentence[160];
};
constinit thread_local Fault fault = {nullptr, nullptr, {}};

// Appends `text` to `to` from `at`, keeping the last byte for the
// terminating zero; returns where it stopped.
unsigned append(char *to, unsigned at, unsigned capacity, const char *text)
{
    while (*text != '\0' && at + 1 < capacity)
        to[at++] = *text++;
    return at;
}

} // namespace

std::int32_t refuse(const char *function, const char *check)
{
    fault.function = function;
    fault.check = check;
    return QUORVEL_SPARSE_INVALID_ARGUMENT;
}

const char *last_fault()
{
    if (fault.function == nullptr)
        return "";
    // Written when asked for, not at each refusal: refusing stays two stores.
    const unsigned capacity = sizeof fault.sentence;
    unsigned at = append(fault.sentence, 0, capacity, fault.function);
    at = append(fault.sentence, at, capacity, ": ");
    at = append(fault.sentence, at, capacity, fault.check);
    fault.sentence[at] = '\0';
    return fault.sentence;
}

} // namespace quorvel
