// Options of the hand-written benchmarks, given as --name=value.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quorvel_bench {

// The value of --name=value among argv's arguments, or fallback.
inline std::int32_t option(int argc, char **argv, const char *name, std::int32_t fallback)
{
    const std::size_t length = std::strlen(name);
    for (int a = 1; a < argc; ++a)
        if (std::strncmp(argv[a], name, length) == 0 && argv[a][length] == '=')
            return static_cast<std::int32_t>(std::atoi(argv[a] + length + 1));
    return fallback;
}

} // namespace quorvel_bench
