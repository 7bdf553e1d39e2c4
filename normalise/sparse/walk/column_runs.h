// A column gathered as a few increasing runs of rows, as a column walked
// in the plan's own labels comes (a run for each block of labels its
// entries fall in), written out in increasing row order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "normalise/common/scratch.h"

namespace quorvel {

class ColumnRuns {
public:
    // The scratch for columns of up to `longest` entries.
    static std::int64_t bytes(std::int64_t longest) { return 32 * (longest + 1) + 8; }

    // Room for columns of up to `longest` entries; false if it cannot be
    // had.
    bool allocate(std::size_t longest)
    {
        const std::size_t room = longest + 1;
        return gathered_.allocate(room) && spare_.allocate(room) && run_starts_.allocate(room + 1);
    }

    void clear()
    {
        size_ = 0;
        runs_ = 0;
    }

    // Adds an entry; no more than `longest` per column. Rows are distinct.
    void add(std::int32_t row, double value)
    {
        if (size_ == 0 || row < gathered_.rows[size_ - 1])
            run_starts_[runs_++] = size_;
        gathered_.rows[size_] = row;
        gathered_.values[size_] = value;
        ++size_;
    }

    // Writes the column's entries to rows and values in increasing row
    // order: merges neighbouring runs pairwise, a pass costing a step an
    // entry, the last pass into place (a single run is just copied).
    void write_sorted(std::int32_t *rows, double *values)
    {
        if (size_ == 0)
            return;
        std::size_t *starts = run_starts_.get();
        starts[runs_] = size_;
        Entries from = gathered_.view(), spare = spare_.view();
        for (std::size_t runs = runs_;;) {
            const bool last = runs <= 2;
            const Entries to = last ? Entries{rows, values} : spare;
            for (std::size_t r = 0; r < runs; r += 2) {
                merge(from, starts[r], starts[std::min(r + 1, runs)], starts[std::min(r + 2, runs)], to);
                starts[r / 2] = starts[r];
            }
            runs = (runs + 1) / 2;
            starts[runs] = size_;
            if (last)
                return;
            spare = from;
            from = to;
        }
    }

private:
    struct Entries {
        std::int32_t *rows;
        double *values;
    };
    struct EntryArrays {
        Scratch<std::int32_t> rows;
        Scratch<double> values;
        bool allocate(std::size_t count) { return rows.allocate(count) && values.allocate(count); }
        Entries view() const { return {rows.get(), values.get()}; }
    };

    // Merges from's runs [begin, middle) and [middle, end) into the same
    // places of to.
    static void merge(Entries from, std::size_t begin, std::size_t middle, std::size_t end, Entries to)
    {
        std::size_t a = begin, b = middle, out = begin;
        while (a < middle && b < end) {
            const bool take_a = from.rows[a] < from.rows[b];
            const std::size_t taken = take_a ? a : b;
            to.rows[out] = from.rows[taken];
            to.values[out++] = from.values[taken];
            a += take_a;
            b += !take_a;
        }
        for (; a < middle; ++a, ++out) {
            to.rows[out] = from.rows[a];
            to.values[out] = from.values[a];
        }
        for (; b < end; ++b, ++out) {
            to.rows[out] = from.rows[b];
            to.values[out] = from.values[b];
        }
    }

    EntryArrays gathered_;
    EntryArrays spare_;
    Scratch<std::size_t> run_starts_;
    std::size_t size_ = 0;
    std::size_t runs_ = 0;
};

} // namespace quorvel
