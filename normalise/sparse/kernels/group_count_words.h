// What every variant of the group counting inlines, compiled for the
// variant's instruction set: the scalar variants here and the AVX2 and NEON
// ones in files of their own.
#pragma once

#include <cstdint>

namespace quorvel {

// Words are or-ed up four at a time between checks that every column has
// met the row.
constexpr std::int64_t words_between_checks = 4;

// Eight words of each row or-ed at once: one 512-bit operation where the
// variant is compiled for it.
__attribute__((always_inline)) inline std::int64_t count_union_words(const std::uint64_t *rows, std::int64_t stride,
                                                                      const std::int32_t *members, std::int64_t count,
                                                                      std::int64_t w0, std::int64_t w1,
                                                                      std::int64_t below)
{
    std::uint64_t joined[8] = {};
    const std::int64_t width = w1 - w0;
    if (width == 8) {
        for (std::int64_t e = 0; e < count; ++e) {
            const std::uint64_t *row = rows + members[e] * stride + w0;
            for (std::int64_t w = 0; w < 8; ++w)
                joined[w] |= row[w];
        }
    } else {
        for (std::int64_t e = 0; e < count; ++e) {
            const std::uint64_t *row = rows + members[e] * stride + w0;
            for (std::int64_t w = 0; w < width; ++w)
                joined[w] |= row[w];
        }
    }
    std::int64_t bits = 0;
    for (std::int64_t w = 0; w < width; ++w) {
        const std::int64_t first = (w0 + w) * 64;
        const std::uint64_t kept = below >= first + 64 ? ~std::uint64_t{0}
                                   : below <= first   ? 0
                                                      : (std::uint64_t{1} << (below - first)) - 1;
        bits += __builtin_popcountll(joined[w] & kept);
    }
    return bits;
}

} // namespace quorvel
