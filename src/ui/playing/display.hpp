#pragma once

// What the main loop drives during play: one frame per tick that goes on, then one
// closing step after the loop.

#include "engine/player.hpp"

namespace ui::playing {

class Display {
public:
  virtual ~Display() = default;
  virtual void render(const engine::Player& player) = 0;
  virtual void show_result(const engine::Player& player) const = 0;
};

} // namespace ui::playing
