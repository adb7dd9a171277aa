/*
 * Runs a child program with both output streams piped back, and compares text with golden files.
 * run_process forks, then reads the two pipes in one poll loop until both reach end of file or the
 * deadline passes, and only then reaps the child. check_golden either rewrites the stored file or
 * reports the first differing byte with some text around it.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& env,
                          int timeout_ms, const char* argv0) {
  ProcessResult result;
  int outp[2], errp[2];
  // Close-on-exec covers the originals; the copies dup2 makes on 1 and 2 lose the flag, so the
  // program inherits just those. If a pipe can't be made, exit_code stays -1.
  if (pipe2(outp, O_CLOEXEC) != 0 || pipe2(errp, O_CLOEXEC) != 0) return result;

  std::vector<std::string> argv_store;
  argv_store.push_back(argv0 ? argv0 : program);
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(outp[1], 1);
    dup2(errp[1], 2);
    for (const auto& [name, value] : env) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    // A group of its own lets the timeout kill whatever the program started as well.
    setpgid(0, 0);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  // While the parent held a write end, its reads would never see end of file.
  close(outp[1]);
  close(errp[1]);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  pollfd fds[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  bool killed = false;
  // The loop waits for the pipes, not the child: a grandchild holding one open keeps it running
  // until the deadline.
  while (open_fds > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (poll(fds, 2, static_cast<int>(left)) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        if (i == 0 && result.out.empty()) result.first_out = std::chrono::steady_clock::now();
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so the other stream can go on alone.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);

  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
  if (killed) result.err += "\n[killed after timeout]\n";
  return result;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string check_golden(const std::string& path, const std::string& actual) {
  std::string full = std::string(QV_TEST_DATA) + "/" + path;
  const char* update = std::getenv("QV_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(full, std::ios::binary) << actual;
    return {};
  }
  std::ifstream probe(full, std::ios::binary);
  if (!probe) return "golden file missing: " + full;
  std::string expected = read_file(full);
  if (expected == actual) return {};
  // Stops at the shorter length when one text is a prefix of the other. For "a\nb" against "a\nc",
  // i is 2 and the line is 2.
  size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  size_t line = 1;
  for (size_t k = 0; k < i; ++k) line += expected[k] == '\n';
  auto near = [&](const std::string& s) { return s.substr(i < 40 ? 0 : i - 40, 120); };
  return "differs from " + full + " at byte " + std::to_string(i) + " (line " +
         std::to_string(line) + ")\n  expected: ..." + near(expected) + "\n  actual:   ..." +
         near(actual);
}

} // namespace testsupport
