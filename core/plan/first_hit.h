#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace crovin::detail {

// An interval with a rank; the lowest rank wins.
struct RankedInterval {
  double lo = 0;
  double hi = 0;
  std::size_t rank = 0;
};

struct IntervalQuery {
  double lo = 0;
  double hi = 0;
};

// For each query, the lowest rank among intervals with lo < query.hi (lo <= query.hi when
// loInclusive) and hi > query.lo. A sweep over the queries by their hi with a prefix-minimum
// tree keyed by interval hi: O((n + q) log n) where asking each query in turn would be n * q.
std::vector<std::optional<std::size_t>> lowestRankHits(const std::vector<RankedInterval>& intervals,
                                                       const std::vector<IntervalQuery>& queries,
                                                       bool loInclusive);

}  // namespace crovin::detail
