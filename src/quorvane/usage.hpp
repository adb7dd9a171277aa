#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// Where the project lives; the second line of the usage text.
inline constexpr std::string_view HOMEPAGE = "https://quorvane.invalid/";

// The help text, naming the program as `exename`.
std::string usage_text(std::string_view exename);

// Writes the help text to standard error in one write and exits with code 1.
[[noreturn]] void usage();

} // namespace quorvane
