#include "ext/sdl_mpeg.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

// movie.mpg: one second at 24 frames per second, 256 by 256, a yellow box
// (0xf0e020) gliding right over blue (0x3060c0), made with
//   ffmpeg -f lavfi -i "color=c=0x3060c0:size=256x256:rate=24:duration=1[bg];
//     color=c=0xf0e020:size=64x128:rate=24[fg];[bg][fg]overlay=x='t*192':y=64:shortest=1"
//     -c:v mpeg1video -q:v 8 -g 24 -f mpeg -muxrate 2M movie.mpg
// (ffmpeg's default program stream does not decode in SMPEG).
const std::string movie_path = QV_TEST_DATA "/ext/movie.mpg";

class Movie : public testing::Test {
protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Without a video mode SMPEG decodes black frames, and SDL clips what it
    // draws into any surface to the screen's size.
    ASSERT_NE(SDL_SetVideoMode(256, 256, 32, SDL_SWSURFACE), nullptr) << SDL_GetError();
  }
  void TearDown() override { SDL_Quit(); }
};

struct Rgb {
  int r, g, b;
};

Rgb pixel(const SDL_Surface* surface, int x, int y) {
  const auto* p = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * 3;
  return {p[0], p[1], p[2]};
}

// The colour SMPEG decodes for a full-range one: its output stays in video range.
int limited(int full) { return 16 + full * 219 / 255; }

TEST_F(Movie, PlaysChangingFramesIntoTheSurfaceAndLoops) {
  // Declared before the movie, so that the movie is gone before its display.
  std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> surface(
      SDL_CreateRGBSurface(SDL_SWSURFACE, 256, 256, 24, 0xff, 0xff00, 0xff0000, 0),
      SDL_FreeSurface);
  ASSERT_NE(surface, nullptr);
  auto opened = ext::MPEG::from_path(movie_path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  ext::MPEG movie = std::move(opened).value();
  EXPECT_EQ(movie.status(), SMPEG_STOPPED);
  movie.enable_video(true);
  movie.set_loop(true);
  movie.set_display(surface.get());
  movie.rewind();
  movie.play();

  // Past the movie's one second it still plays: it loops.
  std::set<int> box_edges;
  Rgb background{0, 0, 0};
  const Uint32 start = SDL_GetTicks();
  while (SDL_GetTicks() - start < 1300) {
    ASSERT_EQ(movie.status(), SMPEG_PLAYING) << "after " << SDL_GetTicks() - start << " ms";
    {
      auto lock = movie.lock_display();
      background = pixel(surface.get(), 8, 8);
      for (int x = 0; x < 256; ++x)
        if (pixel(surface.get(), x, 128).r > 160) {
          box_edges.insert(x);
          break;
        }
    }
    SDL_Delay(20);
  }
  EXPECT_NEAR(background.r, limited(0x30), 12);
  EXPECT_NEAR(background.g, limited(0x60), 12);
  EXPECT_NEAR(background.b, limited(0xc0), 12);
  ASSERT_GE(box_edges.size(), 10u);
  EXPECT_LT(*box_edges.begin(), 16);
  EXPECT_GT(*box_edges.rbegin(), 150);

  // While a reader holds the lock SMPEG cannot write, and once it lets go the
  // frames move on.
  auto box_row = [&] {
    return std::string(static_cast<const char*>(surface->pixels) + 128 * surface->pitch, 256 * 3);
  };
  std::string held;
  {
    auto lock = movie.lock_display();
    held = box_row();
    SDL_Delay(150);
    EXPECT_EQ(box_row(), held) << "the frame changed under the display lock";
  }
  movie.status();
  SDL_Delay(150);
  {
    auto lock = movie.lock_display();
    EXPECT_NE(box_row(), held);
  }

  // Stopped, a looping movie stays so, however often it is asked.
  movie.stop();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(movie.status(), SMPEG_STOPPED) << "status call " << i;
}

TEST_F(Movie, AssigningOverAPlayingMovieEndsItAndTakesTheOther) {
  using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;
  auto new_surface = [] {
    return Surface(SDL_CreateRGBSurface(SDL_SWSURFACE, 256, 256, 24, 0xff, 0xff00, 0xff0000, 0),
                   SDL_FreeSurface);
  };
  Surface first = new_surface(), second = new_surface();
  ASSERT_TRUE(first && second);
  auto start = [&](SDL_Surface* surface) {
    auto opened = ext::MPEG::from_path(movie_path);
    EXPECT_TRUE(opened.ok()) << opened.error();
    ext::MPEG movie = std::move(opened).value();
    movie.enable_video(true);
    movie.set_loop(true);
    movie.set_display(surface);
    movie.play();
    return movie;
  };
  auto row = [](SDL_Surface* surface) {
    return std::string(static_cast<const char*>(surface->pixels) + 128 * surface->pitch, 256 * 3);
  };
  ext::MPEG movie = start(first.get());
  ext::MPEG other = start(second.get());
  SDL_Delay(200);

  movie = std::move(other);
  EXPECT_EQ(other.raw(), nullptr);
  std::string before_first = row(first.get()), before_second;
  {
    auto lock = movie.lock_display();
    before_second = row(second.get());
  }
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(movie.status(), SMPEG_PLAYING);
    SDL_Delay(20);
  }
  EXPECT_EQ(row(first.get()), before_first) << "the replaced movie still decodes";
  {
    auto lock = movie.lock_display();
    EXPECT_NE(row(second.get()), before_second);
  }
  movie.stop();
}

using testsupport::TempDir;

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Cut short from resource's clip.mpg (make-fixtures.sh there): its pack and system headers
// alone, and its first 1000 bytes, ending inside its second packet.
const std::string headers_path = QV_TEST_DATA "/engine/resource/headers.mpg";
const std::string cutshort_path = QV_TEST_DATA "/engine/resource/cutshort.mpg";

using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;
Surface new_surface() {
  return Surface(SDL_CreateRGBSurface(SDL_SWSURFACE, 256, 256, 24, 0xff, 0xff00, 0xff0000, 0), SDL_FreeSurface);
}

// The movie at `path` as a background layer plays it: video into `surface`, looping, from
// the top. Destroy it before the surface.
util::Result<ext::MPEG> start_looping(const std::string& path, SDL_Surface* surface) {
  QV_TRY(movie, ext::MPEG::from_path(path));
  movie.enable_video(true);
  movie.set_loop(true);
  movie.set_display(surface);
  movie.rewind();
  movie.play();
  return movie;
}

// Each of these once kept the calling thread in SMPEG for ever, or waiting in open().
TEST_F(Movie, FilesThatHoldNoMovieFailWithAMessage) {
  TempDir dir;
  std::string junk;
  for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>(i * 7919 >> 3));
  write_file(dir.path / "junk.mpg", junk);
  ASSERT_EQ(mkfifo((dir.path / "fifo.mpg").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path / "zero.mpg");
  const auto at = [&](const char* name) { return (dir.path / name).string(); };
  struct Case {
    std::string path, message;
  } cases[] = {
      {at("missing.mpg"), "Couldn't open " + at("missing.mpg")},
      {dir.path.string(), "Not a regular file: " + dir.path.string()},
      {at("fifo.mpg"), "Not a regular file: " + at("fifo.mpg")},
      {at("zero.mpg"), "Not a regular file: " + at("zero.mpg")},
      {at("junk.mpg"), "Not an MPEG stream: " + at("junk.mpg")},
  };
  for (const auto& c : cases) {
    auto movie = ext::MPEG::from_path(c.path);
    ASSERT_FALSE(movie.ok()) << c.path;
    EXPECT_EQ(movie.error(), c.message) << c.path;
  }
  // SMPEG's own message, when it has a text at all.
  auto headers = ext::MPEG::from_path(headers_path);
  ASSERT_FALSE(headers.ok());
  EXPECT_NE(headers.error(), "");
}

std::vector<std::uint8_t> bytes(std::initializer_list<std::string> parts) {
  std::vector<std::uint8_t> out;
  for (const std::string& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(MovieData, IsCutAfterItsLastWholeUnit) {
  using namespace std::string_literals;
  const std::string pack1 = "\0\0\1\xba\x21\0\1\0\1\x80\x27\x11"s;                    // MPEG-1, 12 bytes
  const std::string pack2 = "\0\0\1\xba\x44\0\4\0\4\1\1\x89\xc3\xfa\xff\xff"s;       // MPEG-2, 2 stuffing bytes
  const std::string system = "\0\0\1\xbb\0\3abc"s;                                   // 9 bytes
  const std::string packet = "\0\0\1\xe0\0\4data"s;                                  // 10 bytes
  const std::string end = "\0\0\1\xb9"s;
  const std::string junk = "junk\0\0\1\xb3\0\0\1\xe0"s;  // start codes, but no pack
  // A bare video stream: a sequence header (12 bytes), a group of pictures (8), a picture
  // (8) and its slice.
  const std::string sequence = "\0\0\1\xb3\x04\0\x40\x12\xff\xff\xe0\x18"s;
  const std::string group = "\0\0\1\xb8\0\x08\0\x40"s, picture = "\0\0\1\0\0\x0f\xff\xf8"s;
  const std::string slice = "\0\0\1\x01\x22\x74\x70\x00"s;
  const std::string video = sequence + group + picture + slice;
  const std::string big_packet = "\0\0\1\xe0\x20\0"s + std::string(0x2000, 'v');  // 8 KB of payload
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    std::size_t length;
  } cases[] = {
      {"a whole stream", bytes({pack1, system, packet, packet, end}), 12 + 9 + 10 + 10 + 4},
      {"headers only", bytes({pack1, system}), 21},
      {"a packet cut off", bytes({pack1, system, packet.substr(0, 7)}), 21},
      {"a packet header cut off", bytes({pack1, system, packet.substr(0, 5)}), 21},
      {"a pack header cut off", bytes({pack1, packet, pack1.substr(0, 4)}), 22},
      {"junk after the end", bytes({pack1, packet, junk, junk}), 22},
      {"junk between packs", bytes({pack1, packet, junk, pack1, packet}), 22 + 12 + 22},
      {"junk before the first pack", bytes({junk.substr(0, 4), pack1, packet}), 4 + 22},
      {"MPEG-2 packs", bytes({pack2, packet, pack2}), 16 + 10 + 16},
      {"a packet too long for SMPEG to hold", bytes({pack1, packet, pack1, big_packet, pack1}), 22 + 12},
      {"padding that runs on into junk", bytes({pack1, packet, pack1, "\0\0\1\xbe\0\2\xff\xff\xde\xf9junk"s, pack1}),
       22 + 12},
      {"a skipped packet's header longer than the packet", bytes({pack1, "\0\0\1\xf0\0\2\x4f\xff\x21\0\1\0\1"s, pack1}),
       12},
      {"such a header in junk before the first pack", bytes({"\0\0\1\xd0\0\0\x0f"s, pack1, packet}), 0},
      {"padding followed by a pack", bytes({pack1, "\0\0\1\xbe\0\2\xff\xff"s, pack1}), 12 + 8 + 12},
      {"a bare video stream", bytes({video}), 36},
      {"junk before a bare video stream", bytes({"junk"s, video}), 4 + 36},
      {"a bare video stream cut inside a slice", bytes({video.substr(0, 31)}), 31},
      {"a bare video stream cut inside a picture header", bytes({video.substr(0, 27)}), 20},
      {"a bare video stream cut inside a group header", bytes({video.substr(0, 19)}), 12},
      {"a bare video stream cut inside its sequence header", bytes({video.substr(0, 11)}), 0},
      {"a header cut off inside the one before it", bytes({sequence.substr(0, 8), group.substr(0, 6)}), 0},
      {"a sequence header cut off before a pack", bytes({sequence.substr(0, 8), pack1, packet}), 0},
      {"a bare video stream then a program stream", bytes({video, pack1, packet}), 36},
      {"a bare video stream then junk with start codes", bytes({video, junk}), 36 + 4},
      {"a sequence end code then more pictures", bytes({video, "\0\0\1\xb7"s, picture, slice}), 36},
      {"a sequence end code then a new sequence", bytes({video, "\0\0\1\xb7"s, video}), 36 + 4 + 36},
      {"a reserved start code", bytes({video, "\0\0\1\xb0"s, picture, slice}), 36},
      {"a sequence error code", bytes({video, "\0\0\1\xb4"s, picture, slice}), 36},
      {"no MPEG at all", bytes({junk.substr(0, 4), "\0\0\1"s}), 0},
      {"nothing", {}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ext::decodable_length(c.data), c.length) << c.what;
}

// What SMPEG is given: the decodable part, then at least 800 zero bytes of stuffing in the
// video stream (its video reader needs its last read that long) and at the very end (its
// system layer needs every header whole); the video stream's stuffing follows a group of
// pictures, where a skipped last picture ends. Or a message.
TEST(MovieData, DecodableDataEndsInStuffing) {
  using namespace std::string_literals;
  const std::string pack = "\0\0\1\xba\x21\0\1\0\1\x80\x27\x11"s;
  const std::string video_packet = "\0\0\1\xe0\0\4data"s, audio_packet = "\0\0\1\xc0\0\4data"s;
  const std::string video = "\0\0\1\xb3\x04\0\x40\x12\xff\xff\xe0\x18\0\0\1\0\0\x0f\xff\xf8"s;
  const std::string group = "\0\0\1\xb8"s;
  struct Case {
    const char* what;
    std::string data;
    std::size_t kept;             // bytes of `data` that SMPEG is given
    bool video_stuffing;          // a video packet of stuffing, in a program stream
    bool group_before_stuffing;   // the video stream's stuffing follows a group of pictures
    std::string message;          // or, when not empty, the failure
    std::size_t from = 0;         // where the bytes kept start: junk before them is dropped
  } cases[] = {
      {"a bare video stream", video + "cut", video.size() + 3, false, true, ""},
      {"a program stream with video", pack + video_packet + pack.substr(0, 5), 22, true, true, ""},
      {"a program stream with audio only", pack + audio_packet, 22, false, false, ""},
      // An audio frame's sync in the junk: SMPEG would take the whole for bare audio.
      {"junk before a program stream", "\xff\xfd\x90junk"s + pack + audio_packet, 22, false, false, "", 7},
      {"junk before a bare video stream", "\xff\xfbjunk"s + video + "cut", video.size() + 3, false, true, "", 6},
      {"MPEG-2 video", video.substr(0, 12) + "\0\0\1\xb5\x14\x8a"s + video.substr(12), 0, false, false,
       "MPEG-2 video is not supported: name"},
      {"MPEG-2 video in a program stream", pack + "\0\0\1\xe0\0\x0d\x0f"s + "\0\0\1\xb3xxxx\0\0\1\xb5"s, 0,
       false, false, "MPEG-2 video is not supported: name"},
      {"junk", "junk", 0, false, false, "Not an MPEG stream: name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto given = ext::decodable_data(std::vector<std::uint8_t>(c.data.begin(), c.data.end()), "name");
    if (!c.message.empty()) {
      ASSERT_FALSE(given.ok());
      EXPECT_EQ(given.error(), c.message);
      continue;
    }
    ASSERT_TRUE(given.ok()) << given.error();
    const std::string out(given->begin(), given->end());
    EXPECT_EQ(out.substr(0, c.kept), c.data.substr(c.from, c.kept));
    const std::string tail = out.substr(c.kept);
    EXPECT_EQ(tail.rfind(std::string(800, '\0')), tail.size() - 800) << "no stuffing at the end";
    EXPECT_EQ(tail.find("\0\0\1\xe0"s) == 0, c.video_stuffing);
    const std::size_t at = tail.find(group);
    EXPECT_EQ(at != std::string::npos, c.group_before_stuffing);
    if (at != std::string::npos) {
      EXPECT_EQ(tail.find(std::string(800, '\0'), at), at + 8);
    }
  }
}

// Whether the cut file or the whole clip with text after it, the decoder loops what it can
// read (the first packet holds its first frame) and ends when stopped.
TEST_F(Movie, ACutMovieLoopsWhatItHolds) {
  TempDir dir;
  std::string clip_and_text = testsupport::read_file(QV_TEST_DATA "/engine/resource/clip.mpg");
  for (int i = 0; i < 4096; ++i) clip_and_text += "junk ";
  write_file(dir.path / "text.mpg", clip_and_text);
  for (const std::string& path : {cutshort_path, (dir.path / "text.mpg").string()}) {
    SCOPED_TRACE(path);
    const Surface surface = new_surface();
    auto started = start_looping(path, surface.get());
    ASSERT_TRUE(started.ok()) << started.error();
    ext::MPEG& movie = *started;
    int playing = 0;
    for (int i = 0; i < 100; ++i) {
      const SMPEGstatus status = movie.status();
      EXPECT_NE(status, SMPEG_ERROR);
      playing += status == SMPEG_PLAYING;
      SDL_Delay(5);
    }
    EXPECT_GT(playing, 0);
    movie.stop();
    EXPECT_EQ(movie.status(), SMPEG_STOPPED);
  }
}

// Bare video streams and a program stream cut short, MPEG-2 video and a picture with
// nothing to predict from (resource's make-fixtures.sh): each once kept SMPEG asking for
// data for ever, read or copied outside its buffers, or decoded outside its pictures.
// Now each fails with a message, or opens and plays its looping while asked, until stopped.
TEST_F(Movie, CutAndOddVideoStreamsFailWithAMessageOrPlay) {
  const auto at = [](const char* name) { return std::string(QV_TEST_DATA "/engine/resource/") + name; };
  struct Case {
    std::string path, message;
  } cases[] = {
      {at("barehead.mpg"), "Not an MPEG stream: " + at("barehead.mpg")},
      {at("mpeg2video.mpg"), "MPEG-2 video is not supported: " + at("mpeg2video.mpg")},
      {at("baregop.mpg"), ""},
      {at("bare60.mpg"), ""},
      {at("bare500.mpg"), ""},
      {at("packed500.mpg"), ""},
      {at("skipped.mpg"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Surface surface = new_surface();
    auto started = start_looping(c.path, surface.get());
    if (!c.message.empty()) {
      ASSERT_FALSE(started.ok());
      EXPECT_EQ(started.error(), c.message);
      continue;
    }
    ASSERT_TRUE(started.ok()) << started.error();
    ext::MPEG& movie = *started;
    for (int i = 0; i < 40; ++i) {
      EXPECT_NE(movie.status(), SMPEG_ERROR);
      SDL_Delay(5);
    }
    movie.stop();
    EXPECT_EQ(movie.status(), SMPEG_STOPPED);
  }
}

// A whole bare video stream plays its colour and loops.
TEST_F(Movie, ABareVideoStreamPlaysAndLoops) {
  const Surface surface = new_surface();
  auto started = start_looping(QV_TEST_DATA "/engine/resource/bare.mpg", surface.get());
  ASSERT_TRUE(started.ok()) << started.error();
  ext::MPEG& movie = *started;
  Rgb colour{0, 0, 0};
  const Uint32 start = SDL_GetTicks();
  while (SDL_GetTicks() - start < 800) {  // past its half second
    ASSERT_EQ(movie.status(), SMPEG_PLAYING) << "after " << SDL_GetTicks() - start << " ms";
    auto lock = movie.lock_display();
    colour = pixel(surface.get(), 8, 8);
  }
  EXPECT_NEAR(colour.r, limited(0x30), 12);
  EXPECT_NEAR(colour.g, limited(0x60), 12);
  EXPECT_NEAR(colour.b, limited(0xc0), 12);
  movie.stop();
}

// The movie is read whole when opened: what its file becomes afterwards does not reach
// it, and it goes on looping what it held.
TEST_F(Movie, AFileOverwrittenWhileItPlaysChangesNothing) {
  TempDir dir;
  const auto path = dir.path / "movie.mpg";
  std::filesystem::copy_file(movie_path, path);
  const Surface surface = new_surface();
  auto started = start_looping(path.string(), surface.get());
  ASSERT_TRUE(started.ok()) << started.error();
  ext::MPEG& movie = *started;
  {
    write_file(path, "");
    std::string noise;
    for (int i = 0; i < 65536; ++i) noise.push_back(static_cast<char>((i * 2654435761u) >> 13));
    write_file(path, noise);
  }
  // Past the movie's one second twice: it loops, and the box keeps moving.
  std::set<int> box_edges;
  const Uint32 start = SDL_GetTicks();
  while (SDL_GetTicks() - start < 2200) {
    ASSERT_EQ(movie.status(), SMPEG_PLAYING) << "after " << SDL_GetTicks() - start << " ms";
    if (SDL_GetTicks() - start > 1100) {
      auto lock = movie.lock_display();
      for (int x = 0; x < 256; ++x)
        if (pixel(surface.get(), x, 128).r > 160) {
          box_edges.insert(x);
          break;
        }
    }
    SDL_Delay(20);
  }
  EXPECT_GE(box_edges.size(), 10u);
  movie.stop();
}

} // namespace
