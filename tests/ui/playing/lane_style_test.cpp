/*
 * Checks lane placement on an 800 by 600 window, the painting of the 1200 by 600 sprite that lanes
 * are drawn from, and a frame drawn with that sprite. Key kinds go through make_spec into
 * build_lane_styles, whose styles and panel edges then feed paint_sprite or create_sprite. Sprite
 * columns 0 to 799 hold the lane backgrounds and, in the window's own coordinates, the bands;
 * notes and bombs start at column 800. Painted surfaces are read back through SpritePixels and
 * compared with hand-computed colours listed as PixelCase rows. The expected numbers depend on one
 * another, so a changed lane width, gap or panel minimum moves values in several tests.
 */
#include "ui/playing/lane_style.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/screen.hpp"
#include "util/gfx.hpp"
#include "util/gl.hpp"

namespace {

using engine::KeyKind;
using ui::playing::LaneStyle;
using util::RGB;

// A key model whose lanes are numbered 1, 2, 3... in layout order.
engine::KeySpec make_spec(const std::vector<KeyKind>& left, const std::vector<KeyKind>& right) {
  // Lane numbers run on from the left side to the right without restarting, so after eight left
  // lanes the first right lane is 9. The placement test relies on this when it expects the style
  // at index i to carry lane i + 1.
  engine::KeySpec spec;
  // The split is the count of left lanes at the front of the order; zero means that every lane
  // belongs to the right side.
  spec.split = left.size();
  unsigned lane = 1;
  for (const auto* side : {&left, &right}) {
    for (KeyKind kind : *side) {
      spec.order.push_back(format::Lane{lane});
      spec.kinds[lane] = kind;
      ++lane;
    }
  }
  return spec;
}

std::vector<KeyKind> repeat(KeyKind kind, std::size_t n) { return std::vector<KeyKind>(n, kind); }

// The first operand is taken by value and extended, so the caller's vector stays unchanged.
std::vector<KeyKind> operator+(std::vector<KeyKind> a, const std::vector<KeyKind>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A scratch takes 40 pixels and a white or black key 25, each followed by a 1 pixel gap: 41 + 7 *
// 26 = 223, the left panel edge that many later coordinates are built on.
const std::vector<KeyKind> SEVEN_AND_SCRATCH = {KeyKind::Scratch,  KeyKind::WhiteKey, KeyKind::BlackKey,
                                                KeyKind::WhiteKey, KeyKind::BlackKey, KeyKind::WhiteKey,
                                                KeyKind::BlackKey, KeyKind::WhiteKey};
// Five buttons of 30 pixels plus gaps make 155, less than the minimum panel width of 165, so these
// lanes also exercise centring.
const std::vector<KeyKind> FIVE_BUTTONS = {KeyKind::Button1, KeyKind::Button2, KeyKind::Button3,
                                           KeyKind::Button4, KeyKind::Button5};

// The same lane is described once by its left edge and once by its right edge. A white key with
// left edge 100 and width 25 must equal one with right edge 125, with no gap counted in. The two
// sprite offsets depend on the kind alone and are relative to column 800 for notes and bombs.
TEST(LaneStyle, FromKindPlacesByEitherEdge) {
  struct Case {
    KeyKind kind;
    unsigned spriteleft, spritebombleft, width;
    util::Color color;
  } cases[] = {
      {KeyKind::WhiteKey, 25, 0, 25, RGB(128, 128, 128)},   {KeyKind::WhiteKeyAlt, 50, 0, 25, RGB(240, 224, 128)},
      {KeyKind::BlackKey, 75, 0, 25, RGB(128, 128, 255)},   {KeyKind::Scratch, 320, 280, 40, RGB(255, 128, 128)},
      {KeyKind::FootPedal, 360, 280, 40, RGB(128, 255, 128)}, {KeyKind::Button1, 130, 100, 30, RGB(224, 224, 224)},
      {KeyKind::Button2, 160, 100, 30, RGB(255, 255, 64)},  {KeyKind::Button3, 190, 100, 30, RGB(128, 255, 128)},
      {KeyKind::Button4, 220, 100, 30, RGB(128, 128, 255)}, {KeyKind::Button5, 250, 100, 30, RGB(255, 64, 64)},
  };
  for (const auto& c : cases) {
    const LaneStyle want{100, c.spriteleft, c.spritebombleft, c.width, c.color};
    EXPECT_EQ(LaneStyle::from_kind(c.kind, ui::playing::LeftEdge{100}), want) << engine::to_char(c.kind);
    EXPECT_EQ(LaneStyle::from_kind(c.kind, ui::playing::RightEdge{100 + c.width}), want)
        << engine::to_char(c.kind);
  }
}

// Each side has a panel of at least 165 pixels, so the left edge is at least 165 and the right
// edge at most 800 - 165 = 635. Lanes narrower than their panel are shifted to its middle; on the
// right the last lane's gap is part of the width being centred. With no right lanes there is no
// right edge at all, which differs from an edge of 0.
TEST(BuildLaneStyles, PlacesAndCentresBothSides) {
  struct Case {
    std::string name;
    std::vector<KeyKind> left, right;
    unsigned leftmost;
    std::optional<unsigned> rightmost;
    std::vector<unsigned> lefts;
  } cases[] = {
      // 41 + 7 * 26 = 223: wide enough, not widened.
      {"seven keys and scratch", SEVEN_AND_SCRATCH, {}, 223, std::nullopt, {0, 41, 67, 93, 119, 145, 171, 197}},
      // 5 * 31 = 155: centred by (165 - 155) div 2 = 5.
      {"five buttons", FIVE_BUTTONS, {}, 165, std::nullopt, {5, 36, 67, 98, 129}},
      // Placed at 760, right edge 759: moved left by (759 - 635) div 2 = 62.
      {"one right scratch", SEVEN_AND_SCRATCH, {KeyKind::Scratch}, 223, 635,
       {0, 41, 67, 93, 119, 145, 171, 197, 698}},
      // Right lanes packed leftwards from 800: 775, 749, ..., right edge 800 - 7 * 26 - 41 = 577.
      {"both sides", SEVEN_AND_SCRATCH, {KeyKind::WhiteKey, KeyKind::BlackKey, KeyKind::WhiteKey, KeyKind::BlackKey,
                                         KeyKind::WhiteKey, KeyKind::BlackKey, KeyKind::WhiteKey, KeyKind::Scratch},
       223, 577, {0, 41, 67, 93, 119, 145, 171, 197, 775, 749, 723, 697, 671, 645, 619, 578}},
      // No left lanes: the empty left panel is still 165 wide. The buttons end at right
      // edge 645, so they move left by (645 - 635) div 2 = 5.
      {"right side only", {}, FIVE_BUTTONS, 165, 635, {765, 734, 703, 672, 641}},
      // 30 * 26 = 780 is the most the left side may take.
      {"thirty keys", repeat(KeyKind::WhiteKey, 30), {}, 780, std::nullopt, {}},
      // 21 right keys: the last placed at right edge 280 >= 223 + 40.
      {"twenty-one right keys", SEVEN_AND_SCRATCH, repeat(KeyKind::WhiteKey, 21), 223, 254, {}},
  };
  for (const auto& c : cases) {
    // The build is done once per case, and the ASSERT checks end the whole test at the first
    // failure because the lines after them dereference the result or index by its size.
    auto layout = ui::playing::build_lane_styles(make_spec(c.left, c.right));
    ASSERT_TRUE(layout.ok()) << c.name << ": " << layout.error();
    EXPECT_EQ(layout->leftmost, c.leftmost) << c.name;
    EXPECT_EQ(layout->rightmost, c.rightmost) << c.name;
    ASSERT_EQ(layout->styles.size(), c.left.size() + c.right.size()) << c.name;
    for (std::size_t i = 0; i < layout->styles.size(); ++i) {
      const auto& [lane, style] = layout->styles[i];
      EXPECT_EQ(lane.value, i + 1) << c.name << " lane " << i;
      // Styles come back in layout order, left side first, so right lanes are looked up after
      // subtracting the left count: with eight left lanes, index 8 is right[0].
      const KeyKind kind = i < c.left.size() ? c.left[i] : c.right[i - c.left.size()];
      // Only the width is compared here, so the edge passed in does not matter.
      EXPECT_EQ(style.width, LaneStyle::from_kind(kind, ui::playing::LeftEdge{0}).width) << c.name;
      // An empty list of positions means that the case checks the panel edges, lane numbers and
      // widths but not where each lane lies.
      if (!c.lefts.empty()) {
        EXPECT_EQ(style.left, c.lefts[i]) << c.name << " lane " << i;
      }
    }
  }
}

// These cases sit just past the limits that the previous test still accepts. Thirty-one white keys
// need 31 * 26 = 806 pixels against the 780 allowed, and twenty scratches need 20 * 41 = 820.
// Twenty-one right keys fit beside a 223 pixel left side, while a twenty-second does not.
TEST(BuildLaneStyles, FailsWhenTheScreenCannotHoldTheLanes) {
  struct Case {
    std::string name;
    std::vector<KeyKind> left, right;
  } cases[] = {
      {"left side past 780", repeat(KeyKind::WhiteKey, 31), {}},
      {"left side of scratches", repeat(KeyKind::Scratch, 20), {}},
      // The 22nd right key would start at right edge 254, less than 223 + 40.
      {"right side reaching the left panel", SEVEN_AND_SCRATCH, repeat(KeyKind::WhiteKey, 22)},
      {"right side alone reaching x 40", {}, repeat(KeyKind::Scratch, 20)},
      // 3 * 26 + 22 * 31 = 760: the last scratch would fill x 0 to 40 and its gap lie at -1.
      {"right lane flush with x 0", {}, repeat(KeyKind::WhiteKey, 3) + repeat(KeyKind::Button1, 22) +
                                            std::vector<KeyKind>{KeyKind::Scratch}},
  };
  for (const auto& c : cases) {
    auto layout = ui::playing::build_lane_styles(make_spec(c.left, c.right));
    ASSERT_FALSE(layout.ok()) << c.name;
    EXPECT_EQ(layout.error(), "The screen can't hold that many lanes") << c.name;
  }
}

// Reads sprite pixels as 0xRRGGBB.
struct SpritePixels {
  // Copies the pixels while the callback has the view, so the object is a snapshot: it can be read
  // after the callback returns, but painting done later does not show in it. Construct it after
  // the last paint call.
  explicit SpritePixels(SDL_Surface& surface) {
    util::with_pixels(surface, [&](util::PixelView& view) {
      width = view.width;
      pixels.resize(view.width * view.height);
      for (std::size_t y = 0; y < view.height; ++y)
        for (std::size_t x = 0; x < view.width; ++x) {
          auto [r, g, b] = util::to_rgb(view.get_pixel(x, y));
          // The red and green channels are widened to 32 bits before the shift, and rows are
          // stored one after another. A pixel of (96, 48, 48) becomes 0x603030.
          pixels[y * width + x] = (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
        }
    });
  }
  // The caller must keep x below the width and y below the height. There is no range check, and an
  // x equal to the width would index the first pixel of the next row.
  std::uint32_t at(std::size_t x, std::size_t y) const { return pixels[y * width + x]; }
  std::size_t width = 0;
  std::vector<std::uint32_t> pixels;
};

// One expected pixel, with the colour as 0xRRGGBB. The same rows serve both sprite snapshots and
// drawn frames.
struct PixelCase {
  const char* what;
  int x, y;
  std::uint32_t want;
};

void expect_pixels(const SpritePixels& sprite, std::initializer_list<PixelCase> cases,
                   const std::string& where = "sprite") {
  // EXPECT is used so that one wrong pixel does not hide the rest of the table. The actual colour
  // is printed again in hex because the default failure text shows it in decimal.
  for (const auto& c : cases) {
    EXPECT_EQ(sprite.at(static_cast<std::size_t>(c.x), static_cast<std::size_t>(c.y)), c.want)
        << where << ": " << c.what << " at " << c.x << "," << c.y << " is " << std::hex
        << sprite.at(static_cast<std::size_t>(c.x), static_cast<std::size_t>(c.y));
  }
}

TEST(LaneSprite, RenderToSpritePaintsBackgroundNotesAndBombs) {
  auto surface = util::new_surface(1200, 600);
  ASSERT_TRUE(surface.ok()) << surface.error();
  // The left edge has no influence on the sprite: columns come from the kind's offsets, so a white
  // key's note starts at 800 + 25 and its bomb at 800 + 0. Both lanes can therefore be given edge
  // 0 without painting over each other.
  LaneStyle::from_kind(KeyKind::WhiteKey, ui::playing::LeftEdge{0}).render_to_sprite(**surface);
  LaneStyle::from_kind(KeyKind::Scratch, ui::playing::LeftEdge{0}).render_to_sprite(**surface);
  const SpritePixels sprite(**surface);
  // The background brightens downwards by (y - 140) / 1000 of the lane colour. Notes and bombs
  // shade inwards from both outer columns in steps i, with width - i as the factor. For a 25 pixel
  // lane the last step is i = 11, and it also covers the centre column at offset 12: 14 * -127 /
  // 25 truncates to -71, and 255 - 71 = 184, or 0xB8.
  expect_pixels(sprite,
                {
                    {"background top row", 25, 140, 0x000000},
                    {"background bottom row: 128 * 379 div 1000", 25, 519, 0x303030},
                    {"background bottom row, last column", 49, 519, 0x303030},
                    {"above the background", 25, 139, 0x000000},
                    {"scratch background bottom", 320, 519, 0x603030},  // (96, 48, 48)
                    {"note, outer left column", 825, 0, 0x808080},
                    {"note, outer right column", 849, 599, 0x808080},
                    {"note, innermost (i = 11): 14 * -127 / 25 + 255", 837, 300, 0xB8B8B8},
                    {"note, i = 1: 24 * -127 / 25 + 255", 826, 300, 0x868686},
                    {"no WhiteKeyAlt lane, no note column", 850, 300, 0x000000},
                    {"white key bomb, outer", 800, 0, 0xC00000},
                    {"white key bomb, innermost: 14 * 192 / 25", 812, 599, 0x6B0000},
                    {"scratch note, outer", 1120, 10, 0xFF8080},
                    // 21 * (128 - 255) / 40 = -66.675, truncated toward zero: 255 - 66 = 189.
                    {"scratch note, innermost (i = 19)", 1139, 10, 0xFFBDBD},
                    {"scratch bomb, outer", 1080, 10, 0xC00000},
                    {"scratch bomb, innermost: 21 * 192 / 40", 1100, 10, 0x640000},
                });
}

TEST(LaneSprite, BandsPanelsCornersAndGaugeWell) {
  auto layout = ui::playing::build_lane_styles(make_spec(SEVEN_AND_SCRATCH, FIVE_BUTTONS));
  ASSERT_TRUE(layout.ok());
  // The coordinates in the table below are worked out from these two edges, so the test stops here
  // if the layout differs instead of reporting many unrelated pixels.
  ASSERT_EQ(layout->leftmost, 223u);
  ASSERT_EQ(layout->rightmost, 635u);
  ui::Options play;
  ui::Options autoplay;
  autoplay.mode = ui::Mode::AutoPlayMode;

  // Later layers must cover earlier ones: the bands come first, then the black box, then the gauge
  // frame, which runs to x 367 and so overlaps the box that starts at 243.
  auto painted = ui::playing::paint_sprite(play, layout->leftmost, layout->rightmost, layout->styles);
  ASSERT_TRUE(painted.ok()) << painted.error();
  const SpritePixels sprite(**painted);
  // Divisions truncate toward zero and the remainder keeps its sign. At v = -2 the distance is
  // 1002, so (850 - 1002) * 96 / 700 gives -20 and the grey is 76, or 0x4C. For the corners, i =
  // 19 with j = 7 gives 361 + 49 = 410 and is painted, while j = 6 gives 397 and is not. Bottom
  // corners mirror the rows as 539 - i, and right corners mirror the columns as rightmost - 1 - j,
  // so j = 7 lands on 627.
  expect_pixels(sprite,
                {
                    // Top band: 96 + (850 - |(v rem 2000) - 1000|) * 96 / 700, v = 3x + 2y - 2.
                    {"top band at v -2", 0, 0, 0x4C4C4C},
                    {"top band at v 298", 100, 0, 0x747474},
                    {"top band at v 1000", 334, 0, 0x000000},  // inside the black box
                    {"top band at v 713", 235, 5, 0xADADAD},
                    {"top band right panel, v 2389", 797, 0, 0x808080},
                    // Bottom band: 64 + (850 - t(v)) * 128 / 700, v = 202 + 2x + 3(y - 520).
                    {"bottom band at v 202", 0, 520, 0x494949},
                    {"bottom band at v 552", 100, 570, 0x898989},
                    {"bottom band right panel, v 1762", 780, 520, 0x505050},
                    // The box spans leftmost + 20 = 243 to rightmost - 20 = 615.
                    {"box top-left", 243, 0, 0x000000},
                    {"left of the box", 242, 0, 0xAEAEAE},
                    {"box bottom-right", 614, 599, 0x000000},
                    {"right of the box", 615, 599, 0x616161},
                    {"box bottom", 400, 550, 0x000000},
                    // Corners: row 10 + i from x leftmost + j while i*i + j*j >= 401.
                    {"corner, i 19 j 7", 230, 29, 0x000000},
                    {"corner, i 19 j 6 is left out", 229, 29, 0xB1B1B1},
                    {"corner, i 1 j 20", 243, 11, 0x000000},
                    {"corner, i 1 j 19 is left out", 242, 11, 0xB1B1B1},
                    {"corner, row 10 untouched", 242, 10, 0xB1B1B1},
                    {"bottom corner, i 19 j 7", 230, 520, 0x000000},
                    {"right corner, i 19 j 7", 627, 29, 0x000000},
                    {"right corner, i 19 j 6 is left out", 628, 29, 0x545454},
                    {"right bottom corner, i 19 j 20", 614, 520, 0x000000},
                    // The grey line from x 10, leftmost pixels long.
                    {"line start", 10, 564, 0x404040},
                    {"line end", 232, 564, 0x404040},
                    {"before the line", 9, 564, 0x646464},
                    {"after the line", 233, 564, 0xB6B6B6},
                    // The gauge well: a grey frame around black.
                    {"gauge frame", 0, 584, 0x404040},
                    {"gauge frame over the box", 367, 599, 0x404040},
                    {"gauge well", 4, 588, 0x000000},
                    {"gauge well end", 363, 595, 0x000000},
                    {"gauge frame right", 364, 590, 0x404040},
                    {"past the gauge", 368, 599, 0x000000},
                    // Lanes stay where render_to_sprite put them.
                    {"button 1 note", 930, 0, 0xE0E0E0},
                    {"button bomb", 900, 599, 0xC00000},
                });

  // Autoplay has no gauge, so the same pixels must show what lies beneath it: the band at the
  // left, and the black box at x 367.
  auto painted_auto = ui::playing::paint_sprite(autoplay, layout->leftmost, layout->rightmost, layout->styles);
  ASSERT_TRUE(painted_auto.ok());
  const SpritePixels sprite_auto(**painted_auto);
  expect_pixels(sprite_auto,
                {
                    {"no gauge frame: band at v 394", 0, 584, 0x6C6C6C},
                    {"no gauge well: band at v 414", 4, 588, 0x707070},
                    {"box where the frame was", 367, 599, 0x000000},
                });
}

// Without a right edge the box has no right panel to stop at and runs to x 799. It must end there,
// because column 800 already belongs to the white key's bomb.
TEST(LaneSprite, LeftSideOnlyBoxReachesTheScreenEdge) {
  auto layout = ui::playing::build_lane_styles(make_spec(SEVEN_AND_SCRATCH, {}));
  ASSERT_TRUE(layout.ok());
  auto painted = ui::playing::paint_sprite(ui::Options{}, layout->leftmost, layout->rightmost, layout->styles);
  ASSERT_TRUE(painted.ok());
  const SpritePixels sprite(**painted);
  expect_pixels(sprite, {
                            {"box start", 243, 0, 0x000000},
                            {"box end", 799, 29, 0x000000},
                            {"box end, bottom", 799, 599, 0x000000},
                            {"white key bomb column untouched", 800, 0, 0xC00000},
                        });
}

TEST(LaneSprite, PanelsThatMeetPaintNoBoxAndCornersStayOnTheBands) {
  // One left lane (its panel widened to 165) and right lanes down to x 73: the right panel
  // begins left of the left one's end, so there is no room for the box between them. And
  // right lanes alone down to x 6 put the right corners' columns (rightmost - 21 and up)
  // left of x 0, where they would land at the end of the row above, in the foot pedal's
  // note column. Thirty keys end the left panel at 780, so its corners reach x 800, the
  // first column of the white key bombs. Every note and bomb column keeps the same colour
  // in all its rows.
  auto overlapping = ui::playing::build_lane_styles(make_spec({KeyKind::WhiteKey}, repeat(KeyKind::WhiteKey, 28)));
  ASSERT_TRUE(overlapping.ok()) << overlapping.error();
  // A single white key takes only 26 pixels, but its panel is widened to 165. The 28 right keys
  // end at 800 - 28 * 26 = 72 and are still accepted, so room for right lanes is measured against
  // the left lanes themselves and not against the widened panel.
  ASSERT_EQ(overlapping->leftmost, 165u);
  ASSERT_EQ(overlapping->rightmost, 72u);
  auto right_only = ui::playing::build_lane_styles(
      make_spec({}, repeat(KeyKind::WhiteKey, 29) + std::vector<KeyKind>{KeyKind::FootPedal}));
  ASSERT_TRUE(right_only.ok()) << right_only.error();
  ASSERT_EQ(right_only->rightmost, 5u);  // 800 - 29 * 26 - 41

  auto thirty = ui::playing::build_lane_styles(make_spec(repeat(KeyKind::WhiteKey, 30), {}));
  ASSERT_TRUE(thirty.ok()) << thirty.error();
  ASSERT_EQ(thirty->leftmost, 780u);

  // The pointers refer to the three layouts held above, so nothing is copied. The thirty key
  // layout has no right edge, and the label shows 0 for it.
  for (const auto* layout : {&*overlapping, &*right_only, &*thirty}) {
    const std::string where = "leftmost " + std::to_string(layout->leftmost) + ", rightmost " +
                              std::to_string(layout->rightmost.value_or(0));
    auto painted = ui::playing::paint_sprite(ui::Options{}, layout->leftmost, layout->rightmost, layout->styles);
    ASSERT_TRUE(painted.ok());
    const SpritePixels sprite(**painted);
    // At x 400 in row 0, v is 1198 and the distance 198, so 652 * 96 / 700 gives 89 and the grey
    // is 96 + 89 = 185, or 0xB9. A box painted across this point would make it black.
    expect_pixels(sprite, {{"band right of the left panel", 400, 0, 0xB9B9B9}}, where);
    for (int x = 800; x < 1200; ++x) {
      // Row 300 lies between the bands and serves as the reference. The other rows are ones where
      // stray painting would show: with the right edge at 5, a corner pixel at x -3 in row 29
      // would land at column 1197 of row 28, and one in row 520 would land in row 519.
      for (int y : {0, 9, 28, 29, 519, 538, 599}) {
        ASSERT_EQ(sprite.at(x, y), sprite.at(x, 300)) << where << ": column " << x << " row " << y;
      }
    }
  }
}

// ---- Drawing with the sprite ----

class LaneDrawing : public testsupport::ScreenFixture {
protected:
  // Does for a drawn frame what expect_pixels does for a sprite, so the same kind of table
  // describes the final picture.
  static void expect(const testsupport::Frame& frame, std::initializer_list<PixelCase> cases) {
    for (const auto& c : cases) {
      EXPECT_EQ(frame.at(static_cast<std::size_t>(c.x), static_cast<std::size_t>(c.y)), c.want)
          << c.what << " at " << c.x << "," << c.y << " is " << std::hex
          << frame.at(static_cast<std::size_t>(c.x), static_cast<std::size_t>(c.y));
    }
  }
};

TEST_F(LaneDrawing, LanePiecesComeFromTheSprite) {
  auto layout = ui::playing::build_lane_styles(make_spec(SEVEN_AND_SCRATCH, FIVE_BUTTONS));
  ASSERT_TRUE(layout.ok());
  const util::Texture sprite =
      ui::playing::create_sprite(ui::Options{}, layout->leftmost, layout->rightmost, layout->styles);
  // The window's 800 columns plus 400 for notes and bombs.
  EXPECT_EQ(sprite.width, 1200u);
  EXPECT_EQ(sprite.height, 600u);
  const auto& styles = layout->styles;
  const LaneStyle& scratch = styles[0].second;  // x 0 to 40
  const LaneStyle& white = styles[1].second;    // x 41 to 66
  const LaneStyle& black = styles[2].second;    // x 67 to 92
  const LaneStyle& button = styles[8].second;   // x 765 to 795

  screen->clear();
  screen->draw_shaded([&](util::ShadedPrimBuilder& b) {
    // The blue fill, 0x000060, marks whatever the lanes leave uncovered. Clearing the lanes
    // afterwards blackens only their own columns, so the gap at x 66 between lanes starting at 41
    // and 67 must stay blue.
    b.rect(0, 0, 800, 600, RGB(0, 0, 96));
    for (const auto& [lane, style] : styles) style.clear_back(b);
  });
  // Draw order matters within this batch: the bands are drawn after the long note, whose rows 30
  // to 519 meet them exactly without overlap.
  screen->draw_textured(sprite, [&](util::TexturedPrimBuilder& b) {
    scratch.render_pressed_back(b);
    // The second row is exclusive, so this note covers rows 300 to 304 and row 305 shows the
    // cleared lane again.
    white.render_note(b, 300, 305);
    black.render_bomb(b, 400, 405);
    // A long note across the whole window.
    button.render_note(b, 30, 520);
    // Source and target rectangles are the same, since the sprite keeps the bands at their window
    // positions. The rows between 30 and 520 are left out, as the sprite holds lane backgrounds
    // there.
    b.rect_area(0, 0, 800, 30, 0, 0, 800, 30);
    b.rect_area(0, 520, 800, 600, 0, 520, 800, 600);
  });
  auto frame = finish("lanes_pressed_note_bomb_long_note_bands");

  // Expected colours follow from the sprite columns: x 53 is 12 pixels into the white lane at 41,
  // which maps to note column 825 + 12 = 837 and its 0xB8B8B8. The black key shares bomb columns
  // 800 to 824 with the white key, so x 79 reads column 812.
  expect(frame, {
                    {"lane column top", 41, 30, 0x000000},
                    {"lane column bottom", 65, 519, 0x000000},
                    {"gap between lanes", 66, 300, 0x000060},
                    {"right of the last left lane", 223, 300, 0x000060},
                    {"scratch pressed back, top", 0, 140, 0x000000},
                    {"scratch pressed back, bottom: 255, 128, 128 at 379 / 1000", 39, 519, 0x603030},
                    {"above the pressed back", 20, 139, 0x000000},
                    {"white note, outer", 41, 300, 0x808080},
                    {"white note, outer right", 65, 304, 0x808080},
                    {"white note, middle", 53, 302, 0xB8B8B8},
                    {"below the white note", 53, 305, 0x000000},
                    {"above the white note", 53, 299, 0x000000},
                    {"black key bomb, outer", 67, 400, 0xC00000},
                    {"black key bomb, middle", 79, 404, 0x6B0000},
                    {"long note, top", 765, 30, 0xE0E0E0},
                    {"long note, bottom", 794, 519, 0xE0E0E0},
                    {"right of the long note", 795, 519, 0x000060},
                    {"top band over the panel", 100, 0, 0x747474},
                    {"top band box", 400, 10, 0x000000},
                    {"bottom band box", 400, 599, 0x000000},
                    {"gauge well", 4, 588, 0x000000},
                    {"gauge frame", 1, 590, 0x404040},
                });
}

} // namespace
