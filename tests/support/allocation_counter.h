// Counts the heap blocks that the process allocates and releases while a
// CountedScope is alive, and can make an allocation fail on demand.
//
// In the plain build the test executable defines malloc, calloc, realloc and
// free itself, forwarding to the C library's own, so the module's calls land
// here. Sanitizer builds replace malloc already; there the counts come from
// the sanitizer's allocation hooks and failures cannot be injected.
#pragma once

namespace quorvel_test {

class CountedScope {
public:
    CountedScope();
    ~CountedScope();
    CountedScope(const CountedScope &) = delete;
    CountedScope &operator=(const CountedScope &) = delete;

    long allocations() const;
    long releases() const;
    long live() const { return allocations() - releases(); }

    // The most bytes that blocks allocated in this scope held at once.
    // Zero in sanitizer builds, which do not tell the size of a release.
    long peak_bytes() const;

    // Lets the next `successes` allocations succeed and fails the one after
    // them; later ones succeed again.
    void fail_after(long successes);

    // Whether the failure asked for by fail_after has happened.
    bool failed() const;
};

// False in sanitizer builds, where fail_after does nothing.
bool can_inject_failures();

// False in sanitizer builds, where peak_bytes is always zero.
bool can_count_bytes();

} // namespace quorvel_test

// Skips the current test, visibly, where failures cannot be injected.
#define QUORVEL_REQUIRE_FAILURE_INJECTION()                                                        \
    do {                                                                                           \
        if (!quorvel_test::can_inject_failures())                                                  \
            GTEST_SKIP() << "failure injection needs the build without sanitizers";                \
    } while (0)
