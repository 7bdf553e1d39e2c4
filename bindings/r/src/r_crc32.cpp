/*
 * Computes a CRC-32 one byte at a time from a table built at compile time.
 */
#include "r_npz.h"

#include <array>

namespace {

// The reflected polynomial 0xEDB88320, one entry per byte value.
constexpr std::array<uint32_t, 256> crc_table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        table[byte] = crc;
    }
    return table;
}

constinit const std::array<uint32_t, 256> table = crc_table();

} // namespace

uint32_t crc32_of(uint32_t crc, const void *data, size_t size)
{
    const auto *byte = static_cast<const unsigned char *>(data);
    // Undoes the inversion of the previous return, so a result passed back in continues over the
    // next bytes; start from 0.
    crc = ~crc;
    for (size_t k = 0; k < size; ++k)
        crc = table[(crc ^ byte[k]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
