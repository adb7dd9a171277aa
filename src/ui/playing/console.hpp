#pragma once

// The two displays besides the graphic one: the console status line alone (sound-only
// play) and the background images alone in the 256 by 256 window (exclusive mode).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/player.hpp"
#include "engine/resource.hpp"
#include "ui/common.hpp"
#include "ui/playing/bga.hpp"
#include "ui/playing/display.hpp"
#include "ui/screen.hpp"
#include "util/result.hpp"

namespace ui::playing {

// "01:05.4 / 02:30.0 (@  12.5000) | BPM 130.00 | 42 / 600 notes": elapsed time and the
// chart's duration to a tenth of a second, position in measures, tempo, combo, notes.
std::string status_line(const engine::Player& player);

// A double truncated toward zero and kept to its low 32 bits, as the clock's unsigned
// arithmetic wants it; NaN and values beyond 64 bits give 0.
std::uint32_t truncate_u32(double value);

class TextDisplay : public Display {
public:
  // Prints the status line at most once per 47 ms of the player's clock, and only with
  // information display on.
  void render(const engine::Player& player) override;
  // Blanks the status line, whether information display is on or not.
  void show_result(const engine::Player& player) const override;

private:
  Ticker ticker_;
};

class BGAOnlyDisplay : public Display {
public:
  static util::Result<BGAOnlyDisplay> create(Screen screen, std::vector<engine::ImageResource> imgres);

  // Layers 1 to 3 at the window's top-left corner, never the poor image; then the
  // status line as TextDisplay prints it.
  void render(const engine::Player& player) override;
  void show_result(const engine::Player& player) const override;

private:
  BGAOnlyDisplay(Screen screen, std::vector<engine::ImageResource> imgres, BGARenderState lastbga)
      : screen_(std::move(screen)), imgres_(std::move(imgres)), lastbga_(std::move(lastbga)) {}

  TextDisplay textdisplay_;
  // Before the textures of `lastbga_`, so that they go while the context still exists.
  Screen screen_;
  std::vector<engine::ImageResource> imgres_;
  BGARenderState lastbga_;
};

} // namespace ui::playing
