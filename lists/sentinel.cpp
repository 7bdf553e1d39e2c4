#include "lists/sentinel.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "lists/yield.h"

namespace quorvel {
namespace {

// The module's only state. Constant-initialised to null, so loading runs no
// code; unloading drops it and leaves the node allocated, and a module loaded
// again starts with no sentinel.
constinit std::atomic<list_node *> list_sentinel{nullptr};

// Held in list_sentinel while one thread allocates the node, so that racing
// threads wait for it instead of allocating a second one.
list_node *being_made()
{
    return reinterpret_cast<list_node *>(std::uintptr_t{1});
}

} // namespace

list_node *list_end()
{
    list_node *end = list_sentinel.load(std::memory_order_acquire);
    return end == being_made() ? nullptr : end;
}

list_node *make_sentinel()
{
    list_node *seen = list_sentinel.load(std::memory_order_acquire);
    for (;;) {
        if (seen != nullptr && seen != being_made())
            return seen;
        if (seen == nullptr) {
            if (list_sentinel.compare_exchange_weak(seen, being_made(), std::memory_order_acquire)) {
                auto *node = static_cast<list_node *>(std::malloc(sizeof(list_node)));
                if (node != nullptr) {
                    node->key = 0;
                    node->next = node;
                }
                // Release: whoever sees the address also sees key and next.
                // On failure this puts null back, and a later call tries again.
                list_sentinel.store(node, std::memory_order_release);
                return node;
            }
            continue;
        }
        yield_thread();
        seen = list_sentinel.load(std::memory_order_acquire);
    }
}

} // namespace quorvel
