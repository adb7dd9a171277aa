#include "ext/escape_watch.hpp"

#include <SDL.h>

#include <optional>

#include <gtest/gtest.h>

#include "ext/platform.hpp"
#include "ext/sdl.hpp"
#include "support/stuck.hpp"
// After gtest: Xlib's macros (None, Bool...) clash with its templates.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// Escape as xdotool's "key --window" sends it, from a connection of its own.
void send_escape(unsigned long window, int type) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XKeyEvent key{};
  key.type = type;
  key.display = display;
  key.window = window;
  key.root = DefaultRootWindow(display);
  key.time = CurrentTime;
  key.same_screen = True;
  key.keycode = XKeysymToKeycode(display, XK_Escape);
  XEvent event{};
  event.xkey = key;
  XSendEvent(display, window, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
  XCloseDisplay(display);
}

// A window whose main thread is stuck in loading and never pumps SDL's events again.
void stuck_with_window(int key_type) {
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  ASSERT_NE(SDL_SetVideoMode(64, 48, 32, SDL_SWSURFACE), nullptr) << SDL_GetError();
  const std::optional<ext::SDL_SysWMinfo> info = ext::get_wm_info();
  ASSERT_TRUE(info.has_value());
  testsupport::start_loading();
  ASSERT_TRUE(ext::watch_escape(ext::platform::note_quit_request).ok());
  send_escape(info->x11.wmwindow, key_type);
  testsupport::stay_stuck();
}

// Escape still ends the run, through the watchdog, with the status line cleared.
TEST(EscapeWatchDeathTest, EscapeEndsARunStuckWithAWindow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int type : {KeyPress, KeyRelease}) {
    EXPECT_EXIT(stuck_with_window(type), testing::ExitedWithCode(0), testsupport::LOADING_CLEARED)
        << (type == KeyPress ? "press" : "release");
  }
}

} // namespace
