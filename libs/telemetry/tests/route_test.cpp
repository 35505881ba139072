#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "quobe/telemetry/records.hpp"

using namespace quobe::telemetry;

namespace {

using Points = std::vector<RoutePoint>;

TEST(RoutePush, FirstPositionCommitsAndCloseOnesAreIgnored) {
  Route route;
  route.push(10, 20);
  EXPECT_EQ(route.points, (Points{{10, 20}}));
  route.push(11.5, 20);  // 1.5 m away
  EXPECT_TRUE(route.pending.empty());
  route.push(13, 20);  // 3 m away
  EXPECT_EQ(route.pending, (Points{{13, 20}}));
  route.push(14, 20);  // 1 m from the pending point, 4 m from the committed one
  EXPECT_EQ(route.pending, (Points{{13, 20}}));
  EXPECT_EQ(route.points, (Points{{10, 20}}));
}

TEST(RoutePush, StandingStillRecordsNothingAndCrawlingEverySecondPosition) {
  Route still;
  for (int i = 0; i < 100; ++i) still.push(5, 5);
  EXPECT_EQ(still.points, (Points{{5, 5}}));
  EXPECT_TRUE(still.pending.empty());

  // Each position is compared with the last one recorded, not with the previous tick.
  Route crawl;
  for (int i = 0; i <= 8; ++i) crawl.push(1.5 * i, 0);
  EXPECT_EQ(crawl.points, (Points{{0, 0}}));
  EXPECT_EQ(crawl.pending, (Points{{3, 0}, {6, 0}, {9, 0}, {12, 0}}));
}

TEST(RoutePush, NonFinitePositionsAreNeverRecorded) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Route route;
  route.push(nan, 0);
  route.push(0, inf);
  route.commit(-inf, 0);
  EXPECT_TRUE(route.points.empty());
  route.push(0, 0);
  route.push(100, nan);
  route.push(nan, nan);
  route.commit(nan, 5);
  EXPECT_EQ(route.points, (Points{{0, 0}}));
  EXPECT_TRUE(route.pending.empty());
}

TEST(RoutePush, AStraightLineCommitsAPointEverySpacing) {
  Route route;
  for (int m = 0; m <= 3000; m += 10) route.push(m, 0);
  EXPECT_EQ(route.points, (Points{{0, 0}, {1000, 0}, {2000, 0}}));
  ASSERT_EQ(route.pending.size(), 100u);
  EXPECT_EQ(route.pending.front(), (RoutePoint{2010, 0}));
  EXPECT_EQ(route.pending.back(), (RoutePoint{3000, 0}));
  // The defaults were only used, not stored.
  EXPECT_EQ(route.spacing_m, 0);
  EXPECT_EQ(route.tolerance_m, 0);

  // A spacing stored in the route (from a thinning pass or a saved job) is the one used.
  Route wide;
  wide.spacing_m = 2000;
  for (int m = 0; m <= 3000; m += 10) wide.push(m, 0);
  EXPECT_EQ(wide.points, (Points{{0, 0}, {2000, 0}}));
}

TEST(RoutePush, ATurnCommitsThePositionBeforeTheCorridorBreaks) {
  Route route;
  for (int m = 0; m <= 100; m += 10) route.push(m, 0);
  route.push(100, 2);  // the earlier points lie within 2.5 m of the segment to here
  EXPECT_EQ(route.points, (Points{{0, 0}}));
  route.push(100, 10);  // (90, 0) now lies about 9 m aside
  EXPECT_EQ(route.points, (Points{{0, 0}, {100, 2}}));
  EXPECT_EQ(route.pending, (Points{{100, 10}}));

  // With a wider tolerance in the route the same turn stays in the corridor.
  Route tolerant;
  tolerant.tolerance_m = 20;
  for (int m = 0; m <= 100; m += 10) tolerant.push(m, 0);
  tolerant.push(100, 10);
  EXPECT_EQ(tolerant.points, (Points{{0, 0}}));
}

TEST(RoutePush, TheFourHundredAndFirstPendingPositionCommitsTheLastPendingOne) {
  Route route;
  route.push(0, 0);
  for (int i = 1; i <= 400; ++i) route.push(2.0 * i, 0);  // 800 m: within spacing and corridor
  EXPECT_EQ(route.points, (Points{{0, 0}}));
  EXPECT_EQ(route.pending.size(), 400u);
  route.push(802, 0);
  EXPECT_EQ(route.points, (Points{{0, 0}, {800, 0}}));
  EXPECT_EQ(route.pending, (Points{{802, 0}}));
}

TEST(RoutePush, APositionBeyondTheSpacingWithNothingPendingIsCommitted) {
  Route route;
  route.push(0, 0);
  route.push(1500, 0);
  EXPECT_EQ(route.points, (Points{{0, 0}, {1500, 0}}));
  EXPECT_TRUE(route.pending.empty());
}

// A zigzag whose corners stand 8 m off the straight line: kept at a 5 m tolerance, dropped at 10 m.
TEST(RouteCommit, ThinningDoublesToleranceAndSpacingUntilHalfTheLimit) {
  Route route;
  for (int i = 0; i < 5000; ++i) route.commit(i, i % 2 == 0 ? 0 : 8);
  EXPECT_EQ(route.points.size(), 5000u);  // at the limit, not past it
  EXPECT_EQ(route.tolerance_m, 0);

  route.commit(5000, 0);
  EXPECT_EQ(route.tolerance_m, 10);
  EXPECT_EQ(route.spacing_m, 2500);
  EXPECT_LE(route.points.size(), 2500u);
  EXPECT_GE(route.points.size(), 2u);
  EXPECT_EQ(route.points.front(), (RoutePoint{0, 0}));
  EXPECT_EQ(route.points.back(), (RoutePoint{5000, 0}));
  // No two neighbours farther apart than the spacing.
  for (std::size_t i = 1; i < route.points.size(); ++i) {
    const auto& a = route.points[i - 1];
    const auto& b = route.points[i];
    EXPECT_LE(std::hypot(b.x - a.x, b.z - a.z), 2500);
  }

  // The first pass alone (5 m, 2000 m) keeps too many corners: that is why a second one ran.
  Points original;
  for (int i = 0; i <= 5000; ++i) original.push_back({double(i), i % 2 == 0 ? 0.0 : 8.0});
  EXPECT_GT(simplify_route(original, 5, 2000).size(), 2500u);
}

TEST(RouteCommit, PastAMillionMetresOfToleranceEveryOtherPointGoes) {
  // Points 3000 m apart on a line: the spacing (at most 2500 m) keeps every one of them, so only
  // the halving can bring the route down.
  Route route;
  route.tolerance_m = 600000;
  route.spacing_m = 2500;
  Points original;
  for (int i = 0; i <= 5000; ++i) original.push_back({3000.0 * i, 0});
  route.points.assign(original.begin(), original.end() - 1);
  route.commit(original.back().x, original.back().z);

  // 5001 points, halved to 2501 (the last kept: the count was odd), then to 1251.
  EXPECT_EQ(route.tolerance_m, 2400000);
  ASSERT_EQ(route.points.size(), 1251u);
  for (std::size_t i = 0; i < route.points.size(); ++i) EXPECT_EQ(route.points[i], original[4 * i]);
}

TEST(SimplifyRoute, SpacingSplitsAndToleranceDecideWhatStays) {
  struct Case {
    Points points;
    double tolerance;
    double spacing;
    Points kept;
  };
  const Case cases[] = {
      // three collinear points, 1200 m end to end
      {{{0, 0}, {600, 0}, {1200, 0}}, 2.5, 1000, {{0, 0}, {600, 0}, {1200, 0}}},
      {{{0, 0}, {600, 0}, {1200, 0}}, 2.5, 2000, {{0, 0}, {1200, 0}}},
      // a corner beyond the tolerance stays, one within it goes
      {{{0, 0}, {50, 3}, {100, 0}}, 2.5, 1000, {{0, 0}, {50, 3}, {100, 0}}},
      {{{0, 0}, {50, 2}, {100, 0}}, 2.5, 1000, {{0, 0}, {100, 0}}},
      // equally far corners: the lower index is split first, and the other then lies close to
      // the new segment
      {{{0, 0}, {10, 3}, {20, 3}, {30, 0}}, 2.9, 1000, {{0, 0}, {10, 3}, {30, 0}}},
      // the split is by index: four points spread unevenly keep the middle index
      {{{0, 0}, {10, 0}, {20, 0}, {3000, 0}}, 2.5, 1000, {{0, 0}, {10, 0}, {20, 0}, {3000, 0}}},
      // short lists are copied as they are
      {{}, 2.5, 1000, {}},
      {{{1, 1}}, 2.5, 1000, {{1, 1}}},
      {{{1, 1}, {1, 1}}, 2.5, 1000, {{1, 1}, {1, 1}}},
      // every point on one spot: nothing to split
      {{{1, 1}, {1, 1}, {1, 1}}, 0, 0, {{1, 1}, {1, 1}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(simplify_route(c.points, c.tolerance, c.spacing), c.kept)
        << c.points.size() << " points, tolerance " << c.tolerance << ", spacing " << c.spacing;
  }
}

}  // namespace
