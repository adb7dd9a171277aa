#include "quorvane/play.hpp"

#include "ui/common.hpp"

namespace quorvane {

// Unfinished: loading the chart and handing it to the play task come next.
void play(std::string path, ui::Options opts) {
  (void)path;
  (void)opts;
  ui::die("chart preparation is not built yet");
}

} // namespace quorvane
