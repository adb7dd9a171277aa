#pragma once

// The built timeline and its builder.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "format/obj.hpp"
#include "util/check.hpp"

namespace format {

// The objects of a chart in play order: ascending `vpos`; at one position bar lines and
// measure factors, then lane objects, sounds and images, then BPM changes, then stops,
// each followed directly by its `StopEnd`. `End` is last and strictly after all others.
struct Timeline {
  BPM initbpm;
  std::vector<Obj> objs;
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

  const Entry& at(Mark mark) const;
  std::size_t size() const noexcept { return objs_.size(); }
  double endvpos() const noexcept { return endvpos_; }
  void reserve(std::size_t n) { objs_.reserve(n); }

  // Consumes the builder.
  Timeline build() &&;

private:
  std::vector<Entry> objs_;
  double endvpos_ = 0.0;
};

template <class F>
void TimelineBuilder::mutate(Mark mark, F&& f) {
  if (!(mark.index < objs_.size())) QV_FAIL("assertion failed: *mark < self.objs.len()");
  Entry entry = std::forward<F>(f)(std::as_const(objs_[mark.index]));
  double vpos = entry.vpos;
  QV_ASSERT(vpos >= 0.0);
  objs_[mark.index] = std::move(entry);
}

} // namespace format
