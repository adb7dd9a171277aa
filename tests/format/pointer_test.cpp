/*
 * Checks a cursor that moves over a timeline of objects along any of four axes, two of position
 * and two of time. The helpers build small timelines whose locations are written out by hand, so
 * they must agree with the BPM given beside them. A cursor holds an index, the next object not yet
 * passed, together with an interpolated location, and seeking updates both. Later tests cover
 * searching and walking from a cursor, and then axes on which a location cannot be solved. Cursors
 * share ownership of their timeline, and walking between two of them requires the very same one.
 */
#include "format/pointer.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using format::ObjAxis;
using format::ObjLoc;
using format::Pointer;

std::shared_ptr<const format::Timeline> timeline_of(double initbpm, std::vector<format::Obj> objs) {
  return std::make_shared<const format::Timeline>(format::Timeline{format::BPM{initbpm}, std::move(objs)});
}

format::Obj bar(ObjLoc loc) { return {loc, format::MeasureBar{}}; }
format::Obj note(ObjLoc loc, unsigned lane) { return {loc, format::Visible{format::Lane{lane}, std::nullopt}}; }

// Compares with a tolerance because locations come out of floating-point interpolation. An
// infinite or NaN result fails against a finite expectation.
void expect_loc(const ObjLoc& got, const ObjLoc& want, const std::string& what) {
  EXPECT_NEAR(got.vpos, want.vpos, 1e-9) << what;
  EXPECT_NEAR(got.pos, want.pos, 1e-9) << what;
  EXPECT_NEAR(got.vtime, want.vtime, 1e-9) << what;
  EXPECT_NEAR(got.time, want.time, 1e-9) << what;
}

// Starts at location zero, ahead of any object there. Unlike from_index it needs no object at
// index 0, so it also suits timelines whose first object lies later.
Pointer origin(std::shared_ptr<const format::Timeline> timeline) { return Pointer{std::move(timeline), 0, {}}; }

// Two objects at vpos 1 and 2 at 120 BPM: two seconds per measure.
TEST(Pointer, SeekInterpolatesExtrapolatesAndReturns) {
  const auto tl = timeline_of(120, {bar({1, 1, 2, 2}), bar({2, 2, 4, 4})});
  struct Step {
    ObjAxis axis;
    double distance;
    std::size_t index;
    ObjLoc loc;
  };
  // The steps accumulate on one cursor. Positions run 0, 1.5, 3, then -0.5, and time follows at
  // two seconds per measure even outside the objects: 3 gives 6 s with index 2, the end, and -0.5
  // gives -1 s with index 0. The index rises only once an object lies strictly behind.
  const Step steps[] = {
      {ObjAxis::VirtualPos, 1.5, 1, {1.5, 1.5, 3, 3}},
      {ObjAxis::VirtualPos, 1.5, 2, {3, 3, 6, 6}},
      {ObjAxis::VirtualPos, -3.5, 0, {-0.5, -0.5, -1, -1}},
      {ObjAxis::ActualTime, 2.0, 0, {0.5, 0.5, 1, 1}},
      {ObjAxis::ActualTime, 1.0, 0, {1, 1, 2, 2}},  // exactly at an object: still ahead
      {ObjAxis::VirtualTime, 0.0, 0, {1, 1, 2, 2}},
      {ObjAxis::ActualPos, 0.25, 1, {1.25, 1.25, 2.5, 2.5}},
  };
  Pointer p = origin(tl);
  int n = 0;
  for (const Step& s : steps) {
    p.seek(s.axis, s.distance);
    const std::string what = "step " + std::to_string(n++);
    EXPECT_EQ(p.index, s.index) << what;
    expect_loc(p.loc, s.loc, what);
  }
}

TEST(Pointer, SeekByZeroKeepsLocAndRoundTripsFindTheFirstOfEqualObjects) {
  const auto tl = timeline_of(120, {bar({0, 0, 0, 0}), note({1, 1, 2, 2}, 1), note({1, 1, 2, 2}, 2),
                                    bar({2, 2, 4, 4})});
  Pointer p = Pointer::from_index(tl, 2);
  // A deliberately wrong value: it survives only if a zero move leaves the location alone.
  p.loc.vpos = 42.0;  // not recomputed by a zero move
  p.seek(ObjAxis::VirtualPos, 0.0);
  EXPECT_EQ(p.index, 2u);
  EXPECT_EQ(p.loc.vpos, 42.0);

  p = Pointer::from_index(tl, 2);
  p.seek(ObjAxis::VirtualPos, 0.5);
  EXPECT_EQ(p.index, 3u);
  p.seek(ObjAxis::VirtualPos, -0.5);
  // Objects 1 and 2 share position 1. Coming back from 1.5 stops at the first of them, although
  // the cursor set out from the second.
  EXPECT_EQ(p.index, 1u);
  expect_loc(p.loc, {1, 1, 2, 2}, "back");
}

TEST(Pointer, FindsNextAndClosest) {
  const auto tl = timeline_of(120, {note({1, 1, 2, 2}, 1), bar({1.5, 1.5, 3, 3}), note({2, 2, 4, 4}, 1),
                                    note({3, 3, 6, 6}, 2), bar({4, 4, 8, 8})});
  // Bars are in the timeline to be skipped: they do not match either lane.
  const auto lane1 = [](const format::Obj& o) { return o.data.object_lane() == format::Lane{1}; };
  const auto lane2 = [](const format::Obj& o) { return o.data.object_lane() == format::Lane{2}; };

  Pointer mid = origin(tl);
  mid.seek(ObjAxis::VirtualPos, 1.5);  // halfway between the two notes of lane 1
  // The bar at exactly 1.5 still counts as ahead, so the index is 1 and not 2.
  ASSERT_EQ(mid.index, 1u);
  EXPECT_EQ(mid.find_closest_of_type(ObjAxis::VirtualPos, lane1)->index, 2u);  // tie: the later
  Pointer early = mid;
  early.seek(ObjAxis::VirtualPos, -0.25);
  // At 1.25 measures the time is 2.5 s, which is 0.5 s from the note at 2 s and 1.5 s from the one
  // at 4 s.
  EXPECT_EQ(early.find_closest_of_type(ObjAxis::VirtualTime, lane1)->index, 0u);
  // The object at the cursor itself is a candidate, here at distance zero.
  EXPECT_EQ(Pointer::from_index(tl, 2).find_closest_of_type(ObjAxis::VirtualPos, lane1)->index, 2u);
  // Nothing of lane 2 lies ahead of index 4, so the search has to fall back to the note behind.
  EXPECT_EQ(Pointer::from_index(tl, 4).find_closest_of_type(ObjAxis::VirtualPos, lane2)->index, 3u);
  EXPECT_FALSE(mid.find_closest_of_type(ObjAxis::VirtualPos, [](const format::Obj&) { return false; }));

  EXPECT_EQ(mid.find_next_of_type(lane2)->index, 3u);
  // The search for the next object begins with the cursor's own one; index 3 is the only note of
  // lane 2, so starting after it would find nothing.
  EXPECT_TRUE(Pointer::from_index(tl, 3).find_next_of_type(lane2)->is_visible());
  Pointer past = Pointer::from_index(tl, 4);
  past.seek(ObjAxis::VirtualPos, 1.0);
  // Index 5 equals the number of objects, meaning past the end, where even a predicate that
  // accepts everything finds nothing.
  EXPECT_EQ(past.index, 5u);
  EXPECT_FALSE(past.find_next_of_type([](const format::Obj&) { return true; }));
}

TEST(Pointer, UptoVisitsTheIndicesBetweenUntilToldToStop) {
  const auto tl = timeline_of(120, {bar({0, 0, 0, 0}), bar({1, 1, 2, 2}), bar({2, 2, 4, 4}),
                                    bar({3, 3, 6, 6}), bar({4, 4, 8, 8}), bar({5, 5, 10, 10})});
  struct Case {
    std::size_t from, to;
    std::size_t stop_after;
    std::vector<std::size_t> visited;
  };
  // The range includes the start and excludes the target, and a target behind the start visits
  // nothing. 99 is more than can be visited, so those cases never stop early.
  const Case cases[] = {
      {2, 2, 99, {}}, {2, 5, 99, {2, 3, 4}}, {2, 5, 2, {2, 3}}, {4, 1, 99, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> visited;
    Pointer::from_index(tl, c.from).upto(Pointer::from_index(tl, c.to), [&](const Pointer& p) {
      visited.push_back(p.index);
      // Returning false ends the walk after the current object: with a limit of 2, index 3 is
      // still recorded and 4 is not reached.
      return visited.size() < c.stop_after;
    });
    EXPECT_EQ(visited, c.visited) << c.from << " to " << c.to;
  }
  EXPECT_TRUE(has_same_timeline(Pointer::from_index(tl, 1), Pointer::from_index(tl, 3)));
  EXPECT_FALSE(has_same_timeline(Pointer::from_index(tl, 1),
                                 Pointer::from_index(timeline_of(120, {bar({})}), 0)));
}

// Where no positive slope exists along the axis the location clamps to the neighbouring
// object (the origin when there is none) instead of failing or running backwards.
TEST(InterpolateLoc, SlopesThatCannotBeSolvedStopAtAnObject) {
  // At -120 BPM each measure takes -2 s, so times fall while positions rise.
  const auto backwards = timeline_of(-120, {bar({0, 0, -0.0, -0.0}), bar({1, 1, -2, -2}), bar({2, 2, -4, -4})});
  const auto flat = timeline_of(120, {bar({0, 0, 0, 0}), bar({1, 1, 2, 2}), bar({1, 1, 2, 2})});
  const auto empty = timeline_of(120, {});
  // Times are infinite past a BPM of zero or below.
  const auto stopped = timeline_of(120, {bar({0, 0, 0, 0}), bar({1, 1, 2, 2}), bar({2, 2, INFINITY, INFINITY})});
  struct Case {
    const char* what;
    // A plain pointer into the shared timelines above, which outlive the table.
    const format::Timeline* timeline;
    std::size_t index;
    ObjAxis axis;
    double value;
    ObjLoc want;
  };
  // Falling times clamp, but the same timeline still extrapolates along positions: 3 is one
  // measure past the last object, giving -4 - 2 = -6 s. The empty timeline uses its initial BPM,
  // so 2 measures give 4 s. Past the infinite object, the result is the last finite location and
  // not infinity.
  const Case cases[] = {
      {"negative BPM before the first object", backwards.get(), 0, ObjAxis::ActualTime, 1.0, {0, 0, 0, 0}},
      {"negative BPM between objects", backwards.get(), 1, ObjAxis::VirtualTime, -1.0, {1, 1, -2, -2}},
      {"negative BPM past the end", backwards.get(), 3, ObjAxis::ActualTime, -5.0, {2, 2, -4, -4}},
      {"negative BPM along positions still moves", backwards.get(), 3, ObjAxis::VirtualPos, 3.0, {3, 3, -6, -6}},
      {"objects sharing a position", flat.get(), 2, ObjAxis::ActualPos, 1.0, {1, 1, 2, 2}},
      {"zero slope past the end", flat.get(), 3, ObjAxis::VirtualTime, 9.0, {1, 1, 2, 2}},
      {"empty timeline", empty.get(), 0, ObjAxis::ActualPos, 2.0, {2, 2, 4, 4}},
      {"into infinite times", stopped.get(), 2, ObjAxis::ActualTime, 2.5, {1, 1, 2, 2}},
      {"into infinite times, past the end", stopped.get(), 3, ObjAxis::VirtualTime, 7.0, {1, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    expect_loc(format::interpolate_loc(*c.timeline, c.index, c.axis, c.value), c.want, c.what);
  }
  // A cursor stuck on such an axis still moves in an orderly way.
  Pointer p = origin(backwards);
  p.seek(ObjAxis::ActualTime, 10.0);
  // All three times, 0, -2 and -4, are below the target of 10, so the index passes every object
  // while the location stays at the last.
  EXPECT_EQ(p.index, 3u);
  expect_loc(p.loc, {2, 2, -4, -4}, "seek past the end on falling times");
  const auto stalled = timeline_of(0.0, {bar({0, 0, NAN, NAN}), bar({1, 1, INFINITY, INFINITY})});
  Pointer q = origin(stalled);
  q.seek(ObjAxis::ActualPos, 0.5);
  q.seek(ObjAxis::ActualTime, 1.0);
  // Only the bound is checked: with NaN and infinite times, the index must still not exceed the
  // two objects.
  EXPECT_LE(q.index, 2u);
}

TEST(PointerDeathTest, InternalErrorsAreAssertions) {
  const auto tl = timeline_of(120, {bar({})});
  // The index just past the last object is refused here, although a seek may leave a cursor there.
  EXPECT_DEATH(Pointer::from_index(tl, 1), "index < timeline->objs.size\\(\\)");
  // Both timelines have equal contents but are separate instances, so sameness is a matter of
  // identity.
  EXPECT_DEATH(Pointer::from_index(tl, 0).upto(Pointer::from_index(timeline_of(120, {bar({})}), 0),
                                               [](const Pointer&) { return true; }),
               "has_same_timeline");
}

} // namespace
