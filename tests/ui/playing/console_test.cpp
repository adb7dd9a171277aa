/*
 * Checks the status text and the two displays that write it to stderr, setting the player's clock
 * and fields by hand so that no test waits on real time. Stderr is captured around the render and
 * show_result calls, and the text is then compared or searched. One of the displays also draws
 * background layers, so its test reads back pixels and draw call counts as well.
 */
#include "ui/playing/console.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/playing/play_support.hpp"

namespace {

using namespace playtest;
using ui::playing::BGAOnlyDisplay;
using ui::playing::TextDisplay;

// The carriage returns on both sides keep the cursor on the same line, so the next status text
// overwrites the blanks.
const std::string BLANK = "\r" + std::string(72, ' ') + "\r";

TEST(StatusLine, Texts) {
  auto player = make_player(make_chart({}));
  ASSERT_NE(player, nullptr);
  // elapsed is in milliseconds but duration in seconds: 65432 gives 01:05.4 and 150.0 gives
  // 02:30.0. Tenths are cut off (59999 stays at 00:59.9), while BPM is rounded (99.996 gives
  // 100.00). The position is padded to nine characters and may run longer, as 123456.2500 does.
  struct Case {
    std::uint32_t elapsed;
    double duration, vpos, bpm;
    unsigned combo;
    std::int32_t nnotes;
    std::string want;
  } cases[] = {
      {65432, 150.0, 12.5, 130, 42, 600, "01:05.4 / 02:30.0 (@  12.5000) | BPM 130.00 | 42 / 600 notes"},
      {59999, 59.99, 0, 120, 0, 0, "00:59.9 / 00:59.9 (@   0.0000) | BPM 120.00 | 0 / 0 notes"},
      {60000, 60.0, 1, 120, 1, 1, "01:00.0 / 01:00.0 (@   1.0000) | BPM 120.00 | 1 / 1 notes"},
      {6000000, 6000.0, 99999.5, 99.996, 7, 8, "100:00.0 / 100:00.0 (@99999.5000) | BPM 100.00 | 7 / 8 notes"},
      {0, 0.0, -1.0, 120, 0, 3, "00:00.0 / 00:00.0 (@  -1.0000) | BPM 120.00 | 0 / 3 notes"},
      {1234, 2.25, 123456.25, 1234.5, 0, 3, "00:01.2 / 00:02.2 (@123456.2500) | BPM 1234.50 | 0 / 3 notes"},
  };
  for (const Case& c : cases) {
    // Only the 6000000 ms case passes 2^32: now becomes 5032704, and unsigned subtraction still
    // yields 6000000.
    player->origintime = 4294000000u;
    player->now = player->origintime + c.elapsed;  // across the clock's wrap too
    player->duration = c.duration;
    player->cur.loc.vpos = c.vpos;
    player->bpm = format::BPM{c.bpm};
    player->lastcombo = c.combo;
    player->infos.nnotes = c.nnotes;
    EXPECT_EQ(ui::playing::status_line(*player), c.want) << c.elapsed << " ms";
  }
}

TEST(TextDisplay, PrintsAtMostOncePer47Milliseconds) {
  auto player = make_player(make_chart({}));
  ASSERT_NE(player, nullptr);
  player->origintime = 0;
  player->duration = 10.0;
  TextDisplay display;
  // The display outlives each call, so the time of its last print carries over to the next.
  auto printed = [&](std::uint32_t now) {
    player->now = now;
    testing::internal::CaptureStderr();
    display.render(*player);
    return testing::internal::GetCapturedStderr();
  };
  EXPECT_EQ(printed(1000), BLANK + "00:01.0 / 00:10.0 (@   0.0000) | BPM 120.00 | 0 / 0 notes");
  // 46 ms after the first print is one too few. The print at 1047 restarts the count, so 1093 is
  // silent and 1094 is not.
  EXPECT_EQ(printed(1046), "");
  EXPECT_EQ(printed(1047), BLANK + "00:01.0 / 00:10.0 (@   0.0000) | BPM 120.00 | 0 / 0 notes");
  EXPECT_EQ(printed(1093), "");
  EXPECT_NE(printed(1094), "");

  testing::internal::CaptureStderr();
  display.show_result(*player);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), BLANK);
}

TEST(TextDisplay, QuietWithoutInformationDisplayButStillBlanksTheLine) {
  ui::Options opts;
  opts.showinfo = false;
  auto player = make_player(make_chart({}), opts);
  ASSERT_NE(player, nullptr);
  TextDisplay display;
  testing::internal::CaptureStderr();
  // Steps of 50 ms exceed the 47 ms interval, so throttling cannot explain the silence.
  for (std::uint32_t now = 0; now < 500; now += 50) {
    player->now = now;
    display.render(*player);
  }
  display.show_result(*player);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), BLANK);
}

TEST(BGAOnlyDisplay, LayersOneToThreeAtTheCornerNeverThePoorImage) {
  auto screen = make_screen(256, 256);
  ASSERT_TRUE(screen.has_value()) << SDL_GetError();
  std::vector<engine::ImageResource> imgres = no_images();
  imgres[0] = plain_picture(0x20A020);  // the poor image
  imgres[1] = plain_picture(0xC83232);
  // Layer 3: a blue square on a transparent ground, over layer 1.
  imgres[2] = picture(0xFF2020C8, [](int x, int y) { return x >= 100 && x < 150 && y >= 50 && y < 60; }, 0);
  auto made = BGAOnlyDisplay::create(std::move(*screen), std::move(imgres));
  ASSERT_TRUE(made.ok()) << made.error();
  BGAOnlyDisplay display = std::move(*made);

  ui::Options opts;
  opts.mode = ui::Mode::ExclusiveMode;
  auto player = make_player(make_chart({}), opts);
  ASSERT_NE(player, nullptr);
  player->now = 5000;
  // A miss at the current time must not bring up the green poor image.
  player->lastgrade = {{engine::Grade::MISS, 5000}};

  auto show = [&](const char* name) {
    arm_capture();
    testing::internal::CaptureStderr();
    display.render(*player);
    const std::string err = testing::internal::GetCapturedStderr();
    const testsupport::Frame& f = captured_frame();
    // The pair copies the frame, so an earlier result survives the next capture.
    testsupport::save_screenshot(f, name);
    return std::pair{f, err};
  };

  // Nothing on layers 1 to 3 yet: black, though the poor layer holds key 00.
  auto [empty, line] = show("bga-only-empty");
  EXPECT_EQ(empty.width, 256u);
  for (auto [x, y] : {std::pair{0, 0}, {128, 128}, {255, 255}}) EXPECT_EQ(empty.at(x, y), 0u) << x << "," << y;
  EXPECT_NE(line.find("00:04.0 / "), std::string::npos) << line;  // the status line too

  // Indices 0 to 2 are layers 1 to 3, and index 3 is the poor layer.
  player->bga[0] = image_key(1);
  player->bga[2] = image_key(2);
  player->bga[3] = image_key(0);
  player->now += 10;
  auto [f, quiet] = show("bga-only-layers");
  // Layers 1 and 3 only: layer 2 is unset and the poor layer is skipped.
  EXPECT_EQ(captured_draw_calls(), 2u);
  // The points straddle the blue area's edges: 149,59 is its last pixel, 150,55 and 120,60 lie
  // just outside.
  struct Case {
    int x, y;
    std::uint32_t want;
  } cases[] = {{0, 0, 0xC83232}, {255, 255, 0xC83232}, {255, 0, 0xC83232}, {120, 55, 0x2020C8},
               {100, 50, 0x2020C8}, {149, 59, 0x2020C8}, {150, 55, 0xC83232}, {120, 60, 0xC83232}};
  for (const Case& c : cases) EXPECT_EQ(f.at(c.x, c.y), c.want) << c.x << "," << c.y;
  EXPECT_EQ(quiet, "") << "10 ms after the last line";

  // Layers 2 and 3 on slots without a picture (a file that failed, a key no #BMP names)
  // leave layer 1 in view.
  player->bga[1] = image_key(7);
  // Layer 3 showed blue at 120,55 a frame ago, so that pixel would reveal a stale texture still
  // being drawn.
  player->bga[2] = image_key(8);
  player->now += 10;
  auto [layer1, _] = show("bga-only-empty-slots");
  EXPECT_EQ(captured_draw_calls(), 1u);
  for (auto [x, y] : {std::pair{0, 0}, {120, 55}, {255, 255}}) EXPECT_EQ(layer1.at(x, y), 0xC83232u) << x << "," << y;

  testing::internal::CaptureStderr();
  display.show_result(*player);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), BLANK);
}

} // namespace
