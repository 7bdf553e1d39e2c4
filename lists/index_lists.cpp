// The index-list exports. Every walk stops at the sentinel that exists when
// the call begins, and also at null: a list prepended onto null before the
// sentinel was made ends there, and must not become a read through null once
// some other call has made the sentinel.
#include <cstdlib>

#include "lists/sentinel.h"

namespace {

bool is_end(const list_node *node, const list_node *end)
{
    return node == end || node == nullptr;
}

} // namespace

extern "C" {

list_node *init_list(void)
{
    return quorvel::make_sentinel();
}

list_node *head_insert(list_node *list, int32_t key)
{
    auto *node = static_cast<list_node *>(std::malloc(sizeof(list_node)));
    if (node == nullptr)
        return nullptr;
    node->key = key;
    node->next = list;
    return node;
}

void free_list(list_node *list)
{
    const list_node *end = quorvel::list_end();
    while (!is_end(list, end)) {
        list_node *next = list->next;
        std::free(list);
        list = next;
    }
}

int32_t find_list(list_node *list, int32_t key)
{
    const list_node *end = quorvel::list_end();
    for (const list_node *node = list; !is_end(node, end); node = node->next)
        if (node->key == key)
            return 1;
    return 0;
}

int32_t n_common(list_node *a, list_node *b)
{
    const list_node *end = quorvel::list_end();
    int32_t count = 0;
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

} // extern "C"
