// A load whose value is not used, to bring a line into the cache ahead of
// need where a prefetch would not do.
#pragma once

namespace quorvel {

// A prefetch is a hint the processor may drop, when its page is not in the
// translation cache or the core has no room for another miss, and on a
// large graph numbered at random many are; a load is always carried out.
// It costs more than a prefetch, though: until its line arrives nothing
// after it retires, so it pays only close ahead of need.
template <class T> inline void touch(const T &value) { asm volatile("" ::"r"(value)); }

} // namespace quorvel
