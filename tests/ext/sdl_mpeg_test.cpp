#include "ext/sdl_mpeg.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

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

  movie.set_loop(false);
  movie.stop();
  EXPECT_EQ(movie.status(), SMPEG_STOPPED);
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
  movie.set_loop(false);
  movie.stop();
}

TEST_F(Movie, UnreadableFilesFailWithAMessage) {
  const auto dir = std::filesystem::temp_directory_path() / ("qv-mpeg-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream junk(dir / "junk.mpg", std::ios::binary);
    for (int i = 0; i < 4096; ++i) junk.put(static_cast<char>(i * 7919 >> 3));
  }
  struct Case {
    std::string path, message;
  } cases[] = {
      {(dir / "missing.mpg").string(), "Couldn't open " + (dir / "missing.mpg").string()},
      {dir.string(), "Error reading from datastream"},
  };
  for (const auto& c : cases) {
    auto movie = ext::MPEG::from_path(c.path);
    ASSERT_FALSE(movie.ok()) << c.path;
    EXPECT_EQ(movie.error(), c.message) << c.path;
  }
  // SMPEG's own text for data that is no MPEG stream is set by its reading thread, so
  // it may not be there yet: only a message is certain.
  const std::string junk = (dir / "junk.mpg").string();
  auto movie = ext::MPEG::from_path(junk);
  ASSERT_FALSE(movie.ok());
  EXPECT_TRUE(movie.error() == "Could not find the beginning of MPEG data\n" ||
              movie.error() == "Not an MPEG stream: " + junk)
      << movie.error();
  std::filesystem::remove_all(dir);
}

} // namespace
