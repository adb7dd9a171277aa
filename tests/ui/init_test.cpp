/*
 * Checks device set-up in ui/init by its results: the fatal messages, the opened audio format, and
 * the size, flags, cursor and caption of the window. Each case is a death test whose child
 * prepares its environment, calls the set-up and exits with 0 if it gets through. A failed
 * CHILD_CHECK exits with 3 instead, which the parent reports as a wrong exit code together with
 * the child's stderr.
 */
#include "ui/init.hpp"

#include <SDL_mixer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// Device set-up ends the process on failure, and a process starts SDL only once, so
// every case runs in a child of its own.
class InitTest : public ::testing::Test {
protected:
  // The threadsafe style starts the test program anew for each child instead of only forking, so
  // no SDL state is carried over from the parent.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// In the child: reports a broken expectation on stderr and exits with 3.
#define CHILD_CHECK(cond)                                   \
  do {                                                      \
    if (!(cond)) {                                          \
      std::fprintf(stderr, "child check failed: %s\n", #cond); \
      std::exit(3);                                         \
    }                                                       \
  } while (0)

TEST_F(InitTest, FatalMessages) {
  struct Case {
    const char* name;
    const char* var;
    const char* value;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*run)();
    const char* message;
  } cases[] = {
      {"audio driver that does not exist", "SDL_AUDIODRIVER", "nosuchdriver", [] { ui::init_audio(); },
       ": SDL Mixer Initialization Failure\n$"},
      {"video driver that does not exist", "SDL_VIDEODRIVER", "nosuchdriver",
       [] { (void)ui::init_video(false, false); },
       ": SDL Initialization Failure: No available video device\n$"},
      {"window without native handle", "SDL_VIDEODRIVER", "dummy", [] { (void)ui::init_video(true, false); },
       ": Failed to initialize screen: SDL_GetWMInfo failed\n$"},
      {"joystick index that does not exist", "SDL_JOYSTICK_DEVICE", "/nonexistent",
       [] { (void)ui::init_joystick(5); }, ": SDL Joystick Initialization Failure: .+\n$"},
  };
  for (const auto& c : cases) {
    // The variable is set inside the child, so the parent and the later cases keep their own
    // drivers. If the set-up returns, the child exits with 0 and the expected code 1 is missed.
    EXPECT_EXIT(
        {
          setenv(c.var, c.value, 1);
          c.run();
          std::exit(0);
        },
        ::testing::ExitedWithCode(1), c.message)
        << c.name;
  }
}

void open_audio_and_check() {
  // The dummy driver opens without sound hardware.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ui::init_audio();
  int freq = 0;
  int channels = 0;
  Uint16 format = 0;
  // Mix_QuerySpec returns how often the device has been opened, so 1 means that init_audio opened
  // it exactly once.
  CHILD_CHECK(Mix_QuerySpec(&freq, &format, &channels) == 1);
  CHILD_CHECK(freq == 44100 && format == AUDIO_S16LSB && channels == 2);
  std::exit(0);
}

TEST_F(InitTest, AudioFormat) {
  // The helper ends the child itself on every path; the empty pattern accepts any output, so the
  // exit code alone decides.
  EXPECT_EXIT(open_audio_and_check(), ::testing::ExitedWithCode(0), "");
}

// The first argument of init_video selects the exclusive mode and the second asks for fullscreen.
// Each combination gets its own child because the window, cursor and caption belong to the whole
// process. In fullscreen the reported size must stay 800 by 600, so layout code can keep its
// coordinates.
TEST_F(InitTest, WindowModes) {
  // Play mode: 800 by 600, cursor hidden, captioned with the version.
  EXPECT_EXIT(
      {
        ui::Screen screen = ui::init_video(false, false);
        CHILD_CHECK(screen.width == 800 && screen.height == 600);
        CHILD_CHECK(screen.sdl_surface->w == 800 && screen.sdl_surface->h == 600);
        CHILD_CHECK(SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE);
        char* title = nullptr;
        char* icon = nullptr;
        SDL_WM_GetCaption(&title, &icon);
        CHILD_CHECK(title && std::strcmp(title, "Quorvane 0.1.0-pre") == 0);
        CHILD_CHECK(icon && *icon == '\0');
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Play mode with the fullscreen option takes the whole screen.
  EXPECT_EXIT(
      {
        ui::Screen screen = ui::init_video(false, true);
        CHILD_CHECK(screen.width == 800 && screen.height == 600);
        CHILD_CHECK((screen.sdl_surface->flags & SDL_FULLSCREEN) != 0);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Exclusive mode ignores fullscreen: a 256 by 256 window with the cursor shown.
  EXPECT_EXIT(
      {
        ui::Screen screen = ui::init_video(true, true);
        CHILD_CHECK(screen.width == 256 && screen.height == 256);
        CHILD_CHECK((screen.sdl_surface->flags & SDL_FULLSCREEN) == 0);
        CHILD_CHECK(SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
