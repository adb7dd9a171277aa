/*
 * Assembles the help text from the version banner, the home page, the program name and a constant
 * body, and prints it before ending the process. Building is separate from printing, so the text
 * can be had without exiting. The body follows the program name directly, which is why it starts
 * with a space.
 */
#include "quorvane/usage.hpp"

#include <cstdio>

#include "quorvane/exename.hpp"
#include "quorvane/version.hpp"
#include "ui/common.hpp"

namespace quorvane {

namespace {

// Everything after "Usage: " and the program name.
constexpr std::string_view USAGE_BODY =
    " <options> <path>\n"
    "  Accepts any BMS, BME, BML or PMS file.\n"
    "  Resources should be in the same directory as the BMS file.\n"
    "\n"
    "Options:\n"
    "  -h, --help              This help\n"
    "  -V, --version           Shows the version\n"
    "  -a #.#, --speed #.#     Sets the initial play speed (default: 1.0x)\n"
    "  -#                      Same as '-a #.0'\n"
    "  -v, --autoplay          Enables AUTO PLAY (viewer) mode\n"
    "  -x, --exclusive         Enables exclusive (BGA and sound only) mode\n"
    "  -X, --sound-only        Enables sound only mode, equivalent to -xB\n"
    "  --fullscreen            Enables the fullscreen mode (default)\n"
    "  -w, --no-fullscreen     Disables the fullscreen mode\n"
    "  --info                  Shows a brief information about the song (default)\n"
    "  -q, --no-info           Do not show an information about the song\n"
    "  -m, --mirror            Uses a mirror modifier\n"
    "  -s, --shuffle           Uses a shuffle modifier\n"
    "  -S, --shuffle-ex        Uses a shuffle modifier, even for scratches\n"
    "  -r, --random            Uses a random modifier\n"
    "  -R, --random-ex         Uses a random modifier, even for scratches\n"
    "  -k NAME, --preset NAME  Forces a use of given key preset (default: bms)\n"
    "  -K LEFT RIGHT, --key-spec LEFT RIGHT\n"
    "                          Sets a custom key specification (see the manual)\n"
    "  --bga                   Loads and shows the BGA (default)\n"
    "  -B, --no-bga            Do not load and show the BGA\n"
    "  -M, --no-movie          Do not load and show the BGA movie\n"
    "  -j #, --joystick #      Enables the joystick with index # (normally 0)\n"
    "  -Z OPTION               Enables the specified debugging option\n"
    "\n"
    "Environment Variables:\n"
    "  QRVN_1P_KEYS=<scratch>|<key 1>|<2>|<3>|<4>|<5>|<6>|<7>|<pedal>\n"
    "  QRVN_2P_KEYS=<pedal>|<key 1>|<2>|<3>|<4>|<5>|<6>|<7>|<scratch>\n"
    "  QRVN_PMS_KEYS=<key 1>|<2>|<3>|<4>|<5>|<6>|<7>|<8>|<9>\n"
    "  QRVN_SPEED_KEYS=<speed down>|<speed up>\n"
    "  QRVN_XXy_KEY=<keys for channel XX and channel kind y>\n"
    "    Sets keys used for game play. Use either SDL key names or joystick names\n"
    "    like 'button #' or 'axis #' can be used. Separate multiple keys by '%'.\n"
    "    See the manual for more information.\n"
    "\n"
    "Available debugging options:\n"
    "  -Z dump-bmscommand      Dumps recognized BMS commands and exit\n"
    "  -Z dump-timeline        Dumps precalculated timeline and exit\n"
    "\n";

} // namespace

// The banner brings no newline of its own; the pieces appended here supply each break down to the
// usage line. With `exename` as "qv" that line reads "Usage: qv <options> <path>".
std::string usage_text(std::string_view exename) {
  std::string text = version();
  text.append("\n").append(HOMEPAGE).append("\n\nUsage: ").append(exename).append(USAGE_BODY);
  return text;
}

void usage() {
  // The temporary name lives until the end of this statement, long enough for the view passed in;
  // the result owns its own copy of the characters.
  const std::string text = usage_text(exename());
  // The two streams are buffered separately, so output printed earlier goes out first and stays
  // ahead of the help text when both reach one terminal.
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  // Does not return, as the declaration promises. The usage branch in main therefore ends with
  // code 1 and never reaches main's own return of 0.
  ui::exit(1);
}

} // namespace quorvane
