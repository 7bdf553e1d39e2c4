// Per-call scratch from malloc, released when the owner goes out of scope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "normalise/common/huge_pages.h"

namespace quorvel {

template <class T> class Scratch {
public:
    Scratch() = default;
    explicit Scratch(std::size_t count) { allocate(count); }
    ~Scratch() { std::free(data_); }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    // Replaces the block by a new one of `count` elements; false on failure,
    // a count whose bytes no object can hold (over PTRDIFF_MAX) included.
    bool allocate(std::size_t count)
    {
        release();
        if (count > PTRDIFF_MAX / sizeof(T))
            return false;
        data_ = static_cast<T *>(std::malloc(count * sizeof(T)));
        ask_for_huge_pages(data_, count * sizeof(T));
        return data_ != nullptr;
    }

    // Grows (or shrinks) to `count` elements, keeping the first ones; on
    // failure keeps the old block and returns false.
    bool resize(std::size_t count)
    {
        if (count > PTRDIFF_MAX / sizeof(T))
            return false;
        void *grown = std::realloc(data_, count * sizeof(T));
        if (grown == nullptr)
            return false;
        data_ = static_cast<T *>(grown);
        ask_for_huge_pages(data_, count * sizeof(T));
        return true;
    }

    void release()
    {
        std::free(data_);
        data_ = nullptr;
    }

    explicit operator bool() const { return data_ != nullptr; }
    T *get() const { return data_; }
    T &operator[](std::size_t i) const { return data_[i]; }

private:
    T *data_ = nullptr;
};

} // namespace quorvel
