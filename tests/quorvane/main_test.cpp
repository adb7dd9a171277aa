/*
 * Checks the command line of the program from outside: exit code, which stream the text goes to,
 * and the exact wording. Each test starts the binary through run() and looks at the captured
 * result. Only the version request succeeds; errors and the usage text go to standard error with
 * exit code 1.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace {

// The binary run under a fixed program name, so captions and the usage text do not
// depend on where it was built. DISPLAY is unset so no file chooser can open.
testsupport::ProcessResult run(const std::vector<std::string>& args,
                               const char* argv0 = "quorvane") {
  return testsupport::run_process(QV_BINARY, args, {{"DISPLAY", ""}}, 60000, argv0);
}

// A long option is reported under its short name, so a missing value for --speed names -a. Letters
// can be joined: in -vy the v is accepted and the y is rejected. With -K a single argument is not
// enough, since it takes two.
TEST(Main, VersionAndErrorsOnTheRightStream) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  const Case cases[] = {
      {{"-V"}, 0, "Quorvane 0.1.0-pre\n", ""},
      {{"--version", "a.bms"}, 0, "Quorvane 0.1.0-pre\n", ""},
      {{"--bogus"}, 1, "", "quorvane: Invalid option: --bogus\n"},
      {{"-vy"}, 1, "", "quorvane: Invalid option: -y\n"},
      {{"-a"}, 1, "", "quorvane: No argument to the option -a\n"},
      {{"a.bms", "--speed"}, 1, "", "quorvane: No argument to the option -a\n"},
      {{"-K", "5K"}, 1, "", "quorvane: No argument to the option -K\n"},
      {{"-a", "0"}, 1, "", "quorvane: Invalid argument to option -a\n"},
      {{"-Z", "x"}, 1, "", "quorvane: Unknown debugging option: -Z x\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    const std::string name = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.exit_code, c.code) << name;
    EXPECT_EQ(r.out, c.out) << name;
    EXPECT_EQ(r.err, c.err) << name;
  }
}

TEST(Main, UsageOnStderrWithExitCodeOne) {
  // -h, and no chart with no chooser available.
  for (const auto& args : {std::vector<std::string>{"-h"}, std::vector<std::string>{"--help"},
                           std::vector<std::string>{}, std::vector<std::string>{"-v", "--"}}) {
    auto r = run(args);
    const std::string name = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(r.exit_code, 1) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(testsupport::check_golden("quorvane/usage.txt", r.err), "") << name;
  }
}

// The name is used word for word, with its directory and even a space in it, both in error
// messages and in the usage line.
TEST(Main, ProgramNameIsArgvZeroAsPassed) {
  auto error = run({"-0"}, "./bin/qv player");
  EXPECT_EQ(error.err, "./bin/qv player: Invalid option: -0\n");
  auto help = run({"-h"}, "/opt/q");
  EXPECT_NE(help.err.find("\nUsage: /opt/q <options> <path>\n"), std::string::npos) << help.err;
}

} // namespace
