#pragma once

// Colours, blends and the few helpers that touch software pixels.

#include <SDL.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include "util/check.hpp"
#include "util/result.hpp"

namespace util {

// An 8-bit-per-channel colour, either opaque (`RGB`) or with alpha (`RGBA`). The
// variant is part of the value: RGB(1, 2, 3) differs from RGBA(1, 2, 3, 255).
struct Color {
  enum class Kind : std::uint8_t { RGB, RGBA };
  Kind kind = Kind::RGB;
  std::uint8_t r = 0, g = 0, b = 0;
  std::uint8_t a = 255;  // always 255 for RGB

  constexpr bool has_alpha() const { return kind == Kind::RGBA; }
  // A plain colour blends to itself, whatever the fraction (even a zero denominator).
  constexpr Color blend(std::ptrdiff_t, std::ptrdiff_t) const { return *this; }
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

constexpr Color RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return Color{Color::Kind::RGB, r, g, b, 255};
}
constexpr Color RGBA(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return Color{Color::Kind::RGBA, r, g, b, a};
}

constexpr std::tuple<std::uint8_t, std::uint8_t, std::uint8_t> to_rgb(Color c) {
  return {c.r, c.g, c.b};
}
constexpr std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t> to_rgba(Color c) {
  return {c.r, c.g, c.b, c.has_alpha() ? c.a : std::uint8_t{255}};
}

// y + (x - y) * num / denom, truncated toward zero, kept to its low 8 bits: num = 0
// gives y, num = denom gives x, and fractions outside 0..1 wrap instead of clamping.
std::uint8_t mix(std::uint8_t x, std::uint8_t y, std::ptrdiff_t num, std::ptrdiff_t denom);

// Two colours between which a fraction chooses; the result is always RGB.
struct Gradient {
  Color zero;  // at fraction 0
  Color one;   // at fraction 1

  constexpr Gradient(Color zero_, Color one_) : zero(zero_), one(one_) {}
  Color blend(std::ptrdiff_t num, std::ptrdiff_t denom) const;
  friend constexpr bool operator==(const Gradient&, const Gradient&) = default;
};

// Anything that yields a colour for the fraction num / denom.
template <class T>
concept Blend = requires(const T& t, std::ptrdiff_t num, std::ptrdiff_t denom) {
  { t.blend(num, denom) } -> std::same_as<Color>;
};

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const noexcept { SDL_FreeSurface(surface); }
};
// An SDL surface that its holder frees.
using OwnedSurface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;
// A surface shared by several holders (resource slots, displays).
using SharedSurface = std::shared_ptr<SDL_Surface>;

// A 32-bit software surface without alpha, pixels laid out as 0x00RRGGBB.
Result<OwnedSurface> new_surface(int width, int height);

// The pixels of a locked 32-bit surface; valid only inside `with_pixels`.
struct PixelView {
  SDL_PixelFormat* fmt;
  std::size_t width;   // low 16 bits of the surface's w
  std::size_t height;  // low 16 bits of the surface's h
  std::size_t pitch;   // row stride in pixels
  std::span<std::uint32_t> pixels;

  // Pixels are addressed by y * pitch + x, checked only against the whole memory:
  // an x past the width lands in a later row.
  Color get_pixel(std::size_t x, std::size_t y) const;
  void put_pixel(std::size_t x, std::size_t y, Color c);
  // The alpha of `c` weighs the pixel already there: 255 keeps it, 0 replaces it.
  void put_blended_pixel(std::size_t x, std::size_t y, Color c);

private:
  std::size_t index(std::size_t x, std::size_t y) const;
};

inline Color get_pixel(const PixelView& view, std::size_t x, std::size_t y) {
  return view.get_pixel(x, y);
}
inline void put_pixel(PixelView& view, std::size_t x, std::size_t y, Color c) {
  view.put_pixel(x, y, c);
}
inline void put_blended_pixel(PixelView& view, std::size_t x, std::size_t y, Color c) {
  view.put_blended_pixel(x, y, c);
}

namespace detail {
PixelView lock_pixels(SDL_Surface& surface);
}

// Locks the surface for exactly the duration of `f(view)`. Only for surfaces made by
// `new_surface` (4 bytes per pixel).
template <class F>
void with_pixels(SDL_Surface& surface, F&& f) {
  PixelView view = detail::lock_pixels(surface);
  std::forward<F>(f)(view);
  SDL_UnlockSurface(&surface);
}

// Conversions that let a helper take an absent position, a coordinate pair, an SDL
// rectangle or a surface interchangeably.
using XY = std::pair<std::int16_t, std::int16_t>;
using WH = std::pair<std::uint16_t, std::uint16_t>;

constexpr std::optional<XY> xy_opt(std::nullopt_t) { return std::nullopt; }
constexpr std::optional<XY> xy_opt(XY xy) { return xy; }
constexpr XY xy(XY xy) { return xy; }

constexpr WH wh(const SDL_Rect& rect) { return {rect.w, rect.h}; }
constexpr WH wh(const SDL_Surface& surface) {
  return {static_cast<std::uint16_t>(surface.w), static_cast<std::uint16_t>(surface.h)};
}
constexpr std::optional<WH> wh_opt(std::nullopt_t) { return std::nullopt; }
constexpr std::optional<WH> wh_opt(const SDL_Rect& rect) { return wh(rect); }
constexpr std::optional<WH> wh_opt(const SDL_Surface& surface) { return wh(surface); }

template <class T>
concept XyOpt = requires(const T& v) {
  { xy_opt(v) } -> std::same_as<std::optional<XY>>;
};
template <class T>
concept Xy = requires(const T& v) {
  { xy(v) } -> std::same_as<XY>;
};
template <class T>
concept WhOpt = requires(const T& v) {
  { wh_opt(v) } -> std::same_as<std::optional<WH>>;
};
template <class T>
concept Wh = requires(const T& v) {
  { wh(v) } -> std::same_as<WH>;
};

// Casts with wraparound: the low 16 bits of the two's-complement value.
template <class T>
concept Int16Conv = std::integral<T> && !std::same_as<T, bool>;

template <Int16Conv T>
constexpr std::int16_t to_i16(T v) {
  return static_cast<std::int16_t>(v);
}
template <Int16Conv T>
constexpr std::uint16_t to_u16(T v) {
  return static_cast<std::uint16_t>(v);
}

} // namespace util
