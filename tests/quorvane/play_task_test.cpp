// The built program playing charts for real: a window under the Xvfb that the tests run
// in, the dummy audio driver, keys sent into the window with xdotool and the window read
// back with xwd.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Env = std::vector<std::pair<std::string, std::string>>;
using namespace std::chrono_literals;

const std::string PLAY = std::string(QV_TEST_DATA) + "/quorvane/play/";
const std::string DEMO = std::string(QV_SOURCE_DIR) + "/examples/demo/demo.bme";
const std::string CLEAR = "\r" + std::string(72, ' ') + "\r";
const std::string RULE(94, '-');

// The first warning of keys.bms: resource loading has just begun, and play starts 3000 ms
// later.
const std::string LOADING_STARTS = "*** Warning: failed to load sound #WAV01 (missing.wav)\n";

// A program these tests run, and the Debian package that has it.
struct Tool {
  const char* path;
  const char* package;
};
constexpr Tool XDOTOOL{"/usr/bin/xdotool", "xdotool"};
constexpr Tool XWD{"/usr/bin/xwd", "x11-apps"};
constexpr Tool XVFB{"/usr/bin/Xvfb", "xvfb"};

// Whether `tool` is there to run; when it is not, the test fails saying which one.
bool have(const Tool& tool) {
  if (access(tool.path, X_OK) == 0) return true;
  ADD_FAILURE() << "this test runs " << tool.path << ", which is missing (Debian package " << tool.package << ")";
  return false;
}

testsupport::ProcessResult run_tool(const Tool& tool, const std::vector<std::string>& args, const Env& env) {
  if (!have(tool)) return {};
  return testsupport::run_process(tool.path, args, env, 5000);
}

std::string window_class() {
  static int serial = 0;
  return "qvplay" + std::to_string(getpid()) + "x" + std::to_string(++serial);
}

// One run of the program that the test talks to while it runs. Output goes to files so
// that it can be read at any time; the whole process group is killed if the test leaves
// it running.
class Session {
public:
  Session(const std::vector<std::string>& args, Env env) : wmclass_(window_class()) {
    for (const auto& [name, value] : env) {
      if (name == "DISPLAY") tool_env_ = {{"DISPLAY", value}};
    }
    char out[] = "/tmp/qvplay-out-XXXXXX";
    char err[] = "/tmp/qvplay-err-XXXXXX";
    const int outfd = mkstemp(out);
    const int errfd = mkstemp(err);
    outpath_ = out;
    errpath_ = err;
    env.emplace_back("SDL_VIDEODRIVER", "x11");
    env.emplace_back("SDL_VIDEO_X11_WMCLASS", wmclass_);
    env.emplace_back("SDL_VIDEO_WINDOW_POS", "0,0");
    bool has_audio = false;
    for (const auto& [name, value] : env) has_audio = has_audio || name == "SDL_AUDIODRIVER";
    if (!has_audio) env.emplace_back("SDL_AUDIODRIVER", "dummy");

    std::vector<std::string> argv_store = {"quorvane"};
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);

    started_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      const int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
      dup2(outfd, 1);
      dup2(errfd, 2);
      for (const auto& [name, value] : env) {
        if (value.empty()) unsetenv(name.c_str());
        else setenv(name.c_str(), value.c_str(), 1);
      }
      setpgid(0, 0);
      execv(QV_BINARY, argv.data());
      _exit(127);
    }
    close(outfd);
    close(errfd);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    if (!exit_code_) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    unlink(outpath_.c_str());
    unlink(errpath_.c_str());
  }

  bool running() {
    if (exit_code_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    ended_ = Clock::now();
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }

  // The exit code; the process is killed (137) when it does not end in time.
  int wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (running()) {
      if (Clock::now() > deadline) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
      }
      std::this_thread::sleep_for(2ms);
    }
    return *exit_code_;
  }

  std::string out() const { return testsupport::read_file(outpath_); }
  std::string err() const { return testsupport::read_file(errpath_); }

  // When `text` first appeared on standard error, or none when the process ended or the
  // time ran out first.
  std::optional<Clock::time_point> wait_for_err(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      if (err().find(text) != std::string::npos) return Clock::now();
      if (!running()) return std::nullopt;
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }

  // The X window id of the program's window, once it exists.
  std::optional<std::string> window(std::chrono::milliseconds timeout) {
    if (!have(XDOTOOL)) return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && running()) {
      const auto r = run_tool(XDOTOOL, {"search", "--classname", wmclass_}, tool_env_);
      if (r.exit_code == 0 && !r.out.empty()) return r.out.substr(0, r.out.find('\n'));
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  void signal(int sig) const { kill(pid_, sig); }

  Clock::duration elapsed() const { return (exit_code_ ? ended_ : Clock::now()) - started_; }
  // The environment for xdotool and xwd: the program's display.
  const Env& tool_env() const { return tool_env_; }

private:
  std::string wmclass_;
  Env tool_env_;
  std::string outpath_;
  std::string errpath_;
  pid_t pid_ = -1;
  Clock::time_point started_;
  Clock::time_point ended_;
  std::optional<int> exit_code_;
};

void send_key(const Session& s, const std::string& window, const std::string& key) {
  run_tool(XDOTOOL, {"key", "--window", window, key}, s.tool_env());
}

// An X server of its own, for a test that reads back a window nothing redraws: on the
// shared server another test's window may pass over it and take its pixels with it.
class PrivateDisplay {
public:
  PrivateDisplay() {
    if (!have(XVFB)) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      const std::string fd = std::to_string(fds[1]);
      execl(XVFB.path, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // Xvfb writes the display number once it accepts clients.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;
  ~PrivateDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // ":N", or empty when the server did not start.
  const std::string& name() const { return name_; }

private:
  pid_t pid_ = -1;
  std::string name_;
};

// A window's pixels as xwd writes them (24-bit TrueColor, 32 bits per pixel).
struct Capture {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB

  std::uint32_t at(unsigned x, unsigned y) const { return pixels[y * width + x]; }
};

std::uint32_t be32(const std::string& data, std::size_t at) {
  return (std::uint32_t(std::uint8_t(data[at])) << 24) | (std::uint32_t(std::uint8_t(data[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(data[at + 2])) << 8) | std::uint32_t(std::uint8_t(data[at + 3]));
}

// What the screen shows where the window is; `taken`, when given, is set to the moment xwd
// began to write it, which is after it had read the pixels.
std::optional<Capture> read_window(const Session& s, const std::string& window, Clock::time_point* taken = nullptr) {
  const auto r = run_tool(XWD, {"-id", window, "-silent"}, s.tool_env());
  if (taken) *taken = r.first_out;
  if (r.exit_code != 0 || r.out.size() < 100) return std::nullopt;
  const std::string& d = r.out;
  const std::uint32_t header = be32(d, 0), bpp = be32(d, 44), stride = be32(d, 48);
  const std::uint32_t byte_order = be32(d, 28), ncolors = be32(d, 76);
  Capture c{be32(d, 80), be32(d, 84), {}};
  const std::size_t start = header + 12 * std::size_t(ncolors);
  if (bpp != 32 || d.size() < start + std::size_t(stride) * c.height) return std::nullopt;
  c.pixels.resize(std::size_t(c.width) * c.height);
  for (unsigned y = 0; y < c.height; ++y) {
    for (unsigned x = 0; x < c.width; ++x) {
      const std::size_t at = start + std::size_t(y) * stride + 4 * x;
      const std::uint32_t v = byte_order == 0
                                  ? (std::uint32_t(std::uint8_t(d[at + 3])) << 24) | (std::uint32_t(std::uint8_t(d[at + 2])) << 16) |
                                        (std::uint32_t(std::uint8_t(d[at + 1])) << 8) | std::uint8_t(d[at])
                                  : be32(d, at);
      c.pixels[std::size_t(y) * c.width + x] = v & 0xffffff;
    }
  }
  return c;
}

// Raises the window first: without a window manager, windows of tests running beside
// this one may lie on top of it, and xwd reads what the screen shows.
std::optional<Capture> capture(const Session& s, const std::string& window) {
  run_tool(XDOTOOL, {"windowraise", window}, s.tool_env());
  return read_window(s, window);
}

// Captures the window until `seen` holds for a capture, for at most `timeout`.
template <class Pred>
std::optional<Capture> capture_until(Session& s, const std::string& window, std::chrono::milliseconds timeout,
                                     Pred&& seen) {
  if (!have(XDOTOOL) || !have(XWD)) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline && s.running()) {
    if (auto c = capture(s, window); c && seen(*c)) return c;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// Textures come back from llvmpipe a step or two off their source colours.
bool near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16}) {
    const int d = int((a >> shift) & 0xff) - int((b >> shift) & 0xff);
    if (d < -3 || d > 3) return false;
  }
  return true;
}

long long ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// One xdotool for the whole test, reading its commands from a pipe: a key goes out as soon
// as its line is written, with no program to start first.
class Keyboard {
public:
  explicit Keyboard(const Env& env) {
    if (!have(XDOTOOL)) return;
    // A socket rather than a pipe, so that writing after xdotool has gone fails without a
    // SIGPIPE that would end the test program.
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(fds[0], 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      execl(XDOTOOL.path, "xdotool", "-", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[0]);
    commands_ = fds[1];
  }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  ~Keyboard() {
    if (commands_ >= 0) close(commands_);  // xdotool ends at the end of its input
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  // Presses and releases `key` in `window`.
  void key(const std::string& window, const std::string& key) {
    const std::string line = "key --window " + window + " " + key + "\n";
    EXPECT_EQ(send(commands_, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()))
        << "xdotool is gone";
  }

private:
  pid_t pid_ = -1;
  int commands_ = -1;
};

// keys.bms in play at 1.0x: its first note and the bar of its measure come down 400 pixels
// a second and reach the judgement line (y 530) 1 s into play. Until then they are the
// lowest light pixels of the note's lane (x 40 to 66) above the bottom panel (y 520).
constexpr unsigned NOTE_LANE_X = 53;

// When play began on the test's clock, read from the window's pixels, so that keys can be
// timed from what the program shows however late a busy machine let it start. A capture
// showing the first note t seconds into play puts the start at most t before xwd began to
// write (the frame was drawn before xwd read it) and about t before xwd was started (the
// frame shown then is hardly older); the start is taken halfway between the tightest
// bounds of the captures in the first half second of play, so that a slow capture still
// ends before the first note.
std::optional<Clock::time_point> play_start(Session& s, const std::string& window) {
  if (!have(XWD)) return std::nullopt;
  std::optional<Clock::time_point> earliest, latest;
  const auto deadline = Clock::now() + 20s;
  while (Clock::now() < deadline && s.running()) {
    if (latest && Clock::now() - *latest > 500ms) break;
    const auto before = Clock::now();
    Clock::time_point after;
    const auto c = read_window(s, window, &after);
    if (!c || c->width != 800 || c->height != 600) continue;
    std::optional<unsigned> lowest;
    for (unsigned y = 519; y >= 30 && !lowest; --y) {
      const std::uint32_t p = c->at(NOTE_LANE_X, y);
      if ((p >> 16 & 0xff) > 150 && (p >> 8 & 0xff) > 150 && (p & 0xff) > 150) lowest = y;
    }
    if (!lowest) continue;  // the loading screen still
    const double t = 1.0 - (530.0 - *lowest) / 400.0;
    if (t > 0.9) break;  // the note may be under the bottom panel in the next frame
    const auto into_play = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t));
    if (!latest || after - into_play < *latest) latest = after - into_play;
    if (!earliest || before - into_play > *earliest) earliest = before - into_play;
  }
  if (!latest) return std::nullopt;
  if (*earliest > *latest) return latest;
  return *earliest + (*latest - *earliest) / 2;
}

TEST(PlayTask, AutoPlayPlaysTheDemoToItsEnd) {
  Session s({"-v", "-w", DEMO}, {});
  ASSERT_EQ(s.wait(90s), 0) << s.err();
  EXPECT_EQ(s.out(), "");  // auto-play prints no result
  EXPECT_EQ(s.err(), "");  // every sound, picture and the movie loaded
  // 3 s of loading and 26.3 s of chart, then the last sounds.
  EXPECT_GT(ms(s.elapsed()), 29000);
}

TEST(PlayTask, ExclusiveModeDrawsTheBackgroundInASmallWindow) {
  Session s({"-x", PLAY + "short.bms"}, {});
  const auto window = s.window(20s);
  ASSERT_TRUE(window) << s.err();
  const auto green = capture_until(s, *window, 15s, [](const Capture& c) {
    return c.width == 256 && c.height == 256 && near(c.at(0, 0), 0x00c800) && near(c.at(128, 128), 0x00c800) &&
           near(c.at(255, 255), 0x00c800);
  });
  EXPECT_TRUE(green) << "the 256 by 256 window never showed the green background";
  EXPECT_EQ(s.wait(30s), 0) << s.err();
  EXPECT_EQ(s.out(), "");
}

TEST(PlayTask, SoundOnlyModeWritesTheBlockAndTheStatusLine) {
  Session s({"-X", PLAY + "short.bms"}, {{"QRVN_1P_KEYS", "nosuchkey"}});  // no key map without a window
  ASSERT_EQ(s.wait(30s), 0) << s.err();
  EXPECT_EQ(s.out(), "");
  const std::string err = s.err();
  const std::string block = RULE + "\nTitle:    short\nGenre:    Test\nArtist:   quorvane tests\n" +
                            "Level 2 | BPM 240.00 | 1 note [5KEY]\n" + RULE + "\n";
  ASSERT_EQ(err.substr(0, block.size()), block);
  std::string rest = err.substr(block.size());
  // The first report always shows; the last one after loading, too.
  const std::string loading = CLEAR + "Loading: tone.wav" + CLEAR + "Loading done.";
  EXPECT_EQ(rest.substr(0, loading.size()), loading) << rest;
  const std::regex status("\r {72}\r00:0[0-3]\\.[0-9] / 00:03\\.[0-9] \\(@ +[0-3]\\.[0-9]{4}\\) \\| BPM 240\\.00 \\| [01] / 1 notes");
  EXPECT_TRUE(std::regex_search(rest, status)) << rest;
  // Cleared by the display's closing step and again by the at-exit action.
  ASSERT_GE(rest.size(), 2 * CLEAR.size());
  EXPECT_EQ(rest.substr(rest.size() - 2 * CLEAR.size()), CLEAR + CLEAR);
}

TEST(PlayTask, NoInfoLeavesOnlyTheClearedStatusLine) {
  Session s({"-X", "-q", PLAY + "short.bms"}, {});
  ASSERT_EQ(s.wait(30s), 0) << s.err();
  EXPECT_EQ(s.out(), "");
  EXPECT_EQ(s.err(), CLEAR + CLEAR);
}

// With information display the loading screen has a dark panel over the stage image's
// top; without it the image shows there as it is.
TEST(PlayTask, NoInfoDrawsTheLoadingScreenWithoutItsPanels) {
  const std::uint32_t stage = 0xc83228;
  const PrivateDisplay display;
  ASSERT_NE(display.name(), "");
  for (const bool info : {true, false}) {
    std::vector<std::string> args = {"-w", PLAY + "keys.bms"};
    if (!info) args.insert(args.begin(), "-q");
    Session s(args, {{"DISPLAY", display.name()}});
    const auto window = s.window(20s);
    ASSERT_TRUE(window) << s.err();
    const auto frame = capture_until(s, *window, 2500ms, [&](const Capture& c) {
      return c.width == 800 && c.height == 600 && near(c.at(400, 300), stage);
    });
    ASSERT_TRUE(frame) << "no loading screen with the stage image, info " << info;
    const std::uint32_t panel = frame->at(400, 20);
    // RGBA (16, 16, 16, 192) over the stage colour.
    EXPECT_TRUE(near(panel, info ? 0x3e1816 : stage)) << std::hex << panel << " info " << info;
    send_key(s, *window, "Escape");
    EXPECT_EQ(s.wait(20s), 0);
  }
}

// The notes of keys.bms are 1.0, 1.25, 1.5 and 1.75 s into play, on lane 11 (the z key).
// On a server of its own, so that no other test's window hides the notes.
TEST(PlayTask, KeysAtTheNotesClearTheChart) {
  const PrivateDisplay display;
  ASSERT_NE(display.name(), "");
  Session s({"-w", PLAY + "keys.bms"}, {{"DISPLAY", display.name()}});
  Keyboard keyboard(s.tool_env());
  const auto window = s.window(20s);
  ASSERT_TRUE(window) << s.err();
  const auto start = play_start(s, *window);
  ASSERT_TRUE(start) << "no frame of play showed the first note in time\n" << s.err();
  for (const auto at : {1000ms, 1250ms, 1500ms, 1750ms}) {
    std::this_thread::sleep_until(*start + at);
    keyboard.key(*window, "z");
  }
  ASSERT_EQ(s.wait(20s), 0) << s.err();
  const std::regex cleared(
      "\\*\\*\\* CLEARED! \\*\\*\\*\n"
      "COOL  [ 0-4]{4}    GREAT [ 0-4]{4}    GOOD  [ 0-4]{4}\n"
      "BAD   [ 0-4]{4}    MISS     0    MAX COMBO [0-4]\n"
      "SCORE [0-9]{7} \\(max [0-9]{7}\\)\n");
  EXPECT_TRUE(std::regex_match(s.out(), cleared)) << s.out();
}

// A joystick of FIFO records (Linux joystick events: time, value, type, number): SDL reads
// such a device as two axes and two buttons. Button 0 is bound to lane 11, and the open
// handle must let its presses reach the player.
TEST(PlayTask, JoystickButtonsAtTheNotesClearTheChart) {
  char dir[] = "/tmp/qvjoy-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/js0";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Read and write, so that neither end waits for the other to open.
  const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  auto button = [&](std::int16_t value) {
    unsigned char record[8] = {0, 0, 0, 0, static_cast<unsigned char>(value), 0, 1, 0};
    EXPECT_EQ(write(fd, record, sizeof record), 8);
  };
  {
    const PrivateDisplay display;
    ASSERT_NE(display.name(), "");
    Session s({"-w", "-j", "0", PLAY + "keys.bms"},
              {{"DISPLAY", display.name()}, {"SDL_JOYSTICK_DEVICE", fifo}, {"QRVN_11a_KEY", "button 0"}});
    const auto window = s.window(20s);
    ASSERT_TRUE(window) << s.err();
    const auto start = play_start(s, *window);
    ASSERT_TRUE(start) << "no frame of play showed the first note in time\n" << s.err();
    for (const auto at : {1000ms, 1250ms, 1500ms, 1750ms}) {
      std::this_thread::sleep_until(*start + at);
      button(1);
      std::this_thread::sleep_for(40ms);
      button(0);
    }
    ASSERT_EQ(s.wait(20s), 0) << s.err();
    EXPECT_TRUE(s.out().starts_with("*** CLEARED! ***\n")) << s.out();
    EXPECT_NE(s.out().find("MISS     0"), std::string::npos) << s.out();
  }
  close(fd);
  unlink(fifo.c_str());
  rmdir(dir);
}

TEST(PlayTask, NoKeysFailTheChart) {
  Session s({"-w", PLAY + "keys.bms"}, {});
  ASSERT_EQ(s.wait(30s), 0) << s.err();
  EXPECT_EQ(s.out(), "YOU FAILED!\n");
  EXPECT_EQ(s.err(), LOADING_STARTS);
}

TEST(PlayTask, EscapeEndsLoadingAndPlayWithExitCodeZero) {
  struct Case {
    const char* when;
    std::chrono::milliseconds escape;  // after loading starts
    std::chrono::milliseconds ended;   // the program must be gone by then
  };
  // Play begins 3000 ms after loading starts and the chart's end passes 3000 ms later.
  for (const Case c : {Case{"loading", 300ms, 2900ms}, Case{"play", 3400ms, 5900ms}}) {
    Session s({"-w", PLAY + "keys.bms"}, {});
    const auto loading = s.wait_for_err(LOADING_STARTS, 20s);
    ASSERT_TRUE(loading) << s.err();
    const auto window = s.window(5s);
    ASSERT_TRUE(window);
    std::this_thread::sleep_until(*loading + c.escape);
    send_key(s, *window, "Escape");
    EXPECT_EQ(s.wait(20s), 0) << c.when;
    EXPECT_LT(ms(Clock::now() - *loading), c.ended.count()) << c.when;
    EXPECT_EQ(s.out(), "") << c.when;  // not played to its end: no result
    EXPECT_EQ(s.err(), LOADING_STARTS) << c.when;
  }
}

// In exclusive mode the at-exit action clears the status line, also when Escape ends the
// wait after loading.
TEST(PlayTask, EscapeInExclusiveModeClearsTheStatusLine) {
  Session s({"-x", PLAY + "keys.bms"}, {});
  const auto loading = s.wait_for_err(LOADING_STARTS, 20s);
  ASSERT_TRUE(loading) << s.err();
  const auto window = s.window(5s);
  ASSERT_TRUE(window);
  std::this_thread::sleep_until(*loading + 300ms);
  send_key(s, *window, "Escape");
  EXPECT_EQ(s.wait(20s), 0);
  EXPECT_LT(ms(Clock::now() - *loading), 2900);
  EXPECT_EQ(s.out(), "");
  const std::string err = s.err();
  const std::string end = CLEAR + "Loading done." + CLEAR;
  ASSERT_GE(err.size(), end.size()) << err;
  EXPECT_EQ(err.substr(err.size() - end.size()), end) << err;
}

// Each message ends the program after the window has opened: the key names are known
// only then ("z" is one), and the lanes are laid out only after loading.
TEST(PlayTask, KeyMapAndLaneLayoutFailuresAreFatal) {
  {
    Session s({"-w", PLAY + "keys.bms"}, {{"QRVN_1P_KEYS", "left shift|z|nosuchkey"}});
    EXPECT_EQ(s.wait(20s), 1);
    EXPECT_EQ(s.err(), "quorvane: Unknown key name in the environment variable QRVN_1P_KEYS: nosuchkey\n");
    EXPECT_EQ(s.out(), "");
  }
  {
    std::string wide;
    for (const char* c : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F", "G", "H", "I",
                          "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"}) {
      wide += std::string("1") + c + "a ";
    }
    Session s({"-w", "-K", wide, "", PLAY + "keys.bms"}, {});
    EXPECT_EQ(s.wait(20s), 1);
    EXPECT_EQ(s.err(), LOADING_STARTS + "quorvane: The screen can't hold that many lanes\n");
    EXPECT_EQ(s.out(), "");
  }
}

// Without a window a signal is the only way to stop early: SIGINT and SIGTERM end the wait
// after loading and play as a quit request does, with exit code 0 and the status line
// cleared (by the at-exit action, and in play first by the display's closing step).
// long.bms would play for 99 s.
TEST(PlayTask, SignalsEndSoundOnlyModeAsAQuitRequest) {
  struct Case {
    const char* when;
    std::string shown;  // on standard error when the signal goes
    std::string end;    // of standard error
  };
  const Case cases[] = {
      {"loading", CLEAR + "Loading done.", CLEAR + "Loading done." + CLEAR},
      {"play", " / 0 notes", " / 0 notes" + CLEAR + CLEAR},
  };
  for (const Case& c : cases) {
    for (const int sig : {SIGINT, SIGTERM}) {
      const std::string what = std::string(c.when) + ", signal " + std::to_string(sig);
      Session s({"-X", PLAY + "long.bms"}, {});
      ASSERT_TRUE(s.wait_for_err(c.shown, 20s)) << what << "\n" << s.err();
      s.signal(sig);
      EXPECT_EQ(s.wait(20s), 0) << what;
      EXPECT_EQ(s.out(), "") << what;
      const std::string err = s.err();
      ASSERT_GE(err.size(), c.end.size()) << what;
      EXPECT_EQ(err.substr(err.size() - c.end.size()), c.end) << what << "\n" << err;
    }
  }
  // With a window too, where SDL would otherwise have handled them itself.
  Session s({"-w", PLAY + "keys.bms"}, {});
  ASSERT_TRUE(s.wait_for_err(LOADING_STARTS, 20s)) << s.err();
  s.signal(SIGINT);
  EXPECT_EQ(s.wait(20s), 0);
  EXPECT_EQ(s.out(), "");
  EXPECT_EQ(s.err(), LOADING_STARTS);
}

// A library call that never returns (the stuck stand-in for SDL_image's loader) keeps the
// program from ever polling again: the first quit request still ends it, about two seconds
// later, with exit code 0 and, in exclusive mode, the status line cleared. Escape reaches
// it too, though SDL never reads the window's events again.
TEST(PlayTask, AQuitEndsARunStuckInALibrary) {
  testsupport::TempDir dir;
  std::filesystem::copy_file(PLAY + "green.png", dir.path / "a.png");
  std::ofstream(dir.path / "stuck.bms") << "#BMP01 a.png\n#00104:01\n";
  const std::string chart = (dir.path / "stuck.bms").string();
  const char* asan = std::getenv("ASAN_OPTIONS");
  // A preloaded library comes before AddressSanitizer's runtime, which it then accepts.
  const Env env = {{"LD_PRELOAD", QV_STUCK_DECODER},
                   {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
  const std::string stuck = "[stuck in IMG_LoadPNG_RW]";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int sig;  // 0: Escape into the window
    std::string end;  // of standard error
  };
  const Case cases[] = {
      {"exclusive, SIGINT", {"-x", chart}, SIGINT, CLEAR + "Loading: a.png" + stuck + CLEAR},
      {"exclusive, SIGTERM", {"-x", chart}, SIGTERM, CLEAR + "Loading: a.png" + stuck + CLEAR},
      {"exclusive, Escape", {"-x", chart}, 0, CLEAR + "Loading: a.png" + stuck + CLEAR},
      {"play, Escape", {"-w", chart}, 0, stuck},
  };
  // All at once, so that the suite waits out the grace once.
  std::vector<std::unique_ptr<Session>> sessions;
  for (const Case& c : cases) sessions.push_back(std::make_unique<Session>(c.args, env));
  // How long each had run when it was asked to quit.
  std::vector<Clock::duration> asked(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Session& s = *sessions[i];
    ASSERT_TRUE(s.wait_for_err(stuck, 20s)) << cases[i].name << "\n" << s.err();
    std::optional<std::string> window;
    if (!cases[i].sig) {
      ASSERT_TRUE(window = s.window(5s)) << cases[i].name;
    }
    asked[i] = s.elapsed();
    if (cases[i].sig) s.signal(cases[i].sig);
    else send_key(s, *window, "Escape");
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Session& s = *sessions[i];
    EXPECT_EQ(s.wait(20s), 0) << c.name;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(s.elapsed() - asked[i]);
    EXPECT_LT(took, 5s) << c.name;
    EXPECT_EQ(s.out(), "") << c.name;
    const std::string err = s.err();
    ASSERT_GE(err.size(), c.end.size()) << c.name;
    EXPECT_EQ(err.substr(err.size() - c.end.size()), c.end) << c.name << "\n" << err;
  }
}

} // namespace
