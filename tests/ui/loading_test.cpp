/*
 * Checks what the player sees and reads while a chart loads: the information texts, the progress
 * reports, the resources that result and the pixels of the loading screen. Charts, sounds and
 * images are generated into a temporary folder, so that each expected value follows from data in
 * the test. The reporters take the current time as an argument, which lets the redraw limit be
 * tested without sleeping. Warnings and status lines are read back by redirecting standard error.
 * Tests that need a display share one real window per process and judge a frame by colours at
 * given pixels and by the boxes its texts must stay in.
 */
#include "ui/loading.hpp"

#include <GLES2/gl2.h>
#include <SDL.h>
#include <SDL_mixer.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/keyspec.hpp"
#include "support/process.hpp"
#include "support/screen.hpp"
#include "support/temp_dir.hpp"
#include "util/bmfont.hpp"
#include "util/random.hpp"

namespace {

namespace fs = std::filesystem;
using format::TimelineInfo;
using format::bms::Bms;
using ui::Options;
using ui::loading::LoadingScene;

// One scratch lane (16s) and seven keys, which is why the expected texts say 7KEY for eight lanes.
constexpr std::string_view SEVEN_KEYS = "16s 11a 12b 13a 14b 15a 18b 19a";

// A spec that can't be parsed fails the test but still returns an empty KeySpec, so the caller
// goes on with a valid object.
engine::KeySpec keyspec_of(std::string_view left) {
  Bms bms;
  auto spec = engine::key_spec(bms, std::nullopt, std::string(left), std::nullopt);
  EXPECT_TRUE(spec.ok()) << left;
  return spec.ok() ? *spec : engine::KeySpec{};
}

// Everything written to standard error (fd 2) while it lives.
class StderrCapture {
public:
  // Flushing before the switch sends text already buffered to the old standard error instead of
  // into the capture. The redirection is of the descriptor itself, so output that bypasses stdio
  // is caught too.
  StderrCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = dup(2);
    dup2(fileno(file_), 2);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  ~StderrCapture() { restore(); }

  // Ends the capture: standard error is put back before the file is read, so later output is not
  // included. A second call reads the same text again from the start.
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) out.append(buf, n);
    return out;
  }

private:
  void restore() {
    // A negative saved_ means already restored, so the destructor does nothing after text().
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_ = -1;
};

// A status line as the program writes it: return to the left edge, 72 blanks over the old text,
// return again, then the new text.
std::string status_line(std::string_view text) { return "\r" + std::string(72, ' ') + "\r" + std::string(text); }

using testsupport::TempDir;

void write_file(const fs::path& path, std::string_view data) {
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A 16-bit stereo 44100 Hz PCM WAV of `frames` silent frames.
void write_wav(const fs::path& path, std::uint32_t frames) {
  std::string d;
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) d.push_back(static_cast<char>(v >> (8 * i))); };
  auto u16 = [&](std::uint16_t v) { d.push_back(static_cast<char>(v)); d.push_back(static_cast<char>(v >> 8)); };
  // Two channels of two bytes make four bytes a frame, so 441 frames are 1764 bytes, or 10 ms.
  const std::uint32_t bytes = frames * 4;
  // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the format chunk and 8 for the
  // data header make 36, plus the samples.
  d += "RIFF"; u32(36 + bytes); d += "WAVEfmt "; u32(16);
  // In order: PCM, two channels, the rate, bytes per second, bytes per frame, bits per sample.
  u16(1); u16(2); u32(44100); u32(44100 * 4); u16(4); u16(16);
  d += "data"; u32(bytes); d.append(bytes, '\0');
  write_file(path, d);
}

// A 24-bit BMP split into four quadrants: top-left, top-right, bottom-left, bottom-right.
void write_bmp(const fs::path& path, int w, int h, std::array<std::uint32_t, 4> quadrants) {
  // With these masks a pixel value reads 0xRRGGBB, so the quadrant colours go to SDL_FillRect
  // without SDL_MapRGB.
  SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  ASSERT_NE(s, nullptr);
  for (int q = 0; q < 4; ++q) {
    // The low bit of q picks the column and the high bit the row: in a 16 by 16 image, q = 2
    // starts at (0, 8) and q = 3 at (8, 8).
    SDL_Rect r{static_cast<Sint16>(q % 2 * w / 2), static_cast<Sint16>(q / 2 * h / 2),
               static_cast<Uint16>(w / 2), static_cast<Uint16>(h / 2)};
    SDL_FillRect(s, &r, quadrants[static_cast<std::size_t>(q)]);
  }
  ASSERT_EQ(SDL_SaveBMP(s, path.string().c_str()), 0) << SDL_GetError();
  SDL_FreeSurface(s);
}

// The chart is written beside the resources it names, because they are looked up in its folder. A
// load that fails is recorded and gives an empty chart.
Bms load_chart(const fs::path& path, std::string_view text) {
  write_file(path, text);
  // A fixed seed gives the loader the same random numbers on every run.
  util::IsaacRng rng(std::array<std::uint32_t, 1>{1});
  auto bms = format::bms::load_bms(path.string(), rng);
  EXPECT_TRUE(bms.ok());
  return bms.ok() ? std::move(*bms) : Bms{};
}

// ---- Texts ----

TEST(DisplayedInfo, MetalineByLevelTempoNotesAndKeys) {
  // The rows cover a question mark for tempo changes, "-LN" for long notes, the singular for
  // exactly one note (0 and -1 take the plural), and rounding to two decimals, which turns 99.999
  // into 100.00.
  struct Case {
    std::int32_t playlevel;
    double initbpm;
    bool hasbpmchange, haslongnote;
    std::int32_t nnotes;
    std::string_view keys;
    std::string_view want;
  } cases[] = {
      {7, 150.0, true, true, 1, SEVEN_KEYS, "Level 7 | BPM 150.00? | 1 note [7KEY-LN]"},
      {7, 150.0, false, false, 1, SEVEN_KEYS, "Level 7 | BPM 150.00 | 1 note [7KEY]"},
      {0, 130.0, false, false, 0, SEVEN_KEYS, "Level 0 | BPM 130.00 | 0 notes [7KEY]"},
      {12, 133.3333, false, true, 2, SEVEN_KEYS, "Level 12 | BPM 133.33 | 2 notes [7KEY-LN]"},
      {-3, 99.999, true, false, 1234, "16s 11a 12b 13a 14b 15a", "Level -3 | BPM 100.00? | 1234 notes [5KEY]"},
      // Pedals and scratches on both sides are lanes but not keys.
      {1, 0.5, false, false, 3, "16s 11a 12b 13a 14b 15a 18b 19a 17p", "Level 1 | BPM 0.50 | 3 notes [7KEY]"},
      {1, -60.0, false, false, -1, "", "Level 1 | BPM -60.00 | -1 notes [0KEY]"},
  };
  for (const auto& c : cases) {
    Bms bms;
    bms.meta.playlevel = c.playlevel;
    bms.timeline.initbpm = format::BPM{c.initbpm};
    TimelineInfo infos;
    infos.hasbpmchange = c.hasbpmchange;
    infos.haslongnote = c.haslongnote;
    infos.nnotes = c.nnotes;
    // An empty key list skips the parser and uses a default KeySpec, whose count of keys is 0.
    auto keyspec = c.keys.empty() ? engine::KeySpec{} : keyspec_of(c.keys);
    EXPECT_EQ(ui::loading::displayed_info(bms, infos, keyspec).metaline, c.want) << c.want;
  }
}

// The first call checks a chart with no texts set, the second that texts pass through unchanged,
// including a character of several UTF-8 bytes.
TEST(DisplayedInfo, TextsAreTheChartsOrEmpty) {
  Bms bms;
  auto keyspec = keyspec_of(SEVEN_KEYS);
  auto none = ui::loading::displayed_info(bms, {}, keyspec);
  EXPECT_EQ(none.title, "");
  EXPECT_EQ(none.genre, "");
  EXPECT_EQ(none.artist, "");
  bms.meta.title = "Title \xe2\x98\x85";
  bms.meta.genre = "Genre";
  bms.meta.artist = "Artist";
  auto all = ui::loading::displayed_info(bms, {}, keyspec);
  EXPECT_EQ(all.title, "Title \xe2\x98\x85");
  EXPECT_EQ(all.genre, "Genre");
  EXPECT_EQ(all.artist, "Artist");
}

TEST(LoadingStatusText, CutsLongPathsToWholeCharactersOf63Bytes) {
  const std::string seventy(70, 'a');
  const std::string star = "\xe2\x98\x85";  // three bytes
  // The limit is 63 bytes, but a character is never split. A star starting at byte 62 would end at
  // byte 64, so it is dropped whole and 62 bytes remain; one starting at byte 60 ends at byte 62
  // and just fits.
  struct Case {
    std::string name;
    std::optional<std::string> path;
    std::string want;
  } cases[] = {
      {"none", std::nullopt, "Loading done."},
      {"short", "bgm.wav", "Loading: bgm.wav"},
      {"empty", "", "Loading: "},
      {"62 bytes", std::string(62, 'b'), "Loading: " + std::string(62, 'b')},
      {"exactly 63", std::string(63, 'c'), "Loading: " + std::string(63, 'c')},
      {"70 ASCII", seventy, "Loading: " + seventy.substr(0, 63)},
      {"star at 62..64", std::string(62, 'd') + star + "tail", "Loading: " + std::string(62, 'd')},
      {"star at 60..62", std::string(60, 'e') + star + "tail", "Loading: " + std::string(60, 'e') + star},
      {"star ends the path at 63", std::string(60, 'f') + star, "Loading: " + std::string(60, 'f') + star},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::loading::loading_status_text(c.path), c.want) << c.name;
  }
}

TEST(ShowStagefileNoscreen, WritesTheBlockOnlyWithInformationDisplay) {
  Bms bms;
  bms.meta.title = "Song";
  bms.meta.artist = "Someone";
  bms.meta.playlevel = 5;
  bms.timeline.initbpm = format::BPM{140.0};
  TimelineInfo infos;
  infos.nnotes = 2;
  auto keyspec = keyspec_of(SEVEN_KEYS);
  const std::string rule(94, '-');

  Options opts;
  StderrCapture on;
  ui::loading::show_stagefile_noscreen(bms, infos, keyspec, opts);
  // The missing genre keeps its label and its line, so the block has the same shape for every
  // chart.
  EXPECT_EQ(on.text(), rule + "\nTitle:    Song\nGenre:    \nArtist:   Someone\n"
                              "Level 5 | BPM 140.00 | 2 notes [7KEY]\n" + rule + "\n");

  opts.showinfo = false;
  // The first capture gave standard error back in its text() call, so a second one can start while
  // the first object still exists.
  StderrCapture off;
  ui::loading::show_stagefile_noscreen(bms, infos, keyspec, opts);
  EXPECT_EQ(off.text(), "");
}

// ---- Progress reporters ----

TEST(TextUpdateStatus, RewritesTheLineAtMostEvery47Ms) {
  ui::Ticker ticker;
  int atexit_calls = 0;
  auto atexit = [&] { ++atexit_calls; };
  StderrCapture err;
  // Only a call that draws moves the reference time. 1046 is 46 ms after the first line and is
  // dropped; 1047 is exactly 47 ms after it and is shown; 1050 is then measured from 1047 and
  // dropped.
  ui::loading::text_update_status("a.wav", ticker, atexit, 1000);
  ui::loading::text_update_status("b.wav", ticker, atexit, 1046);  // within 47 ms: not shown
  ui::loading::text_update_status("c.wav", ticker, atexit, 1047);
  ui::loading::text_update_status("d.wav", ticker, atexit, 1050);
  ticker.reset();  // as after loading, so the last state always shows
  ui::loading::text_update_status(std::nullopt, ticker, atexit, 1051);
  EXPECT_EQ(err.text(), status_line("Loading: a.wav") + status_line("Loading: c.wav") +
                            status_line("Loading done."));
  // No quit was requested, so the exit callback must not have run.
  EXPECT_EQ(atexit_calls, 0);
}

TEST(TextUpdateStatus, QuitRequestEndsAfterAtExitEvenWithoutRedraw) {
  // This style starts the test program afresh for the child instead of going on in a bare fork,
  // which matters once libraries may have started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The second call comes 1 ms after the first, too early to redraw, so the exit shows that the
  // quit event is checked before or apart from the time limit. If the call returned, the child
  // would exit with 3 and the test would fail. The pattern's (.|\n)* lets the match run across
  // lines, and asks for the callback's text after the first status.
  EXPECT_EXIT(
      {
        SDL_Init(SDL_INIT_VIDEO);
        ui::Ticker ticker;
        auto atexit = [] { std::fputs("at-exit ran\n", stderr); };
        ui::loading::text_update_status("a.wav", ticker, atexit, 1000);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        ui::loading::text_update_status("b.wav", ticker, atexit, 1001);
        std::fputs("still running\n", stderr);
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "Loading: a.wav(.|\n)*at-exit ran");
}

// ---- Resource loading ----

class LoadResourceTest : public ::testing::Test {
protected:
  void SetUp() override {
    screen = testsupport::test_screen();  // images are converted to the display format
    ASSERT_NE(screen, nullptr);
    // The mixer is opened before any load, at the rate and format of the generated WAV files, so
    // the durations checked later follow directly from the frame counts.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048), 0) << Mix_GetError();
    write_wav(dir.path / "a.wav", 441);
    // The chart says z.wav while the file is Z.WAV, so this sound loads only if names are matched
    // without regard to case.
    write_wav(dir.path / "Z.WAV", 882);
    write_bmp(dir.path / "img.bmp", 16, 16, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
    // Each kind of slot is present: files that load, files that don't exist, a movie name, and a
    // #BGA line that copies the square (0, 0) to (8, 8) of image 01 to (4, 4) of image 03.
    bms = load_chart(dir.path / "chart.bms",
                     "#WAV01 a.wav\n#WAV02 missing.wav\n#WAVZZ z.wav\n"
                     "#BMP01 img.bmp\n#BMP02 movie.mpg\n#BMP0A nothere.png\n"
                     "#BGA03 01 0 0 8 8 4 4\n");
  }
  // A test's Run is a local of its body and is gone by now, so its sounds are freed while the
  // mixer is still open.
  void TearDown() override { Mix_CloseAudio(); }

  struct Run {
    ui::loading::LoadedResources res;
    std::vector<std::string> reports;
    std::string err;
  };
  // Loads the fixture's chart with the given image setting and collects the results, the paths
  // reported in order, and what was written to standard error.
  Run run(ui::Bga bga) {
    Options opts;
    opts.bga = bga;
    Run r;
    StderrCapture err;
    // Each path arrives as a view and is copied into a string, so the list doesn't depend on how
    // long the loader keeps the name.
    r.res = ui::loading::load_resource(bms, opts, [&](std::optional<std::string_view> path) {
      r.reports.emplace_back(path.value_or("(none)"));
    });
    r.err = err.text();
    return r;
  }

  ui::Screen* screen = nullptr;
  TempDir dir;
  Bms bms;
};

TEST_F(LoadResourceTest, ReportsEachAttemptSoundsFirstAndWarnsForFailures) {
  // A report comes for every attempt, whether or not the file then loads. The movie file doesn't
  // exist, so with movies on it earns a warning like any other image.
  Run r = run(ui::Bga::BgaAndMovie);
  EXPECT_EQ(r.reports, (std::vector<std::string>{"a.wav", "missing.wav", "z.wav", "img.bmp",
                                                 "movie.mpg", "nothere.png"}));
  EXPECT_EQ(r.err, "*** Warning: failed to load sound #WAV02 (missing.wav)\n"
                   "*** Warning: failed to load image #BMP02 (movie.mpg)\n"
                   "*** Warning: failed to load image #BMP0A (nothere.png)\n");
  // Two base-36 digits name a slot, which gives 36 * 36 = 1296. ZZ is 35 * 36 + 35 = 1295 and 0A
  // is 10.
  ASSERT_EQ(r.res.sndres.size(), 1296u);
  ASSERT_EQ(r.res.imgres.size(), 1296u);
  EXPECT_TRUE(r.res.sndres[1].is_sound());
  EXPECT_FALSE(r.res.sndres[2].is_sound());
  ASSERT_TRUE(r.res.sndres[1295].is_sound());
  // 882 frames of 4 bytes at 176400 bytes a second last 0.02 s.
  EXPECT_DOUBLE_EQ(r.res.sndres[1295].duration(), 882 * 4 / 176400.0);
  EXPECT_EQ(std::count_if(r.res.sndres.begin(), r.res.sndres.end(), [](auto& s) { return s.is_sound(); }), 2);
  EXPECT_TRUE(r.res.imgres[1].is_image());
  EXPECT_TRUE(r.res.imgres[2].is_none());
  EXPECT_TRUE(r.res.imgres[10].is_none());
  EXPECT_TRUE(r.res.imgres[3].is_image());  // made by the composition
  // Slot 1 from its file and slot 3 from the composition, and no other.
  EXPECT_EQ(std::count_if(r.res.imgres.begin(), r.res.imgres.end(), [](auto& i) { return !i.is_none(); }), 2);
}

TEST_F(LoadResourceTest, MoviesOffLeaveTheMovieSlotEmptyWithoutWarning) {
  // The movie is still reported, though it is not opened: its file is missing and yet there is no
  // warning. The missing PNG still gets one.
  Run r = run(ui::Bga::BgaButNoMovie);
  EXPECT_EQ(r.reports, (std::vector<std::string>{"a.wav", "missing.wav", "z.wav", "img.bmp",
                                                 "movie.mpg", "nothere.png"}));
  EXPECT_EQ(r.err, "*** Warning: failed to load sound #WAV02 (missing.wav)\n"
                   "*** Warning: failed to load image #BMP0A (nothere.png)\n");
  EXPECT_TRUE(r.res.imgres[2].is_none());
  // The composition copied the red top-left corner of #BMP01 to (4, 4) of #BMP03.
  ASSERT_TRUE(r.res.imgres[3].is_image());
  SDL_Surface& dst = r.res.imgres[3].surface()->surface();
  auto pixel = [&](int x, int y) {
    Uint8 rgb[3];
    // Rows are pitch bytes apart, which may be more than width times pixel size.
    const auto* p = static_cast<const Uint8*>(dst.pixels) + y * dst.pitch + x * dst.format->BytesPerPixel;
    Uint32 value = 0;  // little-endian: the pixel's bytes are its low bits
    std::memcpy(&value, p, dst.format->BytesPerPixel);
    SDL_GetRGB(value, dst.format, &rgb[0], &rgb[1], &rgb[2]);
    return (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
  };
  // SDL asks for a lock before pixels are read directly, as some surfaces have no valid pixel
  // pointer without it.
  SDL_LockSurface(&dst);
  // Eight pixels from (4, 4) reach (11, 11). The points just outside, (3, 3) and (12, 12), stay
  // black, which fixes both the position and the size of the copy.
  EXPECT_EQ(pixel(4, 4), 0xFF0000u);
  EXPECT_EQ(pixel(11, 11), 0xFF0000u);
  EXPECT_EQ(pixel(12, 12), 0u);
  EXPECT_EQ(pixel(3, 3), 0u);
  SDL_UnlockSurface(&dst);
}

TEST_F(LoadResourceTest, NoBgaOpensNoImageAndReportsNone) {
  Run r = run(ui::Bga::NoBga);
  // Sounds don't depend on the image setting, so their reports and warnings are the same as in the
  // other modes.
  EXPECT_EQ(r.reports, (std::vector<std::string>{"a.wav", "missing.wav", "z.wav"}));
  EXPECT_EQ(r.err, "*** Warning: failed to load sound #WAV02 (missing.wav)\n");
  ASSERT_EQ(r.res.imgres.size(), 1296u);
  // The composition still ran, but over empty slots it changes nothing.
  EXPECT_TRUE(std::all_of(r.res.imgres.begin(), r.res.imgres.end(), [](auto& i) { return i.is_none(); }));
  EXPECT_TRUE(r.res.sndres[1].is_sound());
}

TEST(LoadResource, ChartWithoutResourcesGivesEmptySlotsAndNoReport) {
  // The slots are made in full even for an empty chart, so an index from 0 to 1295 is valid
  // whatever the chart names.
  Bms bms;
  int reports = 0;
  auto res = ui::loading::load_resource(bms, Options{}, [&](auto) { ++reports; });
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(res.sndres.size(), 1296u);
  EXPECT_EQ(res.imgres.size(), 1296u);
}

// ---- The loading screen ----

std::uint32_t channel_max(std::uint32_t rgb) {
  // Brightness is judged by the strongest channel: 0x20C040 gives 0xC0.
  return std::max({rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF});
}

struct Box {
  int x0, y0, x1, y1;  // half-open
  bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Holds one chart with known texts, so the width of each text box can be worked out from its
// character count. Helpers draw a scene, read it back and look for lit pixels. The state is built
// anew for each test, but the window is shared.
class LoadingSceneTest : public ::testing::Test {
protected:
  void SetUp() override {
    screen = testsupport::test_screen();
    ASSERT_NE(screen, nullptr);
    // Both sizes are made before any drawing: the small texts use 8 by 16 cells at zoom 1, the
    // title and loading text 16 by 32 cells at zoom 2.
    font.create_zoomed_font(1);
    font.create_zoomed_font(2);
    // Only the path is set, without a chart file behind it; the scene takes the stage image's
    // folder from it.
    bms.bmspath = (dir.path / "chart.bms").string();
    bms.meta.title = "Test Title";
    bms.meta.genre = "Genre Text";
    bms.meta.artist = "The Artist Name";
    bms.meta.playlevel = 7;
    bms.timeline.initbpm = format::BPM{150.0};
    infos.hasbpmchange = true;
    infos.haslongnote = true;
    infos.nnotes = 1;
    keyspec = keyspec_of(SEVEN_KEYS);
  }
  // The frame as drawn: the back buffer still holds it after the swap only if EGL
  // preserves it, so the test asks for that.
  testsupport::Frame rendered(const LoadingScene& scene, std::optional<std::string_view> status,
                              const std::string& name) {
    EXPECT_TRUE(eglSurfaceAttrib(screen->glstate.egl_display, screen->glstate.egl_surface,
                                 EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED));
    scene.render(*screen, font, status);
    testsupport::Frame frame = testsupport::capture(*screen, name);
    return frame;
  }
  // Every pixel of `area` brighter than `above` lies in one of `boxes`, and each box
  // has one.
  static void expect_lit_only_in(const testsupport::Frame& f, Box area, std::uint32_t above,
                                 std::vector<std::pair<std::string, Box>> boxes) {
    std::vector<int> hits(boxes.size());
    int stray = 0;
    for (int y = area.y0; y < area.y1; ++y) {
      for (int x = area.x0; x < area.x1; ++x) {
        // Pixels no brighter than the threshold count as background, so a grey band can lie behind
        // the texts without being taken for one.
        if (channel_max(f.at(x, y)) <= above) continue;
        bool inside = false;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
          if (boxes[i].second.contains(x, y)) ++hits[i], inside = true;
        }
        // Only the first three stray pixels are reported, so a misplaced text doesn't flood the
        // log; one is enough to fail.
        if (!inside && stray++ < 3) ADD_FAILURE() << "lit pixel outside the texts at " << x << "," << y;
      }
    }
    // More than 20 lit pixels are asked of each box, so a few stray ones can't pass for a text.
    for (std::size_t i = 0; i < boxes.size(); ++i) EXPECT_GT(hits[i], 20) << boxes[i].first;
  }
  // The brightest channel in `box`.
  static std::uint32_t brightest(const testsupport::Frame& f, Box box) {
    std::uint32_t m = 0;
    for (int y = box.y0; y < box.y1; ++y)
      for (int x = box.x0; x < box.x1; ++x) m = std::max(m, channel_max(f.at(x, y)));
    return m;
  }

  ui::Screen* screen = nullptr;
  util::Font font;
  TempDir dir;
  Bms bms;
  TimelineInfo infos;
  engine::KeySpec keyspec;
};

// Each channel is 16 * 192 / 255, about 12, or 0x0C.
constexpr std::uint32_t BAND = 0x0C0C0C;  // RGBA(16, 16, 16, 192) over black
// 19 cells of 16 pixels are 304 wide, from 248 to 552, and one cell is 32 high, from 284 to 316.
constexpr Box LOADING_TEXT{248, 284, 552, 316};  // 19 characters at zoom 2 centred on x 400

// Compares each channel by itself, since blending may round differently from one driver to
// another. With tolerance 2, 0x0E0C0C is near 0x0C0C0C but 0x0F0C0C is not.
bool near(std::uint32_t got, std::uint32_t want, int tolerance = 2) {
  for (int shift : {16, 8, 0}) {
    int d = static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
    if (d < -tolerance || d > tolerance) return false;
  }
  return true;
}

TEST_F(LoadingSceneTest, InformationLayout) {
  LoadingScene scene(bms, infos, keyspec, Options{});
  EXPECT_EQ(scene.metaline, "Level 7 | BPM 150.00? | 1 note [7KEY-LN]");
  EXPECT_FALSE(scene.stagefile);
  auto f = rendered(scene, "some/sound.wav", "loading-info");

  // The bands take rows 0 to 41 and 580 to 599. These points lie in them but clear of the texts;
  // the next four include rows 42 and 579, the first ones outside, which must be pure black.
  for (auto [x, y] : {std::pair{400, 0}, {400, 41}, {1, 3}, {799, 41}, {400, 580}, {400, 599}, {0, 599}}) {
    EXPECT_TRUE(near(f.at(x, y), BAND)) << x << "," << y << " " << std::hex << f.at(x, y);
  }
  for (auto [x, y] : {std::pair{400, 42}, {400, 579}, {10, 200}, {790, 400}}) {
    EXPECT_EQ(f.at(x, y), 0u) << x << "," << y;
  }
  // Left-aligned boxes grow from their left edge and right-aligned ones back from 792 or 797. The
  // 15 characters of the artist at 8 pixels take 120, so that box starts at 672.
  const Box title{6, 4, 6 + 10 * 16, 36}, genre{792 - 10 * 8, 4, 792, 20}, artist{792 - 15 * 8, 20, 792, 36};
  const Box metaline{3, 582, 3 + 40 * 8, 598}, status{797 - 14 * 8, 582, 797, 598};
  // The threshold 0x10 lies just above the band's 0x0C, so the bands don't count as lit.
  expect_lit_only_in(f, {0, 0, 800, 600}, 0x10,
                     {{"title", title}, {"genre", genre}, {"artist", artist}, {"loading text", LOADING_TEXT},
                      {"metaline", metaline}, {"status", status}});
  // White-to-grey texts against the dimmer status and loading texts.
  EXPECT_GT(brightest(f, title), 225u);
  EXPECT_GT(brightest(f, metaline), 225u);
  EXPECT_LE(brightest(f, status), 192u);
  EXPECT_GT(brightest(f, status), 150u);
  EXPECT_LE(brightest(f, LOADING_TEXT), 128u);
  // The gradients go down: the top rows of a text are brighter than its bottom rows.
  EXPECT_GT(brightest(f, {248, 284, 552, 294}), brightest(f, {248, 306, 552, 316}));
}

TEST_F(LoadingSceneTest, MissingStatusShowsLoadingDots) {
  LoadingScene scene(bms, infos, keyspec, Options{});
  auto f = rendered(scene, std::nullopt, "loading-info-no-status");
  const Box dots{797 - 10 * 8, 582, 797, 598};  // "loading..."
  EXPECT_GT(brightest(f, dots), 150u);
  // To the left of the ten characters nothing is brighter than the band, so no longer text was
  // drawn in their place.
  EXPECT_LE(brightest(f, {600, 582, 797 - 10 * 8, 598}), channel_max(BAND));
}

TEST_F(LoadingSceneTest, WithoutInformationOnlyTheLoadingText) {
  Options opts;
  opts.showinfo = false;
  LoadingScene scene(bms, infos, keyspec, opts);
  auto f = rendered(scene, "ignored.wav", "loading-plain");
  // With the information off there are no bands either, so the threshold is 0 and one pixel of the
  // status passed in would fail the test.
  expect_lit_only_in(f, {0, 0, 800, 600}, 0, {{"loading text", LOADING_TEXT}});
}

TEST_F(LoadingSceneTest, StageImageCoversTheScreen) {
  // Quadrants of distinct colours show the image is upright, stretched to 800 by 600.
  write_bmp(dir.path / "Stage.BMP", 64, 48, {0xC02040, 0x20C040, 0x2040C0, 0xC0C020});
  // The case differs from the file's, so the image is found only if case is ignored.
  bms.meta.stagefile = "stage.bmp";
  for (bool showinfo : {false, true}) {
    Options opts;
    opts.showinfo = showinfo;
    LoadingScene scene(bms, infos, keyspec, opts);
    ASSERT_TRUE(scene.stagefile);
    // The constructor only notes the name and the chart's folder; the texture exists after
    // load_stagefile, which must come before the render.
    EXPECT_EQ(scene.stagefile->first, "stage.bmp");
    EXPECT_EQ(scene.stagefile->second, dir.path.string());
    StderrCapture err;
    scene.load_stagefile();
    EXPECT_EQ(err.text(), "");
    ASSERT_TRUE(scene.stagefiletex);
    auto f = rendered(scene, std::nullopt, showinfo ? "loading-stagefile-info" : "loading-stagefile");
    if (!showinfo) {
      // Away from the quadrant edges, which the texture filter blends.
      for (auto [x, y, want] : {std::tuple{0, 0, 0xC02040u}, {380, 280, 0xC02040u}, {420, 0, 0x20C040u},
                                {799, 280, 0x20C040u}, {0, 320, 0x2040C0u}, {380, 599, 0x2040C0u},
                                {420, 320, 0xC0C020u}, {799, 599, 0xC0C020u}}) {
        EXPECT_EQ(f.at(x, y), want) << x << "," << y << " " << std::hex << f.at(x, y);
      }
    } else {
      // A band over the image: 192/255 of the band's grey, 63/255 of the image.
      auto over = [](std::uint32_t img) {
        std::uint32_t out = 0;
        // Over 0x20C040 the red is 12 + 7, the green 12 + 47 and the blue 12 + 15, which gives
        // 0x133B1B. The tolerance of 3 allows for the divisions rounding down here.
        for (int shift : {16, 8, 0}) out |= (16 * 192 / 255 + ((img >> shift) & 0xFF) * 63 / 255) << shift;
        return out;
      };
      EXPECT_TRUE(near(f.at(700, 41), over(0x20C040), 3)) << std::hex << f.at(700, 41);
      EXPECT_TRUE(near(f.at(100, 580), over(0x2040C0), 3)) << std::hex << f.at(100, 580);
      // Between the bands and below the loading text, the image keeps its exact colour.
      EXPECT_EQ(f.at(420, 320), 0xC0C020u);
    }
  }
}

TEST_F(LoadingSceneTest, StageImageFailuresWarnAndShowNone) {
  write_file(dir.path / "movie.mpg", "not decoded: a stage image is never a movie");
  write_file(dir.path / "broken.bmp", "not an image");
  // A movie name, a file that doesn't exist and one that is no image all end the same way: one
  // warning with the name as the chart gives it, and no texture.
  for (std::string name : {"movie.mpg", "missing.bmp", "broken.bmp"}) {
    bms.meta.stagefile = name;
    LoadingScene scene(bms, infos, keyspec, Options{});
    StderrCapture err;
    scene.load_stagefile();
    EXPECT_EQ(err.text(), "*** Warning: failed to load image #STAGEFILE (" + name + ")\n");
    EXPECT_FALSE(scene.stagefiletex) << name;
  }
}

TEST_F(LoadingSceneTest, GraphicStatusRedrawsAtMostEvery47MsAndChecksQuitEachTime) {
  LoadingScene scene(bms, infos, keyspec, Options{});
  ui::Ticker ticker;
  int atexit_calls = 0;
  auto atexit = [&] { ++atexit_calls; };
  // The last draw of a frame is the information; an empty draw marks the buffer, so
  // an unchanged mark means no frame was drawn since.
  auto uploaded = [] {
    // Starts at -1, so a query that sets nothing fails both the "greater than 0" and the "equal to
    // 0" checks.
    GLint size = -1;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    return size;
  };
  // An empty draw leaves a buffer of size 0, which a real frame replaces with a larger one.
  auto mark = [&] { screen->draw_shaded([](util::ShadedPrimBuilder&) {}); };

  ui::loading::graphic_update_status("a.wav", *screen, scene, font, ticker, atexit, 5000);
  EXPECT_GT(uploaded(), 0);
  mark();
  // 46 ms after the first frame the mark must survive; at 5047, 47 ms after it, a new frame is
  // due.
  ui::loading::graphic_update_status("b.wav", *screen, scene, font, ticker, atexit, 5046);
  EXPECT_EQ(uploaded(), 0);
  ui::loading::graphic_update_status("c.wav", *screen, scene, font, ticker, atexit, 5047);
  EXPECT_GT(uploaded(), 0);
  EXPECT_EQ(atexit_calls, 0);
}

TEST_F(LoadingSceneTest, GraphicStatusQuitsOnRequestEvenWithoutRedraw) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LoadingScene scene(bms, infos, keyspec, Options{});
  // Releasing Esc is the quit request here. The call at 5001 is too early to draw, so the exit
  // with code 0 shows that events are handled even when the frame is skipped; a call that returned
  // would end in code 3.
  EXPECT_EXIT(
      {
        ui::Ticker ticker;
        auto atexit = [] { std::fputs("at-exit ran\n", stderr); };
        ui::loading::graphic_update_status("a.wav", *screen, scene, font, ticker, atexit, 5000);
        SDL_Event quit{};
        quit.type = SDL_KEYUP;
        quit.key.keysym.sym = SDLK_ESCAPE;
        SDL_PushEvent(&quit);
        ui::loading::graphic_update_status("b.wav", *screen, scene, font, ticker, atexit, 5001);
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "at-exit ran");
}

} // namespace
