#pragma once

// The built timeline and its builder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "format/obj.hpp"
#include "util/check.hpp"
#include "util/random.hpp"
#include "util/result.hpp"

namespace format {

// The chart summary, computed once before play.
struct TimelineInfo {
  double originoffset = 0.0;  // a virtual position in measures: -1 when a note comes early
  bool hasbpmchange = false;
  bool haslongnote = false;
  std::int32_t nnotes = 0;    // Visible and LNStart objects
  std::int32_t maxscore = 0;  // every note at full score in one unbroken combo
  friend constexpr bool operator==(const TimelineInfo&, const TimelineInfo&) = default;
};

// The objects of a chart in play order: ascending `vpos`; at one position bar lines and
// measure factors, then lane objects, sounds and images, then BPM changes, then stops,
// each followed directly by its `StopEnd`. `End` is last and strictly after all others.
struct Timeline {
  BPM initbpm;
  std::vector<Obj> objs;

  // The chart summary of the timeline as it is now.
  TimelineInfo analyze() const;
  // The text of `dump`: a header with the initial BPM, then one line per object.
  std::string dump_text() const;
  // Writes `dump_text` to standard output, piece by piece, and flushes it; fails with the
  // reason ("No space left on device") when standard output does not take it all.
  util::Result<void> dump() const;
  // How long the chart plays, in seconds: until `End` or until the last note or
  // background sound has rung out, or until a BPM of zero or below stops or reverses it.
  double duration(double originoffset, const std::function<double(SoundRef)>& sound_length) const;
};

// The order of objects at one position, lower first: bar lines and measure factors (0),
// lane objects, sounds and images (1), BPM changes (2), stops (3). The builder sorts by
// it and the loader hands objects over in it; Deleted, StopEnd and End rank -1.
inline constexpr std::array<std::int8_t, 14> KIND_ORDER{
    -1,            // Deleted
    1, 1, 1, 1, 1, // Visible, Invisible, LNStart, LNDone, Bomb
    1, 1,          // BGM, SetBGA
    2,             // SetBPM
    3,             // Stop
    -1,            // StopEnd
    0, 0,          // SetMeasureFactor, MeasureBar
    -1,            // End
};
constexpr int kind_order(const ObjData& data) noexcept {
  return KIND_ORDER[static_cast<std::size_t>(data.kind())];
}

// Play order: by virtual position, then by kind order. Objects equal in both keep the
// order in which they came.
constexpr bool plays_before(double avpos, const ObjData& a, double bvpos, const ObjData& b) noexcept {
  if (avpos != bvpos) return avpos < bvpos;
  return kind_order(a) < kind_order(b);
}

// An entry added to a builder; it stays valid until `build`.
struct Mark {
  std::size_t index = 0;
  friend constexpr bool operator==(Mark, Mark) = default;
};

// Collects objects in any order, each at its virtual position, and builds the timeline
// in one step: sort, lane clean-up, the four axes, the ends of stops and `End`.
class TimelineBuilder {
public:
  struct Entry {
    double vpos = 0.0;
    ObjData data;
  };

  // The BPM at the start; `build` needs it.
  std::optional<BPM> initbpm;

  void set_end(double vpos);
  void add(double vpos, ObjData data);
  Mark add_and_mark(double vpos, ObjData data);
  // Replaces an entry in place with f(entry), which returns the new Entry.
  template <class F>
  void mutate(Mark mark, F&& f);

  Entry at(Mark mark) const;
  std::size_t size() const noexcept { return objs_.size(); }
  // Room for n objects in all, counting the ends of stops and `End` that `build` adds:
  // with enough room, building allocates nothing and the timeline takes the builder's memory.
  void reserve(std::size_t n);

  // Consumes the builder.
  Timeline build() &&;

private:
  // Entries are kept as the objects they become, at `loc.vpos`, so that `build` turns
  // them into the timeline in place.
  std::vector<Obj> objs_;
  double endvpos_ = 0.0;
  // No entry plays before the one preceding it: `build` need not sort.
  bool sorted_ = true;

  void note_order(std::size_t index) noexcept;
};

template <class F>
void TimelineBuilder::mutate(Mark mark, F&& f) {
  if (!(mark.index < size())) QV_FAIL("assertion failed: *mark < self.objs.len()");
  Obj& obj = objs_[mark.index];
  const Entry entry = std::forward<F>(f)(Entry{obj.loc.vpos, obj.data});
  const double vpos = entry.vpos;
  QV_ASSERT(vpos >= 0.0);
  obj.loc.vpos = vpos;
  obj.data = entry.data;
  note_order(mark.index);
}

// ---- Operations before play and the lane modifier maps ----

// The `maxscore` of `nnotes` notes; the largest 32-bit value when the sum does not fit
// (from about 4.78 million notes on).
std::int32_t max_score(std::int32_t nnotes) noexcept;

// Objects on lanes outside `lanes` become their effects (a sound moves to BGM), then
// every Deleted object is removed, keeping the order of the rest.
void prune_unused_lanes(Timeline& timeline, std::span<const Lane> lanes);

// Lane modifier maps: entry i is the lane to which objects on lane i move.
using LaneMap = std::array<Lane, NLANES>;

LaneMap identity_lane_map();
// Moves a lane object to the lane the map gives for it; other objects stay.
void map_object_lane(Obj& obj, const LaneMap& map);
void map_object_lanes(Timeline& timeline, const LaneMap& map);

// The group's lanes in reverse order.
LaneMap mirror_lane_map(std::span<const Lane> group);
// One uniformly random permutation of the group for the whole chart.
LaneMap shuffle_lane_map(std::span<const Lane> group, util::IsaacRng& rng);
// A new permutation of the group at every new chart time, applied as it goes; a long
// note keeps its lane from start to end, and while it runs no other lane is sent onto
// the lane it landed on. Long notes on lanes outside the group are passed over like any
// other object there: those lanes keep their objects where they are.
void map_random_lanes(Timeline& timeline, std::span<const Lane> group, util::IsaacRng& rng);

} // namespace format
