#pragma once

#include <string>

namespace quorvane {

// The program's name as invoked: the first command-line argument exactly as the system
// passed it, or "quorvane" when there is none. Captions every fatal error and names the
// program in the usage text.
std::string exename();

} // namespace quorvane
