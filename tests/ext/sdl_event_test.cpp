#include "ext/sdl_event.hpp"

#include <signal.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include "ext/platform.hpp"

namespace {

bool default_action(int sig) {
  struct sigaction action {};
  sigaction(sig, nullptr, &action);
  return action.sa_handler == SIG_DFL;
}

// As without a window, where SDL has no event queue: each signal is one quit event, and
// the next of its kind would end the process.
TEST(QuitSignals, ComeAsOneQuitEventEach) {
  ASSERT_EQ(SDL_Init(0), 0) << SDL_GetError();
  ext::platform::catch_quit_signals();
  for (const int sig : {SIGINT, SIGTERM}) {
    SDL_Event event;
    EXPECT_FALSE(ext::poll_event(event)) << sig;
    ASSERT_EQ(raise(sig), 0);
    ASSERT_TRUE(ext::poll_event(event)) << sig;
    EXPECT_EQ(event.type, SDL_QUIT) << sig;
    EXPECT_FALSE(ext::poll_event(event)) << sig;
    EXPECT_TRUE(default_action(sig)) << sig;
  }
  SDL_Quit();
}

} // namespace
