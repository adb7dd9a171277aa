/*
 * Supplies the banner as one line without a newline; callers add it.
 */
#include "quorvane/version.hpp"

namespace quorvane {

std::string version() { return "Quorvane 0.1.0-pre"; }

} // namespace quorvane
