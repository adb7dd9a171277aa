/*
 * Gives the rest of the program its fatal exits, its console output and its check for a quit
 * request. The fatal paths run through die, which shows the message and then leaves through this
 * namespace's own exit. Status text goes to standard error and is flushed at once, while
 * print_stdout treats a short write as fatal.
 */
#include "ui/common.hpp"

#include <SDL.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ext/platform.hpp"
#include "ext/sdl_event.hpp"
#include "quorvane/exename.hpp"

namespace ui {

namespace {

// The chart types first, so the chooser opens on them.
constexpr std::array<ext::platform::FileFilter, 6> CHART_FILTERS = {{
    {"All Be-Music Source File (*.bms;*.bme;*.bml;*.pms)", "*.bms;*.bme;*.bml;*.pms"},
    {"Be-Music Source File (*.bms)", "*.bms"},
    {"Extended Be-Music Source File (*.bme)", "*.bme"},
    {"Longnote Be-Music Source File (*.bml)", "*.bml"},
    {"Po-Mu Source File (*.pms)", "*.pms"},
    {"All Files (*.*)", "*.*"},
}};

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

} // namespace

void exit(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

void die(std::string_view message) {
  ext::platform::message_box(quorvane::exename(), message);
  exit(1);
}

void die_unwritten(std::string_view what, std::string_view reason) {
  std::string message = "Couldn't write the ";
  message.append(what).append(": ").append(reason);
  die(message);
}

void print_stdout(std::string_view text, std::string_view what) {
  // fwrite may only fill the buffer, so a full disk can first show up in fflush; both are checked
  // before errno is read.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    die_unwritten(what, std::strerror(errno));
}

void warn(std::string_view message) {
  std::string line = "*** Warning: ";
  line.append(message).push_back('\n');
  write_stderr(line);
}

std::string update_line_bytes(std::string_view text) {
  // Only 72 columns are blanked: an 80-column text would leave its last 8 columns behind a shorter
  // successor.
  std::string line = "\r" + std::string(72, ' ') + "\r";
  line.append(text);
  return line;
}

void update_line(std::string_view text) { write_stderr(update_line_bytes(text)); }

bool poll_quit_request() {
  SDL_Event event;
  bool quit = false;
  while (ext::poll_event(event)) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (event.key.keysym.sym == SDLK_ESCAPE) quit = true;
      break;
    case SDL_QUIT:
      quit = true;
      break;
    default:
      break;
    }
    // Stops at the first quit event, leaving later ones queued.
    if (quit) return true;
  }
  return false;
}

std::optional<std::string> get_path_from_dialog() {
  return ext::platform::choose_file("Choose a file to play", CHART_FILTERS);
}

} // namespace ui
