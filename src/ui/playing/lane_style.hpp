#pragma once

// Where the lanes of a key model go on the 800-pixel-wide screen, how each kind of lane
// looks, and the 1200 by 600 note sprite from which every lane piece is drawn.
//
// Sprite layout: (0, 0)-(800, 30) and (0, 520)-(800, 600) hold the top and bottom bands;
// a kind's lane background lies at (spriteleft, 140)-(spriteleft + width, 520), its note
// column at x spriteleft + 800 and its bomb column at x spritebombleft + 800, both the
// full 600 rows high and the same in every row.

#include <SDL.h>

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/keyspec.hpp"
#include "format/obj.hpp"
#include "ui/options.hpp"
#include "util/gfx.hpp"
#include "util/gl.hpp"
#include "util/result.hpp"

namespace ui::playing {

// A lane position given by the lane's left edge or by its right edge.
struct LeftEdge {
  unsigned x;
};
struct RightEdge {
  unsigned x;
};

// The look and place of one playable lane. Kinds sharing a bomb column have equal widths.
struct LaneStyle {
  unsigned left = 0;            // x of the lane's left edge on the screen
  unsigned spriteleft = 0;      // x of the lane background in the sprite; notes at +800
  unsigned spritebombleft = 0;  // bombs at +800 in the sprite
  unsigned width = 0;
  util::Color basecolor;

  static LaneStyle from_kind(engine::KeyKind kind, LeftEdge pos);
  static LaneStyle from_kind(engine::KeyKind kind, RightEdge pos);

  // Paints this kind's lane background, note column and bomb column into the sprite
  // surface (32 bits per pixel, at least 1200 by 600).
  void render_to_sprite(SDL_Surface& sprite) const;

  // Black lane column from y 30 to 520.
  void clear_back(util::ShadedPrimBuilder& builder) const;
  // The lane background from y 140 to 520; the builder is bound to the sprite.
  void render_pressed_back(util::TexturedPrimBuilder& builder) const;
  void render_note(util::TexturedPrimBuilder& builder, unsigned top, unsigned bottom) const;
  void render_bomb(util::TexturedPrimBuilder& builder, unsigned top, unsigned bottom) const;

  friend bool operator==(const LaneStyle&, const LaneStyle&) = default;
};

using LaneStyles = std::vector<std::pair<format::Lane, LaneStyle>>;

struct LaneLayout {
  unsigned leftmost = 0;             // where the left lane panel ends, at least 165
  std::optional<unsigned> rightmost;  // where the right lane panel begins, if there is one
  LaneStyles styles;                 // left-side lanes, then right-side lanes, in key-model order

  friend bool operator==(const LaneLayout&, const LaneLayout&) = default;
};

// Packs the left lanes one pixel apart from x 0 and the right lanes from x 800 leftwards;
// a side narrower than 165 pixels is centred in a panel of 165. Fails with "The screen
// can't hold that many lanes".
util::Result<LaneLayout> build_lane_styles(const engine::KeySpec& keyspec);

// The sprite surface, fully painted: lanes, the two striped bands with the black box
// between the panels and its rounded corners, and in play mode the gauge well.
util::Result<util::OwnedSurface> paint_sprite(const ui::Options& opts, unsigned leftmost,
                                              std::optional<unsigned> rightmost,
                                              std::span<const std::pair<format::Lane, LaneStyle>> styles);

// The painted sprite as a clamped texture; any failure is fatal.
util::Texture create_sprite(const ui::Options& opts, unsigned leftmost, std::optional<unsigned> rightmost,
                            std::span<const std::pair<format::Lane, LaneStyle>> styles);

} // namespace ui::playing
