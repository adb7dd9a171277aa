#include "ext/platform.hpp"

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "util/file.hpp"
#include "util/syscall.hpp"

extern char** environ;

namespace ext::platform {

namespace {

// Absolute path of an executable `name` found on PATH. Empty and relative entries are
// skipped, so a chooser is never picked up from the current directory.
std::optional<std::string> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = std::string(dir) + "/" + std::string(name);
      // The regular-file test matters because directories can pass the X_OK check too.
      struct stat st {};
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// Set from a signal handler, which may run on any thread (SDL's audio thread too).
std::atomic<bool> quit_signalled = false;
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");

// Quit requests for the watchdog. Posted from signal handlers (sem_post is one of the few
// calls allowed there), so it is ready before main and never destroyed.
struct QuitRequests {
  QuitRequests() { sem_init(&sem, 0, 0); }
  sem_t sem;
} quit_requests;

extern "C" void note_quit_signal(int) {
  quit_signalled.store(true);
  note_quit_request();
}

std::atomic<bool> farewell_said = false;
// Set once, before the watchdog starts; the watchdog keeps its own reference, so that the
// text outlives the static destructors that run while the process exits.
std::shared_ptr<const std::string> farewell_text;

void say(const std::string& text) noexcept {
  if (farewell_said.exchange(true)) return;
  // write(2) and not stdio: its lock may be held by the thread that is stuck.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = util::retry_interrupted([&] { return write(2, text.data() + done, text.size() - done); });
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void watch_quit(std::shared_ptr<const std::string> farewell, std::chrono::milliseconds grace) {
  while (sem_wait(&quit_requests.sem) != 0) {}
  // Later requests do not move the deadline.
  timespec deadline {};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const auto ns = std::chrono::nanoseconds(grace).count() + deadline.tv_nsec;
  deadline.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
  deadline.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
  say(*farewell);
  _exit(0);
}

// Owns posix_spawn's file actions.
class SpawnActions {
public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  // Only a successful init may be paired with a destroy.
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const noexcept { return ok_; }
  posix_spawn_file_actions_t* get() noexcept { return &actions_; }

private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

// Runs `program` with `args` (args[0] included), no shell, standard input and error on
// /dev/null, and returns what it printed on standard output when it exited with code 0.
std::optional<std::string> run_for_output(const std::string& program,
                                          const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  util::Fd read_end(fds[0]), write_end(fds[1]);

  SpawnActions actions;
  if (!actions.ok() ||
      posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0) != 0 ||
      posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1) != 0)
    return std::nullopt;

  std::vector<char*> argv;
  std::vector<std::string> store = args;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ) != 0)
    return std::nullopt;
  write_end.reset();

  std::string out;
  char buf[4096];
  while (true) {
    const ssize_t n = util::retry_interrupted([&] { return read(read_end.get(), buf, sizeof buf); });
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  if (util::retry_interrupted([&] { return waitpid(pid, &status, 0); }) < 0) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

} // namespace

void hold_standard_streams() {
  // In order, so that open hands out exactly the descriptor that is missing.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held != fd && held >= 0) close(held);
  }
}

void catch_quit_signals() {
  struct sigaction action {};
  action.sa_handler = note_quit_signal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: the libraries' blocking calls go on as if nothing happened.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool take_quit_signal() noexcept {
  // A plain load first: this runs on every event poll, and a signal is rare.
  return quit_signalled.load(std::memory_order_relaxed) && quit_signalled.exchange(false);
}

void start_quit_watchdog(std::string farewell, std::chrono::milliseconds grace) {
  static std::once_flag started;
  std::call_once(started, [&] {
    farewell_text = std::make_shared<const std::string>(std::move(farewell));
    // Detached: it has to outlive everything the process runs on its way out, exit's own
    // handlers included, and ends only with the process.
    std::thread(watch_quit, farewell_text, grace).detach();
  });
}

void note_quit_request() noexcept { sem_post(&quit_requests.sem); }

void say_farewell() noexcept {
  if (farewell_text) say(*farewell_text);
}

std::optional<std::string> first_argument() {
  // Read back from the kernel so that no start-up code has to hand argv around.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return std::nullopt;
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (all.empty()) return std::nullopt;
  // The kernel separates the arguments with NUL bytes, so "game\0song\0" gives "game".
  return all.substr(0, all.find('\0'));
}

void message_box(std::string_view caption, std::string_view text) {
  std::string line;
  line.reserve(caption.size() + text.size() + 3);
  line.append(caption).append(": ").append(text).push_back('\n');
  // Flushing standard output first keeps earlier output ahead of the message when both go to the
  // same place.
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::vector<std::string> file_chooser_args(std::string_view title,
                                           std::span<const FileFilter> filters) {
  std::vector<std::string> args = {"zenity", "--file-selection",
                                   "--title=" + std::string(title)};
  // A filter named "BMS" with "*.bms;*.bme" becomes "--file-filter=BMS | *.bms *.bme".
  for (const FileFilter& f : filters) {
    // zenity wants "NAME | PATTERN PATTERN ...".
    std::string arg = "--file-filter=" + std::string(f.name) + " |";
    std::string_view rest = f.patterns;
    while (!rest.empty()) {
      std::size_t semi = rest.find(';');
      arg += ' ';
      arg += rest.substr(0, semi);
      // npos + 1 wraps to 0, so without this test the last pattern would be taken again forever.
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::optional<std::string> choose_file(std::string_view title,
                                       std::span<const FileFilter> filters) {
  const char* display = std::getenv("DISPLAY");
  // An empty DISPLAY counts the same as an unset one.
  if (!display || !*display) return std::nullopt;
  auto zenity = find_on_path("zenity");
  if (!zenity) return std::nullopt;
  auto out = run_for_output(*zenity, file_chooser_args(title, filters));
  if (!out) return std::nullopt;
  // One path and a newline; a path may itself end in other whitespace, so only that
  // newline goes.
  if (!out->empty() && out->back() == '\n') out->pop_back();
  if (out->empty()) return std::nullopt;
  return out;
}

} // namespace ext::platform
