// Turns arbitrary bytes into a dimension and a matrix full of special values,
// and checks chua_like_norm against the literal method, bit for bit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "quorvel.h"
#include "support/literal_method.h"

namespace {

// Twelve values that are not edges, four that are: short inputs leave the
// rest of the matrix at 0.0, so both sparse and dense graphs come up.
double element_for(std::uint8_t byte)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double tiny = std::numeric_limits<double>::denorm_min();
    static const double palette[16] = {0.0, -0.0, -1.0, nan, -nan, -inf, -tiny, 0.0,
                                       -1e300, -0.5, 0.0, -0.0, 1.0, tiny, inf, 1e300};
    return palette[byte % 16];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::int32_t n = (data[0] | data[1] << 8) % 160 + 1;
    const std::size_t elements = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    std::vector<double> matrix(elements);
    for (std::size_t e = 0; e < elements; ++e)
        matrix[e] = 2 + e < size ? element_for(data[2 + e]) : 0.0;

    std::vector<double> expected = matrix;
    quorvel_test::literal_chua_like_norm(expected.data(), n);
    chua_like_norm(matrix.data(), &n);
    if (std::memcmp(matrix.data(), expected.data(), elements * sizeof(double)) != 0)
        std::abort();
    return 0;
}
