/*
 * Shows play progress for the modes without the full play display: a status line on the console,
 * and optionally the background layers in a window. The window display owns its screen, images and
 * layer textures, draws a frame from the player's state, and then hands the same player to the
 * text display.
 */
#include "ui/playing/console.hpp"

#include <cmath>
#include <cstdio>

#include "format/obj.hpp"

namespace ui::playing {

std::uint32_t truncate_u32(double value) {
  // NaN fails this comparison too and gives 0. Values that pass fit in 64 signed bits, and the
  // second cast keeps the low 32 bits: -1.0 becomes 4294967295.
  if (!(std::fabs(value) < 9.2e18)) return 0;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
}

std::string status_line(const engine::Player& player) {
  const std::uint32_t elapsed = player.now - player.origintime;
  const std::uint32_t tenths = truncate_u32(player.duration * 10.0);
  char buf[96];
  std::string line;
  // Elapsed time is in milliseconds and the duration in tenths of a second, hence the different
  // divisors: 83456 ms and 834 tenths both print as 01:23.4.
  int n = std::snprintf(buf, sizeof buf, "%02u:%02u.%u / %02u:%02u.%u (@", elapsed / 60000,
                        elapsed / 1000 % 60, elapsed / 100 % 10, tenths / 600, tenths / 10 % 60,
                        tenths % 10);
  line.append(buf, static_cast<std::size_t>(n));
  format::append_fixed_decimal(line, player.cur.loc.vpos, 4, 9);
  line += ") | BPM ";
  format::append_fixed_decimal(line, player.bpm.value, 2, 6);
  n = std::snprintf(buf, sizeof buf, " | %u / %d notes", player.lastcombo, static_cast<int>(player.infos.nnotes));
  line.append(buf, static_cast<std::size_t>(n));
  return line;
}

void TextDisplay::render(const engine::Player& player) {
  if (!player.opts.showinfo) return;
  ticker_.on_tick(player.now, [&] { update_line(status_line(player)); });
}

void TextDisplay::show_result(const engine::Player&) const { update_line(""); }

util::Result<BGAOnlyDisplay> BGAOnlyDisplay::create(Screen screen, std::vector<engine::ImageResource> imgres) {
  // The textures are made from imgres before the next line moves it away, so these two steps
  // cannot be swapped.
  QV_TRY(lastbga, BGARenderState::create(imgres));
  return BGAOnlyDisplay(std::move(screen), std::move(imgres), std::move(lastbga));
}

void BGAOnlyDisplay::render(const engine::Player& player) {
  using format::BGALayer;
  screen_.clear();
  lastbga_.update(player.bga, imgres_);
  lastbga_.render(screen_, {BGALayer::Layer1, BGALayer::Layer2, BGALayer::Layer3}, 0.0f, 0.0f);
  screen_.swap_buffers();
  textdisplay_.render(player);
}

void BGAOnlyDisplay::show_result(const engine::Player&) const { update_line(""); }

} // namespace ui::playing
