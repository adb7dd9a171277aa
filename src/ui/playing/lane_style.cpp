/*
 * Places the lanes on the screen, holds the look of each kind and paints the sprite they are drawn
 * from. build_lane_styles turns a key model into positioned styles and panel edges; paint_sprite
 * takes these to put lane art, bands and gauge well on one surface, which create_sprite makes a
 * texture. The render methods for notes, bombs and held lanes copy pieces of that texture, so
 * their source coordinates must agree with those render_to_sprite paints at.
 */
#include "ui/playing/lane_style.hpp"

#include <cstdlib>
#include <string>

#include "ui/common.hpp"

namespace ui::playing {

namespace {

constexpr unsigned SCREENW = 800;
constexpr int SPRITEW = 1200;
constexpr int SPRITEH = 600;
// Note and bomb columns lie this far right of their kind's lane background.
constexpr unsigned COLUMNS_OFFSET = 800;
// A narrow side is centred inside a panel this wide.
constexpr unsigned MIN_PANEL = 165;

constexpr const char* TOO_MANY_LANES = "The screen can't hold that many lanes";

// The values are left, spriteleft, spritebombleft, width and colour; left stays 0 until from_kind
// sets it. All kinds share one sprite, so their ranges must not overlap: WhiteKey takes 25 to 50
// and WhiteKeyAlt begins at 50. Bomb columns alone are shared between kinds.
LaneStyle kind_style(engine::KeyKind kind) {
  using engine::KeyKind;
  using util::RGB;
  switch (kind) {
  case KeyKind::WhiteKey: return {0, 25, 0, 25, RGB(128, 128, 128)};
  case KeyKind::WhiteKeyAlt: return {0, 50, 0, 25, RGB(240, 224, 128)};
  case KeyKind::BlackKey: return {0, 75, 0, 25, RGB(128, 128, 255)};
  case KeyKind::Scratch: return {0, 320, 280, 40, RGB(255, 128, 128)};
  case KeyKind::FootPedal: return {0, 360, 280, 40, RGB(128, 255, 128)};
  case KeyKind::Button1: return {0, 130, 100, 30, RGB(224, 224, 224)};
  case KeyKind::Button2: return {0, 160, 100, 30, RGB(255, 255, 64)};
  case KeyKind::Button3: return {0, 190, 100, 30, RGB(128, 255, 128)};
  case KeyKind::Button4: return {0, 220, 100, 30, RGB(128, 128, 255)};
  case KeyKind::Button5: return {0, 250, 100, 30, RGB(255, 64, 64)};
  }
  QV_FAIL("unknown key kind");
}

void fill(SDL_Surface& surface, int x, int y, int w, int h, std::uint8_t r, std::uint8_t g,
          std::uint8_t b) {
  SDL_Rect rect{util::to_i16(x), util::to_i16(y), util::to_u16(w), util::to_u16(h)};
  SDL_FillRect(&surface, &rect, SDL_MapRGB(surface.format, r, g, b));
}

// |(v rem 2000) - 1000|: a triangle wave of period 2000 for the band stripes.
int stripe(int v) { return std::abs(v % 2000 - 1000); }

} // namespace

LaneStyle LaneStyle::from_kind(engine::KeyKind kind, LeftEdge pos) {
  LaneStyle style = kind_style(kind);
  style.left = pos.x;
  return style;
}

LaneStyle LaneStyle::from_kind(engine::KeyKind kind, RightEdge pos) {
  LaneStyle style = kind_style(kind);
  style.left = pos.x - style.width;
  return style;
}

void LaneStyle::render_to_sprite(SDL_Surface& sprite) const {
  const int w = static_cast<int>(width);
  const int sl = static_cast<int>(spriteleft);
  const int notes = static_cast<int>(spriteleft + COLUMNS_OFFSET);
  const int bombs = static_cast<int>(spritebombleft + COLUMNS_OFFSET);
  const auto [r, g, b] = util::to_rgb(basecolor);

  // From black at row 140 to about 38 % of the base colour at row 519.
  for (int y = 140; y < 520; ++y) {
    const int k = y - 140;
    fill(sprite, sl, y, w, 1, static_cast<std::uint8_t>(r * k / 1000), static_cast<std::uint8_t>(g * k / 1000),
         static_cast<std::uint8_t>(b * k / 1000));
  }
  // Nested rectangles: the base colour (or red 192) at both outer edges, lighter (notes)
  // or darker (bombs) toward the middle.
  auto toward_white = [w](int i, int c) { return static_cast<std::uint8_t>((w - i) * (c - 255) / w + 255); };
  // Each pass paints over the middle of the one before, so a pixel i away from the nearer edge
  // keeps the colour of pass i. For width 25 and a channel of 128, pass 0 gives 128 and pass 12
  // gives 13 * -127 / 25 + 255 = 189.
  for (int i = 0; i < w / 2; ++i) {
    fill(sprite, notes + i, 0, w - 2 * i, SPRITEH, toward_white(i, r), toward_white(i, g), toward_white(i, b));
    fill(sprite, bombs + i, 0, w - 2 * i, SPRITEH, static_cast<std::uint8_t>((w - i) * 192 / w), 0, 0);
  }
}

void LaneStyle::clear_back(util::ShadedPrimBuilder& builder) const {
  builder.rect(static_cast<GLfloat>(left), 30, static_cast<GLfloat>(left + width), 520, util::RGBA(0, 0, 0, 255));
}

// Starts at y 140, where the gradient is black, so it joins the cleared column above without an
// edge.
void LaneStyle::render_pressed_back(util::TexturedPrimBuilder& builder) const {
  builder.rect_area(static_cast<GLfloat>(left), 140, static_cast<GLfloat>(left + width), 520,
                    static_cast<GLfloat>(spriteleft), 140, static_cast<GLfloat>(spriteleft + width), 520);
}

// Source rows 0 to bottom are squeezed into the height from top to bottom. This does not show,
// because the column is the same in every row, so one column serves short notes and long ones
// alike.
void LaneStyle::render_note(util::TexturedPrimBuilder& builder, unsigned top, unsigned bottom) const {
  const unsigned sx = spriteleft + COLUMNS_OFFSET;
  builder.rect_area(static_cast<GLfloat>(left), static_cast<GLfloat>(top), static_cast<GLfloat>(left + width),
                    static_cast<GLfloat>(bottom), static_cast<GLfloat>(sx), 0, static_cast<GLfloat>(sx + width),
                    static_cast<GLfloat>(bottom));
}

void LaneStyle::render_bomb(util::TexturedPrimBuilder& builder, unsigned top, unsigned bottom) const {
  const unsigned sx = spritebombleft + COLUMNS_OFFSET;
  builder.rect_area(static_cast<GLfloat>(left), static_cast<GLfloat>(top), static_cast<GLfloat>(left + width),
                    static_cast<GLfloat>(bottom), static_cast<GLfloat>(sx), 0, static_cast<GLfloat>(sx + width),
                    static_cast<GLfloat>(bottom));
}

util::Result<LaneLayout> build_lane_styles(const engine::KeySpec& keyspec) {
  LaneLayout layout;
  unsigned leftmost = 0;
  unsigned right = SCREENW;
  auto kind_of = [&](format::Lane lane) {
    const auto& kind = keyspec.kinds[lane.value];
    QV_ASSERT(kind.has_value());
    return *kind;
  };

  // leftmost is the next free x, one pixel of gap included: lanes of width 40 and 25 take it to
  // 41, then 67.
  const bool left_fits = keyspec.each_left_lanes([&](format::Lane lane) {
    const LaneStyle style = LaneStyle::from_kind(kind_of(lane), LeftEdge{leftmost});
    layout.styles.emplace_back(lane, style);
    leftmost += style.width + 1;
    return leftmost <= 780;
  });
  if (!left_fits) return util::Err{TOO_MANY_LANES};
  const std::size_t nleft = layout.styles.size();

  // Mirrors the left side: a first lane of width 25 goes at x 775 and the next right edge is 774.
  // The room is tested before the width is taken off, so that subtraction cannot wrap.
  const bool right_fits = keyspec.each_right_lanes([&](format::Lane lane) {
    const LaneStyle style = LaneStyle::from_kind(kind_of(lane), RightEdge{right});
    layout.styles.emplace_back(lane, style);
    // A lane flush with x 0 would leave its gap, and the right panel, at x -1.
    if (right < leftmost + 40 || right <= style.width) return false;
    right -= style.width + 1;
    return true;
  });
  if (!right_fits) return util::Err{TOO_MANY_LANES};
  const bool has_right = layout.styles.size() > nleft;

  // With leftmost 67 the shift is (165 - 67) / 2 = 49, so the lanes run from 49 to 115. Stopping
  // at nleft leaves the right lanes, in the same list, where they are.
  if (leftmost < MIN_PANEL) {
    const unsigned shift = (MIN_PANEL - leftmost) / 2;
    for (std::size_t i = 0; i < nleft; ++i) layout.styles[i].second.left += shift;
    leftmost = MIN_PANEL;
  }
  if (has_right && right > SCREENW - MIN_PANEL) {
    const unsigned shift = (right - (SCREENW - MIN_PANEL)) / 2;
    for (std::size_t i = nleft; i < layout.styles.size(); ++i) layout.styles[i].second.left -= shift;
    right = SCREENW - MIN_PANEL;
  }

  layout.leftmost = leftmost;
  if (has_right) layout.rightmost = right;
  return layout;
}

util::Result<util::OwnedSurface> paint_sprite(const ui::Options& opts, unsigned leftmost,
                                              std::optional<unsigned> rightmost,
                                              std::span<const std::pair<format::Lane, LaneStyle>> styles) {
  auto made = util::new_surface(SPRITEW, SPRITEH);
  if (!made) return util::Err{"new_surface failed: " + made.error()};
  util::OwnedSurface surface = std::move(*made);
  SDL_Surface& sprite = *surface;

  for (const auto& [lane, style] : styles) style.render_to_sprite(sprite);

  util::with_pixels(sprite, [](util::PixelView& view) {
    for (int x = 0; x < static_cast<int>(SCREENW); ++x) {
      for (int y = 0; y < 30; ++y) {
        // The level stays between 76 and 212 and so fits a byte: stripe 0 gives 96 + 116, stripe
        // 1000 gives 96 - 20.
        const int level = 96 + (850 - stripe(3 * x + 2 * y - 2)) * 96 / 700;
        const auto l = static_cast<std::uint8_t>(level);
        view.put_pixel(static_cast<std::size_t>(x), static_cast<std::size_t>(y), util::RGB(l, l, l));
      }
      for (int y = 520; y < SPRITEH; ++y) {
        const int level = 64 + (850 - stripe(202 + 2 * x + 3 * (y - 520))) * 128 / 700;
        const auto l = static_cast<std::uint8_t>(level);
        view.put_pixel(static_cast<std::size_t>(x), static_cast<std::size_t>(y), util::RGB(l, l, l));
      }
    }
  });

  const int lm = static_cast<int>(leftmost);
  // The line along which GraphicDisplay::add_texts moves the progress glyph, whose travel is also
  // leftmost pixels.
  fill(sprite, 10, 564, lm, 1, 64, 64, 64);

  // The black box between the panels. Panels that meet or overlap leave no box (a
  // negative width would wrap into a huge one and black out the note columns).
  const int boxend = rightmost ? static_cast<int>(*rightmost) - 20 : static_cast<int>(SCREENW);
  if (boxend > lm + 20) {
    fill(sprite, lm + 20, 0, boxend - lm - 20, 30, 0, 0, 0);
    fill(sprite, lm + 20, 520, boxend - lm - 20, 80, 0, 0, 0);
  }

  util::with_pixels(sprite, [&](util::PixelView& view) {
    const util::Color black = util::RGB(0, 0, 0);
    // Corners stay inside the bands' columns whatever the panels' positions.
    auto corner = [&](int x, int y) {
      if (x >= 0 && x < static_cast<int>(SCREENW))
        view.put_pixel(static_cast<std::size_t>(x), static_cast<std::size_t>(y), black);
    };
    // Blackens the pixels outside a quarter circle of radius 20. For i 19 these are j 20 down to
    // 7, as 361 + 49 is 410 but 361 + 36 is 397; for i 0 there are none. The inner loop may stop
    // at the first j inside, since smaller ones are inside too.
    for (int i = 0; i < 20; ++i) {
      for (int j = 20; j >= 1 && i * i + j * j >= 401; --j) {
        corner(lm + j, 10 + i);
        corner(lm + j, 539 - i);
        if (rightmost) {
          const int rm = static_cast<int>(*rightmost);
          corner(rm - 1 - j, 10 + i);
          corner(rm - 1 - j, 539 - i);
        }
      }
    }
  });

  if (opts.mode == ui::Mode::PlayMode) {
    // The black inside, x 4 to 364 and y 588 to 596, is where add_texts draws the gauge bar, so
    // the two must change together.
    fill(sprite, 0, 584, 368, 16, 64, 64, 64);
    fill(sprite, 4, 588, 360, 8, 0, 0, 0);
  }
  return surface;
}

util::Texture create_sprite(const ui::Options& opts, unsigned leftmost, std::optional<unsigned> rightmost,
                            std::span<const std::pair<format::Lane, LaneStyle>> styles) {
  auto surface = paint_sprite(opts, leftmost, rightmost, styles);
  if (!surface) die(surface.error());
  auto texture = util::Texture::from_owned_surface(std::move(*surface), false, false);
  if (!texture) die("Texture::from_owned_surface failed: " + texture.error());
  // The texture sits inside the Result, so without std::move the return would ask for a copy.
  return std::move(*texture);
}

} // namespace ui::playing
