// The index-list operations behind the exports (lists/index_lists.cpp).
#pragma once

#include <cstdint>

#include "quorvel.h"

namespace quorvel {

// A new node holding key, ahead of list; null if it cannot be allocated.
list_node *prepend_key(list_node *list, std::int32_t key);

// Releases the nodes of list up to its end (the sentinel, or null).
void release_list(list_node *list);

// Whether a node of list holds key.
bool holds_key(const list_node *list, std::int32_t key);

// How many nodes of a hold a key that occurs in b.
std::int32_t count_common_keys(const list_node *a, const list_node *b);

} // namespace quorvel
