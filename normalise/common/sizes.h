// Counts turned into memory's terms, in one place: a count the engine keeps
// in 64 signed bits (as the C API hands it) used as a size or a position,
// and the 64-bit words that hold one bit for each of a number of things.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// A count or position already known to be >= 0, as a size.
constexpr std::size_t index(std::int64_t i) { return static_cast<std::size_t>(i); }

// The words of 64 bits that hold `bits` bits, in the count's own type.
template <class Count> constexpr Count words_for(Count bits) { return (bits + 63) / 64; }

} // namespace quorvel
