// A load whose value is not used, to bring a line into the cache ahead of
// need where a prefetch would not do.
#pragma once

namespace quorvel {

// On the virtual machines we measure, a prefetch whose page is not in the
// translation cache is dropped, and on a large graph numbered at random
// nearly every one is; a load walks the page tables and is kept.
template <class T> inline void touch(const T &value) { asm volatile("" ::"r"(value)); }

} // namespace quorvel
