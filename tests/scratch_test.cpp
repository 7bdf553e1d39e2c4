// The library's scratch asks for huge pages on large blocks, and keeps the
// advice when a block is grown: read back from the kernel's own account of
// the process's mappings (the "hg" flag of /proc/self/smaps), where the
// system reports advice at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "normalise/common/scratch.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Whether the mapping that holds `address` was advised to use huge pages;
// false where the kernel does not say.
bool advised_huge(const void *address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t low = 0, high = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> low >> dash >> high && dash == '-') {
            inside = low <= at && at < high;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line.find(" hg") != std::string::npos;
    }
    return false;
}

constexpr std::size_t mib = std::size_t{1} << 20;

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// Whether advice given by hand shows in /proc/self/smaps: not under an
// emulator that runs the test for another processor, nor where the kernel
// has no huge pages.
bool system_reports_advice()
{
    const std::size_t bytes = 8 * mib;
    void *mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    char *aligned = reinterpret_cast<char *>((reinterpret_cast<std::uintptr_t>(mapped) + 2 * mib - 1) & ~(2 * mib - 1));
    const bool reported = madvise(aligned, 2 * mib, MADV_HUGEPAGE) == 0 && advised_huge(aligned);
    munmap(mapped, bytes);
    return reported;
}
#endif

// A byte well inside the block, past its first 2 MiB boundary.
const void *interior(const quorvel::Scratch<char> &block) { return block.get() + 4 * mib; }

TEST(Scratch, LargeBlocksAskForHugePages)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (!system_reports_advice())
        GTEST_SKIP() << "this system does not report huge-page advice (an emulator, or no huge pages)";
#else
    GTEST_SKIP() << "huge pages are asked for on Linux only";
#endif
    struct Case {
        const char *name;
        std::size_t allocated, resized; // resized 0: not resized
        bool advised;
    };
    for (const Case &c : {Case{"large", 64 * mib, 0, true}, Case{"grown_to_large", mib, 64 * mib, true},
                          Case{"small", 6 * mib, 0, false}}) {
        SCOPED_TRACE(c.name);
        quorvel::Scratch<char> block(c.allocated);
        ASSERT_TRUE(block);
        block[0] = 7;
        if (c.resized != 0) {
            ASSERT_TRUE(block.resize(c.resized));
        }
        EXPECT_EQ(block[0], 7);
        EXPECT_EQ(advised_huge(interior(block)), c.advised);
    }
}

} // namespace
