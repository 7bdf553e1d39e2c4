// The sentinel: the one node that ends every index list, made on first need.
#pragma once

#include "quorvel.h"

namespace quorvel {

// Returns the sentinel, making it if it is missing. Exactly one node is ever
// made, however many threads race here; returns null, with no sentinel made,
// if the node cannot be allocated.
list_node *make_sentinel();

// The address at which a walk that begins now must stop: the sentinel, or
// null while there is none.
list_node *list_end();

} // namespace quorvel
