/*
 * Runs the built program's dump-bmscommand mode and checks its exit code, standard output and
 * standard error. The expected text comes from golden files, compared by check_golden, or from
 * literals in the tests. The cases go through run(), which captures the two streams apart; the one
 * on interleaving starts a shell instead, so that both streams land in one pipe.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace {

testsupport::ProcessResult run(const std::vector<std::string>& args) {
  // The empty value unsets DISPLAY, so the program finds no X display named in its environment.
  // The last argument sets argv[0] to a plain name in place of the build path.
  return testsupport::run_process(QV_BINARY, args, {{"DISPLAY", ""}}, 60000, "quorvane");
}

TEST(DumpBmsCommand, PrintsCommandsAndWarnings) {
  for (const char* name : {"aliases", "sounds", "encodings"}) {
    const std::string base = std::string("quorvane/dump/") + name;
    auto r = run({"-Z", "dump-bmscommand", std::string(QV_TEST_DATA) + "/" + base + ".bms"});
    EXPECT_EQ(r.exit_code, 0) << name;
    EXPECT_EQ(testsupport::check_golden(base + ".out", r.out), "") << name;
    EXPECT_EQ(testsupport::check_golden(base + ".err", r.err), "") << name;
  }
}

TEST(DumpBmsCommand, ComesBeforeTheTimelineDump) {
  const std::string chart = std::string(QV_TEST_DATA) + "/quorvane/dump/aliases.bms";
  // The golden file is the one for dump-bmscommand alone, so timeline output on this stream would
  // fail the test even though that option is given first.
  auto r = run({"-Z", "dump-timeline", "-Z", "dump-bmscommand", chart});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(testsupport::check_golden("quorvane/dump/aliases.out", r.out), "");
}

// Sent to one place, the two streams keep the order in which the reader found each line.
TEST(DumpBmsCommand, InterleavesCommandsAndWarningsInFileOrder) {
  const std::string chart = std::string(QV_TEST_DATA) + "/quorvane/timeline/diagnostics.bms";
  // With sh -c, the first operand after the script becomes $0 and the next $1, so neither path has
  // to be quoted into the script. exec replaces the shell, so the exit code is the program's own.
  auto r = testsupport::run_process("/bin/sh", {"-c", "exec \"$0\" -Z dump-bmscommand \"$1\" 2>&1", QV_BINARY, chart},
                                    {{"DISPLAY", ""}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "#TITLE diagnostics\n"
            "*** Warning: [Note at line 2] # should be a half-width letter for the compatibility.\n"
            "#ARTIST fixture\n"
            "*** Warning: [Note at line 3] #GENLE [sic] will be interpreted as #GENRE.\n"
            "#GENRE test\n"
            "#BPM 120\n"
            "#SETRANDOM 1\n"
            "*** Warning: [Note at line 6] #IF should be followed by one or more whitespace.\n"
            "#IF 1\n"
            "#00111:01\n"
            "*** Warning: [Note at line 8] #IFEND [sic] will be interpreted as #ENDIF.\n"
            "#ENDIF\n"
            "*** Warning: [Note at line 9] #RONDAM [sic] will be interpreted as #RANDOM.\n"
            "#RANDOM 1\n"
            "*** Warning: [Note at line 10] #END not followed by IF will be interpreted as #ENDIF.\n"
            "#ENDIF\n"
            "#00112:02\n");
}

TEST(DumpBmsCommand, ChartThatCannotBeOpenedIsFatal) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/nonexistent/chart.bms", "No such file or directory"},
      {QV_TEST_DATA, "Is a directory"},
      {std::string(QV_TEST_DATA) + "/quorvane/dump/aliases.bms/x", "Not a directory"},
  };
  for (const auto& [path, reason] : cases) {
    auto r = run({"-Z", "dump-bmscommand", path});
    EXPECT_EQ(r.exit_code, 1) << path;
    EXPECT_EQ(r.out, "") << path;
    EXPECT_EQ(r.err, "quorvane: Couldn't load BMS file: " + reason + "\n") << path;
  }
}

} // namespace
