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
  std::size_t size() const noexcept { return objs_.size() - front_; }
  double endvpos() const noexcept { return endvpos_; }
  // Room for n entries in all, in memory made for a large list. Before the first entry,
  // `stops` says how many of them will be stops: their ends get room of their own, so
  // that `build` moves no object twice.
  void reserve(std::size_t n, std::size_t stops = 0);

  // Consumes the builder.
  Timeline build() &&;

private:
  // Entries are kept as the objects they become, at `loc.vpos`, so that `build` turns
  // them into the timeline in place.
  // Entry i is objs_[front_ + i]; the objects before it are room for the ends of stops.
  std::vector<Obj> objs_;
  std::size_t front_ = 0;
  std::size_t nstops_ = 0; // entries that are stops
  double endvpos_ = 0.0;
  // No entry is before the one preceding it in play order: `build` need not sort.
  bool sorted_ = true;

  void note_order(std::size_t index) noexcept;
};

template <class F>
void TimelineBuilder::mutate(Mark mark, F&& f) {
  if (!(mark.index < size())) QV_FAIL("assertion failed: *mark < self.objs.len()");
  Obj& obj = objs_[front_ + mark.index];
  nstops_ -= obj.data.is_stop();
  const Entry current{obj.loc.vpos, obj.data};
  Entry entry = std::forward<F>(f)(current);
  double vpos = entry.vpos;
  QV_ASSERT(vpos >= 0.0);
  obj.loc.vpos = vpos;
  obj.data = entry.data;
  nstops_ += obj.data.is_stop();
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
