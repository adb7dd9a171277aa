/*
 * Checks the console, timing and exit helpers of ui/common by what a caller can observe: the bytes
 * on stderr, whether a callback ran, and the exit code of the process. Calls that end the process
 * are made in death test children, so their output and code can be compared from outside. Cases
 * about events call start_sdl first, queue their events, and then let ui::check_exit read them.
 */
#include "ui/common.hpp"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

TEST(Console, WarningsAndStatusLineGoToStderr) {
  // Return, 72 spaces, return: this wipes the line and puts the cursor back at its start, so a
  // short text leaves nothing of a longer one behind.
  const std::string blank = "\r" + std::string(72, ' ') + "\r";
  // Longer than the 72 wiped columns, to show that the text itself is not cut.
  const std::string longer(100, 'x');
  struct Case {
    void (*write)(std::string_view);
    std::string_view text;
    std::string expected;
  };
  const Case cases[] = {
      {ui::warn, "Couldn't load a.wav", "*** Warning: Couldn't load a.wav\n"},
      {ui::warn, "", "*** Warning: \n"},
      {ui::update_line, "Loading 10%", blank + "Loading 10%"},
      {ui::update_line, "", blank},
      {ui::update_line, longer, blank + longer},
  };
  for (const auto& c : cases) {
    CaptureStderr();
    c.write(c.text);
    EXPECT_EQ(GetCapturedStderr(), c.expected) << c.text;
  }
}

TEST(Ticker, RunsAtMostOncePerInterval) {
  struct Step {
    std::uint32_t now;
    bool runs;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The wrap case starts 16 ms before the 32-bit clock returns to zero: 0x0C is then 28 ms later
  // and 0x1F is 47 ms later, which holds in unsigned arithmetic. The last case shows that a run at
  // time zero counts as a run.
  const Case cases[] = {
      {"fresh, then 46 and 47 ms later", {{1000, true}, {1046, false}, {1047, true}}},
      {"clock wraps", {{0xFFFFFFF0u, true}, {0x0000000Cu, false}, {0x0000001Fu, true}}},
      {"first reading of zero", {{0, true}, {0, false}, {47, true}}},
  };
  for (const auto& c : cases) {
    ui::Ticker t;
    EXPECT_EQ(t.interval, 47u);
    for (const auto& s : c.steps) {
      bool ran = false;
      t.on_tick(s.now, [&] { ran = true; });
      EXPECT_EQ(ran, s.runs) << c.name << " at " << s.now;
    }
  }
  ui::Ticker t;
  t.on_tick(5, [] {});
  // Time 6 is 1 ms after the last run and would be refused without the reset.
  t.reset();
  bool ran = false;
  t.on_tick(6, [&] { ran = true; });
  EXPECT_TRUE(ran);
}

// The event queue lives in SDL's video subsystem; the dummy driver opens no window. The
// driver choice is put back so later tests in this process get the real one.
void start_sdl() {
  const char* old = std::getenv("SDL_VIDEODRIVER");
  // Copied, because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  int rc = SDL_Init(SDL_INIT_VIDEO);
  if (old) setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
  else unsetenv("SDL_VIDEODRIVER");
  ASSERT_EQ(rc, 0) << SDL_GetError();
}

void push_key(Uint8 type, SDLKey sym) {
  SDL_Event e{};
  e.type = type;
  e.key.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  ASSERT_EQ(SDL_PushEvent(&e), 0);
}

TEST(CheckExitDeathTest, EscapeOrCloseRunsAtExitAndEndsWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto quits_after = [](auto push) {
    start_sdl();
    push();
    ui::check_exit([] { std::fputs("at-exit ran", stderr); });
    std::fputs("returned", stderr);
    // Reached when check_exit returns; code 3 then fails the expectation of 0.
    std::_Exit(3);
  };
  EXPECT_EXIT(quits_after([] { push_key(SDL_KEYUP, SDLK_ESCAPE); }),
              testing::ExitedWithCode(0), "at-exit ran");
  EXPECT_EXIT(quits_after([] { push_key(SDL_KEYDOWN, SDLK_ESCAPE); }),
              testing::ExitedWithCode(0), "at-exit ran");
  // The letter key is queued first, so the check has to read past it to find the quit event.
  EXPECT_EXIT(quits_after([] {
                push_key(SDL_KEYDOWN, SDLK_a);
                SDL_Event e{};
                e.type = SDL_QUIT;
                SDL_PushEvent(&e);
              }),
              testing::ExitedWithCode(0), "at-exit ran");
}

TEST(CheckExit, OtherEventsAreDrained) {
  start_sdl();
  push_key(SDL_KEYDOWN, SDLK_a);
  push_key(SDL_KEYUP, SDLK_a);
  push_key(SDL_KEYDOWN, SDLK_RETURN);
  bool called = false;
  ui::check_exit([&] { called = true; });
  EXPECT_FALSE(called);
  SDL_Event e;
  // An empty queue proves that the three unrelated key events were taken out.
  EXPECT_EQ(SDL_PollEvent(&e), 0);
  SDL_Quit();
}

TEST(ExitDeathTest, DieShowsTheMessageAndEndsWithOne) {
  // The pattern begins at the colon, leaving open what is printed before it, while the dollar sign
  // ties it to the end of the output.
  EXPECT_EXIT(ui::die("Couldn't load BMS file: nope"), testing::ExitedWithCode(1),
              ": Couldn't load BMS file: nope\n$");
}

} // namespace
