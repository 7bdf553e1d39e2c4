#include "normalise/sparse/plan/symmetry_on_bit_rows.h"

#include <algorithm>

#include "normalise/common/sizes.h"

namespace quorvel {
namespace {

constexpr std::size_t block = 64;

// Transposes 64 x 64 bits in place, bit c of word r being element (r, c):
// the off-diagonal halves swapped, then the quarters within each half, and
// so on down to single bits.
void transpose_block(std::uint64_t (&a)[block])
{
    std::uint64_t mask = 0x00000000FFFFFFFFull;
    for (unsigned width = 32; width != 0; width >>= 1, mask ^= mask << width)
        for (unsigned r = 0; r < block; r = ((r | width) + 1) & ~width) {
            const std::uint64_t swapped = ((a[r] >> width) ^ a[r | width]) & mask;
            a[r] ^= swapped << width;
            a[r | width] ^= swapped;
        }
}

} // namespace

bool bit_rows_symmetric(const std::uint64_t *rows, std::size_t n)
{
    const std::size_t words = words_for(n);
    // Block (a, b), rows 64a on at word b, transposed, must be block (b, a);
    // rows past n are zero on both sides.
    std::uint64_t transposed[block];
    for (std::size_t a = 0; a < words; ++a) {
        const std::size_t a_rows = std::min(block, n - a * block);
        for (std::size_t b = a; b < words; ++b) {
            const std::size_t b_rows = std::min(block, n - b * block);
            for (std::size_t r = 0; r < block; ++r)
                transposed[r] = r < a_rows ? rows[(a * block + r) * words + b] : 0;
            transpose_block(transposed);
            for (std::size_t r = 0; r < block; ++r)
                if (transposed[r] != (r < b_rows ? rows[(b * block + r) * words + a] : 0))
                    return false;
        }
    }
    return true;
}

} // namespace quorvel
