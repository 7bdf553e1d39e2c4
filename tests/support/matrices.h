// Test matrices, and comparing doubles bit for bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel_test {

using Matrix = std::vector<double>;

// Describes the first element whose bits differ, or returns "" if none do.
// NaN matches NaN whatever its sign and payload: which NaN a product of two
// NaNs gives depends on the order of the operands, which the compiler may
// swap, so the library leaves it unspecified.
std::string first_difference(const Matrix &actual, const Matrix &expected);

std::uint64_t bits_of(double value);

} // namespace quorvel_test
