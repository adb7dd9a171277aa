#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "format/obj.hpp"
#include "format/timeline.hpp"
#include "util/check.hpp"

namespace format {

// The location on all four axes of the instant whose coordinate on `axis` is `value`,
// `index` being the index of the next object at or after that instant. Between two
// objects it interpolates linearly; before the first object it runs from the chart
// origin at the initial BPM; past the last one it extrapolates the last two objects.
//
// Where that slope along `axis` is not positive (objects sharing a coordinate, times
// running backwards under a negative BPM, or a NaN), nothing can be solved for `value`:
// the result is then the location of the neighbouring object, the one at `index` or,
// past the end, the last one (the origin for an empty timeline). The cursor so stops
// at an object instead of jumping backwards or to infinity, and the player's end and
// reverse tests still see ordinary locations. Where the slope is infinite (into the
// infinite times after a BPM of zero or below) the instant is the object before it.
ObjLoc interpolate_loc(const Timeline& timeline, std::size_t index, ObjAxis axis, double value);

// A cursor into a shared, read-only timeline: a location on the four axes and the index
// of the next object at or after it. After a move along an axis every object before
// `index` lies strictly before the cursor on that axis.
class Pointer {
public:
  std::shared_ptr<const Timeline> timeline;
  std::size_t index = 0;
  ObjLoc loc{};

  // A pointer standing on object `index`, at that object's location.
  static Pointer from_index(std::shared_ptr<const Timeline> timeline, std::size_t index);

  // Moves by `distance` along `axis`, walking from the current index, so that small
  // moves cost amortised constant time.
  void seek(ObjAxis axis, double distance);

  // The first object at `index` or later that satisfies `pred` (given the whole Obj).
  template <class Pred>
  std::optional<Pointer> find_next_of_type(Pred&& pred) const {
    const std::vector<Obj>& objs = timeline->objs;
    for (std::size_t i = index; i < objs.size(); ++i) {
      if (pred(objs[i])) return from_index(timeline, i);
    }
    return std::nullopt;
  }

  // The object nearest to the cursor along `axis` among those satisfying `pred`; on a
  // tie, or when a distance is NaN, the later one.
  template <class Pred>
  std::optional<Pointer> find_closest_of_type(ObjAxis axis, Pred&& pred) const {
    const std::vector<Obj>& objs = timeline->objs;
    std::optional<std::size_t> previous;
    for (std::size_t i = index; i > 0; --i) {
      if (pred(objs[i - 1])) {
        previous = i - 1;
        break;
      }
    }
    std::optional<Pointer> next = find_next_of_type(pred);
    if (!previous) return next;
    if (next) {
      const double dp = std::abs(loc[axis] - objs[*previous].loc[axis]);
      const double dn = std::abs(next->loc[axis] - loc[axis]);
      if (!(dn > dp)) return next;
    }
    return from_index(timeline, *previous);
  }

  // Calls `callback` with a pointer at each index from this one's up to, not including,
  // `end`'s, until it returns false.
  template <class Callback>
  void upto(const Pointer& end, Callback&& callback) const;

  // The object the pointer stands on; the pointer must not be past the end.
  const Obj& obj() const {
    QV_ASSERT(index < timeline->objs.size());
    return timeline->objs[index];
  }

  bool is_deleted() const { return obj().data.is_deleted(); }
  bool is_visible() const { return obj().data.is_visible(); }
  bool is_invisible() const { return obj().data.is_invisible(); }
  bool is_lnstart() const { return obj().data.is_lnstart(); }
  bool is_lndone() const { return obj().data.is_lndone(); }
  bool is_bomb() const { return obj().data.is_bomb(); }
  bool is_bgm() const { return obj().data.is_bgm(); }
  bool is_setbga() const { return obj().data.is_setbga(); }
  bool is_setbpm() const { return obj().data.is_setbpm(); }
  bool is_stop() const { return obj().data.is_stop(); }
  bool is_stopend() const { return obj().data.is_stopend(); }
  bool is_setmeasurefactor() const { return obj().data.is_setmeasurefactor(); }
  bool is_measurebar() const { return obj().data.is_measurebar(); }
  bool is_end() const { return obj().data.is_end(); }
  std::optional<Lane> object_lane() const { return obj().data.object_lane(); }
  SoundList sounds() const { return obj().data.sounds(); }
};

// True when both pointers refer to the same timeline box (identity, not contents).
inline bool has_same_timeline(const Pointer& a, const Pointer& b) { return a.timeline == b.timeline; }

template <class Callback>
void Pointer::upto(const Pointer& end, Callback&& callback) const {
  QV_ASSERT(has_same_timeline(*this, end));
  for (std::size_t i = index; i < end.index; ++i) {
    if (!callback(from_index(timeline, i))) return;
  }
}

} // namespace format
