#pragma once

#include <cstdint>
#include <functional>

#include "engine/keyspec.hpp"
#include "engine/player.hpp"
#include "format/bms/load.hpp"
#include "format/timeline.hpp"
#include "ui/common.hpp"
#include "ui/loading.hpp"
#include "ui/options.hpp"
#include "ui/playing/display.hpp"
#include "util/channel.hpp"

namespace quorvane {

// Everything the play task needs, moved over the channel as one value once the chart is
// prepared. Nothing flows back.
struct PlayMessage {
  ui::Options opts;
  format::bms::Bms bms;  // with the pruned, modified timeline
  format::TimelineInfo infos;
  engine::KeySpec keyspec;
};

// The second task: everything that needs SDL, EGL, OpenGL ES or audio. Runs on the
// process's main thread and receives the prepared chart from `play`.
void play_task(util::Receiver<PlayMessage> receiver);

// Loading never takes less than this, so that the loading screen can be read.
inline constexpr std::uint32_t MIN_LOADING_MS = 3000;

// Loads the chart's resources, telling `progress` each file and, with information display
// on, once more that loading is done (`ticker` reset first, so that it shows); then lets
// the user quit until MIN_LOADING_MS have passed on `clock` since just before the loading
// began. `clock` is the SDL millisecond clock in play.
ui::loading::LoadedResources load_resources(const format::bms::Bms& bms, const ui::Options& opts,
                                            const ui::loading::ProgressCallback& progress, ui::Ticker& ticker,
                                            const std::function<void()>& at_exit, const engine::Clock& clock);

// One frame per tick that goes on; the player decides when play is over and reads the
// events itself.
void run_main_loop(engine::Player& player, ui::playing::Display& display);

} // namespace quorvane
