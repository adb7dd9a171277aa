#include "format/timeline.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "util/hugepages.hpp"


namespace format {

namespace {

bool before(const Obj& a, const Obj& b) noexcept {
  return plays_before(a.loc.vpos, a.data, b.loc.vpos, b.data);
}

} // namespace

void TimelineBuilder::set_end(double vpos) {
  QV_ASSERT(vpos >= 0.0);
  endvpos_ = vpos;
}

void TimelineBuilder::add(double vpos, ObjData data) {
  QV_ASSERT(vpos >= 0.0);
  Obj& obj = objs_.emplace_back();
  obj.loc.vpos = vpos;
  obj.data = data;
  // Charts are mostly added in order already; then `build` skips the sort.
  const std::size_t n = objs_.size();
  if (n >= 2 && before(obj, objs_[n - 2])) sorted_ = false;
}

void TimelineBuilder::reserve(std::size_t n) {
  const std::size_t had = objs_.capacity();
  objs_.reserve(n);
  // In small pages, the first touch of a large timeline makes the million-note benchmark
  // chart load 1.9 times slower.
  if (objs_.capacity() != had) {
    util::advise_huge_pages(objs_.data() + objs_.size(), (objs_.capacity() - objs_.size()) * sizeof(Obj));
  }
}

Mark TimelineBuilder::add_and_mark(double vpos, ObjData data) {
  Mark mark{size()};
  add(vpos, data);
  return mark;
}

TimelineBuilder::Entry TimelineBuilder::at(Mark mark) const {
  if (!(mark.index < size())) QV_FAIL("assertion failed: *mark < self.objs.len()");
  const Obj& obj = objs_[mark.index];
  return Entry{obj.loc.vpos, obj.data};
}

void TimelineBuilder::note_order(std::size_t i) noexcept {
  if (i > 0 && before(objs_[i], objs_[i - 1])) sorted_ = false;
  if (i + 1 < objs_.size() && before(objs_[i + 1], objs_[i])) sorted_ = false;
}

namespace {

// ---- Lane clean-up ----

// Lane clean-up types, used as bit numbers of a set.
constexpr unsigned LNDONE = 0, LNSTART = 1, VISIBLE = 2, INVISIBLE = 3, BOMB = 4;
constexpr unsigned bit(unsigned type) { return 1u << type; }
constexpr unsigned LNMASK = bit(LNDONE) | bit(LNSTART);
constexpr unsigned NOTYPE = 0xff;

unsigned type_of(const ObjData& data) {
  switch (data.kind()) {
    case ObjKind::LNDone: return LNDONE;
    case ObjKind::LNStart: return LNSTART;
    case ObjKind::Visible: return VISIBLE;
    case ObjKind::Invisible: return INVISIBLE;
    case ObjKind::Bomb: return BOMB;
    default: return NOTYPE;
  }
}

// The types allowed on a lane at one position, given those present there.
unsigned allowed_types(unsigned present, bool& inside) {
  unsigned s = present;
  if ((s & LNMASK) == LNMASK) s &= ~LNMASK;
  if (inside) {
    s &= ~(bit(LNSTART) | bit(VISIBLE) | bit(BOMB));
  } else {
    s &= ~bit(LNDONE);
  }
  if (s & LNMASK) s &= ~bit(INVISIBLE);
  if (s != 0) {
    unsigned lowest = s & (~s + 1);
    s = lowest == bit(INVISIBLE) ? s & (bit(INVISIBLE) | bit(BOMB)) : lowest;
  }
  if (s & bit(LNSTART)) {
    inside = true;
  } else if (s & bit(LNDONE)) {
    inside = false;
  }
  return s;
}

void to_effect(Obj& obj) { obj.data = obj.data.to_effect(); }

// Only called on lane objects.
unsigned lane_of(const ObjData& data) {
  switch (data.kind()) {
    case ObjKind::Visible: return std::get_if<Visible>(&data)->lane.value;
    case ObjKind::Invisible: return std::get_if<Invisible>(&data)->lane.value;
    case ObjKind::LNStart: return std::get_if<LNStart>(&data)->lane.value;
    case ObjKind::LNDone: return std::get_if<LNDone>(&data)->lane.value;
    default: return std::get_if<Bomb>(&data)->lane.value;
  }
}

// At one position a lane keeps at most one of long-note end, long-note start, visible
// note, invisible note (with a bomb beside it) and bomb, in that priority; inside a long
// note only its end and invisible notes stay. Dropped notes keep their sound as BGM.
// Lanes never affect each other, so all 72 are cleaned in one walk, group by group of
// equal position, with per-lane state (72 walks over a large chart took most of its load).
class LaneCleaner {
public:
  LaneCleaner() { open_.fill(NONE); }

  // The group of objects [begin, end), all at one position, after every earlier group.
  void clean(std::vector<Obj>& objs, std::size_t begin, std::size_t end) {
    std::size_t ntouched = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const unsigned type = type_of(objs[i].data);
      if (type == NOTYPE) continue;
      const unsigned lane = lane_of(objs[i].data);
      if (lane >= NLANES) {
        // Out of range lanes cannot come from a chart; such an object has no lane to play on.
        to_effect(objs[i]);
        continue;
      }
      if (present_[lane] == 0) touched_[ntouched++] = static_cast<std::uint8_t>(lane);
      if (present_[lane] & bit(type)) {
        to_effect(objs[i]);
      } else {
        present_[lane] |= bit(type);
      }
    }
    for (std::size_t t = 0; t < ntouched; ++t) {
      const unsigned lane = touched_[t];
      allowed_[lane] = allowed_types(present_[lane], inside_[lane]);
    }
    for (std::size_t i = begin; i < end && ntouched > 0; ++i) {
      const unsigned type = type_of(objs[i].data);
      if (type == NOTYPE) continue;
      const unsigned lane = lane_of(objs[i].data);
      if (!(allowed_[lane] & bit(type))) {
        to_effect(objs[i]);
      } else if (type == LNSTART) {
        open_[lane] = i;
      }
    }
    for (std::size_t t = 0; t < ntouched; ++t) present_[touched_[t]] = 0;
  }

  // A long note still open at the end of its lane has no end to play: its start is
  // dropped. (It is the lane's last object except when invisible notes follow it.)
  void finish(std::vector<Obj>& objs) {
    for (std::size_t lane = 0; lane < NLANES; ++lane) {
      if (inside_[lane] && open_[lane] != NONE) to_effect(objs[open_[lane]]);
    }
  }

private:
  static constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
  std::array<bool, NLANES> inside_{};
  std::array<std::size_t, NLANES> open_{}; // where the lane's last LNStart lies
  std::array<unsigned, NLANES> present_{};
  std::array<unsigned, NLANES> allowed_{};
  std::array<std::uint8_t, NLANES> touched_{};
};

// ---- The four axes ----

// The walk over the sorted objects that gives each its actual position and its two
// times, from the measure factors, BPM changes and stops met before it.
class Axes {
public:
  explicit Axes(BPM initial) : bpm_(initial.value) {}

  ObjLoc locate(double vpos) const noexcept {
    ObjLoc loc;
    loc.vpos = vpos;
    loc.pos = p0_ + (vpos - v0_) * factor_;
    loc.vtime = t0_ + (loc.pos - pb_) * 240.0 / bpm_;
    loc.time = loc.vtime + stops_;
    return loc;
  }

  // Takes the effect of an object just located. For a stop, returns when it ends.
  std::optional<double> pass(const Obj& obj) noexcept {
    if (const auto* f = std::get_if<SetMeasureFactor>(&obj.data)) {
      v0_ = obj.loc.vpos;
      p0_ = obj.loc.pos;
      factor_ = f->factor;
    } else if (const auto* stop = std::get_if<Stop>(&obj.data)) {
      // In measures at the BPM in force here, after a change at this position.
      const double length = stop->duration.to_sec(BPM{bpm_});
      stops_ += length;
      return obj.loc.time + length;
    } else if (const auto* change = std::get_if<SetBPM>(&obj.data)) {
      if (change->bpm.value > 0.0) {
        bpm_ = change->bpm.value;
        pb_ = obj.loc.pos;
        t0_ = obj.loc.vtime;
      } else {
        // A zero, negative or NaN BPM stops time for good; positions go on.
        t0_ = std::numeric_limits<double>::infinity();
      }
    }
    return std::nullopt;
  }

private:
  double factor_ = 1.0, v0_ = 0.0, p0_ = 0.0; // the measure factor, since (v0, p0)
  double bpm_, pb_ = 0.0, t0_ = 0.0;          // the BPM, since actual position pb at time t0
  double stops_ = 0.0;                        // seconds of stops so far
};

// The lane clean-up of the sorted objects, in place.
void clean_lanes(std::vector<Obj>& objs) {
  LaneCleaner cleaner;
  for (std::size_t begin = 0, end = 0; begin < objs.size(); begin = end) {
    end = begin + 1;
    while (end < objs.size() && objs[end].loc.vpos == objs[begin].loc.vpos) ++end;
    cleaner.clean(objs, begin, end);
  }
  cleaner.finish(objs);
}

// Gives the sorted objects their places on the four axes, in place, and drops the kinds
// the timeline does not keep (Deleted, and StopEnd and End, which only `build` places).
// Returns the end time of each stop, in order.
std::vector<double> locate(std::vector<Obj>& objs, Axes& axes) {
  std::vector<double> stop_ends;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < objs.size(); ++i) {
    const ObjKind kind = objs[i].data.kind();
    if (kind == ObjKind::Deleted || kind == ObjKind::StopEnd || kind == ObjKind::End) continue;
    if (kept != i) objs[kept] = objs[i];
    Obj& obj = objs[kept++];
    obj.loc = axes.locate(obj.loc.vpos);
    if (const auto end_time = axes.pass(obj)) stop_ends.push_back(*end_time);
  }
  objs.resize(kept);
  return stop_ends;
}

// Puts each stop's end right after it, walking from the back so that every object
// moves once, by the number of stops before it.
void insert_stop_ends(std::vector<Obj>& objs, std::span<const double> stop_ends) {
  std::size_t from = objs.size();
  std::size_t to = from + stop_ends.size();
  objs.resize(to);
  for (std::size_t k = stop_ends.size(); k > 0; --from) {
    Obj& obj = objs[from - 1];
    if (obj.data.is_stop()) {
      objs[--to] = Obj{obj.loc, StopEnd{}};
      objs[to].loc.time = stop_ends[--k];
    }
    if (--to != from - 1) objs[to] = obj;
  }
}

// A bar line or measure factor of a measure-length line past the end measure, or a
// stop at or past the end position, would lie at or after `End`. Nothing the chart
// asked for is dropped: `End` moves to the next whole measure after the last object,
// the way the end position follows the last data measure.
double end_position(const std::vector<Obj>& objs, double endvpos) {
  if (objs.empty()) return endvpos;
  const double last = objs.back().loc.vpos;
  if (endvpos > last) return endvpos;
  const double next = std::floor(last) + 1.0;
  // Past 2^53 adding a measure changes nothing; take the next number instead.
  return next > last ? next : std::nextafter(last, std::numeric_limits<double>::infinity());
}

} // namespace

Timeline TimelineBuilder::build() && {
  if (!initbpm) QV_FAIL("initial BPM should have been set");
  Timeline timeline;
  timeline.initbpm = *initbpm;
  std::vector<Obj>& objs = timeline.objs = std::move(objs_);
  if (!sorted_) std::stable_sort(objs.begin(), objs.end(), before);
  clean_lanes(objs);
  Axes axes(*initbpm);
  const std::vector<double> stop_ends = locate(objs, axes);
  objs.reserve(objs.size() + stop_ends.size() + 1);
  insert_stop_ends(objs, stop_ends);
  objs.push_back(Obj{axes.locate(end_position(objs, endvpos_)), End{}});
  return timeline;
}

// ---- Operations on a built timeline before play: pruning, summary, dump, duration, and the
// lane maps of the lane modifiers.

TimelineInfo Timeline::analyze() const {
  TimelineInfo info;
  for (const Obj& obj : objs) {
    if (obj.data.is_setbpm()) info.hasbpmchange = true;
    if (obj.data.is_lnstart()) info.haslongnote = true;
    if (obj.data.is_visible() || obj.data.is_lnstart()) {
      ++info.nnotes;
      if (obj.loc.time < 1.0) info.originoffset = -1.0;
    }
  }
  info.maxscore = max_score(info.nnotes);
  return info;
}

std::int32_t max_score(std::int32_t nnotes) noexcept {
  constexpr std::int64_t LARGEST = std::numeric_limits<std::int32_t>::max();
  // Each term lies in [300, 600) and is truncated on its own, in double precision: three
  // notes give 300 + 400 + 499 = 1199, since 2/3 + 1 is just below 5/3.
  std::int64_t sum = 0;
  for (std::int32_t i = 0; i < nnotes && sum <= LARGEST; ++i) {
    const double term = (static_cast<double>(i) / static_cast<double>(nnotes) + 1.0) * 300.0;
    sum += static_cast<std::int32_t>(term);
  }
  return static_cast<std::int32_t>(std::min(sum, LARGEST));
}

namespace {

void append_dump_header(std::string& out, BPM initbpm) {
  out += "********  ********  ********  ********  SetBPM(";
  append_short_decimal(out, initbpm.value);
  out += ")\n";
}

void append_dump_line(std::string& out, const Obj& obj) {
  for (const double v : {obj.loc.vpos, obj.loc.pos, obj.loc.vtime, obj.loc.time}) {
    append_fixed_decimal(out, v, 3, 8);
    out += "  ";
  }
  out += obj.data.to_str();
  out += '\n';
}

} // namespace

std::string Timeline::dump_text() const {
  std::string out;
  out.reserve(64 * (objs.size() + 1));
  append_dump_header(out, initbpm);
  for (const Obj& obj : objs) append_dump_line(out, obj);
  return out;
}

util::Result<void> Timeline::dump() const {
  // Pieces of this size keep the text of a large timeline from being held whole.
  constexpr std::size_t PIECE = 64 * 1024;
  std::string piece;
  piece.reserve(2 * PIECE);
  const auto write = [&piece] {
    const bool written = std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
    piece.clear();
    return written;
  };
  append_dump_header(piece, initbpm);
  for (const Obj& obj : objs) {
    append_dump_line(piece, obj);
    if (piece.size() >= PIECE && !write()) return util::Err{std::strerror(errno)};
  }
  if (!write() || std::fflush(stdout) != 0) return util::Err{std::strerror(errno)};
  return {};
}

double Timeline::duration(double originoffset,
                          const std::function<double(SoundRef)>& sound_length) const {
  QV_ASSERT(originoffset <= 0.0);
  double maxtime = 0.0;
  for (const Obj& obj : objs) {
    const ObjData& data = obj.data;
    if (data.is_visible() || data.is_lnstart() || data.is_bgm()) {
      for (const SoundRef sound : data.sounds()) {
        const double t = obj.loc.time + sound_length(sound);
        // Ties and NaN take the new value.
        if (!(maxtime > t)) maxtime = t;
      }
    } else if (const SetBPM* change = std::get_if<SetBPM>(&data)) {
      const double bpm = change->bpm.value;
      if (bpm == 0.0) return obj.loc.time;
      if (bpm < 0.0) {
        // The time at which the chart, scrolling back from here, reaches the origin.
        const double back = obj.loc.time + (obj.loc.pos - originoffset) * -240.0 / bpm;
        return std::max(maxtime, back);
      }
    }
  }
  QV_ASSERT(!objs.empty() && objs.back().data.is_end());
  return std::max(maxtime, objs.back().loc.time);
}

void prune_unused_lanes(Timeline& timeline, std::span<const Lane> lanes) {
  std::array<bool, NLANES> played{};
  for (const Lane lane : lanes) played[lane.value] = true;
  std::vector<Obj>& objs = timeline.objs;
  for (Obj& obj : objs) {
    const std::optional<Lane> lane = obj.data.object_lane();
    if (lane && !played[lane->value]) obj.data = obj.data.to_effect();
  }
  std::erase_if(objs, [](const Obj& obj) { return obj.data.is_deleted(); });
}

LaneMap identity_lane_map() {
  LaneMap map;
  for (std::size_t i = 0; i < NLANES; ++i) map[i] = Lane{static_cast<unsigned>(i)};
  return map;
}

void map_object_lane(Obj& obj, const LaneMap& map) {
  if (const std::optional<Lane> lane = obj.data.object_lane()) obj.data.set_object_lane(map[lane->value]);
}

void map_object_lanes(Timeline& timeline, const LaneMap& map) {
  for (Obj& obj : timeline.objs) map_object_lane(obj, map);
}

LaneMap mirror_lane_map(std::span<const Lane> group) {
  LaneMap map = identity_lane_map();
  const std::size_t n = group.size();
  for (std::size_t i = 0; i < n; ++i) map[group[i].value] = group[n - 1 - i];
  return map;
}

LaneMap shuffle_lane_map(std::span<const Lane> group, util::IsaacRng& rng) {
  LaneMap map = identity_lane_map();
  std::vector<Lane> shuffled(group.begin(), group.end());
  rng.shuffle(std::span<Lane>(shuffled));
  for (std::size_t i = 0; i < group.size(); ++i) map[group[i].value] = shuffled[i];
  return map;
}

void map_random_lanes(Timeline& timeline, std::span<const Lane> group, util::IsaacRng& rng) {
  LaneMap map = identity_lane_map();
  std::array<bool, NLANES> in_group{};
  for (const Lane lane : group) in_group[lane.value] = true;

  // `movable` are the source lanes permuted at each new time and `targets` the lanes
  // they may go to: a long note in progress holds its source lane out of the first and
  // its target out of the second, so no other lane is sent onto it meanwhile.
  std::vector<Lane> movable(group.begin(), group.end());
  std::vector<Lane> targets(group.begin(), group.end());
  std::vector<Lane> drawn;
  drawn.reserve(group.size());
  std::array<bool, NLANES> held{};
  const auto take_out = [](std::vector<Lane>& lanes, Lane lane) {
    const auto at = std::find(lanes.begin(), lanes.end(), lane);
    if (at == lanes.end()) QV_FAIL("non-sanitized timeline");
    *at = lanes.back();
    lanes.pop_back();
  };

  double lasttime = -std::numeric_limits<double>::infinity();
  for (Obj& obj : timeline.objs) {
    const std::optional<Lane> lane = obj.data.object_lane();
    const bool grouped = lane && in_group[lane->value];
    if (grouped && obj.data.is_lnstart()) {
      if (held[lane->value]) QV_FAIL("non-sanitized timeline");
      held[lane->value] = true;
      take_out(movable, *lane);
      take_out(targets, map[lane->value]);
    }
    if (obj.loc.time > lasttime) {
      drawn.assign(targets.begin(), targets.end());
      rng.shuffle(std::span<Lane>(drawn));
      for (std::size_t i = 0; i < movable.size(); ++i) map[movable[i].value] = drawn[i];
      lasttime = obj.loc.time;
    }
    if (grouped && obj.data.is_lndone() && held[lane->value]) {
      held[lane->value] = false;
      movable.push_back(*lane);
      targets.push_back(map[lane->value]);
    }
    map_object_lane(obj, map);
  }
}

} // namespace format
