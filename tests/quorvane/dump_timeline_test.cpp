/*
 * Runs the program's timeline dump on fixture charts and compares everything it prints. run_dump()
 * joins the exit code, standard output and standard error into one text, so a single comparison
 * covers all three. Valid charts and key options are held against golden files, fatal errors
 * against literal messages. The random lane modifiers have no fixed output, so their dumps are
 * compared with the plain one after the lanes are masked.
 */
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace {

// The trailing slash is needed twice: to join a chart name to the directory, and to leave the bare
// name when the directory is cut out of the output.
const std::string CHARTS = std::string(QV_TEST_DATA) + "/quorvane/timeline/";

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. An empty from would match at every position and the loop would not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The exit code and both streams in one text, with the fixture directory abbreviated so the
// golden files do not depend on where the sources are.
std::string run_dump(const std::vector<std::string>& args) {
  std::vector<std::string> full = {"-Z", "dump-timeline"};
  // An argument ending in "ms" is taken as a chart name, which covers .bms and .pms, and gets the
  // fixture directory in front. Options and key specs must not end that way.
  for (const std::string& arg : args) full.push_back(arg.ends_with("ms") ? CHARTS + arg : arg);
  const auto r = testsupport::run_process(QV_BINARY, full, {{"DISPLAY", ""}}, 60000, "quorvane");
  std::string text = "exit code " + std::to_string(r.exit_code) + "\n--- stdout\n" + r.out +
                     "--- stderr\n" + r.err;
  replace_all(text, CHARTS, "");
  return text;
}

// check_golden() is expected to return an empty string. The option -K takes two arguments, one key
// spec for each hand, and the right one may be empty. Options are tried both before and after the
// chart.
TEST(DumpTimeline, PrintsTheTimelineAsItWillBePlayed) {
  struct Case {
    const char* golden;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"longnotes", {"longnotes.bms"}},
      {"lntype2", {"lntype2.bms"}},
      {"lnobj", {"lnobj.bms"}},
      {"bombs", {"bombs.bms"}},
      {"bombs_mirror", {"-m", "bombs.bms"}},
      {"stops", {"stops.bms"}},
      {"measures", {"measures.bms"}},
      {"bpms", {"bpms.bms"}},
      {"bpm_zero", {"bpm_zero.bms"}},
      {"bpm_negative", {"bpm_negative.bms"}},
      {"setrandom", {"setrandom.bms"}},
      {"seven", {"seven.bms"}},
      {"seven_mirror", {"seven.bms", "--mirror"}},
      {"seven_preset5", {"-k", "5", "seven.bms"}},
      {"seven_keyspec", {"-K", "11a 12b13a", "", "seven.bms"}},
      {"seven_keyspec_mirror", {"-m", "-K", "16s 11a 12b", "21a 22b", "seven.bms"}},
      {"nine", {"nine.pms"}},
      {"nine_preset9", {"-k", "9", "nine.pms"}},
      {"diagnostics", {"diagnostics.bms"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testsupport::check_golden(std::string("quorvane/timeline/") + c.golden + ".out", run_dump(c.args)), "")
        << c.golden;
  }
}

// The whole output is compared, so a fatal error must also leave standard output empty. An empty
// left-hand spec counts as no key model even when the right one is "11a", while a spec of blanks
// only is an invalid one.
TEST(DumpTimeline, KeyModelAndLoadingErrorsAreFatal) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"-k", "Foo", "seven.bms"}, "Invalid preset name: Foo"},
      {{"-k", "", "seven.bms"}, "Invalid preset name: "},
      {{"-K", "", "", "seven.bms"}, "No key model is specified using -k or -K"},
      {{"-K", "", "11a", "seven.bms"}, "No key model is specified using -k or -K"},
      {{"-K", " ", "", "seven.bms"}, "Invalid key spec for left hand side:  "},
      {{"-K", "16S", "", "seven.bms"}, "Invalid key spec for left hand side: 16S"},
      {{"-K", "11a 11b", "", "seven.bms"}, "Invalid key spec for left hand side: 11a 11b"},
      {{"-K", "11a", "11b", "seven.bms"}, "Invalid key spec for right hand side: 11b"},
      {{"-K", "11a", "\t", "seven.bms"}, "Invalid key spec for right hand side: \t"},
      {{"-K", "11a", "30s", "seven.bms"}, "Invalid key spec for right hand side: 30s"},
  };
  for (const Case& c : cases) {
    const std::string name = c.args[0] + " '" + c.args[1] + "'";
    EXPECT_EQ(run_dump(c.args), std::string("exit code 1\n--- stdout\n--- stderr\nquorvane: ") + c.message + "\n")
        << name;
  }
  // Only the start of the message is compared here, which leaves the reason after the colon open.
  const std::string missing = run_dump({"missing.bms"});
  EXPECT_TRUE(missing.starts_with("exit code 1\n--- stdout\n--- stderr\nquorvane: Couldn't load BMS file: "))
      << missing;
}

// The shuffle and random modifiers draw from a generator seeded by the system, so their
// dumps differ from run to run; only lanes of the group may change, never the objects.
TEST(DumpTimeline, RandomModifiersOnlyMoveLanes) {
  const std::regex keys("\\(1:0[1-589],");  // the seven keys; scratch 1:06 and pedal 1:07 stay
  const std::regex every_lane("\\(1:0[1-9],");
  const std::string plain = run_dump({"seven.bms"});
  struct Case {
    const char* modf;
    const std::regex* movable;
  };
  for (const Case c : {Case{"-s", &keys}, Case{"-r", &keys}, Case{"-S", &every_lane}, Case{"-R", &every_lane}}) {
    // Both dumps get the same mask: an object at (1:03,01) becomes (G,01) in each. A changed
    // sound, position or order, or a lane outside the movable group, still shows up as a
    // difference.
    EXPECT_EQ(std::regex_replace(run_dump({c.modf, "seven.bms"}), *c.movable, "(G,"),
              std::regex_replace(plain, *c.movable, "(G,"))
        << c.modf;
  }
}

} // namespace
