/*
 * Answers many overlap queries in one sweep. Queries are taken by rising hi, so an interval joins
 * the tree once, when its lo comes into reach, and stays there for the later queries. The tree
 * holds ranks ordered by interval end, largest end first, so the intervals ending after a query's
 * lo form a prefix, and the minimum of that prefix is the answer.
 */
#include "first_hit.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>

namespace crovin::detail {

namespace {

// A zero-based Fenwick tree of minimums. A stored value can go down but never back up, so the
// sweep may add intervals and cannot take one out.
class PrefixMinimum {
 public:
  explicit PrefixMinimum(std::size_t size) : tree_(size, std::numeric_limits<std::size_t>::max()) {}

  void lower(std::size_t position, std::size_t value) {
    // Visits the nodes that cover position: in a tree of four, position 0 updates nodes 0, 1 and
    // 3.
    for (std::size_t i = position; i < tree_.size(); i |= i + 1)
      tree_[i] = std::min(tree_[i], value);
  }

  // Minimum over positions [0, count).
  std::size_t minimumBefore(std::size_t count) const {
    std::size_t best = std::numeric_limits<std::size_t>::max();
    // For count 3 this reads node 2 and then node 1, which covers positions 0 and 1.
    for (std::size_t i = count; i > 0; i &= i - 1) best = std::min(best, tree_[i - 1]);
    return best;
  }

 private:
  std::vector<std::size_t> tree_;
};

}  // namespace

std::vector<std::optional<std::size_t>> lowestRankHits(const std::vector<RankedInterval>& intervals,
                                                       const std::vector<IntervalQuery>& queries,
                                                       bool loInclusive) {
  std::vector<std::optional<std::size_t>> hits(queries.size());
  if (intervals.empty() || queries.empty()) return hits;

  std::vector<std::size_t> byLo(intervals.size());
  std::iota(byLo.begin(), byLo.end(), 0);
  std::sort(byLo.begin(), byLo.end(),
            [&](std::size_t a, std::size_t b) { return intervals[a].lo < intervals[b].lo; });
  std::vector<std::size_t> byHi(queries.size());
  std::iota(byHi.begin(), byHi.end(), 0);
  std::sort(byHi.begin(), byHi.end(),
            [&](std::size_t a, std::size_t b) { return queries[a].hi < queries[b].hi; });

  // Interval ends, largest first: the intervals ending after x form a prefix of this list.
  std::vector<double> ends;
  ends.reserve(intervals.size());
  for (const RankedInterval& interval : intervals) ends.push_back(interval.hi);
  std::sort(ends.begin(), ends.end(), std::greater<double>());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  // Counts the ends strictly greater than x: with ends 20 and 10, x = 10 gives 1, so an interval
  // that merely touches the query's lo is left out.
  auto endsAfter = [&](double x) {
    return static_cast<std::size_t>(
        std::lower_bound(ends.begin(), ends.end(), x, std::greater<double>()) - ends.begin());
  };

  PrefixMinimum tree(ends.size());
  std::size_t next = 0;
  for (std::size_t q : byHi) {
    const IntervalQuery& query = queries[q];
    while (next < byLo.size()) {
      const RankedInterval& interval = intervals[byLo[next]];
      const bool starts = loInclusive ? interval.lo <= query.hi : interval.lo < query.hi;
      if (!starts) break;
      // Position of this interval's end in the largest-first list.
      const std::size_t position = static_cast<std::size_t>(
          std::lower_bound(ends.begin(), ends.end(), interval.hi, std::greater<double>()) -
          ends.begin());
      tree.lower(position, interval.rank);
      ++next;
    }
    const std::size_t best = tree.minimumBefore(endsAfter(query.lo));
    // The largest size_t stands for an empty prefix, so it cannot be used as a rank.
    if (best != std::numeric_limits<std::size_t>::max()) hits[q] = best;
  }
  return hits;
}

}  // namespace crovin::detail
