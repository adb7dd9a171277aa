#include "quorvane/play_task.hpp"

#include "ui/common.hpp"

namespace quorvane {

void play_task(util::Receiver<PlayMessage> receiver) {
  PlayMessage message = std::move(receiver).recv();
  (void)message;
  // Unfinished: device set-up, resource loading, the player and the main loop belong
  // here. Until they exist a prepared chart cannot be played, and saying so is the
  // honest end.
  ui::die("Playing a chart is not available yet");
}

} // namespace quorvane
