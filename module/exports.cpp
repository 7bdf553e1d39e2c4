// The module's eight exports, all of them: the only way into the library
// for a host that loads it. Each reads its dimension once, returns at once
// when there is nothing to do, and hands the work to a routine of
// lists/lists.h or normalise/dense/dense.h.
#include "module/export.h" // first: it marks the declarations for export

#include <cstddef>
#include <limits>

#include "lists/sentinel.h"
#include "lists/lists.h"
#include "normalise/dense/dense.h"
#include "normalise/common/matrix.h"

extern "C" {

list_node *init_list(void)
{
    return quorvel::make_sentinel();
}

list_node *head_insert(list_node *list, int32_t key)
{
    return quorvel::prepend_key(list, key);
}

void free_list(list_node *list)
{
    quorvel::release_list(list);
}

int32_t find_list(list_node *list, int32_t key)
{
    return quorvel::holds_key(list, key) ? 1 : 0;
}

int32_t n_common(list_node *a, list_node *b)
{
    return quorvel::count_common_keys(a, b);
}

void chua_like_norm(double *matrix, const int32_t *n_address)
{
    const int32_t n = *n_address;
    if (n <= 0)
        return;
    // The weights do not need the sentinel, but a call with work to do makes
    // it, as init_list would (and, like init_list, leaves it missing if even
    // that node cannot be allocated).
    quorvel::make_sentinel();

    if (!quorvel::write_shared_neighbour_weights(matrix, matrix, n)) {
        // Out of memory: no successful call can leave a NaN, so a host that
        // looks can tell.
        const std::size_t elements = quorvel::position(0, n, n);
        for (std::size_t e = 0; e < elements; ++e)
            matrix[e] = std::numeric_limits<double>::quiet_NaN();
    }
}

void norm_2(double *matrix, const double *factors, const int32_t *n_address)
{
    const int32_t n = *n_address;
    if (n <= 0)
        return;
    quorvel::write_norm_2(matrix, factors, matrix, n);
}

void norm_lapl_graph(double *matrix, const double *factors, const int32_t *n_address)
{
    const int32_t n = *n_address;
    if (n <= 0)
        return;
    quorvel::write_norm_lapl_graph(matrix, factors, matrix, n);
}

} // extern "C"
