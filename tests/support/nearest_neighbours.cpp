/*
 * Draws points from a seeded source, arranges them in a k-d tree and turns each point's search
 * result into one column of a sparse matrix. The tree has no node objects: a node is a half-open
 * slice of one index array, and build and search compute its middle by the same formula. A search
 * gathers candidates in a max-heap of at most k squared distances. Its result comes ordered by
 * distance, so the rows are sorted again before they are stored.
 */
#include "support/nearest_neighbours.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <utility>
#include <vector>

#include "support/graph_generator.h"

namespace quorvel_test {
namespace {

constexpr int dimensions = 10;
using Point = std::array<double, dimensions>;

// A k-d tree over point indices: each node splits its slice of `order` at
// the median of the dimension where the slice spreads most.
class KdTree {
public:
    explicit KdTree(const std::vector<Point> &points)
        : points_(points), order_(points.size()), split_dimension_(points.size())
    {
        std::iota(order_.begin(), order_.end(), 0);
        build(0, order_.size());
    }

    // The k nearest points to points[query], itself left out, nearest first.
    std::vector<std::int32_t> nearest(std::size_t query, std::size_t k) const
    {
        std::vector<std::pair<double, std::int32_t>> best; // a max-heap on distance
        search(0, order_.size(), query, k, best);
        // Sorting the heap gives ascending pairs, so the nearest comes first and equal distances
        // are ordered by the smaller index.
        std::sort_heap(best.begin(), best.end());
        std::vector<std::int32_t> found;
        for (const auto &[distance, index] : best)
            found.push_back(index);
        return found;
    }

private:
    // Both build and search stop at this size. They must agree, or search would use a split
    // dimension that build never set.
    static constexpr std::size_t leaf_size = 12;

    void build(std::size_t begin, std::size_t end)
    {
        if (end - begin <= leaf_size)
            return;
        Point low, high;
        // Starting from opposite infinities lets the first point set both bounds.
        low.fill(HUGE_VAL);
        high.fill(-HUGE_VAL);
        for (std::size_t p = begin; p < end; ++p)
            for (int d = 0; d < dimensions; ++d) {
                low[d] = std::min(low[d], points_[order_[p]][d]);
                high[d] = std::max(high[d], points_[order_[p]][d]);
            }
        int widest = 0;
        for (int d = 1; d < dimensions; ++d)
            if (high[d] - low[d] > high[widest] - low[widest])
                widest = d;
        // A slice of 13 points starting at 0 has its middle at 6 and splits into 6 and 7 points,
        // both small enough to be leaves.
        const std::size_t middle = begin + (end - begin) / 2;
        // Only a partition is needed, not a full sort: afterwards nothing before the middle is
        // greater in this dimension and nothing after it is smaller. Equal coordinates may fall on
        // either side.
        std::nth_element(order_.begin() + static_cast<std::ptrdiff_t>(begin),
                         order_.begin() + static_cast<std::ptrdiff_t>(middle),
                         order_.begin() + static_cast<std::ptrdiff_t>(end), [&](std::int32_t a, std::int32_t b) {
                             return points_[a][widest] < points_[b][widest];
                         });
        // The middle serves as the node's key. No two nodes share one, since the middles within
        // the left half are all smaller and those within the right half all larger.
        split_dimension_[middle] = widest;
        build(begin, middle);
        build(middle, end);
    }

    // The squared distance: leaving out the root keeps the order of the points, which is all the
    // heap needs.
    double distance(std::size_t a, std::size_t b) const
    {
        double sum = 0.0;
        for (int d = 0; d < dimensions; ++d) {
            const double step = points_[a][d] - points_[b][d];
            sum += step * step;
        }
        return sum;
    }

    void search(std::size_t begin, std::size_t end, std::size_t query, std::size_t k,
                std::vector<std::pair<double, std::int32_t>> &best) const
    {
        if (end - begin <= leaf_size) {
            for (std::size_t p = begin; p < end; ++p) {
                const auto index = static_cast<std::size_t>(order_[p]);
                // The query is left out by index, not by distance, so another point at the same
                // place still counts as a neighbour.
                if (index == query)
                    continue;
                const double d = distance(query, index);
                // Until k candidates are held, any point enters; after that only one strictly
                // nearer than the current worst. The heap then briefly holds k + 1 entries before
                // the worst is popped.
                if (best.size() < k || d < best.front().first) {
                    best.emplace_back(d, static_cast<std::int32_t>(index));
                    std::push_heap(best.begin(), best.end());
                    if (best.size() > k) {
                        std::pop_heap(best.begin(), best.end());
                        best.pop_back();
                    }
                }
            }
            return;
        }
        const std::size_t middle = begin + (end - begin) / 2;
        const int d = split_dimension_[middle];
        const double offset = points_[query][d] - points_[order_[middle]][d];
        // The near side first; the far one only if it could hold a nearer point.
        if (offset < 0.0) {
            search(begin, middle, query, k, best);
            if (best.size() < k || offset * offset < best.front().first)
                search(middle, end, query, k, best);
        } else {
            search(middle, end, query, k, best);
            if (best.size() < k || offset * offset < best.front().first)
                search(begin, middle, query, k, best);
        }
    }

    // A reference, not a copy: the points must outlive the tree and stay unchanged while it is in
    // use.
    const std::vector<Point> &points_;
    // A permutation of the point indices; build rearranges it within slices, so each node's points
    // stay contiguous.
    std::vector<std::int32_t> order_;
    std::vector<int> split_dimension_; // at each node's middle
};

} // namespace

// A column holds k entries, or n - 1 when there are fewer other points than that.
Csc nearest_neighbour_graph(std::int32_t n, std::int32_t k, std::uint64_t seed)
{
    RandomChoices random(seed);
    std::vector<Point> points(static_cast<std::size_t>(n));
    for (Point &point : points)
        for (double &x : point)
            x = random.normal();
    // All points must be drawn before this, since the constructor orders them by their
    // coordinates.
    const KdTree tree(points);
    Csc matrix;
    matrix.n = n;
    matrix.column_start.push_back(0);
    for (std::size_t j = 0; j < points.size(); ++j) {
        std::vector<std::int32_t> found = tree.nearest(j, static_cast<std::size_t>(k));
        std::sort(found.begin(), found.end());
        for (std::int32_t row : found) {
            matrix.rows.push_back(row);
            matrix.values.push_back(1.0);
        }
        matrix.column_start.push_back(static_cast<std::int64_t>(matrix.rows.size()));
    }
    return matrix;
}

} // namespace quorvel_test
