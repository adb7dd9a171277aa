#pragma once

#include <string>

namespace quorvane {

// The version banner, as printed by -V.
std::string version();

} // namespace quorvane
