/*
 * Compares matrices by bit pattern instead of with ==, so 0.0 and -0.0 count as different, and
 * describes the first mismatch as text.
 */
#include "support/matrices.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace quorvel_test {

std::uint64_t bits_of(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::string first_difference(const Matrix &actual, const Matrix &expected)
{
    if (actual.size() != expected.size())
        return "sizes differ";
    for (std::size_t e = 0; e < actual.size(); ++e) {
        const bool both_nan = std::isnan(actual[e]) && std::isnan(expected[e]);
        if (!both_nan && bits_of(actual[e]) != bits_of(expected[e])) {
            std::ostringstream out;
            // Seventeen significant digits tell any two finite doubles apart; the hexadecimal bits
            // also show what decimal text cannot, such as a NaN's payload.
            out.precision(17);
            out << "position " << e << ": " << actual[e] << " (0x" << std::hex << bits_of(actual[e])
                << "), expected " << std::dec << expected[e] << " (0x" << std::hex << bits_of(expected[e]) << ")";
            return out.str();
        }
    }
    return "";
}

} // namespace quorvel_test
