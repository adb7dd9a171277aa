#pragma once

// The parsed command line and the parser that builds it.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace ui {

enum class Mode : std::uint8_t {
  PlayMode = 0,       // the player plays; grades, gauge and result count
  AutoPlayMode = 1,   // the chart plays itself
  ExclusiveMode = 2,  // background images and sound only
};

// Lane modifiers.
enum class Modf : std::uint8_t {
  MirrorModf = 0,
  ShuffleModf = 1,
  ShuffleExModf = 2,
  RandomModf = 3,
  RandomExModf = 4,
};

// Which background resources load and show.
enum class Bga : std::uint8_t {
  BgaAndMovie = 0,
  BgaButNoMovie = 1,
  NoBga = 2,
};

struct Options {
  Mode mode = Mode::PlayMode;
  std::optional<Modf> modf;
  Bga bga = Bga::BgaAndMovie;
  bool showinfo = true;
  bool fullscreen = true;
  std::optional<std::uint32_t> joystick;
  std::optional<std::string> preset;
  std::optional<std::string> leftkeys;
  std::optional<std::string> rightkeys;
  double playspeed = 1.0;  // 0.1 to 99.0 when given with -a
  bool debug_dumpbmscommand = false;
  bool debug_dumptimeline = false;

  // The chart plays itself in every mode but play mode.
  bool is_autoplay() const noexcept { return mode != Mode::PlayMode; }
  bool is_exclusive() const noexcept { return mode == Mode::ExclusiveMode; }
  bool has_bga() const noexcept { return bga != Bga::NoBga; }
  bool has_movie() const noexcept { return bga == Bga::BgaAndMovie; }
  // Only the sound-only mode (exclusive without images) runs without a window.
  bool has_screen() const noexcept { return !is_exclusive() || has_bga(); }

  friend bool operator==(const Options&, const Options&) = default;
};

struct ShowVersion {
  friend bool operator==(const ShowVersion&, const ShowVersion&) = default;
};
struct ShowUsage {
  friend bool operator==(const ShowUsage&, const ShowUsage&) = default;
};
struct PathAndOptions {
  std::string path;
  Options opts;
  friend bool operator==(const PathAndOptions&, const PathAndOptions&) = default;
};
struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

// What the command line asks for, in this order of alternatives.
using ParsingResult = std::variant<ShowVersion, ShowUsage, PathAndOptions, Error>;

// Parses the arguments (without the program name). `get_path` is asked for a chart when
// the arguments name none; when it yields none the result is ShowUsage. The first error,
// -h or -V decides the result, and nothing after it is looked at.
ParsingResult parse_opts(std::span<const std::string> args,
                         const std::function<std::optional<std::string>()>& get_path);

} // namespace ui
