#include "ui/screen.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/screen.hpp"
#include "util/bmfont.hpp"
#include "util/gfx.hpp"
#include "util/gl.hpp"

namespace {

using util::RGB;
using util::RGBA;

using ScreenTest = testsupport::ScreenFixture;

TEST(ScreenProjection, MapsPixelsToClipSpace) {
  struct Case {
    unsigned w, h;
    float x, y, cx, cy;
  } cases[] = {{800, 600, 0, 0, -1, 1}, {800, 600, 800, 600, 1, -1}, {256, 256, 128, 128, 0, 0}};
  for (const auto& c : cases) {
    auto m = ui::screen_projection(c.w, c.h);
    float cx = m[0] * c.x + m[4] * c.y + m[12];
    float cy = m[1] * c.x + m[5] * c.y + m[13];
    EXPECT_FLOAT_EQ(cx, c.cx) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(cy, c.cy) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
  }
}

TEST_F(ScreenTest, FixedState) {
  EXPECT_EQ(screen->width, 800u);
  EXPECT_EQ(screen->height, 600u);
  EXPECT_EQ(screen->sdl_surface->flags & SDL_FULLSCREEN, 0u);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  GLint src = 0, dst = 0;
  glGetIntegerv(GL_BLEND_SRC_RGB, &src);
  glGetIntegerv(GL_BLEND_DST_RGB, &dst);
  EXPECT_EQ(src, GL_SRC_ALPHA);
  EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_FALSE(ui::Screen::uses_sdl_ogl_support());
}

TEST_F(ScreenTest, ShadedRectangleWithCornerColours) {
  screen->clear();
  // Whole-pixel corners: the rectangle covers columns 100..299 and rows 50..149.
  screen->draw_shaded([](util::ShadedPrimBuilder& b) {
    b.rect_rgba(100, 50, 300, 150, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                {255, 255, 255, 255});
    b.rect(400, 50, 420, 70, RGB(10, 200, 30));
    b.rect(400, 50, 410, 70, RGBA(255, 255, 255, 128));  // half over the green one
  });
  screen->draw_shaded([](util::ShadedPrimBuilder&) {});  // an empty draw changes nothing
  auto frame = finish("shaded");

  auto near = [](std::uint32_t got, std::uint32_t want) {
    for (int shift : {16, 8, 0}) {
      int d = static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
      if (d < -6 || d > 6) return false;
    }
    return true;
  };
  struct Case {
    int x, y;
    std::uint32_t want;
  } cases[] = {
      {100, 50, 0xFF0000},   // c11 at (x1, y1)
      {100, 149, 0x00FF00},  // c12 at (x1, y2)
      {299, 50, 0x0000FF},   // c21 at (x2, y1)
      {299, 149, 0xFFFFFF},  // c22 at (x2, y2)
      {99, 100, 0x000000},   {300, 100, 0x000000}, {200, 49, 0x000000}, {200, 150, 0x000000},
      {415, 60, 0x0AC81E},   {405, 60, 0x85E48F},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(near(frame.at(c.x, c.y), c.want))
        << "pixel " << c.x << "," << c.y << " is " << std::hex << frame.at(c.x, c.y) << " not " << c.want;
  }
  // The middle of the shared diagonal is halfway between c11 and c22 alone.
  EXPECT_TRUE(near(frame.at(200, 100), 0xFF8080)) << std::hex << frame.at(200, 100);
}

TEST_F(ScreenTest, TexturedRectanglesFromRgbAndRgba) {
  // A 2 by 2 RGB checker and a 2 by 2 RGBA image with one transparent texel, each shown
  // at 64 by 64 pixels; texel centres land on exact colours.
  auto rgb = util::PreparedSurface::create(2, 2, false);
  auto rgba = util::PreparedSurface::create(2, 2, true);
  ASSERT_TRUE(rgb.ok() && rgba.ok());
  auto fill = [](SDL_Surface& s, std::initializer_list<std::uint8_t> bytes) {
    auto* p = static_cast<std::uint8_t*>(s.pixels);
    std::size_t bpp = s.format->BytesPerPixel, i = 0;
    for (std::uint8_t v : bytes) {
      std::size_t texel = i / bpp, c = i % bpp;
      p[(texel / 2) * static_cast<std::size_t>(s.pitch) + (texel % 2) * bpp + c] = v;
      ++i;
    }
  };
  fill(rgb->surface(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0});
  fill(rgba->surface(), {255, 0, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0});
  auto t1 = util::Texture::from_prepared_surface(*rgb, false, false);
  auto t2 = util::Texture::from_prepared_surface(*rgba, false, false);
  ASSERT_TRUE(t1.ok() && t2.ok());

  screen->clear();
  screen->draw_shaded([](util::ShadedPrimBuilder& b) { b.rect(200, 300, 264, 364, RGB(0, 0, 128)); });
  screen->draw_textured(*t1, [](util::TexturedPrimBuilder& b) { b.rect(100, 300, 164, 364); });
  screen->draw_textured(*t2, [](util::TexturedPrimBuilder& b) { b.rect(200, 300, 264, 364); });
  // Half the texture, by texture pixels: the left column stretched.
  screen->draw_textured(*t1, [](util::TexturedPrimBuilder& b) { b.rect_area(300, 300, 333, 364, 0, 0, 1, 2); });
  auto frame = finish("textured");

  struct Case {
    int x, y;
    std::uint32_t want;
  } cases[] = {
      {110, 310, 0xFF0000}, {153, 310, 0x00FF00}, {110, 353, 0x0000FF}, {153, 353, 0xFFFF00},
      {210, 310, 0xFF00FF}, {253, 310, 0x00FFFF}, {210, 353, 0xFFFFFF},
      {253, 353, 0x000080},  // transparent texel over the blue square
      {316, 305, 0xFF0000}, {316, 360, 0x0000FF}, {99, 330, 0}, {164, 330, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frame.at(c.x, c.y), c.want)
        << "pixel " << c.x << "," << c.y << " is " << std::hex << frame.at(c.x, c.y);
  }
}

// Whether the pixel (u, w) of a zoom-z block in a cell of value v is cut by one of the
// cell's diagonals, so that only part of it is covered and the rasteriser's choice and
// the bitmap's may differ.
bool cut_by_diagonal(unsigned v, unsigned u, unsigned w, unsigned z) {
  bool full = v == 0xF || (v & 9) == 9 || (v & 6) == 6;
  if (v == 0 || full) return false;
  return ((v & 9) != 0 && u + w == z - 1) || ((v & 6) != 0 && u == w);
}

TEST_F(ScreenTest, TextMatchesTheZoomedBitmaps) {
  util::Font font;
  font.create_zoomed_font(1);
  font.create_zoomed_font(2);
  const std::string text = "Quorvane 0.1 AZaz#%&@ !?/\\~{|}";
  const util::Gradient gradient(RGB(255, 255, 0), RGB(0, 128, 255));
  struct Line {
    unsigned zoom;
    unsigned x, y;
  } lines[] = {{1, 40, 400}, {2, 40, 440}};

  screen->clear();
  screen->draw_shaded([&](util::ShadedPrimBuilder& b) {
    for (const auto& l : lines)
      font.draw_string(b, static_cast<float>(l.x), static_cast<float>(l.y), static_cast<float>(l.zoom),
                       util::Alignment::LeftAligned, text, gradient);
  });
  auto frame = finish("text");

  for (const auto& l : lines) {
    const unsigned z = l.zoom;
    int compared = 0, mismatches = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
      const unsigned glyph = static_cast<unsigned char>(text[k]) - 32;
      auto bitmap = font.zoomed_glyph(z, glyph);
      for (unsigned py = 0; py < 16 * z; ++py) {
        for (unsigned px = 0; px < 8 * z; ++px) {
          const unsigned r = py / z, c = px / z;
          const std::uint32_t row = (std::uint32_t{font.glyphs()[32 * glyph + 2 * r]} << 16) |
                                    font.glyphs()[32 * glyph + 2 * r + 1];
          const unsigned v = (row >> (4 * c)) & 0xF;
          // A space advances the pen and draws nothing (its glyph is the fallback box).
          const bool space = text[k] == ' ';
          if (!space && cut_by_diagonal(v, px % z, py % z, z)) continue;
          const bool want = !space && ((bitmap[py] >> px) & 1);
          const std::uint32_t got = frame.at(l.x + 8 * z * k + px, l.y + py);
          ++compared;
          if ((got != 0) != want) {
            if (++mismatches <= 10)
              ADD_FAILURE() << "zoom " << z << " '" << text[k] << "' pixel " << px << "," << py << " is "
                            << std::hex << got << (want ? ", should be lit" : ", should be dark");
            continue;
          }
          if (!want) continue;
          // The gradient runs from the glyph's top (level 0) to its bottom (level 32).
          const double level = (py + 0.5) * 2.0 / z;
          const int want_rgb[3] = {static_cast<int>(255 - 255 * level / 32),
                                   static_cast<int>(255 - 127 * level / 32),
                                   static_cast<int>(255 * level / 32)};
          for (int ch = 0; ch < 3; ++ch) {
            int channel = static_cast<int>((got >> (16 - 8 * ch)) & 0xFF);
            if (std::abs(channel - want_rgb[ch]) > 5 && ++mismatches <= 10)
              ADD_FAILURE() << "zoom " << z << " '" << text[k] << "' pixel " << px << "," << py
                            << " channel " << ch << " is " << channel << " not " << want_rgb[ch];
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << "zoom " << z;
    EXPECT_GT(compared, static_cast<int>(text.size() * 100 * z * z)) << "zoom " << z;
  }
}

TEST(ScreenFailure, WindowWithoutNativeHandle) {
  // The dummy video driver opens a mode but has no window-manager information.
  if (std::getenv("QV_SCREEN_CHILD")) {
    SDL_Init(SDL_INIT_VIDEO);
    auto screen = ui::Screen::create(256, 256, false);
    std::fprintf(stderr, "%s\n", screen.ok() ? "ok" : screen.error().c_str());
    std::exit(0);
  }
  auto r = testsupport::run_process(
      "/proc/self/exe", {"--gtest_filter=ScreenFailure.WindowWithoutNativeHandle"},
      {{"QV_SCREEN_CHILD", "1"}, {"SDL_VIDEODRIVER", "dummy"}});
  EXPECT_NE(r.err.find("SDL_GetWMInfo failed\n"), std::string::npos) << r.err;
}

} // namespace
