/*
 * Runs the file dialog against a fake zenity script and ends stuck child processes by signal. The
 * fixture gives each test a fresh directory for the script, and scoped environment variables steer
 * the dialog to it, then put the process's own values back. The quit tests use death-test
 * children, because there success means that the process ends.
 */
#include "ext/platform.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/stuck.hpp"
#include "ui/common.hpp"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope (unset when `value` is null).
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, since getenv's pointer may not outlive a change
    // to the environment.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    // A variable that was unset before is unset again, while one that was empty gets its empty
    // value back.
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// A stand-in zenity: records its arguments one per line, then runs `body`.
class FakeChooser : public testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("qv-chooser-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void install(const std::string& body) {
    const fs::path script = dir_ / "zenity";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is run. Its `>` empties the args file on each run, leaving only the last call's
    // arguments.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                          << (dir_ / "args").string() << "'\n"
                          << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  std::string recorded_args() { return testsupport::read_file((dir_ / "args").string()); }

  fs::path dir_;
};

TEST_F(FakeChooser, ReturnsTheChosenPathOrNone) {
  struct Case {
    const char* name;
    const char* display;
    const char* body;  // null: no zenity on PATH
    std::optional<std::string> path;
  };
  // Only the newline goes: '/c/a.bms \n' must come back as "/c/a.bms " with its blank. A non-zero
  // exit status discards a path already printed.
  const Case cases[] = {
      {"chosen", ":0", "printf '%s\\n' '/charts/曲 a.bms'", "/charts/曲 a.bms"},
      {"trailing blank kept", ":0", "printf '/c/a.bms \\n'", "/c/a.bms "},
      {"cancelled", ":0", "exit 1", std::nullopt},
      {"failed after printing", ":0", "echo /c/a.bms; exit 5", std::nullopt},
      {"nothing chosen", ":0", "exit 0", std::nullopt},
      {"no display", nullptr, "echo /c/a.bms", std::nullopt},
      {"empty display", "", "echo /c/a.bms", std::nullopt},
      {"no zenity", ":0", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    // Without this the "no zenity" case would find the script of the case before it.
    fs::remove(dir_ / "zenity");
    if (c.body) install(c.body);
    ScopedEnv display("DISPLAY", c.display);
    ScopedEnv path("PATH", dir_.c_str());
    EXPECT_EQ(ui::get_path_from_dialog(), c.path) << c.name;
  }
}

TEST_F(FakeChooser, AsksForChartsFirstWithoutAShell) {
  install("echo /c/a.bms");
  ScopedEnv display("DISPLAY", ":0");
  // Relative and empty PATH entries are passed over.
  const std::string path = "relative::" + dir_.string();
  ScopedEnv search("PATH", path.c_str());
  ASSERT_EQ(ui::get_path_from_dialog(), "/c/a.bms");
  // Each filter fills one recorded line, blanks and "|" included, which shows that it arrived as a
  // single argument.
  EXPECT_EQ(recorded_args(),
            "--file-selection\n"
            "--title=Choose a file to play\n"
            "--file-filter=All Be-Music Source File (*.bms;*.bme;*.bml;*.pms) |"
            " *.bms *.bme *.bml *.pms\n"
            "--file-filter=Be-Music Source File (*.bms) | *.bms\n"
            "--file-filter=Extended Be-Music Source File (*.bme) | *.bme\n"
            "--file-filter=Longnote Be-Music Source File (*.bml) | *.bml\n"
            "--file-filter=Po-Mu Source File (*.pms) | *.pms\n"
            "--file-filter=All Files (*.*) | *.*\n");
}

void start_loading_then_signal(int sig) {
  // The handlers must be in place before raise(), or the signal's default action would kill the
  // process.
  ext::platform::catch_quit_signals();
  testsupport::start_loading();
  raise(sig);
}

// Nothing polls for the signal any more: the watchdog clears the line and ends the run.
TEST(QuitWatchdogDeathTest, EndsARunStuckAfterAQuitSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int sig : {SIGINT, SIGTERM}) {
    EXPECT_EXIT(
        {
          start_loading_then_signal(sig);
          testsupport::stay_stuck();
        },
        testing::ExitedWithCode(0), testsupport::LOADING_CLEARED)
        << sig;
  }
}

// The program quits by itself as it always did; when its way out then hangs, the watchdog
// ends it without clearing the line a second time.
TEST(QuitWatchdogDeathTest, AQuitActedOnInTimeClearsTheLineOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 3 is reached only if check_exit returns, so it tells a missed quit from the expected
  // 0.
  for (const bool exit_hangs : {false, true}) {
    EXPECT_EXIT(
        {
          start_loading_then_signal(SIGINT);
          if (exit_hangs) std::atexit([] { testsupport::stay_stuck(); });
          ui::check_exit(ext::platform::say_farewell);
          std::_Exit(3);
        },
        testing::ExitedWithCode(0), testsupport::LOADING_CLEARED)
        << "exit hangs: " << exit_hangs;
  }
}

// Only the end is compared, so the test binary may be started from any directory but must keep its
// name.
TEST(Platform, FirstArgumentIsArgvZero) {
  auto first = ext::platform::first_argument();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->ends_with("ext_tests")) << *first;
}

} // namespace
