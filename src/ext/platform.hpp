#pragma once

// The few operating-system services the program asks for beyond SDL: its own argument
// list, a way to show a fatal message, and a file chooser. On this platform the message
// goes to standard error and the chooser is zenity, when a desktop session offers it.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ext::platform {

// Keeps a standard descriptor (0 to 2) that the program was started without from going to
// the next file or socket it opens, where its text would land (a closed standard output
// would take the X connection): each closed one is opened on /dev/null in the direction
// that makes its use fail, so that writing to a closed output is an error. Call it first.
void hold_standard_streams();

// The first element of the process's argument list exactly as it was passed, or none when
// the list is empty.
std::optional<std::string> first_argument();

// From now on SIGINT and SIGTERM ask the program to quit instead of killing it: the handler
// only notes the signal for take_quit_signal. A second signal of the same kind before the
// program has ended kills it as before, so that one that no longer polls can still be
// stopped.
void catch_quit_signals();

// Whether a quit signal came since the last call.
bool take_quit_signal() noexcept;

// How long the program has to end by itself after a quit request.
inline constexpr std::chrono::milliseconds QUIT_GRACE{2000};

// Honours a quit request whatever a library does: from the first quit signal or
// note_quit_request on, the process has `grace` to end. If it still runs then (its main
// thread stuck in a call that never returns, or in its way out), a thread of its own
// writes `farewell` on standard error, unless say_farewell already did, and ends the
// process with exit code 0 through _exit: destructors, atexit handlers and stdio locks
// could all wait for the stuck thread. Only the first call starts it.
void start_quit_watchdog(std::string farewell, std::chrono::milliseconds grace = QUIT_GRACE);

// A quit request that reaches the program by another way (Escape in its window): the
// watchdog's time starts as for a signal. Safe in a signal handler and on any thread.
void note_quit_request() noexcept;

// Writes the watchdog's farewell on standard error, unless it was written already: the
// program's own at-exit action, so that whoever ends the process says it once.
void say_farewell() noexcept;

// Shows `text` under `caption` to the person at the console: "caption: text" and a newline
// on standard error, in one write.
void message_box(std::string_view caption, std::string_view text);

// One entry of a file chooser's type list: a display name and its patterns, separated by
// ";" ("*.bms;*.bme").
struct FileFilter {
  std::string_view name;
  std::string_view patterns;
};

// The argument vector that runs zenity's file chooser with this title and type list; the
// first filter is the one selected at first.
std::vector<std::string> file_chooser_args(std::string_view title,
                                           std::span<const FileFilter> filters);

// Asks for one existing file and returns its path, or none when the chooser was cancelled,
// failed, or is not available (no DISPLAY, or no zenity on PATH).
std::optional<std::string> choose_file(std::string_view title,
                                       std::span<const FileFilter> filters);

} // namespace ext::platform
