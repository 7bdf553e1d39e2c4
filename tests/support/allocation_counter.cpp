/*
 * Counts heap calls in process-wide atomics and can make a chosen one fail. In the plain build
 * each allocating function first asks whether it must fail, then calls the C library, then records
 * the block's usable size; in sanitizer builds hooks record the calls without sizes. A
 * CountedScope resets the shared state and switches counting on, and its destructor switches it
 * off. The state is shared by all scopes, so a second scope opened inside a first would wipe its
 * counts.
 */
#include "support/allocation_counter.h"

#include <atomic>
#include <cstddef>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVEL_TEST_SANITIZED 1
// From the sanitizer runtime's allocator interface.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, std::size_t),
                                                         void (*)(const volatile void *));
#endif

namespace quorvel_test {
namespace {

// These atomics are initialised at compile time, so the allocation functions can use them during
// program start, before any constructor has run.
std::atomic<bool> counting{false};
std::atomic<long> allocated{0};
std::atomic<long> released{0};
std::atomic<long> live_bytes{0};
std::atomic<long> most_bytes{0};
// Allocations left before one fails; negative: none fails.
std::atomic<long> successes_left{-1};
std::atomic<bool> failure_injected{false};

// Runs inside malloc, so nothing here may allocate, or it would call itself.
void note_allocation(std::size_t bytes = 0)
{
    if (!counting.load(std::memory_order_relaxed))
        return;
    allocated.fetch_add(1, std::memory_order_relaxed);
    // fetch_add returns the value before the addition; with 100 bytes live and 48 added, `now` is
    // 148.
    const long now = live_bytes.fetch_add(static_cast<long>(bytes), std::memory_order_relaxed) + static_cast<long>(bytes);
    long most = most_bytes.load(std::memory_order_relaxed);
    // A failed exchange reloads `most`, so the loop ends as soon as another thread has recorded a
    // peak at least as high.
    while (now > most && !most_bytes.compare_exchange_weak(most, now, std::memory_order_relaxed))
        ;
}

void note_release(std::size_t bytes = 0)
{
    if (!counting.load(std::memory_order_relaxed))
        return;
    released.fetch_add(1, std::memory_order_relaxed);
    live_bytes.fetch_sub(static_cast<long>(bytes), std::memory_order_relaxed);
}

#if !defined(QUORVEL_TEST_SANITIZED)
// Counts down to the failure. After fail_after(2) the counter goes 2, 1, 0 over two successes; the
// third call finds 0, leaves -1 and fails, and the negative value lets later calls through.
bool this_allocation_fails()
{
    if (!counting.load(std::memory_order_relaxed))
        return false;
    long left = successes_left.load(std::memory_order_relaxed);
    while (left >= 0 && !successes_left.compare_exchange_weak(left, left - 1))
        ;
    // `left` still holds the value from before the decrement. The exchange lets only one thread
    // take the 0, so one request fails one allocation.
    if (left != 0)
        return false;
    failure_injected = true;
    return true;
}
#else
void on_malloc(const volatile void *, std::size_t) { note_allocation(); }
void on_free(const volatile void *) { note_release(); }
// Exists for its initialiser, which registers the hooks at program start.
[[maybe_unused]] const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
#endif

} // namespace

CountedScope::CountedScope()
{
    allocated = 0;
    released = 0;
    live_bytes = 0;
    most_bytes = 0;
    successes_left = -1;
    failure_injected = false;
    // Switched on last, so no allocation is counted before the reset is complete.
    counting = true;
}

CountedScope::~CountedScope()
{
    counting = false;
    successes_left = -1;
}

long CountedScope::allocations() const { return allocated.load(); }
long CountedScope::releases() const { return released.load(); }
long CountedScope::peak_bytes() const { return most_bytes.load(); }
void CountedScope::fail_after(long successes) { successes_left = successes; }
bool CountedScope::failed() const { return failure_injected.load(); }

bool can_inject_failures()
{
#if defined(QUORVEL_TEST_SANITIZED)
    return false;
#else
    return true;
#endif
}

bool can_count_bytes()
{
    return can_inject_failures();
}

} // namespace quorvel_test

#if !defined(QUORVEL_TEST_SANITIZED)
// The C library's own allocator, under the names glibc exports for it.
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void __libc_free(void *);

void *malloc(std::size_t size)
{
    if (quorvel_test::this_allocation_fails())
        return nullptr;
    void *block = __libc_malloc(size);
    // Only successful calls count. The usable size may exceed the requested one, but free can ask
    // for the same figure again, so additions and subtractions match.
    if (block != nullptr)
        quorvel_test::note_allocation(malloc_usable_size(block));
    return block;
}

void *calloc(std::size_t count, std::size_t size)
{
    if (quorvel_test::this_allocation_fails())
        return nullptr;
    void *block = __libc_calloc(count, size);
    if (block != nullptr)
        quorvel_test::note_allocation(malloc_usable_size(block));
    return block;
}

// Counted as a release of the old block (if any) and an allocation of the new.
void *realloc(void *old, std::size_t size)
{
    // Returning before the C library is called leaves the old block valid, as callers of a failed
    // realloc expect.
    if (quorvel_test::this_allocation_fails())
        return nullptr;
    // Read beforehand, because the old block may no longer exist after the call.
    const std::size_t old_bytes = old != nullptr ? malloc_usable_size(old) : 0;
    void *block = __libc_realloc(old, size);
    if (block != nullptr) {
        if (old != nullptr)
            quorvel_test::note_release(old_bytes);
        quorvel_test::note_allocation(malloc_usable_size(block));
    }
    return block;
}

void free(void *block)
{
    // The size must be read before the block is given back; freeing null is not counted.
    if (block != nullptr)
        quorvel_test::note_release(malloc_usable_size(block));
    __libc_free(block);
}
}
#endif
