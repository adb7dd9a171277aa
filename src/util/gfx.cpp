/*
 * Does the integer arithmetic behind colour blending and the pixel access for 32-bit software
 * surfaces. Both `Gradient::blend` and `put_blended_pixel` reduce to `mix`, one channel at a time.
 * `lock_pixels` turns a locked surface into a `PixelView`, whose accessors find their word through
 * the bounds check in `index`.
 */
#include "util/gfx.hpp"

namespace util {

// For example, mix(0, 10, 1, 3) has a difference of -10, a quotient of -3 and so a result of 7.
// The difference is held unsigned so that multiplying it wraps.
std::uint8_t mix(std::uint8_t x, std::uint8_t y, std::ptrdiff_t num, std::ptrdiff_t denom) {
  // 32-bit arithmetic as the colour ramps expect; the product wraps instead of
  // overflowing for absurd fractions. The check is on the 32-bit denominator: 1 << 32
  // is zero there.
  auto d = static_cast<std::int32_t>(denom);
  if (d == 0) QV_FAIL("attempted to divide by zero");
  auto diff = static_cast<std::uint32_t>(static_cast<std::int32_t>(x) - static_cast<std::int32_t>(y));
  auto product = static_cast<std::int32_t>(diff * static_cast<std::uint32_t>(num));
  // INT32_MIN / -1 overflows a signed division, so -1 is handled by an unsigned negation.
  std::int32_t quotient = (d == -1) ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(product))
                                    : product / d;
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(y) + static_cast<std::uint32_t>(quotient));
}

Color Gradient::blend(std::ptrdiff_t num, std::ptrdiff_t denom) const {
  if (denom == 0) QV_FAIL("attempted to divide by zero");
  return RGB(mix(one.r, zero.r, num, denom), mix(one.g, zero.g, num, denom),
             mix(one.b, zero.b, num, denom));
}

Result<OwnedSurface> new_surface(int width, int height) {
  SDL_Surface* surface =
      SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
  if (!surface) return Err{SDL_GetError()};
  return OwnedSurface(surface);
}

std::size_t PixelView::index(std::size_t x, std::size_t y) const {
  std::size_t i = y * pitch + x;
  if (i >= pixels.size()) QV_FAIL("pixel index out of bounds");
  return i;
}

Color PixelView::get_pixel(std::size_t x, std::size_t y) const {
  Uint8 r, g, b, a;
  SDL_GetRGBA(pixels[index(x, y)], fmt, &r, &g, &b, &a);
  return RGBA(r, g, b, a);
}

void PixelView::put_pixel(std::size_t x, std::size_t y, Color c) {
  Uint32 word = c.has_alpha() ? SDL_MapRGBA(fmt, c.r, c.g, c.b, c.a) : SDL_MapRGB(fmt, c.r, c.g, c.b);
  pixels[index(x, y)] = word;
}

void PixelView::put_blended_pixel(std::size_t x, std::size_t y, Color c) {
  // An RGB colour simply overwrites. With alpha 51, an old channel of 200 and a new one of 100
  // give 100 + 100 * 51 / 255 = 120.
  if (!c.has_alpha()) return put_pixel(x, y, c);
  Color old = get_pixel(x, y);
  pixels[index(x, y)] =
      SDL_MapRGB(fmt, mix(old.r, c.r, c.a, 255), mix(old.g, c.g, c.a, 255), mix(old.b, c.b, c.a, 255));
}

namespace detail {

PixelView lock_pixels(SDL_Surface& surface) {
  if (SDL_LockSurface(&surface) != 0) QV_FAIL("could not lock surface");
  auto height = static_cast<std::size_t>(static_cast<std::uint16_t>(surface.h));
  // SDL's pitch counts bytes and includes row padding, so both it and the total are divided by 4
  // to count pixels.
  auto bytes = static_cast<std::size_t>(surface.pitch) * static_cast<std::size_t>(surface.h);
  return PixelView{
      .fmt = surface.format,
      .width = static_cast<std::uint16_t>(surface.w),
      .height = height,
      .pitch = static_cast<std::size_t>(surface.pitch) / 4,
      .pixels = std::span(static_cast<std::uint32_t*>(surface.pixels), bytes / 4),
  };
}

} // namespace detail

} // namespace util
