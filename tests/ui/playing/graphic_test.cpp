/*
 * Renders play screens through a real EGL/GLES window and checks single pixels or pixel shapes of
 * the frame as it was about to be shown. A test builds a display and a player, sets the player's
 * fields by hand, then calls frame(), which arms the capture and renders; the eglSwapBuffers below
 * copies the pixels into one shared frame, and the test reads that. Positions are either fixed
 * coordinates on an 800 by 600 screen or shapes drawn afresh with the font by reference(). The
 * screen opened in SetUp is used up by make_display, so a second display needs open_screen()
 * first.
 */
#include "ui/playing/graphic.hpp"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/screen.hpp"
#include "ui/playing/play_support.hpp"
#include "util/bmfont.hpp"

// The test program's own glDrawArrays and eglSwapBuffers stand in front of the
// libraries' (the program's definitions win over a shared library's): they count draw
// calls and keep the frame that is about to be shown, which after a swap is gone.
namespace {
// Set by arm_capture and cleared by the first swap that follows, so one arming keeps one frame and
// later swaps leave it alone.
bool capture_armed = false;
// Counts since the last swap or the last arming, whichever came later.
unsigned draws_this_frame = 0;
unsigned draws_captured = 0;
// The one buffer that captures write to. A reference obtained from captured_frame() shows the new
// pixels after the next capture; keep a copy to compare two frames.
testsupport::Frame frame_captured;

template <class Fn>
Fn next_symbol(const char* name) {
  // RTLD_NEXT starts the search after the object that calls it, so the library's own function is
  // found. An ordinary lookup could return the wrapper itself, which would then call itself
  // without end.
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  // A function-local static, so the symbol is looked up on the first draw and the pointer is
  // reused afterwards.
  static const auto real = next_symbol<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  ++draws_this_frame;
  real(mode, first, count);
}

extern "C" EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface) {
  static const auto real = next_symbol<EGLBoolean (*)(EGLDisplay, EGLSurface)>("eglSwapBuffers");
  if (capture_armed) {
    capture_armed = false;
    draws_captured = draws_this_frame;
    // The frame's size is taken from the viewport in force at the swap, so no screen size has to
    // be passed in from the test.
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    testsupport::Frame& f = frame_captured;
    f.width = static_cast<std::size_t>(viewport[2]);
    f.height = static_cast<std::size_t>(viewport[3]);
    std::vector<std::uint8_t> rgba(f.width * f.height * 4);
    // Rows must follow each other without padding, because the buffer holds exactly width * height
    // * 4 bytes and is indexed that way below.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, viewport[2], viewport[3], GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    f.rgb.resize(f.width * f.height * 3);
    for (std::size_t y = 0; y < f.height; ++y) {
      // With a height of 600, y = 0 reads GL row 599 and y = 599 reads row 0, so row 0 of the kept
      // frame is the top of the screen, like the coordinates in the tests.
      const std::uint8_t* src = &rgba[(f.height - 1 - y) * f.width * 4];  // GL rows go up
      for (std::size_t x = 0; x < f.width; ++x) {
        // Alpha is dropped: four bytes are read for a pixel and three are kept.
        for (int c = 0; c < 3; ++c) f.rgb[(y * f.width + x) * 3 + c] = src[x * 4 + c];
      }
    }
  }
  // Done on every swap, armed or not, so that the next frame's count starts at zero.
  draws_this_frame = 0;
  return real(display, surface);
}

namespace playtest {
void arm_capture() {
  capture_armed = true;
  // Draws that no swap followed, such as those made by reference(), would otherwise be added to
  // the frame about to be rendered.
  draws_this_frame = 0;
}
const testsupport::Frame& captured_frame() { return frame_captured; }
unsigned captured_draw_calls() { return draws_captured; }
} // namespace playtest

namespace {

using namespace playtest;
using engine::Grade;
using format::BGALayer;
using ui::playing::GraphicDisplay;
using util::RGB;

// Compares 0xRRGGBB colours one channel at a time, limit included: with the default of 2, 0xC0C0C0
// is near 0xC2C0BE but not near 0xC3C0C0. The casts to int let a difference go negative instead of
// wrapping round.
bool near(std::uint32_t got, std::uint32_t want, int tolerance = 2) {
  for (int shift : {16, 8, 0}) {
    const int d = static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
    if (d < -tolerance || d > tolerance) return false;
  }
  return true;
}

std::string hex(std::uint32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06x", c);
  return buf;
}

// A pixel rectangle with its origin at the top left; the far edges x + w and y + h lie outside it.
struct Box {
  int x, y, w, h;
};

// Owns the screen until make_display hands it to the display, then reads it back through
// display->screen(). The tests set up the player themselves, so rendering depends on the fields
// they choose rather than on a running game.
class GraphicDisplayTest : public ::testing::Test {
protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests may take screen_ to be
  // filled.
  void SetUp() override { ASSERT_TRUE(open_screen()) << SDL_GetError(); }

  bool open_screen() {
    std::optional<ui::Screen> screen = make_screen(800, 600);
    if (screen) screen_.emplace(std::move(*screen));
    return screen.has_value();
  }

  void make_display(const ui::Options& opts, std::vector<engine::ImageResource> imgres = no_images(),
                    const engine::KeySpec& keyspec = seven_keys()) {
    // Needs a filled screen_. Moving out of an optional leaves it engaged with a moved-from value,
    // hence the reset that follows: it makes screen_ really empty until open_screen() fills it
    // again.
    ui::Screen screen = std::move(*screen_);
    screen_.reset();
    auto made = GraphicDisplay::create(opts, keyspec, std::move(screen), util::Font(), std::move(imgres));
    ASSERT_TRUE(made.ok()) << made.error();
    display = std::make_unique<GraphicDisplay>(std::move(*made));
  }

  // Renders one frame and returns it as it was shown; saved as NAME.png when asked.
  const testsupport::Frame& frame(engine::Player& player, const std::string& name = "") {
    // Armed right before rendering, so the swap that ends this render is the one kept. The
    // returned reference points at the shared frame and holds this picture only until the next
    // capture.
    arm_capture();
    display->render(player);
    const testsupport::Frame& f = captured_frame();
    if (!name.empty()) {
      const std::string path = testsupport::save_screenshot(f, name);
      if (!path.empty()) std::fprintf(stderr, "screenshot: %s\n", path.c_str());
    }
    return f;
  }

  const ui::playing::LaneStyle& style(unsigned lane) const {
    // A lane absent from the layout is reported as a failure that doesn't stop the test, and the
    // first lane's style is returned so that the caller still has a valid reference.
    for (const auto& [l, s] : display->layout().styles) {
      if (l.value == lane) return s;
    }
    ADD_FAILURE() << "no lane " << lane;
    return display->layout().styles.front().second;
  }

  // What `draw` alone puts on a cleared screen, read back before any swap.
  template <class Draw>
  testsupport::Frame reference(Draw&& draw) const {
    // Draws on the display's own screen, so the text passes through the same context and size as
    // the real frame and its pixels can be compared exactly. This overwrites the back buffer but
    // not the captured frame, which is a separate copy.
    const ui::Screen& screen = display->screen();
    screen.clear();
    screen.draw_shaded([&](util::ShadedPrimBuilder& b) { draw(b, font_); });
    return testsupport::read_frame(screen);
  }
  // Where black text drawn at (x, y) lights pixels of `box`.
  std::vector<bool> text_reference(Box box, std::string_view text, int x, int y, int zoom) const {
    // The text is drawn in white here because the cleared screen is black; only its shape matters.
    // The caller looks for black pixels in the same places of the real frame.
    const auto f = reference([&](util::ShadedPrimBuilder& b, const util::Font& font) {
      font.draw_string(b, static_cast<float>(x), static_cast<float>(y), static_cast<float>(zoom),
                       util::Alignment::LeftAligned, text, RGB(255, 255, 255));
    });
    return mask(f, box, [](std::uint32_t c) { return c != 0; });
  }
  // Walks the box row by row and gives w * h flags, so two masks of the same box can be compared
  // with == or index by index.
  template <class Pred>
  static std::vector<bool> mask(const testsupport::Frame& f, Box box, Pred&& lit) {
    std::vector<bool> out;
    for (int y = box.y; y < box.y + box.h; ++y) {
      for (int x = box.x; x < box.x + box.w; ++x) out.push_back(lit(f.at(x, y)));
    }
    return out;
  }
  static std::size_t count(const std::vector<bool>& m) { return static_cast<std::size_t>(std::count(m.begin(), m.end(), true)); }

  std::optional<ui::Screen> screen_;
  std::unique_ptr<GraphicDisplay> display;
  // Default-constructed like the font given to the display in make_display, so glyph shapes agree
  // between reference() and a rendered frame.
  util::Font font_;
};

// Lit means showing something other than the black of an empty lane.
bool lit(const testsupport::Frame& f, int x, int y) { return f.at(x, y) != 0; }

// Covers the parts that are there without any notes: the panel and its gaps, the striped bands,
// the background image and the gauge.
TEST_F(GraphicDisplayTest, EmptyPlayScreenPanelsBandsImageAndGauge) {
  std::vector<engine::ImageResource> imgres = no_images();
  imgres[1] = plain_picture(0xC83232);
  make_display({}, std::move(imgres));
  auto player = make_player(make_chart({}));
  player->bga[0] = image_key(1);
  const testsupport::Frame& f = frame(*player, "play-7key-empty");

  // One draw for the one background layer shown, one for each group of pieces.
  EXPECT_EQ(captured_draw_calls(), 1u + 5u);

  const auto& layout = display->layout();
  EXPECT_EQ(layout.leftmost, 223u);
  EXPECT_FALSE(layout.rightmost.has_value());
  // The image is 256 pixels wide and centred in what the panel leaves: 800 - 223 - 256 is 321,
  // halved to 160 by integer division, so it starts at column 383.
  EXPECT_EQ(display->bgax(), 223u + (800u - 223u - 256u) / 2);
  EXPECT_EQ(display->bgay(), 172u);

  // Pairs of points sit on either side of an edge. The image covers columns 383 to 638 and rows
  // 172 to 427, so 382 and row 428 must be black; the gauge covers columns 4 to 203, so 204 must
  // be its empty well.
  struct Case {
    const char* what;
    int x, y;
    std::uint32_t want;
  } cases[] = {
      {"scratch column", 20, 300, 0x000000},     {"gap after scratch", 40, 300, 0x404040},
      {"first key", 41, 300, 0x000000},          {"gap after it", 66, 300, 0x404040},
      {"last key", 221, 300, 0x000000},          {"panel's end", 222, 300, 0x404040},
      {"panel row 30", 40, 30, 0x404040},        {"panel row 519", 40, 519, 0x404040},
      {"right of panel", 230, 300, 0x000000},    {"image corner", 383, 172, 0xC83232},
      {"image far corner", 638, 427, 0xC83232},  {"left of image", 382, 300, 0x000000},
      {"below image", 500, 428, 0x000000},       {"top band between panels", 400, 15, 0x000000},
      {"bottom band between panels", 500, 560, 0x000000},
      {"gauge start", 4, 592, 0xC00000},         {"gauge end", 203, 592, 0xC00000},
      {"gauge well after it", 204, 592, 0x000000},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(near(f.at(c.x, c.y), c.want)) << c.what << " (" << c.x << "," << c.y << ") is " << hex(f.at(c.x, c.y));
  }

  // The striped bands over the panel come from the sprite unchanged.
  auto t = [](int v) { return std::abs(v % 2000 - 1000); };
  for (auto [x, y] : {std::pair{150, 3}, {200, 27}, {5, 0}}) {
    // A triangle wave turned into a grey level, in integers. At (150, 3) the wave's argument is
    // 454, t gives 546, and 304 * 96 / 700 is 41, so the level is 137. At (5, 0) t gives 987 and
    // the term is negative: -18, for a level of 78. Multiplying by 0x010101 copies the level into
    // the three channels.
    const auto level = static_cast<std::uint32_t>(96 + (850 - t(3 * x + 2 * y - 2)) * 96 / 700);
    EXPECT_TRUE(near(f.at(x, y), level * 0x010101)) << "top band " << x << "," << y << " " << hex(f.at(x, y));
  }
  for (auto [x, y] : {std::pair{200, 545}, {60, 530 + 30}}) {
    // The same wave with the row counted from the band's top at 520. At (200, 545) the argument is
    // 677, t gives 323, and 64 + 527 * 128 / 700 makes 160.
    const auto level = static_cast<std::uint32_t>(64 + (850 - t(202 + 2 * x + 3 * (y - 520))) * 128 / 700);
    EXPECT_TRUE(near(f.at(x, y), level * 0x010101)) << "bottom band " << x << "," << y << " " << hex(f.at(x, y));
  }
}

// One measure is 400 pixels at speed 1 and the line is at 530, so the bottoms come from 530 minus
// the distance times 400: 0.25 gives 430, 0.5 gives 330 and 0.75 gives 230. Row 30, the top, is
// 1.25 measures ahead, which leaves out the note at 1.3.
TEST_F(GraphicDisplayTest, NotesBombsAndBarsScrollToTheJudgementLine) {
  make_display({});
  auto player = make_player(make_chart({
      {0.05, visible(KEYS[0])},
      {0.25, visible(KEYS[1])},
      {0.5, visible(SCRATCH)},
      {0.5, invisible(KEYS[4])},
      {0.75, bomb(KEYS[2])},
      {1.0, format::MeasureBar{}},
      {1.3, visible(KEYS[3])},
  }));
  const testsupport::Frame& f = frame(*player, "play-7key-notes");

  // A note 0.05 measures ahead ends 20 pixels above y 530: rows 505 to 509.
  struct Note {
    const char* what;
    unsigned lane;
    int top, bottom;           // rows top .. bottom - 1
    std::uint32_t edge, middle;  // the column's outer and middle colours
  } notes[] = {
      {"white key near the line", KEYS[0], 505, 510, 0x808080, 0xB8B8B8},
      {"black key", KEYS[1], 425, 430, 0x8080FF, 0xB8B8FF},
      {"scratch half a measure ahead", SCRATCH, 325, 330, 0xFF8080, 0xFFBDBD},
      {"bomb", KEYS[2], 225, 230, 0xC00000, 0x6B0000},
  };
  for (const Note& n : notes) {
    const auto& s = style(n.lane);
    // The middle column, or the left one of the two middle columns when the width is even: 25
    // gives left + 12, 24 gives left + 11.
    const int left = static_cast<int>(s.left), mid = left + static_cast<int>(s.width) / 2 - (s.width % 2 ? 0 : 1);
    // The edge colour is probed at the top left and the bottom right corner, which pins the note's
    // four sides together with the dark rows tested above and below.
    EXPECT_TRUE(near(f.at(left, n.top), n.edge)) << n.what << " edge " << hex(f.at(left, n.top));
    EXPECT_TRUE(near(f.at(left + static_cast<int>(s.width) - 1, n.bottom - 1), n.edge)) << n.what;
    EXPECT_TRUE(near(f.at(mid, n.top + 2), n.middle)) << n.what << " middle " << hex(f.at(mid, n.top + 2));
    EXPECT_FALSE(lit(f, mid, n.top - 1)) << n.what << " above";
    EXPECT_FALSE(lit(f, mid, n.bottom)) << n.what << " below";
  }
  // Nothing for an invisible note, nor for a note beyond the window.
  for (unsigned lane : {KEYS[4], KEYS[3]}) {
    const auto& s = style(lane);
    for (int y = 30; y < 520; ++y) {
      // The measure bar crosses the lanes on this row, so it is lit here even in a lane without a
      // visible note.
      if (y != 130) {
        ASSERT_FALSE(lit(f, static_cast<int>(s.left) + 5, y)) << lane << " row " << y;
      }
    }
  }
  // The bar one measure ahead lies on row 130 across the panel, lanes included.
  for (int x : {0, 20, 40, 100, 222}) {
    EXPECT_TRUE(near(f.at(x, 130), 0xC0C0C0)) << "bar at x " << x << " " << hex(f.at(x, 130));
    EXPECT_FALSE(near(f.at(x, 131), 0xC0C0C0)) << x;
  }
  EXPECT_FALSE(near(f.at(300, 130), 0xC0C0C0));
}

// At speed 2 a measure takes 800 pixels: the note at 0.5 ends above 530 - 400 = 130 and fills rows
// 125 to 129, and the window shrinks from 1.25 measures to 0.625.
TEST_F(GraphicDisplayTest, DoubleSpeedHalvesTheWindow) {
  ui::Options opts;
  opts.playspeed = 2.0;
  make_display(opts);
  auto player = make_player(make_chart({{0.5, visible(KEYS[0])}, {0.7, visible(KEYS[1])}}), opts);
  const testsupport::Frame& f = frame(*player, "play-speed-2");
  const int x = static_cast<int>(style(KEYS[0]).left) + 12;
  EXPECT_TRUE(lit(f, x, 125));
  EXPECT_TRUE(lit(f, x, 129));
  EXPECT_FALSE(lit(f, x, 124));
  EXPECT_FALSE(lit(f, x, 130));
  // 0.7 measures lies past the 0.625 of the window.
  for (int y = 30; y < 520; ++y) ASSERT_FALSE(lit(f, static_cast<int>(style(KEYS[1]).left) + 12, y)) << y;
}

// y = 530 - trunc(distance * speed * 400), multiplied in that order: 0.375 * 0.3 * 400
// is 44.99999999999999 while 0.375 * (0.3 * 400) is 45, a pixel apart.
TEST_F(GraphicDisplayTest, RowsRoundTheDistanceTimesTheSpeedTimes400) {
  make_display({});
  const struct Case {
    double speed, vpos;
    int y;
  } cases[] = {{2.0, 0.5, 130}, {0.3, 0.375, 486}, {0.6, 0.75, 351}, {1.2, 0.1875, 441}};
  for (const Case& c : cases) {
    auto player = make_player(make_chart({{c.vpos, format::MeasureBar{}}, {c.vpos, visible(KEYS[0])}}));
    // Set on the player after the display was made, so the display has to take the speed from the
    // player on each render.
    player->playspeed = c.speed;
    const testsupport::Frame& f = frame(*player);
    const int x = static_cast<int>(style(KEYS[0]).left) + 12;
    // The note fills the five rows above c.y and the bar lies on c.y itself. For speed 0.3 that is
    // 530 - 44 = 486; rounding 44.99999999999999 up to 45 would put both one row higher.
    EXPECT_TRUE(lit(f, x, c.y - 5) && lit(f, x, c.y - 1)) << c.speed << ": the note ends on row " << c.y - 1;
    EXPECT_FALSE(lit(f, x, c.y - 6)) << c.speed;
    // Column 40 is the gap after the scratch lane, panel grey but for the bar.
    EXPECT_TRUE(near(f.at(40, c.y), 0xC0C0C0)) << c.speed << ": the bar on row " << c.y;
    EXPECT_FALSE(near(f.at(40, c.y - 1), 0xC0C0C0) || near(f.at(40, c.y + 1), 0xC0C0C0)) << c.speed;
  }
}

// Each long note starts or ends before, inside or after the window, and a lit stretch runs from
// 530 - (end - 2) * 400 to 530 - (start - 2) * 400, clipped to the rows looked at. On KEYS[4],
// 2.25 to 3.0 gives rows 130 to 429.
TEST_F(GraphicDisplayTest, LongNotesInAndAcrossTheWindow) {
  make_display({});
  auto player = make_player(make_chart({
      {1.0, lnstart(KEYS[0])},
      {1.0, lnstart(KEYS[1])},
      {1.0, lnstart(KEYS[6])},
      {1.5, lnstart(KEYS[3])},
      {2.25, lnstart(KEYS[4])},
      {2.5, invisible(KEYS[1])},
      {2.5, lnstart(KEYS[2])},
      {2.75, lndone(KEYS[3])},
      {3.0, lndone(KEYS[4])},
      {3.25, lndone(KEYS[6])},
      {4.0, lndone(KEYS[0])},
      {4.0, lndone(KEYS[1])},
      {4.0, lndone(KEYS[2])},
  }));
  // With the window from measure 2 to 3.25, rows 30 to 519 on each lane:
  struct Case {
    const char* what;
    unsigned lane;
    int top, bottom;
  } cases[] = {
      {"start below, end above", KEYS[0], 30, 520},
      {"the same with an invisible note inside", KEYS[1], 30, 520},
      {"start inside, end above", KEYS[2], 30, 330},
      {"start below, end inside", KEYS[3], 230, 520},
      {"both inside", KEYS[4], 130, 430},
      {"no long note", KEYS[5], 0, 0},
      // An end exactly at the window's top lies just past the objects walked.
      {"start below, end at the window's top", KEYS[6], 30, 520},
  };
  // The same picture whether the window arrives from before or from after.
  for (std::vector<double> path : {std::vector<double>{2.0}, {0.0, 3.5, 2.0}, {3.5, 1.2, 2.0}}) {
    // Each stop on the way is rendered too, so anything kept from one frame to the next is put
    // through moves in both directions. The paths all finish at measure 2, where the picture must
    // not depend on how it was reached.
    for (double vpos : path) {
      move_to(*player, vpos);
      frame(*player);
    }
    const testsupport::Frame& f = frame(*player, path.size() == 1 ? "play-longnotes" : "");
    for (const Case& c : cases) {
      const int x = static_cast<int>(style(c.lane).left) + 12;
      for (int y = 30; y < 520; ++y) {
        // Checks both ways: a row outside the range must be dark just as one inside must be lit.
        // The range 0 to 0 therefore asks for a wholly dark lane.
        ASSERT_EQ(lit(f, x, y), y >= c.top && y < c.bottom)
            << c.what << ", row " << y << " after " << path.size() << " moves: " << hex(f.at(x, y));
      }
    }
  }
}

TEST_F(GraphicDisplayTest, ScrollingBackShowsNothingBeforeWhereItTurned) {
  make_display({});
  auto player = make_player(make_chart({
      {0.25, visible(KEYS[0])},
      {0.5, format::MeasureBar{}},
      {0.5, lnstart(KEYS[1])},
      {1.0, visible(KEYS[0])},
      {2.0, lndone(KEYS[1])},
  }));
  move_to(*player, 0.0);
  format::Pointer turned = player->cur;
  // The turning point is put at 0.75 while the cursor stays at 0. Notes before it are hidden, yet
  // distances still count from the cursor: the note at 1.0 keeps its rows 125 to 129 and the bar
  // at 0.5 keeps row 330.
  turned.seek(format::ObjAxis::VirtualPos, 0.75);
  player->reverse = turned;
  const testsupport::Frame& f = frame(*player, "play-scrolling-back");
  const int key = static_cast<int>(style(KEYS[0]).left) + 12;
  EXPECT_FALSE(lit(f, key, 427)) << "the note at 0.25 was passed";
  EXPECT_TRUE(lit(f, key, 127)) << "the note at 1.0";
  EXPECT_TRUE(near(f.at(100, 330), 0xC0C0C0)) << "bars still count from the cursor";
  // Past the long note's start: the lane is inside it through the whole window.
  const int held = static_cast<int>(style(KEYS[1]).left) + 12;
  EXPECT_TRUE(lit(f, held, 30));
  EXPECT_TRUE(lit(f, held, 519));
}

// A lane can be held in two ways, by a key count above zero or by a joystick axis off centre, and
// one lane is tested for each. The light fades upward from row 519 to black near row 140, so row
// 330, halfway, has half the brightness: 0x18 for 0x30.
TEST_F(GraphicDisplayTest, HeldLanesShowTheirBackground) {
  make_display({});
  auto player = make_player(make_chart({}));
  player->keymultiplicity[KEYS[0]] = 1;
  player->joystate[KEYS[1]] = engine::InputState::Negative;
  const testsupport::Frame& f = frame(*player, "play-held-lanes");
  const int white = static_cast<int>(style(KEYS[0]).left) + 3;
  const int black = static_cast<int>(style(KEYS[1]).left) + 3;
  const int idle = static_cast<int>(style(KEYS[2]).left) + 3;
  struct Case {
    int x, y;
    std::uint32_t want;
  } cases[] = {
      {white, 519, 0x303030}, {white, 330, 0x181818}, {white, 139, 0}, {white, 141, 0},
      {black, 519, 0x303060}, {idle, 519, 0},
  };
  for (const Case& c : cases) EXPECT_TRUE(near(f.at(c.x, c.y), c.want)) << c.x << "," << c.y << " " << hex(f.at(c.x, c.y));
}

TEST_F(GraphicDisplayTest, TextsShowScoreSpeedBpmPositionAndTime) {
  make_display({});
  auto player = make_player(make_chart({}, 90.0));
  player->score = 12345;
  player->targetspeed = 2.5;  // easing: the speed shown is where it is going
  player->bpm = format::BPM{130};
  player->origintime = 1000;
  // The time shown is now minus origintime in whole seconds: 65432 ms becomes 01:05. The duration
  // is cut down as well, not rounded: 150.9 s reads 02:30.
  player->now = 1000 + 65432;
  player->duration = 150.9;
  move_to(*player, 12.5);
  const testsupport::Frame f = frame(*player, "play-texts");

  struct Text {
    std::string_view text;
    int x, y, zoom;
  } texts[] = {
      {"SCORE 0012345", 10, 8, 1}, {" 2.5x", 5, 522, 2},          {"01:05 / 02:30", 223 - 94, 565, 1},
      {"@  12.5000", 95, 538, 1},  {"BPM 130.00", 95, 522, 1},
  };
  for (const Text& t : texts) {
    // A glyph cell is 8 by 16 pixels before zooming, so the box fits the text exactly.
    const Box box{t.x, t.y, static_cast<int>(t.text.size()) * 8 * t.zoom, 16 * t.zoom};
    const auto want = text_reference(box, t.text, t.x, t.y, t.zoom);
    // Guards the comparison that follows: if the reference came out blank, an equally blank frame
    // would pass.
    EXPECT_GT(count(want), 20u) << t.text;
    // The texts are black on lighter stripes, so black pixels in the frame must match the
    // reference's lit ones exactly, with none missing and none extra.
    EXPECT_EQ(mask(f, box, [](std::uint32_t c) { return c == 0; }), want) << t.text;
  }
}

TEST_F(GraphicDisplayTest, ProgressMarkFollowsElapsedTime) {
  make_display({});
  auto player = make_player(make_chart({}));
  auto mark_at = [&](const testsupport::Frame& f, int x) {
    const Box box{x, 548, 8, 16};
    const auto want = mask(reference([&](util::ShadedPrimBuilder& b, const util::Font& font) {
                             font.draw_glyph(b, static_cast<float>(x), 548, 1, 95, RGB(255, 255, 255));
                           }),
                           box, [](std::uint32_t c) { return c != 0; });
    EXPECT_GT(count(want), 8u);
    const auto got = mask(f, box, [](std::uint32_t c) { return c == 0x404040; });
    // One-sided on purpose: the glyph's pixels must be the mark's grey, while other pixels of the
    // box may be of that colour too.
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (want[i] && !got[i]) return false;
    }
    return true;
  };
  // The mark moves across the panel's 223 pixels from column 6: 223 * 20000 / 60000 is 74, so a
  // third of the way puts it at column 80. Past the end it stops at 229.
  struct Case {
    const char* what;
    std::uint32_t elapsed;
    double duration;
    int x;
  } cases[] = {
      {"start", 0, 60.0, 6},
      {"a third", 20000, 60.0, 223 * 20000 / 60000 + 6},
      {"past the end", 90000, 60.0, 223 + 6},
      {"a chart under a millisecond counts as played through", 0, 0.0004, 223 + 6},
  };
  for (const Case& c : cases) {
    player->origintime = 5000;
    player->now = 5000 + c.elapsed;
    player->duration = c.duration;
    const testsupport::Frame f = frame(*player);
    EXPECT_TRUE(mark_at(f, c.x)) << c.what;
    // Without this, a mark that was also left standing at its starting place would go unnoticed.
    if (c.x != 6) {
      EXPECT_FALSE(mark_at(f, 6)) << c.what;
    }
  }
}

TEST_F(GraphicDisplayTest, GaugeBarInPlayModeOnly) {
  make_display({});
  auto player = make_player(make_chart({}, 90.0));
  // The bar starts at column 4 and is gauge * 400 / 512 pixels long before rippling: 256 gives
  // 200, 150 gives 117 and 100 gives 78. The length is held between 5 and 360, which is why zero
  // and negative gauges end at 9 and a full one at 364.
  struct Case {
    const char* what;
    std::int32_t gauge;
    double vpos;
    int right;
    std::uint32_t colour;
  } cases[] = {
      {"full", 512, 0.0, 364, 0xC00000},
      {"half", 256, 0.0, 204, 0xC00000},
      {"empty", 0, 0.0, 9, 0xC00000},
      {"negative", -40, 0.0, 9, 0xC00000},
      // r = 20: the end moves back 20 pixels and the red darkens by 80 below survival.
      {"below survival, rippling", 100, 0.125, 4 + 78 - 20, 0x700000},
      {"at survival", 150, 0.125, 4 + 117 - 20, 0xC00000},
      // A negative position keeps its sign through the remainder: r = -20, and the
      // shade wraps: 192 + 80 - 256.
      {"before the start", 100, -0.125, 4 + 78 + 20, 0x100000},
  };
  for (const Case& c : cases) {
    player->gauge = c.gauge;
    move_to(*player, c.vpos);
    const testsupport::Frame& f = frame(*player, c.gauge == 512 ? "play-gauge-full" : "");
    EXPECT_TRUE(near(f.at(4, 592), c.colour)) << c.what << " " << hex(f.at(4, 592));
    EXPECT_TRUE(near(f.at(c.right - 1, 588), c.colour)) << c.what << " " << hex(f.at(c.right - 1, 592));
    EXPECT_TRUE(near(f.at(c.right - 1, 595), c.colour)) << c.what;
    // Then the black well, or its grey frame after a full bar.
    EXPECT_TRUE(near(f.at(c.right, 592), c.right < 364 ? 0 : 0x404040)) << c.what << " " << hex(f.at(c.right, 592));
    // The bar fills rows 588 to 595, so the rows just outside must differ from it clearly. The
    // wide tolerance of 40 makes this stricter: the darkest case, 0x100000, would count even a
    // black row as the bar.
    EXPECT_FALSE(near(f.at(10, 587), c.colour, 40)) << c.what;
    EXPECT_FALSE(near(f.at(10, 596), c.colour, 40)) << c.what;
  }
}

TEST_F(GraphicDisplayTest, AutoPlayHasNoGaugeAndSaysAuto) {
  ui::Options opts;
  opts.mode = ui::Mode::AutoPlayMode;
  make_display(opts);
  auto player = make_player(make_chart({}), opts);
  // Equal to the grade's own time, so no time has passed and the slide is at its first position.
  player->now = 20000;
  player->lastgrade = {{Grade::GREAT, 20000}};
  player->lastcombo = 1;
  const testsupport::Frame f = frame(*player, "auto-grade-no-combo");
  for (int x = 4; x < 240; x += 7) {  // the band is black from leftmost + 20 on
    ASSERT_FALSE(near(f.at(x, 592), 0xC00000, 40)) << x;
    // Neither red nor black: the band's stripes must show through where play mode has the gauge
    // and its well.
    ASSERT_NE(f.at(x, 592), 0u) << "no gauge well at " << x;
  }
  // In its first moment the grade stands 20 pixels above its rest at 300; "(AUTO)"
  // comes below where a combo would go, and a combo of 1 shows nothing.
  const auto shown = [](std::uint32_t c) { return c != 0 && c != 0x404040; };
  const Box box{20, 200, 190, 120};
  // The shapes are compared through the mask, not the colours. Panel grey is left out of both
  // masks, so a gradient pixel that happens to be 0x404040 drops out on both sides alike. The
  // heights come from 300 - 20: the grade 40 above that, "(AUTO)" 2 below it.
  const auto want = reference([](util::ShadedPrimBuilder& b, const util::Font& font) {
    const auto& great = ui::playing::GRADES[static_cast<std::size_t>(Grade::GREAT)];
    font.draw_string(b, 111, 240, 2, util::Alignment::Centered, "GREAT", great.gradient);
    font.draw_string(b, 111, 282, 1, util::Alignment::Centered, "(AUTO)",
                     util::Gradient(RGB(192, 192, 192), RGB(64, 64, 64)));
  });
  EXPECT_GT(count(mask(want, box, shown)), 100u);
  EXPECT_EQ(mask(f, box, shown), mask(want, box, shown));
}

TEST_F(GraphicDisplayTest, GradeAndComboSlideInAndStay) {
  make_display({});
  auto player = make_player(make_chart({}));
  player->lastgrade = {{Grade::COOL, 10000}};
  player->lastcombo = 2;
  const auto shown = [](std::uint32_t c) { return c != 0 && c != 0x404040; };
  // The texts drop 20 pixels in a straight line over 300 ms: at 150 ms, 280 + 150 * 20 / 300 is
  // 290. At exactly 700 ms they are still up; the check after the loop has them gone one
  // millisecond later.
  struct Case {
    std::uint32_t now;
    float y;  // where the texts rest from 300 ms on
  } cases[] = {{10000, 280}, {10150, 290}, {10300, 300}, {10700, 300}};
  const Box box{20, 200, 190, 120};
  for (const Case& c : cases) {
    player->now = c.now;
    const testsupport::Frame f = frame(*player, c.now == 10300 ? "play-grade-combo" : "");
    const auto want = reference([&](util::ShadedPrimBuilder& b, const util::Font& font) {
      const auto& cool = ui::playing::GRADES[static_cast<std::size_t>(Grade::COOL)];
      font.draw_string(b, 111, c.y - 40, 2, util::Alignment::Centered, "COOL", cool.gradient);
      font.draw_string(b, 111, c.y - 12, 1, util::Alignment::Centered, "2 COMBO",
                       util::Gradient(RGB(255, 255, 255), RGB(128, 128, 128)));
    });
    EXPECT_EQ(mask(f, box, shown), mask(want, box, shown)) << "at " << c.now;
  }
  player->now = 10701;
  const testsupport::Frame f = frame(*player);
  EXPECT_EQ(count(mask(f, box, shown)), 0u) << "gone after 700 ms";
}

TEST_F(GraphicDisplayTest, MissShowsThePoorImageForAWhile) {
  std::vector<engine::ImageResource> imgres = no_images();
  imgres[0] = plain_picture(0x20A020);  // the poor image, key 00
  imgres[1] = plain_picture(0xC83232);
  // Runs the same sequence with and without background images and gives what was seen at each
  // moment. The images are copied into each display, so the second run has them as well.
  const auto poor_and_grade = [&](bool nobga) {
    ui::Options opts;
    if (nobga) opts.bga = ui::Bga::NoBga;
    make_display(opts, imgres);
    auto player = make_player(make_chart({}), opts);
    player->bga[0] = image_key(1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;  // image colour, grade shown
    auto look = [&](std::uint32_t now) {
      player->now = now;
      const testsupport::Frame& f = frame(*player);
      const bool grade =
          count(mask(f, Box{20, 200, 190, 120}, [](std::uint32_t c) { return c != 0 && c != 0x404040; })) > 0;
      // Column 400, row 300 lies inside the image area, which starts at column 383, and outside
      // the panel, so it shows the image's colour or black when there is none.
      seen.emplace_back(f.at(400, 300), grade ? 1u : 0u);
    };
    player->lastgrade = {{Grade::MISS, 10000}};
    // The poor image lasts 600 ms with that moment included, so 10600 still has it and 10601 is
    // back to the normal image. The grade from 10650 likewise lasts until 11350 and is gone at
    // 11351.
    look(10000);
    look(10600);
    look(10601);
    player->lastgrade = {{Grade::GOOD, 10650}};  // a later grade keeps only the grade up
    look(10700);
    look(11350);
    look(11351);
    player->lastgrade = {{Grade::MISS, 11400}};
    look(11400);
    return seen;
  };
  using Seen = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  EXPECT_EQ(poor_and_grade(false),
            (Seen{{0x20A020, 1}, {0x20A020, 1}, {0xC83232, 1}, {0xC83232, 1}, {0xC83232, 1}, {0xC83232, 0}, {0x20A020, 1}}));
  // The first display still owns the screen. It is let go before another is opened, and
  // make_display needs the new one in screen_.
  display.reset();
  ASSERT_TRUE(open_screen());
  EXPECT_EQ(poor_and_grade(true), (Seen{{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 0}, {0, 1}}));
}

TEST_F(GraphicDisplayTest, AutoPlayFramesDrivenByTheClock) {
  ui::Options opts;
  opts.mode = ui::Mode::AutoPlayMode;
  make_display(opts);
  std::uint32_t clock = 1000;
  const auto bms = make_chart({{1.0, visible(KEYS[0])}, {1.5, visible(SCRATCH)}}, 3.0);
  // The player reads time from this lambda, which refers to the local clock, so advancing that
  // variable moves the play along and the result doesn't depend on the machine's speed.
  engine::Player player(opts, bms, bms.timeline.analyze(), 6.0, seven_keys(), engine::KeyMap{},
                        std::vector<engine::SoundResource>(1296), [&] { return clock; });
  auto run_until = [&](std::uint32_t t) {
    while (clock < t) {
      // Steps of 16 ms, the last one shortened so that the clock stops exactly at t. The player
      // ticks before each render so that the frame shows the new time.
      clock = std::min(clock + 16, t);
      ASSERT_TRUE(player.tick());
      display->render(player);
    }
  };
  const auto shown = [](std::uint32_t c) { return c != 0 && c != 0x404040; };
  const int key = static_cast<int>(style(KEYS[0]).left) + 12;
  const int scratch = static_cast<int>(style(SCRATCH).left) + 20;

  // Half a second in, a quarter of a measure: the note at measure 1 ends at y 230.
  run_until(1000 + 500 - 16);
  // Kept by value, since the renders further down overwrite the shared frame.
  const testsupport::Frame early = [&] {
    clock += 16;
    EXPECT_TRUE(player.tick());
    return frame(player, "auto-7key-at-500ms");
  }();
  EXPECT_TRUE(lit(early, key, 225));
  EXPECT_TRUE(lit(early, key, 229));
  EXPECT_FALSE(lit(early, key, 230));
  EXPECT_FALSE(lit(early, scratch, 330)) << "a measure and a quarter ahead: not yet in the window";
  const Box grade{20, 235, 190, 85};
  EXPECT_EQ(count(mask(early, grade, shown)), 0u) << "no grade yet";

  // Just past the note (2016 ms, measure 1.008): it was played, and its grade shows
  // with "(AUTO)"; the scratch note is 0.492 measures ahead.
  run_until(1000 + 2000);
  clock += 16;
  ASSERT_TRUE(player.tick());
  const testsupport::Frame& played = frame(player, "auto-7key-after-first-note");
  ASSERT_TRUE(player.lastgrade.has_value());
  EXPECT_EQ(player.lastgrade->first, Grade::COOL);
  EXPECT_GT(count(mask(played, grade, shown)), 100u);
  // 0.492 * 400 is 196.8, cut to 196, so the scratch note ends above row 530 - 196 = 334 and fills
  // rows 329 to 333.
  EXPECT_TRUE(lit(played, scratch, 329));
  EXPECT_TRUE(lit(played, scratch, 333));
  EXPECT_FALSE(lit(played, scratch, 334));
}

TEST_F(GraphicDisplayTest, TwoSidesCentreTheImageBetweenPanels) {
  // 14 keys and two scratches: 223 pixels on each side, the image at 272.
  engine::KeySpec spec = seven_keys();
  const unsigned right[8] = {36 + 1, 36 + 2, 36 + 3, 36 + 4, 36 + 5, 36 + 8, 36 + 9, 36 + 6};
  const engine::KeyKind kinds[8] = {engine::KeyKind::WhiteKey, engine::KeyKind::BlackKey,   engine::KeyKind::WhiteKey,
                                    engine::KeyKind::WhiteKeyAlt, engine::KeyKind::WhiteKey, engine::KeyKind::BlackKey,
                                    engine::KeyKind::WhiteKey, engine::KeyKind::Scratch};
  // Lanes appended after the split that seven_keys() set go to the right-hand panel. The two
  // arrays run in step, and the last entry puts the scratch lane at the outer right edge.
  for (int i = 0; i < 8; ++i) {
    spec.order.push_back(format::Lane{right[i]});
    spec.kinds[right[i]] = kinds[i];
  }
  std::vector<engine::ImageResource> imgres = no_images();
  imgres[1] = plain_picture(0xC83232);
  make_display({}, std::move(imgres), spec);
  ASSERT_EQ(display->layout().rightmost, std::optional<unsigned>(577));
  // The gap runs from 223 to 577, so (577 - 223 - 256) / 2 = 49 pixels are left on each side, and
  // the image covers columns 272 to 527.
  EXPECT_EQ(display->bgax(), 272u);
  auto player = make_player(make_chart({{0.5, visible(36 + 6)}, {1.0, format::MeasureBar{}}}), {}, spec);
  player->bga[0] = image_key(1);
  const testsupport::Frame& f = frame(*player, "play-14key-two-sides");
  EXPECT_TRUE(near(f.at(272, 172), 0xC83232));
  EXPECT_TRUE(near(f.at(271, 172), 0));
  EXPECT_TRUE(near(f.at(527, 427), 0xC83232));
  EXPECT_TRUE(near(f.at(577, 300), 0x404040)) << "right panel " << hex(f.at(577, 300));
  EXPECT_TRUE(near(f.at(590, 130), 0xC0C0C0)) << "bar on the right panel";
  EXPECT_TRUE(near(f.at(799, 130), 0xC0C0C0));
  EXPECT_TRUE(near(f.at(500, 130), 0)) << "no bar between the panels";
  EXPECT_TRUE(lit(f, static_cast<int>(style(36 + 6).left) + 20, 327)) << "right scratch note";
}

TEST_F(GraphicDisplayTest, NarrowGapShowsNoImage) {
  // Two sides of 14 keys each leave 72 pixels between the panels.
  engine::KeySpec spec;
  for (unsigned i = 0; i < 14; ++i) {
    spec.order.push_back(format::Lane{i + 1});
    spec.kinds[i + 1] = engine::KeyKind::WhiteKey;
  }
  // Taken between the two loops, so the first 14 lanes belong to the left side and the next 14 to
  // the right.
  spec.split = spec.order.size();
  for (unsigned i = 0; i < 14; ++i) {
    spec.order.push_back(format::Lane{36 + i + 1});
    spec.kinds[36 + i + 1] = engine::KeyKind::WhiteKey;
  }
  std::vector<engine::ImageResource> imgres = no_images();
  imgres[1] = plain_picture(0xC83232);
  make_display({}, std::move(imgres), spec);
  // A gap of 72 pixels can't hold an image 256 wide, and its position is then put beyond the
  // screen's 800 columns. The loop below confirms that no part of it is drawn.
  EXPECT_GT(display->bgax(), 800u);
  auto player = make_player(make_chart({}), {}, spec);
  player->bga[0] = image_key(1);
  const testsupport::Frame& f = frame(*player);
  for (int x = 0; x < 800; x += 5) ASSERT_FALSE(near(f.at(x, 300), 0xC83232)) << x;
}

TEST(GraphicDisplayCreate, TooManyLanesIsAnError) {
  auto screen = make_screen(800, 600);
  ASSERT_TRUE(screen.has_value());
  engine::KeySpec spec;
  // A scratch lane takes 40 pixels and a gap of 1, so twenty on one side need about 820 of the 800
  // there are.
  for (unsigned i = 0; i < 20; ++i) {
    spec.order.push_back(format::Lane{i});
    spec.kinds[i] = engine::KeyKind::Scratch;
  }
  spec.split = spec.order.size();
  auto made = GraphicDisplay::create({}, spec, std::move(*screen), util::Font(), no_images());
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "The screen can't hold that many lanes");
}

// ---- The result after play ----

TEST(ResultText, ClearedFailedOrNothing) {
  // At 3.5 the bomb and the invisible note are still ahead, yet the play counts as finished; the
  // end of a long note does hold the result back, as the case at 2.5 shows.
  const auto bms = make_chart({{1.0, visible(KEYS[0])}, {2.0, lnstart(KEYS[1])}, {3.0, lndone(KEYS[1])},
                               {4.0, bomb(KEYS[2])}, {4.5, invisible(KEYS[3])}});
  struct Case {
    const char* what;
    ui::Mode mode;
    double vpos;
    std::int32_t gauge;
    std::optional<std::string> want;
  };
  const std::string cleared =
      "*** CLEARED! ***\n"
      "COOL  1234    GREAT   40    GOOD     3\n"
      "BAD      2    MISS     1    MAX COMBO 57\n"
      "SCORE 0012345 (max 0000600)\n";
  // The gauge cases sit on either side of the survival limit: 150 clears and 149 fails. Outside
  // play mode there is no result, however good the gauge.
  const Case cases[] = {
      {"played through", ui::Mode::PlayMode, 3.5, 150, cleared},
      {"below survival", ui::Mode::PlayMode, 3.5, 149, "YOU FAILED!\n"},
      {"a long-note end ahead", ui::Mode::PlayMode, 2.5, 300, std::nullopt},
      {"a note ahead", ui::Mode::PlayMode, 0.5, 300, std::nullopt},
      {"auto-play", ui::Mode::AutoPlayMode, 3.5, 300, std::nullopt},
      {"exclusive", ui::Mode::ExclusiveMode, 3.5, 300, std::nullopt},
  };
  for (const Case& c : cases) {
    ui::Options opts;
    opts.mode = c.mode;
    auto player = make_player(bms, opts);
    ASSERT_NE(player, nullptr);
    move_to(*player, c.vpos);
    player->gauge = c.gauge;
    // Runs from the worst grade to the best: MISS 1, BAD 2, GOOD 3, GREAT 40 and COOL 1234, the
    // reverse of the printed order.
    player->gradecounts = {1, 2, 3, 40, 1234};
    player->bestcombo = 57;
    player->score = 12345;
    player->infos.maxscore = 600;
    EXPECT_EQ(ui::playing::result_text(*player), c.want) << c.what;
  }
}

TEST_F(GraphicDisplayTest, ShowResultPrintsOnStandardOutput) {
  make_display({});
  // A chart without notes has nothing left ahead, so a result is due at once, and a gauge of 100
  // is below the limit of 150.
  auto player = make_player(make_chart({}));
  player->gauge = 100;
  // Capturing has to start before the call; text printed earlier would not be in the string
  // compared below.
  testing::internal::CaptureStdout();
  display->show_result(*player);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "YOU FAILED!\n");
}

} // namespace
