/*
 * Drives the command line parser through tables of argument lists and checks the variant it
 * returns: a path with options, a usage or version request, or an error text. The parse helper
 * stands in for the file dialog and counts how often the parser asks for it, so the tests can tell
 * a path from the arguments from one the user picked. The PrintTo overloads make a mismatch
 * legible, and each table row carries its complete expected result. A last test sets mode and
 * background setting directly and checks the answers derived from them.
 */
#include "ui/options.hpp"

#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ui {

// Readable failures: the alternatives printed field by field.
void PrintTo(const ShowUsage&, std::ostream* os) { *os << "ShowUsage"; }
// GoogleTest finds these overloads by argument-dependent lookup, so they have to stay in namespace
// ui beside the types; moved to the unnamed namespace they would no longer be picked up.
void PrintTo(const ShowVersion&, std::ostream* os) { *os << "ShowVersion"; }
void PrintTo(const Error& e, std::ostream* os) { *os << "Error{" << e.message << "}"; }
// An unset modf prints as -1 and an unset joystick as none. The two dump flags stand side by side
// as 0 or 1, so "dumps 01" means timeline dumping alone.
void PrintTo(const Options& o, std::ostream* os) {
  // The quotes keep a preset spelled none, or an empty one, apart from a preset that is not set.
  auto text = [](const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "none"; };
  *os << "{mode " << int(o.mode) << ", modf " << (o.modf ? int(*o.modf) : -1) << ", bga "
      << int(o.bga) << ", showinfo " << o.showinfo << ", fullscreen " << o.fullscreen
      << ", joystick " << (o.joystick ? std::to_string(*o.joystick) : "none") << ", preset "
      << text(o.preset) << ", keys " << text(o.leftkeys) << " " << text(o.rightkeys)
      << ", playspeed " << o.playspeed << ", dumps " << o.debug_dumpbmscommand
      << o.debug_dumptimeline << "}";
}
void PrintTo(const PathAndOptions& p, std::ostream* os) {
  *os << "PathAndOptions{" << p.path << ", ";
  PrintTo(p.opts, os);
  *os << "}";
}

} // namespace ui

namespace {

using ui::Bga;
using ui::Mode;
using ui::Modf;
using ui::Options;

// Brackets make empty arguments and stray blanks visible in a failure: {"-a", " 2"} becomes "[-a]
// [ 2]" and {"-j", ""} becomes "[-j] []".
std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) {
    if (!s.empty()) s += ' ';
    s.append("[").append(a).append("]");
  }
  // An empty list would otherwise add nothing to the message, and the failing row could not be
  // recognised.
  return s.empty() ? "(none)" : s;
}

// Options as the defaults changed by `edit`.
Options with(const std::function<void(Options&)>& edit) {
  // Starting from default options lets a row name just the fields its arguments change; a row with
  // {} expects the defaults untouched.
  Options o;
  edit(o);
  return o;
}

// A dialog of nullopt plays the user who cancels, any other value the path chosen. A null
// dialog_calls means the caller does not care how often it was asked.
ui::ParsingResult parse(const std::vector<std::string>& args,
                        std::optional<std::string> dialog = std::nullopt,
                        int* dialog_calls = nullptr) {
  // The lambda refers to this call's parameters, so it is valid only until parse returns.
  return ui::parse_opts(args, [&] {
    if (dialog_calls) ++*dialog_calls;
    return dialog;
  });
}

// Covers successful parses: which argument becomes the path, how options combine, and which
// arguments an option swallows. Switches for information display and full screen that merely
// restore a default leave the expected options unchanged.
TEST(ParseOpts, PathsAndOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
    Options opts;
  };
  // Rows to read with care: in {"-vk", "-x", "a"} the k ends its group and takes "-x" as the
  // preset, so exclusive mode is not set. {"-a", "2.5", "-3", "a"} ends at speed 3.0, since the
  // digit option comes later. After "-B", neither "--bga" nor "--movie" brings the background
  // back. A second path is ignored, and so is what follows it after "--".
  const Case cases[] = {
      {{"a.bms"}, "a.bms", {}},
      {{"a.bms", "b.bms"}, "a.bms", {}},
      {{"-v", "a.bms", "-Zdump-timeline"}, "a.bms",
       with([](Options& o) { o.mode = Mode::AutoPlayMode; o.debug_dumptimeline = true; })},
      {{"--", "-x.bms"}, "-x.bms", {}},
      {{"a.bms", "--", "b.bms", "-x"}, "a.bms", {}},
      {{"-", "a.bms"}, "a.bms", {}},
      {{"-vx", "a"}, "a", with([](Options& o) { o.mode = Mode::ExclusiveMode; })},
      {{"-v", "-x", "a"}, "a", with([](Options& o) { o.mode = Mode::ExclusiveMode; })},
      {{"-X", "a"}, "a",
       with([](Options& o) { o.mode = Mode::ExclusiveMode; o.bga = Bga::NoBga; })},
      {{"--sound-only", "a"}, "a",
       with([](Options& o) { o.mode = Mode::ExclusiveMode; o.bga = Bga::NoBga; })},
      {{"-B", "--bga", "--movie", "a"}, "a", with([](Options& o) { o.bga = Bga::NoBga; })},
      {{"-v", "--fullscreen", "--info", "a"}, "a",
       with([](Options& o) { o.mode = Mode::AutoPlayMode; })},
      {{"-w", "--fullscreen", "a"}, "a", with([](Options& o) { o.fullscreen = false; })},
      {{"--windowed", "--no-info", "a"}, "a",
       with([](Options& o) { o.fullscreen = false; o.showinfo = false; })},
      {{"-mM", "a"}, "a",
       with([](Options& o) { o.modf = Modf::MirrorModf; o.bga = Bga::BgaButNoMovie; })},
      {{"-s", "--shuffle-ex", "a"}, "a", with([](Options& o) { o.modf = Modf::ShuffleExModf; })},
      {{"--random", "a"}, "a", with([](Options& o) { o.modf = Modf::RandomModf; })},
      {{"-mR", "a"}, "a", with([](Options& o) { o.modf = Modf::RandomExModf; })},
      {{"-rS", "a"}, "a", with([](Options& o) { o.modf = Modf::ShuffleExModf; })},
      // Speeds: argument in the group or next, clamped; digits; later wins.
      {{"-a2.5", "a"}, "a", with([](Options& o) { o.playspeed = 2.5; })},
      {{"--speed", "1.5e1", "a"}, "a", with([](Options& o) { o.playspeed = 15.0; })},
      {{"-a", "0.05", "a"}, "a", with([](Options& o) { o.playspeed = 0.1; })},
      {{"-a", "150", "a"}, "a", with([](Options& o) { o.playspeed = 99.0; })},
      {{"-a", "inf", "a"}, "a", with([](Options& o) { o.playspeed = 99.0; })},
      {{"-a", "+inf", "a"}, "a", with([](Options& o) { o.playspeed = 99.0; })},
      {{"-a", "+.5", "a"}, "a", with([](Options& o) { o.playspeed = 0.5; })},
      {{"-a", "7.", "a"}, "a", with([](Options& o) { o.playspeed = 7.0; })},
      {{"-a", "2.5", "-3", "a"}, "a", with([](Options& o) { o.playspeed = 3.0; })},
      {{"-9", "a"}, "a", with([](Options& o) { o.playspeed = 9.0; })},
      // Argument letters take whatever follows, dash or not.
      {{"-k", "-v", "a"}, "a", with([](Options& o) { o.preset = "-v"; })},
      {{"-kpms", "--preset", "bms", "a"}, "a", with([](Options& o) { o.preset = "bms"; })},
      {{"-K", "5K", "7", "a"}, "a",
       with([](Options& o) { o.leftkeys = "5K"; o.rightkeys = "7"; })},
      {{"-K5K", "7", "a"}, "a", with([](Options& o) { o.leftkeys = "5K"; o.rightkeys = "7"; })},
      {{"--key-spec", "a", "b"}, "x",
       with([](Options& o) { o.leftkeys = "a"; o.rightkeys = "b"; })},
      {{"-j", "0", "a"}, "a", with([](Options& o) { o.joystick = 0; })},
      {{"-j4294967295", "a"}, "a", with([](Options& o) { o.joystick = 4294967295u; })},
      {{"-vk", "-x", "a"}, "a", with([](Options& o) { o.mode = Mode::AutoPlayMode; o.preset = "-x"; })},
      {{"--debug", "dump-bmscommand", "-Z", "dump-timeline", "a"}, "a",
       with([](Options& o) { o.debug_dumpbmscommand = true; o.debug_dumptimeline = true; })},
  };
  for (const auto& c : cases) {
    // The dialog always answers "x", so a path from the arguments has to win over it. The
    // --key-spec row expects "x" because its two arguments are both used up as key specifications
    // and no path remains.
    auto r = parse(c.args, "x");
    // This must be fatal: std::get on the next line throws if the variant holds another
    // alternative. The rows after a failing one are then not run.
    ASSERT_TRUE(std::holds_alternative<ui::PathAndOptions>(r)) << joined(c.args);
    const auto& po = std::get<ui::PathAndOptions>(r);
    EXPECT_EQ(po.path, c.path) << joined(c.args);
    // Comparing the options as a whole, not the one field a row is about, also catches an option
    // that changes something besides.
    EXPECT_EQ(po.opts, c.opts) << joined(c.args);
  }
}

// Arguments are judged from left to right and the first decisive one settles the result: "-h"
// before "--bogus" gives usage, while the reverse order gives the error. The same holds inside a
// group, where "-vV0" reports the version before reaching the invalid 0.
TEST(ParseOpts, ErrorsVersionAndUsage) {
  using R = ui::ParsingResult;
  // The message names the short letter even when the option was written as --speed, so three rows
  // can share it.
  const ui::Error no_a{"No argument to the option -a"};
  struct Case {
    std::vector<std::string> args;
    R expected;
  };
  // A bad letter in a group is named alone: "-vy" complains about -y. A letter of several bytes is
  // kept whole, as the \xC3\xA9 row shows. In "-a2.5v" the rest of the group is the argument, so v
  // spoils the number instead of acting as an option. For -j, 4294967296 is one more than the
  // largest number an unsigned 32-bit value holds, and "-K" needs two arguments, so one is as bad
  // as none.
  const Case cases[] = {
      {{"-h"}, ui::ShowUsage{}},
      {{"-hq"}, ui::ShowUsage{}},
      {{"a.bms", "--help"}, ui::ShowUsage{}},
      {{"-V", "-x"}, ui::ShowVersion{}},
      {{"-vV0"}, ui::ShowVersion{}},
      {{"--version"}, ui::ShowVersion{}},
      {{"-h", "--bogus"}, ui::ShowUsage{}},
      {{"--bogus", "-h"}, ui::Error{"Invalid option: --bogus"}},
      {{"--Help"}, ui::Error{"Invalid option: --Help"}},
      {{"--speed=2.0"}, ui::Error{"Invalid option: --speed=2.0"}},
      {{"---"}, ui::Error{"Invalid option: ---"}},
      {{"-0"}, ui::Error{"Invalid option: -0"}},
      {{"-vy", "-h"}, ui::Error{"Invalid option: -y"}},
      {{"-\xC3\xA9"}, ui::Error{"Invalid option: -\xC3\xA9"}},
      {{"-a"}, no_a},
      {{"--speed"}, no_a},
      {{"a.bms", "-va"}, no_a},
      {{"-k"}, ui::Error{"No argument to the option -k"}},
      {{"-j"}, ui::Error{"No argument to the option -j"}},
      {{"-Z"}, ui::Error{"No argument to the option -Z"}},
      {{"-K"}, ui::Error{"No argument to the option -K"}},
      {{"-K", "5K"}, ui::Error{"No argument to the option -K"}},
      {{"-K5K"}, ui::Error{"No argument to the option -K"}},
      {{"-a", "0"}, ui::Error{"Invalid argument to option -a"}},
      {{"-a", "-1"}, ui::Error{"Invalid argument to option -a"}},
      {{"-a", "abc"}, ui::Error{"Invalid argument to option -a"}},
      {{"-a", "NaN"}, ui::Error{"Invalid argument to option -a"}},
      {{"-a", "-inf"}, ui::Error{"Invalid argument to option -a"}},
      // The words are spelled exactly so; other spellings are no numbers.
      {{"-a", "INF"}, ui::Error{"Invalid argument to option -a"}},
      {{"-a", "Inf"}, ui::Error{"Invalid argument to option -a"}},
      {{"-a", "infinity"}, ui::Error{"Invalid argument to option -a"}},
      {{"-a", "+NaN"}, ui::Error{"Invalid argument to option -a"}},
      {{"-a", " 2"}, ui::Error{"Invalid argument to option -a"}},
      {{"-a", "."}, ui::Error{"Invalid argument to option -a"}},
      {{"-a", "1e"}, ui::Error{"Invalid argument to option -a"}},
      {{"-a", "0x10"}, ui::Error{"Invalid argument to option -a"}},
      {{"-a2.5v"}, ui::Error{"Invalid argument to option -a"}},
      {{"-j", "1x"}, ui::Error{"Invalid argument to option -j"}},
      {{"-j", "-1"}, ui::Error{"Invalid argument to option -j"}},
      {{"-j", "4294967296"}, ui::Error{"Invalid argument to option -j"}},
      {{"-j", ""}, ui::Error{"Invalid argument to option -j"}},
      {{"-Z", "Dump-Timeline"}, ui::Error{"Unknown debugging option: -Z Dump-Timeline"}},
      {{"-Zdump"}, ui::Error{"Unknown debugging option: -Z dump"}},
  };
  for (const auto& c : cases) {
    // A fresh counter for each row keeps one row's dialog call from being blamed on the next.
    int calls = 0;
    EXPECT_EQ(parse(c.args, "x.bms", &calls), c.expected) << joined(c.args);
    // Most of these rows give no path, yet the user must not be asked for one when parsing ends in
    // an error, a usage text or the version.
    EXPECT_EQ(calls, 0) << joined(c.args);
  }
}

// A lone "-" and a closing "--" do not count as paths, so both lead to the dialog, while "b" after
// "--" does count and keeps it shut.
TEST(ParseOpts, AsksForAPathOnlyWhenNoneIsGiven) {
  struct Case {
    std::vector<std::string> args;
    int calls;
  };
  const Case cases[] = {{{}, 1}, {{"-v", "--"}, 1}, {{"-"}, 1}, {{"a.bms"}, 0}, {{"--", "b"}, 0}};
  for (const auto& c : cases) {
    int calls = 0;
    // The dialog is cancelled here, which separates the two outcomes: without a path the parser
    // has to fall back to usage.
    auto r = parse(c.args, std::nullopt, &calls);
    EXPECT_EQ(calls, c.calls) << joined(c.args);
    EXPECT_EQ(std::holds_alternative<ui::ShowUsage>(r), c.calls == 1) << joined(c.args);
  }
  // The chosen path holds a three-byte UTF-8 character and must come back byte for byte, together
  // with the -v given before the dialog was asked.
  auto chosen = parse({"-v"}, "/charts/\xE6\x9B\xB2.bms");
  EXPECT_EQ(chosen, ui::ParsingResult(ui::PathAndOptions{
                        "/charts/\xE6\x9B\xB2.bms", with([](Options& o) { o.mode = Mode::AutoPlayMode; })}));
}

// Exclusive mode also counts as auto-play, but not the other way round. A screen is absent in just
// one of the tabled combinations, exclusive mode without background images, where there is nothing
// to show.
TEST(Options, DerivedSettings) {
  struct Case {
    Mode mode;
    Bga bga;
    bool autoplay, exclusive, bga_on, movie, screen;
  };
  const Case cases[] = {
      {Mode::PlayMode, Bga::BgaAndMovie, false, false, true, true, true},
      {Mode::AutoPlayMode, Bga::BgaButNoMovie, true, false, true, false, true},
      {Mode::PlayMode, Bga::NoBga, false, false, false, false, true},
      {Mode::ExclusiveMode, Bga::BgaAndMovie, true, true, true, true, true},
      {Mode::ExclusiveMode, Bga::NoBga, true, true, false, false, false},
  };
  for (const auto& c : cases) {
    Options o;
    o.mode = c.mode;
    o.bga = c.bga;
    // Folds both settings into one number that identifies the row in a failure message; it stays
    // unique as long as the Bga values lie within 0 to 2.
    const int id = static_cast<int>(c.mode) * 3 + static_cast<int>(c.bga);
    EXPECT_EQ(o.is_autoplay(), c.autoplay) << id;
    EXPECT_EQ(o.is_exclusive(), c.exclusive) << id;
    EXPECT_EQ(o.has_bga(), c.bga_on) << id;
    EXPECT_EQ(o.has_movie(), c.movie) << id;
    EXPECT_EQ(o.has_screen(), c.screen) << id;
  }
}

} // namespace
