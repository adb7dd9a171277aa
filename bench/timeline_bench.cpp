// Building a timeline of a million objects: many lanes, long notes, BPM changes, stops,
// bar lines and background sounds, added the way the loader adds them (not in order).

#include <benchmark/benchmark.h>

#include <cstdint>

#include "format/timeline.hpp"

namespace {

using namespace format;

TimelineBuilder make_builder(std::size_t nobjs) {
  TimelineBuilder builder;
  builder.initbpm = BPM{150};
  builder.reserve(nobjs);
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  const std::size_t measures = nobjs / 64 + 1;
  for (std::size_t m = 0; m < measures; ++m) builder.add(double(m), MeasureBar{});
  std::size_t added = measures;
  // Lane by lane, as the loader walks channels, so the sort has real work to do.
  while (added < nobjs) {
    unsigned lane = next() % 16;
    double pos = double(next() % (measures * 16)) / 16.0;
    SoundRef sound{bms::Key{int(next() % 1295 + 1)}};
    switch (next() % 16) {
      case 0: builder.add(pos, LNStart{Lane{lane}, sound}); builder.add(pos + 0.25, LNDone{Lane{lane}, sound}); ++added; break;
      case 1: builder.add(pos, SetBPM{BPM{double(100 + next() % 100)}}); break;
      case 2: builder.add(pos, Stop{Duration::Measures(0.125)}); break;
      case 3: case 4: builder.add(pos, BGM{sound}); break;
      default: builder.add(pos, Visible{Lane{lane}, sound}); break;
    }
    ++added;
  }
  builder.set_end(double(measures));
  return builder;
}

void BM_BuildTimeline(benchmark::State& state) {
  const auto nobjs = static_cast<std::size_t>(state.range(0));
  const TimelineBuilder source = make_builder(nobjs);
  for (auto _ : state) {
    state.PauseTiming();
    TimelineBuilder builder = source;
    state.ResumeTiming();
    Timeline timeline = std::move(builder).build();
    benchmark::DoNotOptimize(timeline.objs.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildTimeline)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
