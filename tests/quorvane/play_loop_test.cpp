#include <SDL.h>
#include <SDL_mixer.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/keyspec.hpp"
#include "engine/player.hpp"
#include "format/bms/load.hpp"
#include "format/timeline.hpp"
#include "quorvane/play_task.hpp"
#include "ui/common.hpp"
#include "ui/loading.hpp"
#include "ui/options.hpp"
#include "ui/playing/display.hpp"
#include "util/random.hpp"

namespace {

// What each frame saw, and whether the closing step ran.
class RecordingDisplay : public ui::playing::Display {
public:
  void render(const engine::Player& player) override {
    frames.push_back({player.now, player.cur.index, player.lastcombo});
  }
  void show_result(const engine::Player&) const override {}

  struct Frame {
    std::uint32_t now;
    std::size_t index;
    unsigned combo;
  };
  std::vector<Frame> frames;
};

class MainLoop : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048), 0) << Mix_GetError();
  }
  void TearDown() override {
    Mix_AllocateChannels(0);
    Mix_CloseAudio();
    SDL_Quit();
  }
};

// Time goes on 20 ms per reading of the clock: the loop draws a frame for every tick that
// goes on and stops once the chart's end has passed, with every note played.
TEST_F(MainLoop, DrawsEveryFrameUntilTheChartHasEnded) {
  util::IsaacRng rng(std::array<std::uint32_t, 1>{1});
  auto bms = format::bms::load_bms(std::string(QV_TEST_DATA) + "/quorvane/play/keys.bms", rng);
  ASSERT_TRUE(bms) << bms.error();
  auto keyspec = engine::key_spec(*bms, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(keyspec) << keyspec.error();
  const format::TimelineInfo infos = bms->timeline.analyze();
  const std::size_t nobjs = bms->timeline.objs.size();
  ui::Options opts;
  opts.mode = ui::Mode::AutoPlayMode;

  std::uint32_t clock = 1000;
  engine::Player player(opts, std::move(*bms), infos, 3.0, std::move(*keyspec), {},
                        std::vector<engine::SoundResource>(1296), [&] { return clock += 20; });
  RecordingDisplay display;
  quorvane::run_main_loop(player, display);

  ASSERT_GT(display.frames.size(), 100u);  // 3 s of chart in 20 ms steps
  for (std::size_t i = 1; i < display.frames.size(); ++i) {
    EXPECT_GT(display.frames[i].now, display.frames[i - 1].now) << i;
    EXPECT_GE(display.frames[i].index, display.frames[i - 1].index) << i;
  }
  EXPECT_LT(display.frames.back().index, nobjs);  // the frame before the end passed
  EXPECT_EQ(player.cur.index, nobjs);
  EXPECT_EQ(display.frames.back().combo, 4u);
}

// The wait after loading on a clock that goes on 1 ms per reading, while each file that
// keys.bms names (two sounds) takes `perfile` ms to load: play may begin once 3000 ms have
// passed since just before the first file, not since the clock began or loading ended.
class LoadingWait : public MainLoop {};

TEST_F(LoadingWait, CountsFromJustBeforeTheResourcesLoad) {
  util::IsaacRng rng(std::array<std::uint32_t, 1>{1});
  const auto bms = format::bms::load_bms(std::string(QV_TEST_DATA) + "/quorvane/play/keys.bms", rng);
  ASSERT_TRUE(bms) << bms.error();
  struct Case {
    std::uint32_t start;    // the clock's first reading
    std::uint32_t perfile;  // loading time of each file
    std::uint32_t ends;     // the last reading, after the one before the first file
  };
  const Case cases[] = {
      {1, 1000, 3000},                   // waits out the rest
      {100000, 1000, 3000},              // long after the clock began
      {0xffffffffu - 1500, 1000, 3000},  // across the clock's wrap
      {1, 2000, 4001},                   // loading took longer: no wait
  };
  for (const Case& c : cases) {
    std::uint32_t clock = c.start - 1;
    std::optional<std::uint32_t> first;
    std::vector<std::string> files;
    const ui::loading::ProgressCallback progress = [&](std::optional<std::string_view> path) {
      if (!path) return;
      if (!first) first = clock;
      files.emplace_back(*path);
      clock += c.perfile;
    };
    ui::Ticker ticker;
    ::testing::internal::CaptureStderr();  // the warning of the missing sound
    quorvane::load_resources(*bms, ui::Options{}, progress, ticker, [] {}, [&] { return ++clock; });
    ::testing::internal::GetCapturedStderr();
    const std::string name = std::to_string(c.start) + ", " + std::to_string(c.perfile);
    EXPECT_EQ(files, (std::vector<std::string>{"missing.wav", "tone.wav"})) << name;
    ASSERT_TRUE(first) << name;
    EXPECT_EQ(static_cast<std::uint32_t>(clock - *first), c.ends) << name;
  }
}

} // namespace
