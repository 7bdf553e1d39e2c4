#include "support/matrices.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

namespace quorvel_test {

const std::vector<double> &edge_values()
{
    static const std::vector<double> values = {
        1.0, 0.25, 7.5, 1e-300, std::numeric_limits<double>::denorm_min(), DBL_MIN / 2,
        std::numeric_limits<double>::infinity(), DBL_MAX,
    };
    return values;
}

const std::vector<double> &non_edge_values()
{
    static const std::vector<double> values = {
        0.0, 0.0, -0.0, -1.0, -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::infinity(),
    };
    return values;
}

Matrix random_matrix(const MatrixShape &shape)
{
    const std::size_t n = static_cast<std::size_t>(shape.n);
    std::mt19937_64 random(shape.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto pick = [&](const std::vector<double> &values) { return values[random() % values.size()]; };
    auto element = [&](bool edge) { return edge ? pick(edge_values()) : pick(non_edge_values()); };

    Matrix matrix(n * n);
    for (std::size_t column = 0; column < n; ++column) {
        for (std::size_t row = 0; row < n; ++row) {
            if (row == column) {
                matrix[row + column * n] = element(unit(random) < 0.5);
            } else if (!shape.symmetric || row > column) {
                const bool edge = unit(random) < shape.density;
                matrix[row + column * n] = element(edge);
                if (shape.symmetric)
                    matrix[column + row * n] = element(edge);
            }
        }
    }
    return matrix;
}

void add_hubs(Matrix &matrix, std::int32_t n, std::int32_t hubs)
{
    const auto size = static_cast<std::size_t>(n);
    for (std::size_t hub = 0; hub < static_cast<std::size_t>(hubs); ++hub)
        for (std::size_t other = 0; other < size; ++other)
            if (other != hub)
                matrix[other + hub * size] = matrix[hub + other * size] = 1.0;
}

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
            out.precision(17);
            out << "position " << e << ": " << actual[e] << " (0x" << std::hex << bits_of(actual[e])
                << "), expected " << std::dec << expected[e] << " (0x" << std::hex << bits_of(expected[e]) << ")";
            return out.str();
        }
    }
    return "";
}

} // namespace quorvel_test
