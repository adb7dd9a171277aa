/*
 * Polls for a caught quit signal before SDL's own queue.
 */
#include "ext/sdl_event.hpp"

#include "ext/platform.hpp"

namespace ext {

bool poll_event(SDL_Event& event) {
  if (platform::take_quit_signal()) {
    // Clears whatever an earlier event left in the caller's union.
    event = {};
    event.type = SDL_QUIT;
    return true;
  }
  return SDL_PollEvent(&event) != 0;
}

} // namespace ext
