// Finding the elements of a column that are edges.
#pragma once

#include <cstdint>

namespace quorvel {

// Writes to `out`, in increasing order, each row r in [begin, end) whose
// element column[r] compares greater than 0.0 (so +inf and subnormals do;
// zeros, negatives and NaN do not), and returns how many it wrote.
std::int64_t find_positive_rows(const double *column, std::int64_t begin, std::int64_t end, std::int32_t *out);

// Sets bit r of `bits` (64 rows a word) for each such row r of column[0, n).
void mark_positive_rows(const double *column, std::int64_t n, std::uint64_t *bits);

} // namespace quorvel
