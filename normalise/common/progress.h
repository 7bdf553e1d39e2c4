// A caller's wish to hear how far a long call has come, and to stop it:
// told between blocks of columns, never inside one, from the calling
// thread.
#pragma once

#include <algorithm>
#include <cstdint>

namespace quorvel {

class Progress {
public:
    using Report = std::int32_t (*)(void *context, std::int64_t done, std::int64_t total);

    Progress() = default;
    Progress(Report report, void *context) : report_(report), context_(context) {}

    // Whether anyone listens: without a listener, work runs as one block.
    bool heard() const { return report_ != nullptr; }

    // Tells the listener that `done` of `total` columns are finished; true
    // if it asks to stop, which is then remembered.
    bool stop(std::int64_t done, std::int64_t total) const
    {
        if (report_ != nullptr && report_(context_, done, total) != 0)
            cancelled_ = true;
        return cancelled_;
    }

    bool cancelled() const { return cancelled_; }

    // Runs work(begin, end) over [first, last) in blocks of `block`
    // columns, telling the listener after each, or as one block when no one
    // listens. work returns false to stop at once. False if work did, or
    // the listener asked to stop (cancelled() then says so).
    template <class Work>
    bool in_blocks(std::int64_t first, std::int64_t last, std::int64_t block, Work work) const
    {
        if (!heard())
            return work(first, last);
        for (std::int64_t begin = first; begin < last;) {
            const std::int64_t end = std::min(last, begin + block);
            if (!work(begin, end))
                return false;
            begin = end;
            if (stop(begin - first, last - first))
                return false;
        }
        return first < last || !stop(0, 0);
    }

private:
    Report report_ = nullptr;
    void *context_ = nullptr;
    mutable bool cancelled_ = false;
};

} // namespace quorvel
