// The index-list operations. Every walk stops at the sentinel that exists
// when the call begins, and also at null: a list prepended onto null before
// the sentinel was made ends there, and must not become a read through null
// once some other call has made the sentinel.
#include <cstdlib>

#include "lists/sentinel.h"
#include "lists/lists.h"

namespace quorvel {
namespace {

bool is_end(const list_node *node, const list_node *end)
{
    return node == end || node == nullptr;
}

} // namespace

list_node *prepend_key(list_node *list, std::int32_t key)
{
    auto *node = static_cast<list_node *>(std::malloc(sizeof(list_node)));
    if (node == nullptr)
        return nullptr;
    node->key = key;
    node->next = list;
    return node;
}

void release_list(list_node *list)
{
    const list_node *end = list_end();
    while (!is_end(list, end)) {
        list_node *next = list->next;
        std::free(list);
        list = next;
    }
}

bool holds_key(const list_node *list, std::int32_t key)
{
    const list_node *end = list_end();
    for (const list_node *node = list; !is_end(node, end); node = node->next)
        if (node->key == key)
            return true;
    return false;
}

std::int32_t count_common_keys(const list_node *a, const list_node *b)
{
    const list_node *end = list_end();
    std::int32_t count = 0;
    for (const list_node *x = a; !is_end(x, end); x = x->next) {
        for (const list_node *y = b; !is_end(y, end); y = y->next) {
            if (y->key == x->key) {
                ++count;
                break;
            }
        }
    }
    return count;
}

} // namespace quorvel
