// Column-major addressing shared by the matrix routines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// Position of the element in row `row` of column `column`. In 64 bits: n*n
// outgrows 32 bits long before memory runs out.
inline std::size_t position(std::int64_t row, std::int64_t column, std::int64_t n)
{
    return static_cast<std::size_t>(row + column * n);
}

} // namespace quorvel
