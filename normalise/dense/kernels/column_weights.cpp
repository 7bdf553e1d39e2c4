/*
 * Weighs a column one node at a time.
 */
#include "normalise/dense/kernels/column_weights.h"

namespace quorvel {

void weigh_column_portable(double *to, CommonCounts column)
{
    for (std::int64_t j = 0; j < column.n; ++j) {
        to[j] = weight_of(column, j);
        // Cleared only after weight_of has read it.
        column.common[j] = 0;
    }
}

} // namespace quorvel
