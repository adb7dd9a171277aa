#include "engine/resource.hpp"
#include "engine/sound.hpp"

#include <SDL.h>
#include <SDL_mixer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "util/std.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using engine::ImageResource;

// Made by make-fixtures.sh beside them.
const std::string data = QV_TEST_DATA "/engine/resource";

// Video for the display conversions and for SMPEG, which decodes only black without a
// video mode; the mixer in the format the program opens it with.
class Resources : public testing::Test {
protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "x11", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_NE(SDL_SetVideoMode(800, 600, 32, SDL_SWSURFACE), nullptr) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048), 0) << Mix_GetError();
  }
  void TearDown() override {
    Mix_CloseAudio();
    SDL_Quit();
  }
};

using testsupport::TempDir;

TEST(ResourcePaths, BaseDirectory) {
  format::bms::Bms bms;
  bms.bmspath = "songs/Song A/chart.bms";
  EXPECT_EQ(engine::get_basedir(bms), "songs/Song A");
  bms.bmspath = "chart.bms";
  EXPECT_EQ(engine::get_basedir(bms), ".");
  bms.meta.basepath = "elsewhere/Files";
  EXPECT_EQ(engine::get_basedir(bms), "elsewhere/Files");

  auto missing = engine::resolve_relative_path_result(data, "nothere.wav", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "file not found");
  auto found = engine::resolve_relative_path_result(data, "SOUND/KICK.WAV", {});
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, (fs::path(data) / "sound" / "Kick.WAV").string());
}

// ---- Images ----

struct Rgba {
  int r, g, b, a;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

std::ostream& operator<<(std::ostream& out, const Rgba& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Pixels of a prepared surface; alpha 255 in the 24-bit layout.
Rgba pixel(const util::PreparedSurface& prepared, int x, int y) {
  SDL_Surface& s = prepared.surface();
  SDL_LockSurface(&s);
  const int bpp = s.format->BytesPerPixel;
  const auto* p = static_cast<const Uint8*>(s.pixels) + y * s.pitch + x * bpp;
  Rgba c{p[0], p[1], p[2], bpp == 4 ? p[3] : 255};
  SDL_UnlockSurface(&s);
  return c;
}

bool near(Rgba a, Rgba b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance && a.a == b.a;
}

TEST_F(Resources, StillImagesWithoutAlphaShowBlackAsTransparent) {
  struct Case {
    const char* name;
    int tolerance;
  };
  // Each is 16 by 16: the left half pure black, the right half 0xe02010.
  const Case cases[] = {
      {"bitmap.bmp", 0}, {"portable.png", 0}, {"PALETTE.GIF", 0}, {"photo.jpg", 6},
      {"bitmap.png", 0},  // only bitmap.bmp exists
      {"photo.jpeg", 6},  // only photo.jpg exists
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = engine::load_image(c.name, data, false);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_TRUE(loaded->is_image());
    const util::PreparedSurface& surface = *loaded->surface();
    EXPECT_TRUE(surface.valid());
    EXPECT_EQ(surface.surface().w, 16);
    EXPECT_EQ(surface.surface().h, 16);
    // The colour key made it RGBA.
    EXPECT_EQ(surface.surface().format->BitsPerPixel, 32);
    for (int y : {0, 15}) {
      EXPECT_EQ(pixel(surface, 2, y).a, 0) << "black at y " << y;
      EXPECT_PRED3(near, pixel(surface, 12, y), (Rgba{0xe0, 0x20, 0x10, 255}), c.tolerance);
    }
  }
}

TEST_F(Resources, StillImagesWithAlphaKeepIt) {
  auto loaded = engine::load_image("ALPHA.png", data, true);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_TRUE(loaded->is_image());
  const util::PreparedSurface& surface = *loaded->surface();
  EXPECT_TRUE(surface.valid());
  EXPECT_EQ(pixel(surface, 3, 5), (Rgba{0x20, 0xc0, 0x40, 64}));
  EXPECT_EQ(pixel(surface, 11, 5), (Rgba{0x20, 0x40, 0xe0, 255}));
}

TEST_F(Resources, BadImagesGiveAMessage) {
  const char* const names[] = {"badbitmap.bmp", "badpng.png", "badjpeg.jpg", "badgif.gif", "hit.bmp"};
  for (const char* name : names) {
    auto loaded = engine::load_image(name, data, true);
    ASSERT_FALSE(loaded.ok()) << name;
    EXPECT_NE(loaded.error(), "") << name;
    EXPECT_NE(loaded.error(), "file not found") << name;
  }
  auto missing = engine::load_image("nothere.png", data, true);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "file not found");
}

// Made by make-pictures.py there; each of the broken ones once kept loading for ever or
// crashed inside the image library.
const std::string pictures = data + "/pictures";

TEST_F(Resources, BrokenPicturesGiveAMessage) {
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"extension.gif", "GIF cut short"},        // inside a graphic control extension
      {"comment.gif", "GIF cut short"},          // a comment without its terminator
      {"cutphys.png", "Error reading the PNG file."},  // just past a pHYs chunk's header
      {"xpm.png", "Not a BMP, PNG, JPEG or GIF picture"},  // an XPM cut before its pixels
      {"empty.gif", "Picture of no pixels"},
      {"huge.gif", "Picture too large: 65535 by 65535"},
      {"huge.png", "Picture too large: 60000 by 60000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = engine::load_image(c.name, pictures, false);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), c.message);
  }
}

TEST_F(Resources, GifsCutShortOrWithLoopingCodesShowWhatTheyHold) {
  struct Case {
    const char* name;
    int rows;  // of halves.gif's 16 (the left half black, the right half red)
  };
  // loop.gif's codes after its first row would make the decoder's table a loop.
  const Case cases[] = {{"halves.gif", 16}, {"cutdata.gif", 6}, {"loop.gif", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = engine::load_image(c.name, pictures, false);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const util::PreparedSurface& surface = *loaded->surface();
    ASSERT_EQ(surface.surface().w, 16);
    ASSERT_EQ(surface.surface().h, 16);
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const Rgba want = y < c.rows && x >= 8 ? Rgba{0xe0, 0x20, 0x10, 255} : Rgba{0, 0, 0, 0};
        if (pixel(surface, x, y) != want && wrong++ < 3)
          ADD_FAILURE() << "at (" << x << ", " << y << "): " << pixel(surface, x, y) << ", want " << want;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// ---- Movies ----

TEST_F(Resources, MovieNamesWithMoviesOffGiveAnEmptySlot) {
  // Not even looked up: the file does not exist.
  for (const char* name : {"nothere.mpg", "clip.MPG"}) {
    auto loaded = engine::load_image(name, data, false);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_TRUE(loaded->is_none()) << name;
    EXPECT_EQ(loaded->surface(), nullptr);
  }
}

TEST_F(Resources, MoviesHaveNoAlternativeExtensions) {
  // palette.gif exists; a movie is found only under its own name.
  for (const char* name : {"nothere.mpg", "palette.mpg"}) {
    auto loaded = engine::load_image(name, data, true);
    ASSERT_FALSE(loaded.ok()) << name;
    EXPECT_EQ(loaded.error(), "file not found") << name;
  }
  // headers.mpg is clip.mpg's pack and system headers without a packet.
  for (const char* name : {"badmovie.mpg", "headers.mpg"}) {
    auto bad = engine::load_image(name, data, true);
    ASSERT_FALSE(bad.ok()) << name;
    EXPECT_NE(bad.error(), "") << name;
    EXPECT_NE(bad.error(), "file not found") << name;
  }
  // cutshort.mpg ends inside clip.mpg's second packet: its first one plays.
  auto cut = engine::load_image("cutshort.mpg", data, true);
  ASSERT_TRUE(cut.ok()) << cut.error();
  EXPECT_TRUE(cut->is_movie());
}

// The movie's colour at the surface's corner, under its display lock.
Rgba movie_corner(const engine::Movie& movie) {
  auto lock = movie.movie->lock_display();
  return pixel(*movie.surface, 1, 1);
}

bool wait_for_colour(const engine::Movie& movie, Rgba colour) {
  const Uint32 start = SDL_GetTicks();
  while (SDL_GetTicks() - start < 3000) {
    movie.movie->status();  // movies loop only while asked
    if (near(movie_corner(movie), colour, 12)) return true;
    SDL_Delay(10);
  }
  return false;
}

TEST_F(Resources, MoviesDecodeIntoTheirSurfaceAndStayStoppedWhenStopped) {
  auto loaded = engine::load_image("CLIP.mpg", data, true);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_TRUE(loaded->is_movie());
  const auto& movie = std::get<engine::Movie>(loaded->value);
  const SDL_Surface& surface = movie.surface->surface();
  EXPECT_EQ(surface.w, engine::BGAW);
  EXPECT_EQ(surface.h, engine::BGAH);
  EXPECT_EQ(surface.format->BitsPerPixel, 24);
  EXPECT_TRUE(movie.surface->valid());
  EXPECT_EQ(loaded->surface(), movie.surface.get());
  // Not started by loading.
  EXPECT_EQ(movie.movie->status(), SMPEG_STOPPED);
  EXPECT_EQ(movie_corner(movie), (Rgba{0, 0, 0, 255}));

  // 0x3060c0 in SMPEG's limited range; the clip is half a second, so it loops.
  const Rgba blue{16 + 0x30 * 219 / 255, 16 + 0x60 * 219 / 255, 16 + 0xc0 * 219 / 255, 255};
  loaded->start_movie();
  EXPECT_TRUE(wait_for_colour(movie, blue));
  SDL_Delay(400);
  EXPECT_EQ(movie.movie->status(), SMPEG_PLAYING);

  loaded->stop_movie();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(movie.movie->status(), SMPEG_STOPPED) << "status call " << i;
    SDL_Delay(20);
  }
  loaded->start_movie();
  EXPECT_EQ(movie.movie->status(), SMPEG_PLAYING);
  loaded->stop_movie();
  EXPECT_EQ(movie.movie->status(), SMPEG_STOPPED);
}

TEST_F(Resources, APlayingMovieKeepsItsSurface) {
  std::shared_ptr<ext::MPEG> movie;
  const util::PreparedSurface* surface = nullptr;
  {
    auto loaded = engine::load_image("clip.mpg", data, true);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    loaded->start_movie();
    movie = std::get<engine::Movie>(loaded->value).movie;
    surface = std::get<engine::Movie>(loaded->value).surface.get();
  }
  // The slot and its own hold of the surface are gone here; the decoder still writes its
  // frames into the surface, which lives as long as the movie (were it freed,
  // AddressSanitizer would stop here on reading it).
  const Rgba blue{16 + 0x30 * 219 / 255, 16 + 0x60 * 219 / 255, 16 + 0xc0 * 219 / 255, 255};
  bool shown = false;
  for (int i = 0; i < 300 && !shown; ++i) {
    EXPECT_EQ(movie->status(), SMPEG_PLAYING);
    {
      auto lock = movie->lock_display();
      shown = near(pixel(*surface, 1, 1), blue, 12);
    }
    SDL_Delay(10);
  }
  EXPECT_TRUE(shown);
  movie->stop();
}

TEST_F(Resources, StartAndStopDoNothingForStillImagesAndEmptySlots) {
  auto loaded = engine::load_image("bitmap.bmp", data, true);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  loaded->start_movie();
  loaded->stop_movie();
  ImageResource none;
  none.start_movie();
  none.stop_movie();
  EXPECT_TRUE(loaded->is_image());
  EXPECT_TRUE(none.is_none());
}

// ---- Which file a name means ----

// A 16 by 16 BMP of one colour, under any name: SDL_image knows a BMP by its content.
void write_bmp(const fs::path& path, Uint8 r, Uint8 g, Uint8 b) {
  util::OwnedSurface surface(SDL_CreateRGBSurface(SDL_SWSURFACE, 16, 16, 24, 0xff, 0xff00, 0xff0000, 0));
  ASSERT_TRUE(surface);
  SDL_FillRect(surface.get(), nullptr, SDL_MapRGB(surface->format, r, g, b));
  ASSERT_EQ(SDL_SaveBMP(surface.get(), path.c_str()), 0) << SDL_GetError();
}

// Same-stem files of different content side by side: each name finds its own file,
// wherever the listing puts the others. Images tell by their colour.
TEST_F(Resources, AnExactNameWinsOverSameStemFiles) {
  TempDir dir;
  const std::string base = dir.path.string();
  write_bmp(dir.path / "stage.bmp", 0xff, 0, 0);
  write_bmp(dir.path / "stage.png", 0, 0xff, 0);
  write_bmp(dir.path / "Stage.JPG", 0, 0, 0xff);
  std::filesystem::copy_file(data + "/clip.mpg", dir.path / "stage.mpg");
  const std::pair<const char*, Rgba> images[] = {
      {"stage.bmp", {0xff, 0, 0, 255}}, {"STAGE.PNG", {0, 0xff, 0, 255}}, {"stage.jpg", {0, 0, 0xff, 255}}};
  for (const auto& [name, colour] : images) {
    auto loaded = engine::load_image(name, base, true);
    ASSERT_TRUE(loaded.ok()) << name << ": " << loaded.error();
    ASSERT_TRUE(loaded->is_image()) << name;
    EXPECT_EQ(pixel(*loaded->surface(), 8, 8), colour) << name;
  }
  auto movie = engine::load_image("Stage.mpg", base, true);
  ASSERT_TRUE(movie.ok()) << movie.error();
  EXPECT_TRUE(movie->is_movie());
}

// A FIFO without a writer would keep loading waiting in open() for ever, /dev/zero never
// ends: every kind of resource refuses what is not a regular file before opening it.
TEST_F(Resources, OnlyRegularFilesLoad) {
  TempDir dir;
  const std::string base = dir.path.string();
  for (const char* ext : {".png", ".mpg"}) {
    ASSERT_EQ(mkfifo((dir.path / ("fifo" + std::string(ext))).c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.path / ("zero" + std::string(ext)));
    fs::create_directory(dir.path / ("folder" + std::string(ext)));
  }
  for (const char* stem : {"fifo", "zero", "folder"}) {
    SCOPED_TRACE(stem);
    const std::string name = stem;
    for (const char* ext : {".png", ".mpg"}) {
      auto image = engine::load_image(name + ext, base, true);
      ASSERT_FALSE(image.ok()) << ext;
      EXPECT_EQ(image.error(), "not a regular file") << ext;
    }
  }
}

// ---- Composition ----

constexpr int SRCW = 320, SRCH = 300;

// Every source pixel is distinct and none is black: (x % 256, y % 256, 100 + x / 256 + 2 * (y / 256)).
Rgba source_colour(int x, int y) { return {x % 256, y % 256, 100 + x / 256 + 2 * (y / 256), 255}; }

std::shared_ptr<util::PreparedSurface> pattern() {
  auto made = util::PreparedSurface::create(SRCW, SRCH, false);
  EXPECT_TRUE(made.ok());
  SDL_Surface& s = made->surface();
  for (int y = 0; y < SRCH; ++y)
    for (int x = 0; x < SRCW; ++x) {
      const Rgba c = source_colour(x, y);
      Uint8* p = static_cast<Uint8*>(s.pixels) + y * s.pitch + x * 3;
      p[0] = static_cast<Uint8>(c.r), p[1] = static_cast<Uint8>(c.g), p[2] = static_cast<Uint8>(c.b);
    }
  return std::make_shared<util::PreparedSurface>(std::move(*made));
}

format::bms::BlitCmd blit(int src, int dst, int x1, int y1, int x2, int y2, int dx, int dy) {
  return {format::bms::ImageRef{{dst}}, format::bms::ImageRef{{src}}, x1, y1, x2, y2, dx, dy};
}

TEST(Composition, CopiesTheClippedRectangleIntoANewBlackTarget) {
  struct Case {
    int x1, y1, x2, y2, dx, dy;
    // The copy that results: source corner, size, target corner (before SDL's clipping).
    int sx, sy, w, h, tx, ty;
  };
  const Case cases[] = {
      {10, 20, 50, 60, 5, 6, /**/ 10, 20, 40, 40, 5, 6},
      {-10, 0, 300, 16, 0, 0, /**/ 0, 0, 246, 16, 0, 0},      // width min(300, 246) - 0
      {0, -5, 16, 100, 3, 4, /**/ 0, 0, 16, 100, 3, 4},        // height min(100, 251) - 0
      {0, 0, 1000, 1000, 0, 0, /**/ 0, 0, 256, 256, 0, 0},     // at most 256 by 256
      {300, 280, 400, 400, 0, 0, /**/ 300, 280, 100, 120, 0, 0},  // SDL clips to the source
      {0, 0, 40, 40, 240, 250, /**/ 0, 0, 40, 40, 240, 250},   // ... and to the target
      {0, 0, 40, 40, -10, -20, /**/ 0, 0, 40, 40, -10, -20},
      {400, 0, 500, 40, 0, 0, /**/ 0, 0, 0, 0, 0, 0},          // source past the image
      {50, 0, 10, 40, 0, 0, /**/ 0, 0, 0, 0, 0, 0},            // x2 below x1: nothing
      {0, 50, 40, 10, 0, 0, /**/ 0, 0, 0, 0, 0, 0},            // y2 below y1: nothing
      {-300, 0, 40, 40, 0, 0, /**/ 0, 0, 0, 0, 0, 0},          // x1 + 256 below 0
      {10, 10, 10, 40, 0, 0, /**/ 0, 0, 0, 0, 0, 0},           // empty width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x1 " << c.x1 << " y1 " << c.y1 << " x2 " << c.x2 << " y2 "
                                    << c.y2 << " dx " << c.dx << " dy " << c.dy);
    std::vector<ImageResource> slots(4);
    slots[1] = engine::Image{pattern()};
    engine::apply_blitcmd(slots, blit(1, 2, c.x1, c.y1, c.x2, c.y2, c.dx, c.dy));
    ASSERT_TRUE(slots[2].is_image());
    const util::PreparedSurface& target = *slots[2].surface();
    ASSERT_TRUE(target.valid());
    ASSERT_EQ(target.surface().w, 256);
    ASSERT_EQ(target.surface().h, 256);
    EXPECT_EQ(target.surface().format->BitsPerPixel, 24);
    EXPECT_TRUE(target.surface().flags & SDL_SRCCOLORKEY);
    int wrong = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const int sx = c.sx + x - c.tx, sy = c.sy + y - c.ty;
        const bool copied = x >= c.tx && x < c.tx + c.w && y >= c.ty && y < c.ty + c.h && sx < SRCW && sy < SRCH;
        const Rgba want = copied ? source_colour(sx, sy) : Rgba{0, 0, 0, 255};
        if (pixel(target, x, y) != want && wrong++ < 3)
          ADD_FAILURE() << "at (" << x << ", " << y << "): " << pixel(target, x, y) << ", want " << want;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(slots[0].is_none() && slots[3].is_none());
  }
}

TEST(Composition, ATargetUsedAsASourceTakesLaterCommands) {
  // Slot 2 is blitted from (which SDL run-length encodes, for its colour key) and then
  // written into again.
  std::vector<ImageResource> slots(4);
  slots[1] = engine::Image{pattern()};
  engine::apply_blitcmd(slots, blit(1, 2, 0, 0, 16, 16, 0, 0));
  engine::apply_blitcmd(slots, blit(2, 3, 0, 0, 256, 256, 0, 0));
  engine::apply_blitcmd(slots, blit(1, 2, 100, 100, 116, 116, 16, 0));
  engine::apply_blitcmd(slots, blit(2, 3, 0, 0, 256, 256, 0, 0));
  for (int slot : {2, 3}) {
    SCOPED_TRACE(slot);
    const util::PreparedSurface& s = *slots[slot].surface();
    EXPECT_EQ(pixel(s, 5, 5), source_colour(5, 5));
    EXPECT_EQ(pixel(s, 20, 5), source_colour(104, 105));
    EXPECT_EQ(pixel(s, 40, 5), (Rgba{0, 0, 0, 255}));
  }
}

class CompositionWithFiles : public Resources {};

TEST_F(CompositionWithFiles, SourceMustBeAStillImageAndTargetNoMovie) {
  auto movie = engine::load_image("clip.mpg", data, true);
  ASSERT_TRUE(movie.ok()) << movie.error();
  std::vector<ImageResource> slots(4);
  slots[1] = *movie;
  slots[3] = engine::Image{pattern()};

  engine::apply_blitcmd(slots, blit(0, 2, 0, 0, 16, 16, 0, 0));  // from an empty slot
  engine::apply_blitcmd(slots, blit(1, 2, 0, 0, 16, 16, 0, 0));  // from a movie
  EXPECT_TRUE(slots[2].is_none());
  engine::apply_blitcmd(slots, blit(1, 3, 0, 0, 16, 16, 0, 0));
  EXPECT_EQ(pixel(*slots[3].surface(), 5, 5), source_colour(5, 5));

  // Into a movie: its surface stays as it was.
  engine::apply_blitcmd(slots, blit(3, 1, 0, 0, 16, 16, 0, 0));
  ASSERT_TRUE(slots[1].is_movie());
  EXPECT_EQ(pixel(*slots[1].surface(), 5, 5), (Rgba{0, 0, 0, 255}));
}

TEST_F(CompositionWithFiles, TheSourcesTransparencyApplies) {
  // bitmap.bmp's black left half is transparent: the pattern shows through there.
  std::vector<ImageResource> slots(3);
  auto bitmap = engine::load_image("bitmap.bmp", data, false);
  ASSERT_TRUE(bitmap.ok()) << bitmap.error();
  slots[1] = *bitmap;
  slots[2] = engine::Image{pattern()};
  engine::apply_blitcmd(slots, blit(1, 2, 0, 0, 16, 16, 100, 100));
  const util::PreparedSurface& target = *slots[2].surface();
  EXPECT_EQ(pixel(target, 103, 105), source_colour(103, 105));
  // SDL's blending at full alpha is off by one or so.
  EXPECT_PRED3(near, pixel(target, 112, 105), (Rgba{0xe0, 0x20, 0x10, 255}), 2);

  // Onto itself: the red right half over the black left half. Between two surfaces with
  // alpha SDL keeps the target's own, so the left half stays transparent.
  engine::apply_blitcmd(slots, blit(1, 1, 8, 0, 16, 16, 0, 0));
  const util::PreparedSurface& self = *slots[1].surface();
  EXPECT_EQ(pixel(self, 3, 5), (Rgba{0xe0, 0x20, 0x10, 0}));
  EXPECT_EQ(pixel(self, 12, 5), (Rgba{0xe0, 0x20, 0x10, 255}));
}

} // namespace
