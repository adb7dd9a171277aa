// The player's tick over the large generated chart, one 240 Hz frame per tick, with the
// sounds really starting on the mixer (the disk driver into /dev/null): auto-play, and
// play mode with a press on every note. Each run reports the median, the 99th
// percentile and the worst tick, in wall time and in the thread's own CPU time (the
// difference is time spent waiting: for the mixer's lock, or descheduled).

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "generated_charts.hpp"
#include "engine/player.hpp"
#include "format/bms/load.hpp"
#include "format/bms/stream.hpp"

namespace {

constexpr double FRAME_MS = 1000.0 / 240.0;
constexpr unsigned KEY_BASE = 1;  // lane L is the key code KEY_BASE + L

struct Chart {
  format::bms::Bms bms;
  format::TimelineInfo infos;
};

const Chart& chart() {
  static const Chart c = [] {
    const std::string text = bench::generate_chart();
    util::IsaacRng rng(std::array<std::uint32_t, 1>{7});
    format::bms::MemoryStream stream(text);
    Chart out{std::move(load_bms_from_reader(stream, rng)).value(), {}};
    out.infos = out.bms.timeline.analyze();
    return out;
  }();
  return c;
}

// One short chunk of its own per slot, a tenth of a second of a quiet square wave.
const std::vector<engine::SoundResource>& sounds() {
  static const std::vector<engine::SoundResource> slots = [] {
    std::vector<engine::SoundResource> out(format::bms::MAXKEY);
    constexpr Uint32 frames = 4410;
    for (std::size_t k = 1; k < out.size(); ++k) {
      engine::Samples samples(frames * 2);
      for (Uint32 i = 0; i < frames * 2; ++i) samples[i] = static_cast<Sint16>((i / (2 + k % 50)) % 2 ? 500 : -500);
      out[k] = engine::SoundResource(std::move(engine::make_chunk(std::move(samples))).value());
    }
    return out;
  }();
  return slots;
}

engine::KeyMap all_lanes() {
  engine::KeyMap map;
  for (unsigned lane = 0; lane < format::NLANES; ++lane) {
    map.emplace(engine::Input::key(KEY_BASE + lane), engine::VirtualInput::lane_input(format::Lane{lane}));
  }
  return map;
}

struct Press {
  double time;  // chart time, seconds
  unsigned lane;
  bool down;
};

// Down and up on every note at its time; a long note is held to its end.
std::vector<Press> script(const format::Timeline& timeline) {
  std::vector<Press> out;
  for (const format::Obj& o : timeline.objs) {
    const auto lane = o.data.object_lane();
    if (!lane) continue;
    if (o.data.is_visible()) {
      out.push_back({o.loc.time, lane->value, true});
      out.push_back({o.loc.time, lane->value, false});
    } else if (o.data.is_lnstart()) {
      out.push_back({o.loc.time, lane->value, true});
    } else if (o.data.is_lndone()) {
      out.push_back({o.loc.time, lane->value, false});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Press& a, const Press& b) { return a.time < b.time; });
  return out;
}

void push_key(unsigned lane, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = static_cast<SDLKey>(KEY_BASE + lane);
  SDL_PushEvent(&e);
}

void play(benchmark::State& state, ui::Mode mode) {
  const Chart& c = chart();
  const std::vector<Press> presses = mode == ui::Mode::PlayMode ? script(c.bms.timeline) : std::vector<Press>{};
  std::vector<double> ticks;
  std::vector<double> cpu;
  engine::Player* last = nullptr;
  std::unique_ptr<engine::Player> player;

  for (auto _ : state) {
    state.PauseTiming();
    double clock = 0.0;
    ui::Options opts;
    opts.mode = mode;
    player.reset();
    Mix_AllocateChannels(8);
    player = std::make_unique<engine::Player>(opts, c.bms, c.infos, 0.0, engine::KeySpec{}, all_lanes(), sounds(),
                                              [&clock] { return static_cast<std::uint32_t>(clock); });
    last = player.get();
    const double origin = player->origin.loc.time;
    const std::size_t end = player->timeline->objs.size();
    ticks.clear();
    cpu.clear();
    std::size_t next = 0;
    state.ResumeTiming();

    while (player->cur.index < end) {
      clock += FRAME_MS;
      const double curtime = static_cast<std::uint32_t>(clock) / 1000.0 + origin;
      state.PauseTiming();
      for (; next < presses.size() && presses[next].time <= curtime; ++next) {
        push_key(presses[next].lane, presses[next].down);
      }
      state.ResumeTiming();
      timespec c0, c1;
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
      const auto t0 = std::chrono::steady_clock::now();
      const bool going = player->tick();
      const auto t1 = std::chrono::steady_clock::now();
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
      ticks.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      cpu.push_back((c1.tv_sec - c0.tv_sec) * 1e6 + (c1.tv_nsec - c0.tv_nsec) / 1e3);
      if (!going) break;
    }
  }

  state.counters["over_1ms"] =
      static_cast<double>(std::count_if(ticks.begin(), ticks.end(), [](double t) { return t > 1000; }));
  std::sort(ticks.begin(), ticks.end());
  std::sort(cpu.begin(), cpu.end());
  state.counters["cpu_worst_us"] = cpu.back();
  state.counters["cpu_median_us"] = cpu[cpu.size() / 2];
  state.counters["ticks"] = static_cast<double>(ticks.size());
  state.counters["median_us"] = ticks[ticks.size() / 2];
  state.counters["p99_us"] = ticks[ticks.size() * 99 / 100];
  state.counters["worst_us"] = ticks.back();
  state.counters["notes"] = c.infos.nnotes;
  state.counters["cool"] = last->gradecounts[static_cast<std::size_t>(engine::Grade::COOL)];
  state.counters["miss"] = last->gradecounts[static_cast<std::size_t>(engine::Grade::MISS)];
  player.reset();
}

void BM_TickAutoPlay(benchmark::State& state) { play(state, ui::Mode::AutoPlayMode); }
void BM_TickPlayEveryNotePressed(benchmark::State& state) { play(state, ui::Mode::PlayMode); }

BENCHMARK(BM_TickAutoPlay)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickPlayEveryNotePressed)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  // No window: the dummy video driver gives SDL's event queue; the disk audio driver
  // mixes as fast as it can into /dev/null.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  // A buffer of 2048 frames lasts 46 ms: the driver then paces itself like a sound card.
  setenv("SDL_DISKAUDIODELAY", "46", 0);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048) != 0) {
    std::fprintf(stderr, "cannot open audio: %s\n", SDL_GetError());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Mix_CloseAudio();
  SDL_Quit();
  return 0;
}
