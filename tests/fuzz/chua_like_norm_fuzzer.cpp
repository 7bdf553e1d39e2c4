// Turns arbitrary bytes into a graph and checks chua_like_norm against the
// literal method, bit for bit.
//
// The first eight bytes describe the graph; a generator draws the matrix
// from them, so that a short input reaches a few hundred nodes:
//   0-1  the dimension, 1 to 512
//   2    the density of edges, skewed towards sparse graphs
//   3    bit 0: a symmetric pattern; bits 1-2: hubs, nodes joined to all
//   4-7  the generator's seed
// Every further four bytes set one element: three bytes of position, one
// of value, so the fuzzer can also place single edges where it likes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "quorvel.h"
#include "support/literal_method.h"

namespace {

// Twelve values that are not edges, four that are.
double element_for(std::uint8_t byte)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double tiny = std::numeric_limits<double>::denorm_min();
    static const double palette[16] = {0.0, -0.0, -1.0, nan, -nan, -inf, -tiny, 0.0,
                                       -1e300, -0.5, 0.0, -0.0, 1.0, tiny, inf, 1e300};
    return palette[byte % 16];
}

std::uint64_t next(std::uint64_t &state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// An edge value for `edge`, else a value that is not one.
double draw(std::uint64_t &state, bool edge)
{
    const auto byte = static_cast<std::uint8_t>(next(state) & 3);
    return element_for(edge ? 12 + byte : byte * 3 % 12);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 8)
        return 0;
    const std::int32_t n = (data[0] | data[1] << 8) % 512 + 1;
    const bool symmetric = (data[3] & 1) != 0;
    const std::int32_t hubs = std::min((data[3] >> 1) & 3, n);
    std::uint64_t state = 0;
    std::memcpy(&state, data + 4, 4);

    // The literal method walks two neighbourhoods for every pair: keep the
    // expected degree where that stays quick.
    const double wanted = std::pow(data[2] / 255.0, 2.0);
    const double degree_budget = 3000.0 / n;
    const double density = std::min(wanted, degree_budget / n);

    const auto size_n = static_cast<std::size_t>(n);
    std::vector<double> matrix(size_n * size_n);
    for (std::size_t column = 0; column < size_n; ++column)
        for (std::size_t row = 0; row < size_n; ++row)
            if (!symmetric || row >= column) {
                const bool edge = column < static_cast<std::size_t>(hubs) || row < static_cast<std::size_t>(hubs) ||
                                  static_cast<double>(next(state) >> 11) * 0x1p-53 < density;
                matrix[row + column * size_n] = draw(state, edge);
                if (symmetric)
                    matrix[column + row * size_n] = draw(state, edge);
            }
    for (std::size_t at = 8; at + 4 <= size; at += 4) {
        const std::size_t position = (data[at] | data[at + 1] << 8 | data[at + 2] << 16) % (size_n * size_n);
        matrix[position] = element_for(data[at + 3]);
    }

    std::vector<double> expected = matrix;
    quorvel_test::literal_chua_like_norm(expected.data(), n);
    chua_like_norm(matrix.data(), &n);
    if (std::memcmp(matrix.data(), expected.data(), matrix.size() * sizeof(double)) != 0)
        std::abort();
    return 0;
}
