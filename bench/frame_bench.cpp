// One frame of the play screen in the busiest part of the large generated chart (every
// lane full, long notes, bombs, bar lines, a grade and combo, held lanes, a movie
// playing on a background layer) against a frame that only clears and swaps, on the
// same 800 by 600 window. Run under Xvfb with SDL_VIDEODRIVER=x11 and the dummy audio
// driver. The "draws" counter is the number of draw calls per frame.

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <SDL.h>
#include <SDL_mixer.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/input.hpp"
#include "engine/keyspec.hpp"
#include "engine/player.hpp"
#include "engine/resource.hpp"
#include "format/bms/load.hpp"
#include "format/timeline.hpp"
#include "generated_charts.hpp"
#include "ui/playing/graphic.hpp"
#include "ui/screen.hpp"
#include "util/bmfont.hpp"
#include "util/random.hpp"

namespace {
unsigned draw_calls = 0;
} // namespace

// Stands in front of the library's to count the draw calls.
extern "C" void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  static const auto real = reinterpret_cast<void (*)(GLenum, GLint, GLsizei)>(dlsym(RTLD_NEXT, "glDrawArrays"));
  ++draw_calls;
  real(mode, first, count);
}

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "frame_bench: %s\n", what.c_str());
  std::exit(1);
}

struct Play {
  std::unique_ptr<ui::playing::GraphicDisplay> display;
  std::unique_ptr<engine::Player> player;
};

// The window of 1.25 measures, starting on a 1/16 measure, holding the most lane objects.
double busiest_position(const format::Timeline& timeline) {
  const std::vector<format::Obj>& objs = timeline.objs;
  std::size_t best = 0, lo = 0, hi = 0;
  double where = 0.0;
  const double end = objs.back().loc.pos;
  std::size_t in_window = 0;
  for (double top = 0.0; top + 1.25 < end; top += 1.0 / 16) {
    for (; hi < objs.size() && objs[hi].loc.pos < top + 1.25; ++hi) in_window += objs[hi].data.is_lane_object();
    for (; lo < hi && objs[lo].loc.pos < top; ++lo) in_window -= objs[lo].data.is_lane_object();
    if (in_window > best) {
      best = in_window;
      where = top;
    }
  }
  std::fprintf(stderr, "busiest window at measure %.4f: %zu lane objects\n", where, best);
  return where;
}

Play& play() {
  static Play made = [] {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) fail(SDL_GetError());
    if (Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048) != 0) fail(Mix_GetError());
    auto screen = ui::Screen::create(800, 600, false);
    if (!screen) fail(screen.error());

    char name[] = "/tmp/frame_bench_XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) fail("no temporary file");
    ::close(fd);
    std::ofstream(name, std::ios::binary) << bench::generate_chart();
    util::IsaacRng rng(std::array<std::uint32_t, 1>{1});
    auto bms = format::bms::load_bms(name, rng);
    std::remove(name);
    if (!bms) fail(bms.error());
    // Both sides, so that lanes fill both panels.
    auto keyspec = engine::key_spec(*bms, std::string("14"), std::nullopt, std::nullopt);
    if (!keyspec) fail(keyspec.error());
    format::prune_unused_lanes(bms->timeline, keyspec->order);
    // Every seventh note becomes a bomb: the chart has none of its own.
    unsigned n = 0;
    for (format::Obj& obj : bms->timeline.objs) {
      if (const auto* v = std::get_if<format::Visible>(&obj.data); v && ++n % 7 == 0) {
        obj.data = format::Bomb{v->lane, v->sound, format::Damage::GaugeDamage(0.1)};
      }
    }
    const format::TimelineInfo infos = bms->timeline.analyze();
    const double duration = bms->timeline.duration(infos.originoffset, [](format::SoundRef) { return 0.0; });
    const double top = busiest_position(bms->timeline);

    std::vector<engine::ImageResource> imgres(1296);
    const std::string data = (std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/data/ext").string();
    auto movie = engine::load_image("movie.mpg", data, true);
    if (!movie || !movie->is_movie()) fail("no movie in " + data);
    imgres[1] = std::move(*movie);

    ui::Options opts;
    auto display = ui::playing::GraphicDisplay::create(opts, *keyspec, std::move(*screen), util::Font(), std::move(imgres));
    if (!display) fail(display.error());
    auto player = std::make_unique<engine::Player>(opts, std::move(*bms), infos, duration, *keyspec, engine::KeyMap{},
                                                   std::vector<engine::SoundResource>(1296), engine::sdl_clock);
    player->cur.seek(format::ObjAxis::ActualPos, top - player->cur.loc.pos);
    player->bga[0] = format::ImageRef{format::bms::Key{1}};
    for (std::size_t i = 0; i < keyspec->order.size(); i += 3) player->keymultiplicity[keyspec->order[i].value] = 1;
    player->lastcombo = 123;
    return Play{std::make_unique<ui::playing::GraphicDisplay>(std::move(*display)), std::move(player)};
  }();
  return made;
}

void BM_EmptyFrame(benchmark::State& state) {
  const ui::Screen& screen = play().display->screen();
  for (auto _ : state) {
    screen.clear();
    screen.swap_buffers();
  }
  glFinish();
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_PlayFrame(benchmark::State& state) {
  Play& p = play();
  std::uint64_t draws = 0;
  for (auto _ : state) {
    // Keeps the grade and combo on the screen in every frame.
    p.player->now = SDL_GetTicks();
    p.player->lastgrade = {{engine::Grade::GREAT, p.player->now}};
    draw_calls = 0;
    p.display->render(*p.player);
    draws += draw_calls;
  }
  glFinish();
  state.counters["draws"] = benchmark::Counter(static_cast<double>(draws), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlayFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
