/*
 * Follows the font's data from its packed table to the triangles drawn on screen. Rows of glyph
 * cells are compared with a readable text source, then with the polygons, zoomed bitmaps and
 * coloured vertices made from them. Most tests share one font that has every zoom built on first
 * use; the test of building itself starts from a new one. The drawing tests collect vertices in a
 * triangle builder and compare them as plain lists, so the order of vertices matters as well as
 * their values.
 */
#include "util/bmfont.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using util::Alignment;
using util::Font;
using util::FontPolygon;

// The readable glyph source, decoded independently of the stored table.
std::vector<std::uint16_t> read_glyph_source() {
  // Each bit of a value is one half-cell triangle: 1 lower right, 2 lower left, 4 upper right, 8
  // upper left. The two-triangle symbols are sums, so '>' is 4 + 1 = 5 and '^' is 8 + 4 = 0xC; '#'
  // sets all four.
  const std::map<char, unsigned> cells = {{'.', 0x0}, {'#', 0xF}, {'J', 0x1}, {'L', 0x2},
                                          {'7', 0x4}, {'F', 0x8}, {'>', 0x5}, {'<', 0xA},
                                          {'v', 0x3}, {'^', 0xC}};
  std::ifstream in(QV_SOURCE_DIR "/tools/font/glyphs.txt");
  EXPECT_TRUE(in) << "cannot open the glyph source";
  std::vector<std::uint16_t> words;
  unsigned expected_code = 32;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == ';') continue;
    if (line.starts_with("@ ")) {
      // Headers must number the glyphs one after another from 32, the space. The words carry no
      // glyph code of their own, so a gap or a swap would shift every later glyph in the table.
      EXPECT_EQ(std::stoul(line.substr(2)), expected_code++) << line;
      continue;
    }
    EXPECT_EQ(line.size(), util::NCOLUMNS) << line;
    std::uint32_t v = 0;
    for (unsigned c = 0; c < line.size() && c < util::NCOLUMNS; ++c) {
      auto it = cells.find(line[c]);
      // An unknown character is reported but still counts as an empty cell, so the row keeps its
      // two words and later glyphs stay in place.
      EXPECT_NE(it, cells.end()) << line;
      // The leftmost cell goes into the lowest four bits: "J#......" becomes 0x1 | 0xF << 4 =
      // 0xF1.
      if (it != cells.end()) v |= it->second << (4 * c);
    }
    // The high half comes first, so row r of glyph g is at words 32 * g + 2 * r and the one after
    // it.
    words.push_back(static_cast<std::uint16_t>(v >> 16));
    words.push_back(static_cast<std::uint16_t>(v & 0xFFFF));
  }
  return words;
}

// The bitmaps for each zoom must exist before a test asks for them, and the returned font is
// const, so they are all built here, once, on the first call.
const Font& font() {
  static const Font f = [] {
    Font built;
    for (unsigned z = 1; z <= util::MAX_ZOOM; ++z) built.create_zoomed_font(z);
    return built;
  }();
  return f;
}

TEST(BitmapFont, StoredTableDecodesToTheGlyphSource) {
  const auto source = read_glyph_source();
  // 96 glyphs of 16 rows with two words each make 3072. The test stops here on a wrong size, for
  // instance when the source could not be opened.
  ASSERT_EQ(source.size(), 3072u);
  EXPECT_EQ(font().glyphs(), source);
}

TEST(BitmapFont, EveryGlyphHasFullCellsSoItReadsAtZoomOne) {
  // At zoom 1 a cell made of one or two adjacent triangles is dark, so a glyph drawn only with
  // such cells would vanish. Glyph 0 is included because it stands in for characters the font
  // lacks.
  for (unsigned g = 0; g < util::NGLYPHS; ++g) {
    auto rows = font().zoomed_glyph(1, g);
    bool lit = false;
    for (auto row : rows) lit = lit || row != 0;
    EXPECT_TRUE(lit) << "glyph " << g;
  }
}

TEST(BitmapFont, DecompressLiteralsAndCopies) {
  // The entries D are running sums of the deltas modulo 65536, starting from D[0] = 0. The deltas
  // left at zero repeat the last sum, so D[3] to D[64] are all 0x1004.
  std::array<std::uint16_t, 64> deltas{};
  deltas[0] = 5;       // D[1] = 5
  deltas[1] = 0xFFFF;  // D[2] = 4, wrapping
  deltas[2] = 0x1000;  // D[3] = 0x1004
  // In these cases '!' to 'a' are literals for D[0] to D[64]. From 'b' on, a byte is a copy whose
  // count is its code less 95, and the next byte less 32 is the distance back. So "~!" copies 126
  // - 95 = 31 words from distance 1, which with the literal before it gives 32 fives.
  struct Case {
    std::string_view codewords;
    std::vector<std::uint16_t> want;
  } cases[] = {
      {"", {}},
      {"!\"#$", {0, 5, 4, 0x1004}},
      {"aa", {0x1004, 0x1004}},        // D[64], the last entry
      {"\"#b\"", {5, 4, 5, 4, 5}},     // count 3 from distance 2 repeats the pattern
      {"\"~!", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
      {"\"#$b#", {5, 4, 0x1004, 5, 4, 0x1004}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Font::decompress(deltas, c.codewords), c.want) << c.codewords;
}

TEST(BitmapFontDeathTest, DecompressRejectsBytesOutsideTheCode) {
  std::array<std::uint16_t, 64> deltas{};
  // The space and 0x7f are the bytes just outside the range '!' to '~', so they test both ends of
  // the check.
  EXPECT_DEATH(Font::decompress(deltas, "!! "), "unexpected codeword");
  EXPECT_DEATH(Font::decompress(deltas, "!\x7f"), "unexpected codeword");
  EXPECT_DEATH(Font::decompress(deltas, "!b"), "assertion failed");   // copy code at the end
  // The last byte asks for distance 2, but '!' has produced only one word.
  EXPECT_DEATH(Font::decompress(deltas, "!b\""), "assertion failed"); // before the output
}

// A glyph from pictures of its rows in the notation of the glyph source.
std::vector<std::uint16_t> rows_of(std::initializer_list<std::string_view> pictures) {
  // The question marks hold the places of values that have no symbol. Pictures must use the other
  // characters only and be at most eight cells wide, or the value or the shift below is wrong.
  const std::string_view notation = ".JLv7>??F?<?^";  // index = cell value; '#' is 0xF
  std::vector<std::uint16_t> words;
  for (auto picture : pictures) {
    std::uint32_t v = 0;
    // Cells missing from a short picture stay empty: "##.#" gives 0xF0FF.
    for (unsigned c = 0; c < picture.size(); ++c)
      v |= (picture[c] == '#' ? 0xFu : static_cast<unsigned>(notation.find(picture[c]))) << (4 * c);
    words.push_back(static_cast<std::uint16_t>(v >> 16));
    words.push_back(static_cast<std::uint16_t>(v));
  }
  return words;
}

TEST(BitmapFont, PolygonsFollowTheCells) {
  // A polygon lists left and right x at the top, the top y, left and right x at the middle, left
  // and right x at the bottom, then the bottom y, in half cells. "J#" in the first row runs from
  // 2..4 at y 0 through 1..4 to 0..4 at y 2. With only one middle line, a polygon cannot hold two
  // slanted rows, while equal full rows can share one, as y 4 to 10 does in the first case.
  struct Case {
    const char* name;
    std::vector<std::uint16_t> rows;
    std::vector<FontPolygon> want;
  } cases[] = {
      {"equal full rows merge",
       rows_of({"........", "..##....", "########", "########", "########", "#.......", "........"}),
       {{4, 8, 2, 4, 8, 4, 8, 4}, {0, 16, 4, 0, 16, 0, 16, 10}, {0, 2, 10, 0, 2, 0, 2, 12}}},
      {"rows with half cells never merge",
       rows_of({"J#......", "J#......"}),
       {{2, 4, 0, 1, 4, 0, 4, 2}, {2, 4, 2, 1, 4, 0, 4, 4}}},
      {"full cells join", rows_of({"##.#"}), {{0, 4, 0, 0, 4, 0, 4, 2}, {6, 8, 0, 6, 8, 6, 8, 2}}},
      {"a slant opened and closed", rows_of({"7L......"}), {{0, 2, 0, 1, 3, 2, 4, 2}}},
      {"upper-left half alone", rows_of({"F......."}), {{0, 2, 0, 0, 1, 0, 0, 2}}},
      {"lower-left half alone", rows_of({"..L....."}), {{4, 4, 0, 4, 5, 4, 6, 2}}},
      {"rounded bar", rows_of({"J#####L."}), {{2, 12, 0, 1, 13, 0, 14, 2}}},
      {"notches split shapes", rows_of({"#<#", ".v."}),
       {{0, 4, 0, 0, 3, 0, 4, 2}, {4, 6, 0, 4, 6, 4, 6, 2}, {2, 2, 2, 2, 3, 2, 4, 4},
        {4, 4, 2, 3, 4, 2, 4, 4}}},
      {"the last cell closes the shape", rows_of({"......7#"}), {{12, 16, 0, 13, 16, 14, 16, 2}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Font::calculate_polygons(c.rows, util::NCOLUMNS), c.want) << c.name;
  // Fewer columns: cells beyond them are not looked at.
  EXPECT_EQ(Font::calculate_polygons(rows_of({"#######"}), 2),
            (std::vector<FontPolygon>{{0, 4, 0, 0, 4, 0, 4, 2}}));
}

TEST(BitmapFont, ZoomedCellsFollowTheTriangles) {
  // One 3 by 3 block per cell value, rows top to bottom.
  const std::map<char, std::array<std::string_view, 3>> blocks = {
      {'.', {"...", "...", "..."}}, {'#', {"###", "###", "###"}}, {'J', {"...", "..#", ".##"}},
      {'L', {"...", "#..", "##."}}, {'7', {".##", "..#", "..."}}, {'F', {"##.", "#..", "..."}},
      {'>', {".##", "..#", ".##"}}, {'<', {"##.", "#..", "##."}}, {'v', {"...", "#.#", "###"}},
      {'^', {"###", "#.#", "..."}},
  };
  const std::string_view order = ".#JL7F><v^";
  // Entry k here is the value of character k in the order above; the two must be changed together.
  const std::array<unsigned, 10> values = {0x0, 0xF, 0x1, 0x2, 0x4, 0x8, 0x5, 0xA, 0x3, 0xC};
  const auto& glyphs = font().glyphs();
  for (std::size_t k = 0; k < order.size(); ++k) {
    // Find the cell value somewhere in the font and check its block at zoom 3 and 1.
    bool found = false;
    for (unsigned g = 0; g < util::NGLYPHS && !found; ++g) {
      for (unsigned r = 0; r < util::NROWS && !found; ++r) {
        const std::uint32_t v = (std::uint32_t{glyphs[32 * g + 2 * r]} << 16) | glyphs[32 * g + 2 * r + 1];
        for (unsigned c = 0; c < util::NCOLUMNS && !found; ++c) {
          if (((v >> (4 * c)) & 0xF) != values[k]) continue;
          // One occurrence is enough, and the flag ends all three loops once its checks have run.
          found = true;
          auto z3 = font().zoomed_glyph(3, g);
          for (unsigned w = 0; w < 3; ++w) {
            std::string got;
            // Bit 0 is the leftmost pixel. At zoom 3 the cell in row r and column c fills bitmap
            // rows 3 * r to 3 * r + 2 and bits 3 * c to 3 * c + 2.
            for (unsigned u = 0; u < 3; ++u) got += (z3[3 * r + w] >> (3 * c + u)) & 1 ? '#' : '.';
            EXPECT_EQ(got, blocks.at(order[k])[w]) << "cell " << order[k] << " row " << w;
          }
          // The blocks above leave pixels on a triangle's slanted edge dark. At zoom 1 the cell's
          // only pixel lies on that edge, so of the values tried here only 0xF lights it.
          const bool lit1 = (font().zoomed_glyph(1, g)[r] >> c) & 1;
          EXPECT_EQ(lit1, values[k] == 0xF) << "cell " << order[k] << " at zoom 1";
        }
      }
    }
    EXPECT_TRUE(found) << "cell " << order[k] << " is used by no glyph";
  }
}

TEST(BitmapFont, ZoomedBitmapsAreBuiltOncePerZoom) {
  // The shared font already has every zoom, so the empty start can only be seen on a new one.
  Font f;
  EXPECT_TRUE(f.pixels().empty());
  f.create_zoomed_font(2);
  // The list is indexed by zoom, so building zoom 2 first makes three entries, with 0 and 1 left
  // empty.
  ASSERT_EQ(f.pixels().size(), 3u);
  EXPECT_TRUE(f.pixels()[0].empty());
  EXPECT_TRUE(f.pixels()[1].empty());
  EXPECT_EQ(f.pixels()[2].size(), 96u * 32);
  const auto* built = f.pixels()[2].data();
  f.create_zoomed_font(2);
  EXPECT_EQ(f.pixels()[2].data(), built);
  f.create_zoomed_font(1);
  EXPECT_EQ(f.pixels()[1].size(), 96u * 16);
  // Filling in a smaller zoom later must leave the existing bitmaps where they are.
  EXPECT_EQ(f.pixels()[2].data(), built);
  EXPECT_DEATH(f.create_zoomed_font(0), "zoom > 0");
  EXPECT_DEATH(f.create_zoomed_font(5), "zoom <= MAX_ZOOM");
}

using Vertices = std::vector<util::ShadedVertex>;

// Glyph drawing accepts only a GL_TRIANGLES builder. The vertices are read straight from it, so no
// window or captured frame is needed.
Vertices drawn(auto&& draw) {
  util::ShadedPrimBuilder d(GL_TRIANGLES);
  draw(d);
  return d.vertices;
}

// The colour must match the one passed to draw_string below, since the comparison includes
// colours.
Vertices glyph_at(unsigned glyph, float x, float y, float zoom) {
  return drawn([&](auto& d) { font().draw_glyph(d, x, y, zoom, glyph, util::RGB(1, 2, 3)); });
}

Vertices concat(Vertices a, const Vertices& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Floats are compared exactly and in order, so equal shapes with their triangles in another order
// count as different.
bool same(const Vertices& a, const Vertices& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].r != b[i].r || a[i].g != b[i].g ||
        a[i].b != b[i].b || a[i].a != b[i].a)
      return false;
  return true;
}

TEST(BitmapFont, StringsAdvanceByCharacterCellsFromTheirAnchor) {
  const unsigned A = 'A' - 32, B = 'B' - 32;
  // A character is 8 * zoom wide. "AB" at zoom 2 is 32 wide, so with the anchor at 100 it starts
  // at 100, 100 - 16 = 84 or 100 - 32 = 68. Spaces and tabs move the pen by one cell and add no
  // vertices.
  struct Case {
    Alignment alignment;
    std::string_view text;
    float zoom;
    Vertices want;
  } cases[] = {
      {Alignment::LeftAligned, "AB", 2, concat(glyph_at(A, 100, 7, 2), glyph_at(B, 116, 7, 2))},
      {Alignment::Centered, "AB", 2, concat(glyph_at(A, 84, 7, 2), glyph_at(B, 100, 7, 2))},
      {Alignment::RightAligned, "AB", 2, concat(glyph_at(A, 68, 7, 2), glyph_at(B, 84, 7, 2))},
      {Alignment::LeftAligned, " A\tB", 1, concat(glyph_at(A, 108, 7, 1), glyph_at(B, 124, 7, 1))},
      // Characters, not bytes: the accented letter takes one cell and draws glyph 0.
      {Alignment::RightAligned, "\xc3\xa9~", 1, concat(glyph_at(0, 84, 7, 1), glyph_at('~' - 32, 92, 7, 1))},
      {Alignment::Centered, "\x7f\x01", 1, concat(glyph_at(0, 92, 7, 1), glyph_at(0, 100, 7, 1))},
      {Alignment::LeftAligned, "\xe3\x80\x80\xc2\x85\xc2\xa0\xe2\x80\x8a", 1, {}}, // Unicode spaces
      {Alignment::LeftAligned, "", 1, {}},
  };
  for (const auto& c : cases) {
    auto got = drawn([&](auto& d) {
      font().draw_string(d, 100, 7, c.zoom, c.alignment, c.text, util::RGB(1, 2, 3));
    });
    EXPECT_TRUE(same(got, c.want)) << c.text << " aligned " << static_cast<int>(c.alignment);
  }
  // Without this, an empty glyph 0 would let the fallback cases above pass with nothing drawn.
  EXPECT_FALSE(glyph_at(0, 0, 0, 1).empty());
  // U+180E is not skipped like the spaces above but draws the fallback glyph.
  EXPECT_TRUE(same(drawn([&](auto& d) { font().draw_char(d, 5, 6, 1, U'\u180E', util::RGB(1, 2, 3)); }),
                   glyph_at(0, 5, 6, 1)));
}

struct Point {
  float x, y;
  std::uint8_t level_colour;
};

TEST(BitmapFont, GlyphTrianglesByShapeWithGradientColours) {
  // Zoom 2 makes one half-cell unit one pixel; the gradient runs from white at level 0
  // to black at level 32, so a vertex at level L has 255 - 255 * L / 32.
  const util::Gradient white_to_black(util::RGB(255, 255, 255), util::RGB(0, 0, 0));
  // A point is the origin (10, 20) plus the polygon's units, and its colour drops the fraction of
  // the part taken away: level 2 gives 255 - 15 = 240. The middle point of a slanted side lies an
  // eighth of a pixel inward, so unit 11 in 'D' gives 20.875. Flat sides need no middle point,
  // which makes two triangles with both sides flat, three with one and four with none.
  struct Case {
    char ch;  // its first polygon is checked
    std::vector<Point> want;
  } cases[] = {
      {'|',  // both sides flat: {6, 10, 2, 6, 10, 6, 10, 30}
       {{16, 22, 240}, {20, 22, 240}, {20, 50, 16}, {16, 22, 240}, {20, 50, 16}, {16, 50, 16}}},
      {'D',  // left side flat: {0, 10, 4, 0, 11, 0, 12, 6}
       {{10, 24, 224}, {20, 24, 224}, {20.875f, 25, 216}, {10, 24, 224}, {20.875f, 25, 216},
        {10, 26, 208}, {20.875f, 25, 216}, {22, 26, 208}, {10, 26, 208}}},
      {'4',  // right side flat: {8, 12, 4, 7, 12, 6, 12, 6}
       {{18, 24, 224}, {22, 24, 224}, {17.125f, 25, 216}, {22, 24, 224}, {22, 26, 208},
        {17.125f, 25, 216}, {17.125f, 25, 216}, {22, 26, 208}, {16, 26, 208}}},
      {'A',  // neither: {6, 8, 4, 5, 9, 4, 10, 6}
       {{16, 24, 224}, {18, 24, 224}, {18.875f, 25, 216}, {16, 24, 224}, {18.875f, 25, 216},
        {15.125f, 25, 216}, {15.125f, 25, 216}, {18.875f, 25, 216}, {20, 26, 208},
        {15.125f, 25, 216}, {20, 26, 208}, {14, 26, 208}}},
  };
  for (const auto& c : cases) {
    auto got = drawn([&](auto& d) { font().draw_char(d, 10, 20, 2, c.ch, white_to_black); });
    // Later polygons of the glyph may add vertices, so only a minimum is asked for; it also keeps
    // the indexing below in range.
    ASSERT_GE(got.size(), c.want.size()) << c.ch;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const auto& v = got[i];
      const auto& w = c.want[i];
      EXPECT_EQ(v.x, w.x) << c.ch << " vertex " << i;
      EXPECT_EQ(v.y, w.y) << c.ch << " vertex " << i;
      EXPECT_EQ(v.r, w.level_colour) << c.ch << " vertex " << i;
      EXPECT_EQ(v.g, w.level_colour) << c.ch << " vertex " << i;
      EXPECT_EQ(v.a, 255) << c.ch << " vertex " << i;
    }
  }
  // A plain colour keeps its alpha on every vertex.
  for (const auto& v : drawn([&](auto& d) { font().draw_char(d, 0, 0, 1.5f, 'W', util::RGBA(9, 8, 7, 6)); }))
    EXPECT_TRUE(v.r == 9 && v.g == 8 && v.b == 7 && v.a == 6);
}

TEST(BitmapFontDeathTest, DrawingNeedsATriangleBuilderAndAPositiveZoom) {
  // Each call below breaks just one condition, so the message shows which check stopped it.
  util::ShadedPrimBuilder lines(GL_LINES), triangles(GL_TRIANGLES);
  EXPECT_DEATH(font().draw_glyph(lines, 0, 0, 1, 33, util::RGB(0, 0, 0)), "GL_TRIANGLES");
  EXPECT_DEATH(font().draw_glyph(triangles, 0, 0, 0, 33, util::RGB(0, 0, 0)), "zoom > 0");
}

} // namespace
