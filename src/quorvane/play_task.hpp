#pragma once

#include "engine/keyspec.hpp"
#include "engine/player.hpp"
#include "format/bms/load.hpp"
#include "format/timeline.hpp"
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

// One frame per tick that goes on; the player decides when play is over and reads the
// events itself.
void run_main_loop(engine::Player& player, ui::playing::Display& display);

} // namespace quorvane
