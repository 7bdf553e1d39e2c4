// Putting a written column in increasing row order when it was written as
// a few increasing runs, as a column walked in the plan's own labels is
// (one run for each block of labels its entries fall in).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "normalise/common/scratch.h"

namespace quorvel {

class ColumnRuns {
public:
    // Room for columns of up to `longest` entries; false if it cannot be had.
    bool allocate(std::size_t longest)
    {
        const std::size_t room = longest > 0 ? longest : 1;
        return rows_.allocate(room) && values_.allocate(room);
    }

    // Sorts rows[0, length) by row, values beside them, if they are not in
    // order already: merges neighbouring runs pairwise until one is left,
    // a pass costing one step an entry. Rows are distinct.
    void sort(std::int32_t *rows, double *values, std::size_t length)
    {
        std::size_t first_descent = 1;
        while (first_descent < length && rows[first_descent - 1] < rows[first_descent])
            ++first_descent;
        if (first_descent >= length)
            return;
        std::int32_t *from_rows = rows, *to_rows = rows_.get();
        double *from_values = values, *to_values = values_.get();
        for (;;) {
            std::size_t runs = 0;
            for (std::size_t begin = 0; begin < length; ++runs) {
                const std::size_t middle = run_end(from_rows, begin, length);
                const std::size_t end = run_end(from_rows, middle, length);
                merge(from_rows, from_values, begin, middle, end, to_rows, to_values);
                begin = end;
            }
            std::swap(from_rows, to_rows);
            std::swap(from_values, to_values);
            if (runs == 1)
                break;
        }
        if (from_rows != rows)
            for (std::size_t e = 0; e < length; ++e) {
                rows[e] = from_rows[e];
                values[e] = from_values[e];
            }
    }

private:
    static std::size_t run_end(const std::int32_t *rows, std::size_t begin, std::size_t length)
    {
        if (begin >= length)
            return length;
        std::size_t end = begin + 1;
        while (end < length && rows[end - 1] < rows[end])
            ++end;
        return end;
    }

    // Merges [begin, middle) and [middle, end) into the same places of to.
    static void merge(const std::int32_t *rows, const double *values, std::size_t begin, std::size_t middle,
                      std::size_t end, std::int32_t *to_rows, double *to_values)
    {
        std::size_t a = begin, b = middle, out = begin;
        while (a < middle && b < end) {
            const bool take_a = rows[a] < rows[b];
            const std::size_t from = take_a ? a++ : b++;
            to_rows[out] = rows[from];
            to_values[out++] = values[from];
        }
        for (; a < middle; ++a, ++out) {
            to_rows[out] = rows[a];
            to_values[out] = values[a];
        }
        for (; b < end; ++b, ++out) {
            to_rows[out] = rows[b];
            to_values[out] = values[b];
        }
    }

    Scratch<std::int32_t> rows_;
    Scratch<double> values_;
};

} // namespace quorvel
