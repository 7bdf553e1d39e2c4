/*
 * Weighs a column with ordinary stores, so its fence can be empty.
 */
#include "normalise/kernels/column_weights.h"

#include <cstring>

namespace quorvel {

void weigh_column_portable(double *to, CommonCounts column)
{
    // Copies count weights, not eight: the column may fill its end lines only partly.
    weigh_column_by_lines(to, column, [](double *line, const double *weights, std::int64_t count) {
        std::memcpy(line, weights, static_cast<std::size_t>(count) * sizeof(double));
    });
}

void no_fence() {}

} // namespace quorvel
