/*
 * Checks colour arithmetic, pixel access on SDL surfaces and the narrowing of sizes and
 * coordinates to 16 bits. Colours and gradients go through the same blend call, which takes a
 * fraction as numerator and denominator. Pixel tests create a surface and work on it inside a
 * callback that receives a view of its memory. Bad denominators and pixel positions must end the
 * process with a fixed message.
 */
#include "util/gfx.hpp"

#include <cstddef>
#include <cstdint>
#include <tuple>

#include <gtest/gtest.h>

namespace {

using util::Color;
using util::Gradient;
using util::RGB;
using util::RGBA;

TEST(Color, ChannelTuples) {
  EXPECT_EQ(util::to_rgba(RGB(1, 2, 3)), std::make_tuple(1, 2, 3, 255));
  EXPECT_EQ(util::to_rgba(RGBA(1, 2, 3, 4)), std::make_tuple(1, 2, 3, 4));
  EXPECT_EQ(util::to_rgb(RGBA(1, 2, 3, 4)), std::make_tuple(1, 2, 3));
  EXPECT_NE(RGB(1, 2, 3), RGBA(1, 2, 3, 255));
}

TEST(Color, Mix) {
  // The wanted values follow y - (y - x) * num / denom, with division truncating toward zero and
  // the result wrapped to 8 bits. For 64, 192, 1, 3 that is 192 - 128 / 3 = 192 - 42 = 150; for 0,
  // 200, 3, 2 it is 200 - 300 = -100, which wraps to 156.
  struct Case {
    int x, y, num, denom, want;
  } cases[] = {
      {0, 255, 1, 2, 128},  {64, 192, 1, 3, 150}, {255, 0, 2, 1, 254},
      {10, 20, 0, 7, 20},   {10, 20, 7, 7, 10},   {0, 255, -1, 1, 254},
      {255, 0, 1, -2, 129}, {0, 200, 3, 2, 156},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::mix(static_cast<std::uint8_t>(c.x), static_cast<std::uint8_t>(c.y), c.num, c.denom),
              c.want)
        << "mix(" << c.x << ", " << c.y << ", " << c.num << ", " << c.denom << ")";
  }
}

TEST(Color, Blends) {
  Gradient pink(RGB(255, 192, 192), RGB(255, 64, 64));
  EXPECT_EQ(pink.blend(1, 2), RGB(255, 128, 128));
  for (int n : {1, 5, 32}) {
    EXPECT_EQ(pink.blend(0, n), pink.zero) << n;
    EXPECT_EQ(pink.blend(n, n), pink.one) << n;
  }
  EXPECT_EQ(Gradient(RGBA(10, 20, 30, 40), RGBA(50, 60, 70, 80)).blend(1, 1), RGB(50, 60, 70));
  // A plain colour ignores the fraction, so a zero denominator does not matter here.
  EXPECT_EQ(RGBA(1, 2, 3, 4).blend(5, 0), RGBA(1, 2, 3, 4));
  static_assert(util::Blend<Color> && util::Blend<Gradient> && !util::Blend<int>);
}

TEST(ColorDeathTest, ZeroDenominator) {
  EXPECT_DEATH(util::mix(1, 2, 1, 0), "attempted to divide by zero");
  // The low 32 bits of this denominator are zero, and it must be treated as zero.
  EXPECT_DEATH(util::mix(1, 2, 1, std::ptrdiff_t{1} << 32), "attempted to divide by zero");
  EXPECT_DEATH(Gradient(RGB(0, 0, 0), RGB(1, 1, 1)).blend(1, 0), "attempted to divide by zero");
}

TEST(Surface, PixelsRoundTrip) {
  auto surface = util::new_surface(4, 4);
  ASSERT_TRUE(surface.ok()) << surface.error();
  ASSERT_EQ((*surface)->pitch, 16);
  util::with_pixels(**surface, [](util::PixelView& view) {
    EXPECT_EQ(view.width, 4u);
    EXPECT_EQ(view.height, 4u);
    // The view counts its pitch in pixels: 16 bytes per row at 4 bytes per pixel.
    EXPECT_EQ(view.pitch, 4u);
    ASSERT_EQ(view.pixels.size(), 16u);

    view.put_pixel(0, 0, RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(view.pixels[0], 0x00123456u);
    EXPECT_EQ(view.get_pixel(0, 0), RGBA(0x12, 0x34, 0x56, 255));

    // An x past the width addresses the next row.
    util::put_pixel(view, 5, 0, RGB(9, 9, 9));
    EXPECT_EQ(util::get_pixel(view, 1, 1), RGBA(9, 9, 9, 255));

    view.put_pixel(2, 2, RGB(100, 100, 100));
    // Alpha works as transparency here: 255 keeps the old pixel and 0 replaces it.
    view.put_blended_pixel(2, 2, RGBA(200, 0, 50, 255));
    EXPECT_EQ(view.get_pixel(2, 2), RGBA(100, 100, 100, 255));
    view.put_blended_pixel(2, 2, RGBA(200, 0, 50, 0));
    EXPECT_EQ(view.get_pixel(2, 2), RGBA(200, 0, 50, 255));
    view.put_blended_pixel(2, 2, RGBA(0, 100, 50, 128));  // about half of each
    EXPECT_EQ(view.get_pixel(2, 2), RGBA(100, 50, 50, 255));
    util::put_blended_pixel(view, 3, 3, RGB(7, 8, 9));
    EXPECT_EQ(view.get_pixel(3, 3), RGBA(7, 8, 9, 255));
  });
}

TEST(SurfaceDeathTest, PixelOutsideMemory) {
  auto surface = util::new_surface(4, 4);
  ASSERT_TRUE(surface.ok());
  // Index 0 + 4 * 4 = 16 is one past the 16 pixels.
  EXPECT_DEATH(util::with_pixels(**surface, [](util::PixelView& v) { v.put_pixel(0, 4, RGB(1, 1, 1)); }),
               "pixel index out of bounds");
  EXPECT_DEATH(util::with_pixels(**surface, [](util::PixelView& v) { (void)v.get_pixel(16, 3); }),
               "pixel index out of bounds");
}

TEST(Surface, Conversions) {
  SDL_Rect rect{-3, 4, 50, 60};
  EXPECT_EQ(util::wh(rect), util::WH(50, 60));
  EXPECT_EQ(util::wh_opt(rect), util::WH(50, 60));
  EXPECT_EQ(util::wh_opt(std::nullopt), std::nullopt);
  EXPECT_EQ(util::xy_opt(std::nullopt), std::nullopt);
  EXPECT_EQ(util::xy_opt(util::XY(-1, 2)), util::XY(-1, 2));

  SDL_Surface wide{};
  wide.w = 70000;
  wide.h = 3;
  // Widths keep their low 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(util::wh(wide), util::WH(4464, 3));
  EXPECT_EQ(util::wh_opt(wide), util::WH(4464, 3));
  static_assert(util::Wh<SDL_Surface> && util::WhOpt<std::nullopt_t> && !util::Wh<std::nullopt_t>);
  static_assert(util::Xy<util::XY> && util::XyOpt<std::nullopt_t>);

  EXPECT_EQ(util::to_i16(std::int32_t{40000}), -25536);
  EXPECT_EQ(util::to_u16(std::int8_t{-1}), 65535);
  EXPECT_EQ(util::to_u16(std::uint8_t{255}), 255);
  EXPECT_EQ(util::to_i16(std::uint64_t{0x1'0000'8000}), -32768);
}

} // namespace
