// Charts that cannot be read whole, dumps that cannot be written whole, and charts that
// need more memory than a limit allows: each ends with a message, never with a success
// or a crash.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace {

using testsupport::ProcessResult;

const std::string SEVEN = std::string(QV_TEST_DATA) + "/quorvane/timeline/seven.bms";

// A chart written to the test's temporary directory, removed again at the end.
struct TempChart {
  std::string path;
  TempChart(const std::string& name, const std::string& text) : path(::testing::TempDir() + name) {
    std::ofstream(path, std::ios::binary) << text;
  }
  ~TempChart() { std::remove(path.c_str()); }
  TempChart(const TempChart&) = delete;
  TempChart& operator=(const TempChart&) = delete;
};

ProcessResult run(const std::vector<std::string>& args) {
  return testsupport::run_process(QV_BINARY, args, {{"DISPLAY", ""}}, 60000, "quorvane");
}

// quorvane with `args` under `script`, a shell command line in which "$0" is the program
// and "$@" the arguments. The program names itself by its path then.
ProcessResult run_in_shell(const std::string& script, const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& env = {}) {
  std::vector<std::string> full = {"-c", script, QV_BINARY};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<std::pair<std::string, std::string>> all = {{"DISPLAY", ""}};
  all.insert(all.end(), env.begin(), env.end());
  return testsupport::run_process("/bin/sh", full, all);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// quorvane with at most `mb` MB of memory: an address-space limit in a plain build (the
// program alone takes some 25 MB). Under AddressSanitizer, which reserves terabytes for
// itself, an allocation larger than `mb` MB ends the program instead, with its report.
ProcessResult run_limited(std::size_t mb, const std::vector<std::string>& args) {
#if defined(__SANITIZE_ADDRESS__)
  const char* inherited = std::getenv("ASAN_OPTIONS");
  std::string options = inherited ? std::string(inherited) + ":" : std::string();
  options += "max_allocation_size_mb=" + std::to_string(mb);
  return run_in_shell("exec \"$0\" \"$@\"", args, {{"ASAN_OPTIONS", options}});
#else
  return run_in_shell("ulimit -v " + std::to_string(mb * 1024) + " && exec \"$0\" \"$@\"", args);
#endif
}

std::string fatal_in_shell(const std::string& message) {
  return std::string(QV_BINARY) + ": " + message + "\n";
}

const std::vector<std::vector<std::string>> DUMPS = {{"-Z", "dump-timeline"}, {"-Z", "dump-bmscommand"}};

std::vector<std::string> with(std::vector<std::string> args, const std::string& last) {
  args.push_back(last);
  return args;
}

// /proc/self/mem opens, then fails at the first read with EIO.
TEST(ChartReadError, IsFatalForTheDumpsAndForPlay) {
  for (const auto& mode : {DUMPS[0], DUMPS[1], std::vector<std::string>{}}) {
    const auto r = run(with(mode, "/proc/self/mem"));
    const std::string what = mode.empty() ? "play" : mode[1];
    EXPECT_EQ(r.exit_code, 1) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(r.err, "quorvane: Couldn't load BMS file: Input/output error\n") << what;
  }
}

TEST(DumpWriteFailure, IsFatal) {
  // Larger than any pipe's buffer in both dumps, so that writes go on after the reader left.
  std::string text;
  for (int line = 0; line < 20000; ++line) {
    char head[16];
    std::snprintf(head, sizeof head, "#%03d1%d:01\n", 100 + line % 900, 1 + line % 9);
    text += head;
  }
  const TempChart large("failures_test_large.bms", text);
  struct Case {
    const char* what;
    std::string script;
    std::string chart;
    const char* reason;
  };
  const Case cases[] = {
      {"full disk", "exec \"$0\" \"$@\" >/dev/full", SEVEN, "No space left on device"},
      {"closed output", "exec \"$0\" \"$@\" >&-", SEVEN, "Bad file descriptor"},
      {"pipe closed early", "trap '' PIPE; { \"$0\" \"$@\"; echo \"exit $?\" >&2; } | true", large.path,
       "Broken pipe"},
  };
  for (const Case& c : cases) {
    for (const auto& dump : DUMPS) {
      const auto r = run_in_shell(c.script, with(dump, c.chart));
      const std::string fatal = fatal_in_shell(std::string("Couldn't write the dump: ") + c.reason);
      if (c.script.find("exit $?") != std::string::npos) {
        EXPECT_EQ(r.err, fatal + "exit 1\n") << c.what << ", " << dump[1];
      } else {
        EXPECT_EQ(r.exit_code, 1) << c.what << ", " << dump[1];
        EXPECT_EQ(r.err, fatal) << c.what << ", " << dump[1];
      }
    }
  }
}

// The version and the result of a chart played to its end (a window under the tests' X
// server): a standard output that does not take them is fatal too. A closed one must not
// pass the text on to whatever the program opens next (the X connection).
TEST(OutputWriteFailure, IsFatal) {
  const std::string play = std::string(QV_TEST_DATA) + "/quorvane/play/";
  const TempChart empty("failures_test_empty.bms", "#BPM 240\n");  // cleared at once
  const char* display = std::getenv("DISPLAY");
  const std::vector<std::pair<std::string, std::string>> env = {
      {"DISPLAY", display ? display : ""}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}};
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* text;      // what the message calls it
    std::string warnings;  // before the message
  };
  const Case cases[] = {
      {"version", {"--version"}, "version", ""},
      {"failed", {"-w", play + "keys.bms"}, "result", "*** Warning: failed to load sound #WAV01 (missing.wav)\n"},
      {"cleared", {"-w", empty.path}, "result", ""},
  };
  const std::pair<std::string, const char*> outputs[] = {
      {"exec \"$0\" \"$@\" >/dev/full", "No space left on device"},
      {"exec \"$0\" \"$@\" >&-", "Bad file descriptor"},
  };
  // All at once: each play takes its 3 s of loading.
  std::vector<std::future<ProcessResult>> runs;
  for (const auto& [script, reason] : outputs) {
    for (const Case& c : cases) runs.push_back(std::async(std::launch::async, run_in_shell, script, c.args, env));
  }
  auto run = runs.begin();
  for (const auto& [script, reason] : outputs) {
    for (const Case& c : cases) {
      const ProcessResult r = (run++)->get();
      const std::string what = std::string(c.what) + ", " + reason;
      EXPECT_EQ(r.exit_code, 1) << what;
      EXPECT_EQ(r.err, c.warnings + fatal_in_shell(std::string("Couldn't write the ") + c.text + ": " + reason))
          << what;
    }
  }
}

// A chart that grows past the memory there is: the message, not an abort. The sparse file
// claims a gigabyte and holds nothing; /dev/zero never ends.
TEST(ChartOutOfMemory, IsFatalWithAMessage) {
  // Its operator new reports running out of memory itself and never throws.
  if (SANITIZED) GTEST_SKIP() << "needs a build without AddressSanitizer";
  const std::string sparse = ::testing::TempDir() + "failures_test_sparse.bms";
  { std::ofstream(sparse, std::ios::binary) << "#TITLE sparse\n"; }
  ASSERT_EQ(::truncate(sparse.c_str(), 1L << 30), 0);
  for (const std::string& chart : {sparse, std::string("/dev/zero")}) {
    for (const auto& dump : DUMPS) {
      const auto r = run_limited(128, with(dump, chart));
      EXPECT_EQ(r.exit_code, 1) << chart << ", " << dump[1];
      EXPECT_EQ(r.out, "") << chart << ", " << dump[1];
      EXPECT_EQ(r.err, fatal_in_shell("Couldn't load BMS file: Cannot allocate memory")) << chart << ", " << dump[1];
    }
  }
  std::remove(sparse.c_str());
}

// Memory follows the objects a chart makes, not its bytes of channel data: 4 MB charts
// whose data make no object load under a limit that room for an object per pair (64
// bytes each) or a record of every pair (16 bytes each) would break.
TEST(ChartMemory, FollowsTheObjectsMade) {
  constexpr std::size_t PAIRS = 2 << 20;
  const auto lines = [](const std::string& channel, const std::string& pair) {
    std::string text = "#BPM 120\n";
    for (int line = 0; line < 4000; ++line) {
      char measure[8];
      std::snprintf(measure, sizeof measure, "#%03d", 100 + line % 900);
      text.append(measure).append(channel).push_back(':');
      for (std::size_t i = 0; i < PAIRS / 4000; ++i) text += pair;
      text += '\n';
    }
    return text;
  };
  std::string one_line = "#BPM 120\n#00111:";
  for (std::size_t i = 0; i < PAIRS; ++i) one_line += "00";
  const std::pair<const char*, std::string> charts[] = {
      {"lines of 00", lines("11", "00")},
      {"one line of 00", one_line + "\n"},
      {"pairs that are no keys", lines("11", "-+")},
      {"keys on a channel without objects", lines("71", "AZ")},
      {"bombs out of range", lines("D1", "ZY")},
  };
  for (const auto& [what, text] : charts) {
    const TempChart chart("failures_test_memory.bms", text);
    const auto r = run_limited(96, {"-Z", "dump-timeline", chart.path});
    EXPECT_EQ(r.exit_code, 0) << what << ": " << r.err;
    EXPECT_EQ(r.err, "") << what;
  }
}

// The windows need X11; without a display the program says so and leaves the terminal
// alone (SDL's text-mode driver would write its screen to standard output first).
TEST(NoDisplay, IsFatalWithAMessageAndNothingElse) {
  const std::string chart = std::string(QV_TEST_DATA) + "/quorvane/play/short.bms";
  for (const char* mode : {"-v", "-x"}) {
    const auto r = testsupport::run_process(QV_BINARY, {mode, chart},
                                            {{"DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"SDL_AUDIODRIVER", "dummy"}},
                                            60000, "quorvane");
    EXPECT_EQ(r.exit_code, 1) << mode;
    EXPECT_EQ(r.out, "") << mode;
    EXPECT_EQ(r.err, "quorvane: SDL Initialization Failure: No available video device\n") << mode;
  }
}

} // namespace
