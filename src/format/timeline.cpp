#include "format/timeline.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace format {

void TimelineBuilder::set_end(double vpos) {
  QV_ASSERT(vpos >= 0.0);
  endvpos_ = vpos;
}

void TimelineBuilder::add(double vpos, ObjData data) {
  QV_ASSERT(vpos >= 0.0);
  objs_.push_back(Entry{vpos, data});
}

Mark TimelineBuilder::add_and_mark(double vpos, ObjData data) {
  QV_ASSERT(vpos >= 0.0);
  Mark mark{objs_.size()};
  objs_.push_back(Entry{vpos, data});
  return mark;
}

const TimelineBuilder::Entry& TimelineBuilder::at(Mark mark) const {
  if (!(mark.index < objs_.size())) QV_FAIL("assertion failed: *mark < self.objs.len()");
  return objs_[mark.index];
}

namespace {

using Entry = TimelineBuilder::Entry;

// The tie-break at equal position, indexed by kind number.
constexpr std::array<std::int8_t, 14> kind_order{
    -1, // Deleted
    1, 1, 1, 1, 1, // Visible, Invisible, LNStart, LNDone, Bomb
    1, 1,  // BGM, SetBGA
    2,     // SetBPM
    3,     // Stop
    -1,    // StopEnd
    0, 0,  // SetMeasureFactor, MeasureBar
    -1,    // End
};

int order_of(const ObjData& data) { return kind_order[static_cast<std::size_t>(data.kind())]; }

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

void to_effect(Entry& entry) { entry.data = entry.data.to_effect(); }

// At one position a lane keeps at most one of long-note end, long-note start, visible
// note, invisible note (with a bomb beside it) and bomb, in that priority; inside a long
// note only its end and invisible notes stay. Dropped notes keep their sound as BGM.
// Lanes never affect each other, so all 72 are cleaned in one walk over the groups of
// equal position, with per-lane state.
void sanitize_lanes(std::vector<Entry>& objs) {
  constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  std::array<bool, NLANES> inside{};
  std::array<std::size_t, NLANES> open{}; // the LNStart of the long note still open
  std::array<unsigned, NLANES> present{};
  std::array<unsigned, NLANES> allowed{};
  std::array<std::uint8_t, NLANES> touched_lanes{};
  open.fill(none);

  auto lane_of = [](const Entry& e) { return e.data.object_lane()->value; };

  const std::size_t n = objs.size();
  for (std::size_t begin = 0; begin < n;) {
    std::size_t end = begin + 1;
    while (end < n && objs[end].vpos == objs[begin].vpos) ++end;

    std::size_t ntouched = 0;
    for (std::size_t i = begin; i < end; ++i) {
      unsigned type = type_of(objs[i].data);
      if (type == NOTYPE) continue;
      unsigned lane = lane_of(objs[i]);
      if (lane >= NLANES) {
        // Out of range lanes cannot come from a chart; such an object has no lane to play on.
        to_effect(objs[i]);
        continue;
      }
      if (present[lane] == 0) touched_lanes[ntouched++] = static_cast<std::uint8_t>(lane);
      if (present[lane] & bit(type)) {
        to_effect(objs[i]);
      } else {
        present[lane] |= bit(type);
      }
    }
    for (std::size_t t = 0; t < ntouched; ++t) {
      unsigned lane = touched_lanes[t];
      allowed[lane] = allowed_types(present[lane], inside[lane]);
    }
    for (std::size_t i = begin; i < end; ++i) {
      unsigned type = type_of(objs[i].data);
      if (type == NOTYPE) continue;
      unsigned lane = lane_of(objs[i]);
      if (!(allowed[lane] & bit(type))) {
        to_effect(objs[i]);
      } else if (type == LNSTART) {
        open[lane] = i;
      }
    }
    for (std::size_t t = 0; t < ntouched; ++t) present[touched_lanes[t]] = 0;
    begin = end;
  }

  // A long note still open at the end of its lane has no end to play: its start is
  // dropped. (This is the lane's last object except when invisible notes follow it.)
  for (std::size_t lane = 0; lane < NLANES; ++lane) {
    if (inside[lane] && open[lane] != none) to_effect(objs[open[lane]]);
  }
}

} // namespace

Timeline TimelineBuilder::build() && {
  if (!initbpm) QV_FAIL("initial BPM should have been set");
  const BPM initial = *initbpm;
  std::vector<Entry> objs = std::move(objs_);

  auto before = [](const Entry& a, const Entry& b) {
    if (a.vpos != b.vpos) return a.vpos < b.vpos;
    return order_of(a.data) < order_of(b.data);
  };
  // Charts are mostly added in order already; skip the sort's buffer then.
  if (!std::is_sorted(objs.begin(), objs.end(), before)) {
    std::stable_sort(objs.begin(), objs.end(), before);
  }

  sanitize_lanes(objs);

  std::size_t nstops = 0;
  for (const Entry& e : objs) nstops += e.data.is_stop();

  Timeline timeline;
  timeline.initbpm = initial;
  timeline.objs.reserve(objs.size() + nstops + 1);

  double factor = 1.0, v0 = 0.0, p0 = 0.0;
  double bpm = initial.value, pb = 0.0, t0 = 0.0;
  double stops = 0.0;
  auto locate = [&](double vpos) {
    ObjLoc loc;
    loc.vpos = vpos;
    loc.pos = p0 + (vpos - v0) * factor;
    loc.vtime = t0 + (loc.pos - pb) * 240.0 / bpm;
    loc.time = loc.vtime + stops;
    return loc;
  };

  for (const Entry& e : objs) {
    switch (e.data.kind()) {
      case ObjKind::Deleted:
      case ObjKind::StopEnd:
      case ObjKind::End:
        continue;
      default:
        break;
    }
    const ObjLoc loc = locate(e.vpos);
    timeline.objs.push_back(Obj{loc, e.data});
    if (const auto* f = std::get_if<SetMeasureFactor>(&e.data)) {
      v0 = loc.vpos;
      p0 = loc.pos;
      factor = f->factor;
    } else if (const auto* s = std::get_if<Stop>(&e.data)) {
      double length = s->duration.to_sec(BPM{bpm});
      ObjLoc endloc = loc;
      endloc.time += length;
      timeline.objs.push_back(Obj{endloc, StopEnd{}});
      stops += length;
    } else if (const auto* b = std::get_if<SetBPM>(&e.data)) {
      if (b->bpm.value > 0.0) {
        bpm = b->bpm.value;
        pb = loc.pos;
        t0 = loc.vtime;
      } else {
        // A zero, negative or NaN BPM stops time for good; positions go on.
        t0 = std::numeric_limits<double>::infinity();
      }
    }
  }

  // A bar line or measure factor of a measure-length line past the end measure, or a
  // stop at or past the end position, would lie at or after `End`. Nothing the chart
  // asked for is dropped: `End` moves to the next whole measure after the last object,
  // the way the end position follows the last data measure.
  double endvpos = endvpos_;
  if (!timeline.objs.empty()) {
    double last = timeline.objs.back().loc.vpos;
    if (!(endvpos > last)) {
      endvpos = std::floor(last) + 1.0;
      // Past 2^53 adding a measure changes nothing; take the next number instead.
      if (!(endvpos > last)) endvpos = std::nextafter(last, std::numeric_limits<double>::infinity());
    }
  }
  timeline.objs.push_back(Obj{locate(endvpos), End{}});
  return timeline;
}

} // namespace format
