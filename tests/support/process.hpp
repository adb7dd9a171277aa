#pragma once

// Runs a program to its end and captures what it printed, for end-to-end tests.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct ProcessResult {
  int exit_code = -1;  // the exit status, or 128 + signal number when killed
  std::string out;     // standard output
  std::string err;     // standard error
  // When the first byte of standard output arrived, if any did.
  std::chrono::steady_clock::time_point first_out;
};

// Runs `program` with `args` (not including argv[0], which is `program` itself unless
// `argv0` is given), standard input from /dev/null, the current environment plus
// `env` (NAME, VALUE pairs; an empty VALUE unsets NAME), killed after `timeout_ms`.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& env = {},
                          int timeout_ms = 60000, const char* argv0 = nullptr);

// The built quorvane binary with these arguments.
inline ProcessResult run_quorvane(const std::vector<std::string>& args,
                                  const std::vector<std::pair<std::string, std::string>>& env = {},
                                  int timeout_ms = 60000) {
  return run_process(QV_BINARY, args, env, timeout_ms);
}

std::string read_file(const std::string& path);

// Compares `actual` with the golden file at `path` (relative to tests/data); with
// QV_UPDATE_GOLDEN=1 in the environment it rewrites the file instead. Returns an
// empty string when they match, else a message naming the file and the first difference.
std::string check_golden(const std::string& path, const std::string& actual);

} // namespace testsupport
