#include <SDL.h>
#include <SDL_mixer.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/keyspec.hpp"
#include "engine/player.hpp"
#include "format/bms/load.hpp"
#include "format/timeline.hpp"
#include "quorvane/play_task.hpp"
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

} // namespace
