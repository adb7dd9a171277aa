// Resources that cannot be read, or that change under the program, as the built program
// meets them: each is a warning at most, and loading and play still end by themselves.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

const std::string RESOURCES = std::string(QV_TEST_DATA) + "/engine/resource/";

// Far past the 3000 ms of loading and the few seconds of chart: a run still going then
// never ends by itself, and is killed.
constexpr int BOUND_MS = 40000;

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The program in exclusive mode (a window with the background only) on `chart`, under
// `script`, a shell command line in which "$0" is the program and "$1" the chart.
testsupport::ProcessResult run_chart(const fs::path& chart, const std::string& script = "exec \"$0\" -x \"$1\"") {
  return testsupport::run_process("/bin/sh", {"-c", script, QV_BINARY, chart.string()},
                                  {{"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}}, BOUND_MS);
}

// Each of these movies once kept loading in SMPEG for ever at full speed, or played
// outside SMPEG's buffers, and each FIFO in open(), deaf to Esc and to SIGTERM alike.
TEST(ResourceFailures, MoviesAndFilesThatCannotBeReadEndInAWarning) {
  testsupport::TempDir dir;
  for (const char* movie : {"headers.mpg", "cutshort.mpg", "barehead.mpg", "baregop.mpg", "mpeg2video.mpg", "bare500.mpg",
                            "packed500.mpg", "skipped.mpg"})
    fs::copy_file(RESOURCES + movie, dir.path / movie);
  const std::string spin = testsupport::read_file(std::string(QV_SOURCE_DIR) + "/examples/demo/spin.mpg");
  write_file(dir.path / "spin.mpg", spin.substr(0, 1000));
  fs::create_symlink("/dev/zero", dir.path / "zero.mpg");
  for (const char* fifo : {"fifo.mpg", "fifo.png", "fifo.wav"}) ASSERT_EQ(mkfifo((dir.path / fifo).c_str(), 0600), 0);
  write_file(dir.path / "chart.bms",
             "#BPM 240\n#WAV01 fifo.wav\n#BMP01 headers.mpg\n#BMP02 zero.mpg\n#BMP03 fifo.mpg\n#BMP04 fifo.png\n"
             "#BMP05 spin.mpg\n#BMP06 cutshort.mpg\n#BMP07 barehead.mpg\n#BMP08 baregop.mpg\n#BMP09 mpeg2video.mpg\n"
             "#BMP10 bare500.mpg\n#BMP11 packed500.mpg\n#BMP12 skipped.mpg\n#00104:0608101112\n#00101:01\n");
  const auto r = run_chart(dir.path / "chart.bms", "exec \"$0\" -x -q \"$1\"");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string warnings = "*** Warning: failed to load sound #WAV01 (fifo.wav)\n"
                               "*** Warning: failed to load image #BMP01 (headers.mpg)\n"
                               "*** Warning: failed to load image #BMP02 (zero.mpg)\n"
                               "*** Warning: failed to load image #BMP03 (fifo.mpg)\n"
                               "*** Warning: failed to load image #BMP04 (fifo.png)\n"
                               "*** Warning: failed to load image #BMP05 (spin.mpg)\n"
                               "*** Warning: failed to load image #BMP07 (barehead.mpg)\n"
                               "*** Warning: failed to load image #BMP09 (mpeg2video.mpg)\n";
  EXPECT_EQ(r.err.substr(0, warnings.size()), warnings);
}

void copy_pictures(const fs::path& to, std::initializer_list<const char*> names) {
  for (const char* name : names) fs::copy_file(RESOURCES + "pictures/" + name, to / name);
}

// Each of these pictures once kept the image library loading for ever, or crashed it.
TEST(ResourceFailures, BrokenPicturesEndInAWarning) {
  testsupport::TempDir dir;
  copy_pictures(dir.path, {"cutphys.png", "extension.gif", "comment.gif", "xpm.png", "huge.gif"});
  write_file(dir.path / "chart.bms",
             "#BPM 240\n#BMP01 cutphys.png\n#BMP02 extension.gif\n#BMP03 comment.gif\n#BMP04 xpm.png\n"
             "#BMP05 huge.gif\n#00104:0102030405\n");
  const auto r = run_chart(dir.path / "chart.bms", "exec \"$0\" -x -q \"$1\"");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const char* warning : {"#BMP01 (cutphys.png)", "#BMP02 (extension.gif)", "#BMP03 (comment.gif)",
                              "#BMP04 (xpm.png)", "#BMP05 (huge.gif)"}) {
    EXPECT_NE(r.err.find(std::string("*** Warning: failed to load image ") + warning + "\n"), std::string::npos)
        << warning << " in " << r.err;
  }
}

// The stage image loads before the loading screen's first frame: it hung in the window.
TEST(ResourceFailures, ABrokenStageImageEndsInAWarning) {
  for (const char* stage : {"extension.gif"}) {
    SCOPED_TRACE(stage);
    testsupport::TempDir dir;
    copy_pictures(dir.path, {stage});
    write_file(dir.path / "chart.bms", std::string("#BPM 240\n#STAGEFILE ") + stage + "\n#00111:01\n");
    const auto r = run_chart(dir.path / "chart.bms", "exec \"$0\" -v -w -q \"$1\"");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("*** Warning: failed to load image #STAGEFILE (") + stage + ")\n"),
              std::string::npos)
        << r.err;
  }
}

// The chart shows its looping half-second movie throughout. Once play has begun (its
// first status line), the movie's file is emptied and written over with noise; left
// alone, the same chart ends by itself with exit code 0, and so it must now.
TEST(ResourceFailures, AMovieOverwrittenDuringPlayLetsTheChartEnd) {
  testsupport::TempDir dir;
  fs::copy_file(RESOURCES + "clip.mpg", dir.path / "loop.mpg");
  std::string noise;
  for (std::uint32_t i = 0, x = 1; i < 65536; ++i) noise.push_back(static_cast<char>((x = x * 1664525u + 1013904223u) >> 24));
  write_file(dir.path / "noise", noise);
  write_file(dir.path / "chart.bms", "#BPM 240\n#BMP01 loop.mpg\n#00104:01\n#00304:01\n");
  const std::string script =
      "cd \"$(dirname \"$1\")\" || exit; \"$0\" -x \"$1\" 2>err & pid=$!; "
      "until grep -q '(@' err 2>/dev/null; do kill -0 $pid 2>/dev/null || break; sleep 0.01; done; "
      ": > loop.mpg; cat noise > loop.mpg; wait $pid; echo \"exit $?\"; cat err >&2";
  const auto r = run_chart(dir.path / "chart.bms", script);
  EXPECT_EQ(r.out, "exit 0\n") << r.err;
  EXPECT_NE(r.err.find("(@"), std::string::npos) << "play never began: " << r.err;
}

} // namespace
