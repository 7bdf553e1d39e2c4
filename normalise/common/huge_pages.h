// Large scratch on huge pages where the system offers them on request.
//
// The plan's arrays and the fill's counters are read at random over tens or
// hundreds of megabytes: on 4 KiB pages nearly every such read also misses
// the translation cache and waits for a page walk, and a fresh block costs
// a page fault every 4 KiB. Asked for, Linux backs the 2 MiB-aligned part
// of a block with 2 MiB pages; the block itself stays malloc's, so freeing
// it, and counting allocations in tests, work as before.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorvel {

// Below this a block holds few huge pages, and asking costs more than the
// page walks it saves.
constexpr std::size_t huge_pages_from_bytes = std::size_t{8} << 20;

// Advice only: where it is refused, or the system has no such pages, the
// block is as good on small ones.
inline void ask_for_huge_pages([[maybe_unused]] void *block, [[maybe_unused]] std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    if (block == nullptr || bytes < huge_pages_from_bytes)
        return;
    const auto first = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t start = (first + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (first + bytes) & ~(huge - 1);
    if (start < end)
        madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#endif
}

} // namespace quorvel
