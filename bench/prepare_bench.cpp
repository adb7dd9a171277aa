// The whole-timeline steps before play on a million objects (pruning with the summary,
// the random lane modifier), and a cursor swept through the chart in frame-sized steps.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "format/pointer.hpp"
#include "format/timeline.hpp"
#include "util/random.hpp"

namespace {

using namespace format;

// Built on the first call and shared from then on, so a benchmark that changes a timeline in place
// must work on its own copy.
const Timeline& chart() {
  static const Timeline timeline = [] {
    TimelineBuilder builder;
    builder.initbpm = BPM{150};
    std::uint32_t seed = 99;
    auto next = [&] {
      seed = seed * 1664525u + 1013904223u;
      // With arithmetic modulo 2^32 the lowest bits repeat after very short periods, and the
      // remainders by 10 and 16 below would show it; dropping eight bits still leaves 24, ample
      // for the 320,000 positions.
      return seed >> 8;
    };
    const std::size_t measures = 20000;
    for (std::size_t m = 0; m < measures; ++m) builder.add(double(m), MeasureBar{});
    for (std::size_t i = 0; i < 1'000'000; ++i) {
      const unsigned lane = next() % 10;
      const double pos = double(next() % (measures * 16)) / 16.0;
      const SoundRef sound{bms::Key{int(next() % 1295 + 1)}};
      if (next() % 16 == 0) {
        builder.add(pos, LNStart{Lane{lane}, sound});
        // Half a grid step, so the end falls before the next slot: a start at 2.0625 ends at
        // 2.09375, ahead of 2.125.
        builder.add(pos + 1.0 / 32, LNDone{Lane{lane}, sound});
      } else {
        builder.add(pos, Visible{Lane{lane}, sound});
      }
    }
    builder.set_end(double(measures));
    return std::move(builder).build();
  }();
  return timeline;
}

// The chart draws lanes 0 to 9; 0 and 7 are absent here, which leaves the pruning about a fifth of
// the notes to act on.
const std::vector<Lane> SEVEN = {Lane{6}, Lane{1}, Lane{2}, Lane{3}, Lane{4}, Lane{5}, Lane{8}, Lane{9}};

void BM_PruneAndAnalyze(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Copied afresh, untimed, because a second pass over an already pruned timeline would find
    // nothing to remove.
    Timeline copy = chart();
    state.ResumeTiming();
    prune_unused_lanes(copy, SEVEN);
    benchmark::DoNotOptimize(copy.analyze());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(chart().objs.size()));
}
BENCHMARK(BM_PruneAndAnalyze)->Unit(benchmark::kMillisecond);

void BM_RandomLanes(benchmark::State& state) {
  util::IsaacRng rng(std::array<std::uint32_t, 1>{7});
  for (auto _ : state) {
    state.PauseTiming();
    Timeline copy = chart();
    state.ResumeTiming();
    map_random_lanes(copy, SEVEN, rng);
    benchmark::DoNotOptimize(copy.objs.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(chart().objs.size()));
}
BENCHMARK(BM_RandomLanes)->Unit(benchmark::kMillisecond);

// About one frame at 60 fps per step; every step also looks up the nearest note of a lane,
// as a key press does.
void BM_CursorSweep(benchmark::State& state) {
  const auto shared = std::make_shared<const Timeline>(chart());
  const auto lane3 = [](const Obj& o) { return o.data.object_lane() == Lane{3}; };
  int64_t steps = 0;
  for (auto _ : state) {
    Pointer cur{shared, 0, {}};
    while (cur.index < shared->objs.size()) {
      // At 150 BPM a four-beat measure lasts 1.6 s, so 1/96 of it is 16.7 ms.
      cur.seek(ObjAxis::ActualPos, 1.0 / 96);
      benchmark::DoNotOptimize(cur.find_closest_of_type(ObjAxis::VirtualTime, lane3));
      ++steps;
    }
  }
  state.SetItemsProcessed(steps);
}
BENCHMARK(BM_CursorSweep)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
