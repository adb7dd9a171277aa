/*
 * Asks the platform layer for the name on each call, caching nothing.
 */
#include "quorvane/exename.hpp"

#include "ext/platform.hpp"

namespace quorvane {

std::string exename() { return ext::platform::first_argument().value_or("quorvane"); }

} // namespace quorvane
