#include "format/pointer.hpp"

#include <utility>

namespace format {

ObjLoc interpolate_loc(const Timeline& timeline, std::size_t index, ObjAxis axis, double value) {
  const std::vector<Obj>& objs = timeline.objs;
  const std::size_t n = objs.size();
  QV_ASSERT(index <= n);

  ObjLoc base{};
  ObjLoc slope{};
  if (index == 0 || n < 2) {
    const double spm = 240.0 / timeline.initbpm.value;
    slope = ObjLoc{1.0, 1.0, spm, spm};
  } else {
    const std::size_t j = index == n ? n - 1 : index;
    base = objs[j - 1].loc;
    const ObjLoc& next = objs[j].loc;
    slope = ObjLoc{next.vpos - base.vpos, next.pos - base.pos, next.vtime - base.vtime,
                   next.time - base.time};
  }

  // Between two objects the slope is their difference, so a non-positive slope there is
  // exactly a failure of the strict order the index promises; both cases clamp.
  if (!(slope[axis] > 0.0)) {
    if (n == 0) return ObjLoc{};
    return objs[index < n ? index : n - 1].loc;
  }

  // Every time after a BPM of zero or below is infinite: seen from the object before,
  // a time's slope is infinite and t is 0, and infinity times 0 would be NaN. The
  // instant is then that object's own.
  const double t = (value - base[axis]) / slope[axis];
  auto step = [t](double d) { return t == 0.0 ? 0.0 : d * t; };
  return ObjLoc{base.vpos + step(slope.vpos), base.pos + step(slope.pos), base.vtime + step(slope.vtime),
                base.time + step(slope.time)};
}

Pointer Pointer::from_index(std::shared_ptr<const Timeline> timeline, std::size_t index) {
  QV_ASSERT(index < timeline->objs.size());
  // Read before the move below empties `timeline`.
  const ObjLoc loc = timeline->objs[index].loc;
  return Pointer{std::move(timeline), index, loc};
}

void Pointer::seek(ObjAxis axis, double distance) {
  // Without this, the backward loop would step over objects lying exactly at the cursor.
  if (distance == 0.0) return;
  const std::vector<Obj>& objs = timeline->objs;
  const double target = loc[axis] + distance;
  if (distance > 0.0) {
    while (index < objs.size() && objs[index].loc[axis] < target) ++index;
  } else {
    while (index > 0 && objs[index - 1].loc[axis] >= target) --index;
  }
  loc = interpolate_loc(*timeline, index, axis, target);
}

} // namespace format
