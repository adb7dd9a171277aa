#pragma once

#include <string>

#include "ui/options.hpp"

namespace quorvane {

// Prepares the chart at `path` and starts playing it with `opts`.
void play(std::string path, ui::Options opts);

} // namespace quorvane
