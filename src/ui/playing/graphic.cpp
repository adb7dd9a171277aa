#include "ui/playing/graphic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "format/obj.hpp"
#include "format/pointer.hpp"
#include "ui/common.hpp"
#include "ui/playing/console.hpp"

namespace ui::playing {

namespace {

using format::BGALayer;
using format::ObjKind;
using util::RGB;
using util::RGBA;

constexpr unsigned SCREENW = 800;
constexpr unsigned SCREENH = 600;
constexpr int JUDGELINE = 530;  // the y of a note being judged now
// At speed 1.0 a measure takes 400 pixels, so this is 500 pixels, from JUDGELINE up to y 30, where
// the top band ends. Changing one of these numbers alone breaks that match.
constexpr double WINDOW = 1.25;  // measures of ActualPos shown at speed 1.0
constexpr util::Color PANEL = RGBA(64, 64, 64, 255);
constexpr util::Color BAR = RGBA(192, 192, 192, 255);
constexpr util::Color TEXT = RGB(0, 0, 0);
constexpr unsigned PROGRESS_GLYPH = 95;  // the glyph of code 127

// The screen row of a location, `toppos` being the position at the judgement line: 400
// pixels a measure at speed 1. Multiplied in this order; (pos - toppos) * (speed * 400)
// rounds some rows a pixel apart.
int row_of(const format::ObjLoc& loc, double toppos, double playspeed) {
  return JUDGELINE - static_cast<int>((loc.pos - toppos) * playspeed * 400.0);
}

// snprintf returns the full length even when it cuts the text, so a format must stay below 48
// characters. The clock text needs at most 22.
void append_printf_u(std::string& out, const char* format, unsigned a, unsigned b, unsigned c, unsigned d) {
  char buf[48];
  const int n = std::snprintf(buf, sizeof buf, format, a, b, c, d);
  out.append(buf, static_cast<std::size_t>(n));
}

} // namespace

std::optional<std::string> result_text(const engine::Player& player) {
  if (player.opts.mode != ui::Mode::PlayMode) return std::nullopt;
  const bool notes_ahead = player.cur.find_next_of_type([](const format::Obj& obj) {
    return obj.data.is_visible() || obj.data.is_lnstart() || obj.data.is_lndone();
  }).has_value();
  if (notes_ahead) return std::nullopt;
  if (player.gauge < player.survival) return std::string("YOU FAILED!\n");
  using engine::Grade;
  auto count = [&](Grade g) { return player.gradecounts[static_cast<std::size_t>(g)]; };
  char buf[256];
  const int n = std::snprintf(buf, sizeof buf,
                              "*** CLEARED! ***\n"
                              "COOL  %4u    GREAT %4u    GOOD  %4u\n"
                              "BAD   %4u    MISS  %4u    MAX COMBO %u\n"
                              "SCORE %07u (max %07d)\n",
                              count(Grade::COOL), count(Grade::GREAT), count(Grade::GOOD), count(Grade::BAD),
                              count(Grade::MISS), player.bestcombo, static_cast<unsigned>(player.score),
                              static_cast<int>(player.infos.maxscore));
  return std::string(buf, static_cast<std::size_t>(n));
}

void GraphicDisplay::LongNoteTracker::move_to(const std::shared_ptr<const format::Timeline>& timeline,
                                              std::size_t index) {
  // Holding the shared pointer keeps the old timeline alive, so a new one cannot reuse its address
  // and pass for it. A change restarts at index 0, with no lane inside.
  if (timeline != timeline_) {
    timeline_ = timeline;
    index_ = 0;
    inside_.fill(false);
  }
  const std::vector<format::Obj>& objs = timeline_->objs;
  index = std::min(index, objs.size());
  // Starts and ends alternate on a lane, beginning with a start; only invisible notes
  // lie between them. So crossing a start forwards (an end backwards) enters a long note.
  for (; index_ < index; ++index_) {
    // inside_ holds the state just before objs[index_]. With a start at 3 and its end at 7, moving
    // from 0 to 5 sets the lane, and moving on to 8 clears it.
    const format::ObjData& data = objs[index_].data;
    if (data.is_lnstart() || data.is_lndone()) inside_[data.object_lane()->value] = data.is_lnstart();
  }
  for (; index_ > index; --index_) {
    // Undoes the object just behind index_: from 8 back to 5 crosses the end at 7 and sets the
    // lane again.
    const format::ObjData& data = objs[index_ - 1].data;
    if (data.is_lnstart() || data.is_lndone()) inside_[data.object_lane()->value] = data.is_lndone();
  }
}

util::Result<GraphicDisplay> GraphicDisplay::create(const ui::Options& opts, const engine::KeySpec& keyspec,
                                                    Screen screen, util::Font font,
                                                    std::vector<engine::ImageResource> imgres) {
  QV_TRY(layout, build_lane_styles(keyspec));
  util::Texture sprite = create_sprite(opts, layout.leftmost, layout.rightmost, layout.styles);
  // Reads the image slots, so it must run before they are moved into the constructor call below.
  QV_TRY(lastbga, BGARenderState::create(imgres));
  return GraphicDisplay(std::move(screen), std::move(sprite), std::move(font), std::move(imgres),
                        std::move(layout), std::move(lastbga));
}

// The initializers read layout_, as the layout parameter has been moved from by then; this needs
// layout_ declared before bgax_. With panels at 165 and 635, bgax_ is 165 + (635 - 165 - 256) / 2
// = 272.
GraphicDisplay::GraphicDisplay(Screen screen, util::Texture sprite, util::Font font,
                               std::vector<engine::ImageResource> imgres, LaneLayout layout,
                               BGARenderState lastbga)
    : screen_(std::move(screen)),
      sprite_(std::move(sprite)),
      font_(std::move(font)),
      imgres_(std::move(imgres)),
      layout_(std::move(layout)),
      // Unsigned on purpose: a gap narrower than 256 pixels wraps the corner far off the
      // screen, so no background image shows.
      bgax_(layout_.leftmost + (layout_.rightmost.value_or(SCREENW) - layout_.leftmost - 256) / 2),
      lastbga_(std::move(lastbga)) {
  for (const auto& [lane, style] : layout_.styles) style_of_[lane.value] = style;
}

// Limits count from the grade's own time, so meeting the same grade on later frames extends
// nothing; an expired limit is set from the old time and dropped again in the same call. A limit
// still set on return is not below player.now, which add_bars_and_grade needs for its unsigned
// subtraction.
void GraphicDisplay::update_timers(const engine::Player& player) {
  if (player.lastgrade) {
    const auto [grade, t] = *player.lastgrade;
    auto extend = [](std::optional<std::uint32_t>& limit, std::uint32_t until) {
      limit = limit ? std::max(*limit, until) : until;
    };
    if (grade == engine::Grade::MISS) extend(poorlimit_, t + 600);
    extend(gradelimit_, t + 700);
  }
  if (poorlimit_ && *poorlimit_ < player.now) poorlimit_.reset();
  if (gradelimit_ && *gradelimit_ < player.now) gradelimit_.reset();
}

void GraphicDisplay::render(const engine::Player& player) {
  update_timers(player);
  lastbga_.update(player.bga, imgres_);
  screen_.clear();

  if (player.opts.bga != ui::Bga::NoBga) {
    const float x = static_cast<float>(bgax_), y = static_cast<float>(bgay_);
    if (poorlimit_) {
      lastbga_.render(screen_, {BGALayer::PoorBGA}, x, y);
    } else {
      lastbga_.render(screen_, {BGALayer::Layer1, BGALayer::Layer2, BGALayer::Layer3}, x, y);
    }
  }

  screen_.draw_shaded([&](util::ShadedPrimBuilder& b) {
    const auto leftmost = static_cast<float>(layout_.leftmost);
    b.rect(0, 30, leftmost, 520, PANEL);
    if (layout_.rightmost) b.rect(static_cast<float>(*layout_.rightmost), 30, SCREENW, 520, PANEL);
    for (const auto& [lane, style] : layout_.styles) style.clear_back(b);
  });

  const format::Pointer& top = player.cur;
  // A copy, because seek moves the pointer. At speed 2.0 it goes 0.625 measures ahead, which at
  // 800 pixels a measure is again 500 pixels.
  format::Pointer bottom = player.cur;
  bottom.seek(format::ObjAxis::ActualPos, WINDOW / player.playspeed);

  screen_.draw_textured(sprite_, [&](util::TexturedPrimBuilder& b) { add_lane_pieces(b, player, top, bottom); });
  screen_.draw_shaded([&](util::ShadedPrimBuilder& b) { add_bars_and_grade(b, player, top, bottom); });
  // The bands come after the lane pieces to cover what sticks out past y 30 and 520, such as a
  // note at y 530, and before the texts that lie on them.
  screen_.draw_textured(sprite_, [](util::TexturedPrimBuilder& b) {
    b.rect_area(0, 0, SCREENW, 30, 0, 0, SCREENW, 30);
    b.rect_area(0, 520, SCREENW, SCREENH, 0, 520, SCREENW, SCREENH);
  });
  screen_.draw_shaded([&](util::ShadedPrimBuilder& b) { add_texts(b, player); });

  screen_.swap_buffers();
}

void GraphicDisplay::add_lane_pieces(util::TexturedPrimBuilder& b, const engine::Player& player,
                                     const format::Pointer& top, const format::Pointer& bottom) {
  const double toppos = top.loc.pos;

  // Lanes of one side never overlap. The two sides can, where a left side narrower than
  // its 165-pixel panel is centred over right lanes reaching into that panel; only there
  // does drawing every held lane's back first and then the objects of all lanes in
  // timeline order differ from lane-by-lane drawing (a later lane's back no longer
  // hides an earlier lane's notes).
  for (const auto& [lane, style] : layout_.styles) {
    if (player.key_pressed(lane)) style.render_pressed_back(b);
  }

  // While the chart scrolls backwards the objects between the cursor and where it
  // turned have been passed already.
  const format::Pointer& start = player.reverse ? *player.reverse : top;
  longnotes_.move_to(player.timeline, start.index);
  walk_.fill({});
  const std::vector<format::Obj>& objs = player.timeline->objs;
  const std::size_t end = std::min(bottom.index, objs.size());
  for (std::size_t i = start.index; i < end; ++i) {
    const format::Obj& obj = objs[i];
    if (!obj.data.is_lane_object()) continue;
    const format::Lane lane = *obj.data.object_lane();
    const std::optional<LaneStyle>& style = style_of_[lane.value];
    if (!style) continue;
    LaneWalk& walk = walk_[lane.value];
    const int y = row_of(obj.loc, toppos, player.playspeed);
    switch (obj.data.kind()) {
    case ObjKind::Visible:
      style->render_note(b, static_cast<unsigned>(y - 5), static_cast<unsigned>(y));
      break;
    case ObjKind::LNStart:
      walk.nextbottom = y;
      break;
    case ObjKind::LNDone:
      // Without a start in the window the long note began below it.
      style->render_note(b, static_cast<unsigned>(y), static_cast<unsigned>(walk.nextbottom.value_or(520)));
      walk.nextbottom.reset();
      walk.ended = true;
      break;
    case ObjKind::Bomb:
      style->render_bomb(b, static_cast<unsigned>(y - 5), static_cast<unsigned>(y));
      break;
    default:
      break;
    }
  }
  for (const auto& [lane, style] : layout_.styles) {
    const LaneWalk& walk = walk_[lane.value];
    if (walk.nextbottom) {
      // Starts in the window and ends above it.
      style.render_note(b, 30, static_cast<unsigned>(*walk.nextbottom));
    } else if (!walk.ended && longnotes_.inside(lane)) {
      // Began before the window and ends beyond it.
      style.render_note(b, 30, 520);
    }
  }
}

void GraphicDisplay::add_bars_and_grade(util::ShadedPrimBuilder& b, const engine::Player& player,
                                        const format::Pointer& top, const format::Pointer& bottom) const {
  const auto leftmost = static_cast<float>(layout_.leftmost);
  const std::vector<format::Obj>& objs = player.timeline->objs;
  const std::size_t end = std::min(bottom.index, objs.size());
  for (std::size_t i = top.index; i < end; ++i) {
    if (!objs[i].data.is_measurebar()) continue;
    const auto y = static_cast<float>(row_of(objs[i].loc, top.loc.pos, player.playspeed));
    b.rect(0, y, leftmost, y + 1, BAR);
    if (layout_.rightmost) b.rect(static_cast<float>(*layout_.rightmost), y, SCREENW, y + 1, BAR);
  }

  if (!gradelimit_ || !player.lastgrade) return;
  const float x = static_cast<float>(layout_.leftmost / 2);
  // The texts slide down 20 pixels in the first 300 ms, then rest for 400 ms.
  const std::uint32_t left = *gradelimit_ - player.now;
  const float y = 300.0f - static_cast<float>(std::max<std::uint32_t>(left, 400) - 400) / 15.0f;
  const GradeStyle& grade = GRADES[static_cast<std::size_t>(player.lastgrade->first)];
  font_.draw_string(b, x, y - 40, 2, util::Alignment::Centered, grade.name, grade.gradient);
  if (player.lastcombo >= 2) {
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "%u COMBO", player.lastcombo);
    font_.draw_string(b, x, y - 12, 1, util::Alignment::Centered, std::string_view(buf, static_cast<std::size_t>(n)),
                      util::Gradient(RGB(255, 255, 255), RGB(128, 128, 128)));
  }
  if (player.opts.mode != ui::Mode::PlayMode) {
    font_.draw_string(b, x, y + 2, 1, util::Alignment::Centered, "(AUTO)",
                      util::Gradient(RGB(192, 192, 192), RGB(64, 64, 64)));
  }
}

void GraphicDisplay::add_texts(util::ShadedPrimBuilder& b, const engine::Player& player) {
  const unsigned leftmost = layout_.leftmost;
  auto text = [&](float x, float y, float zoom) {
    font_.draw_string(b, x, y, zoom, util::Alignment::LeftAligned, text_, TEXT);
    text_.clear();
  };
  text_.clear();

  char buf[24];
  const int n = std::snprintf(buf, sizeof buf, "SCORE %07u", static_cast<unsigned>(player.score));
  text_.append(buf, static_cast<std::size_t>(n));
  text(10, 8, 1);

  format::append_fixed_decimal(text_, player.nominal_playspeed(), 1, 4);
  text_ += 'x';
  text(5, SCREENH - 78, 2);

  const std::uint32_t elapsed = player.now - player.origintime;
  const std::uint32_t seconds = truncate_u32(player.duration);
  append_printf_u(text_, "%02u:%02u / %02u:%02u", elapsed / 60000, elapsed / 1000 % 60, seconds / 60, seconds % 60);
  text(static_cast<float>(leftmost) - 94, SCREENH - 35, 1);

  text_ += '@';
  format::append_fixed_decimal(text_, player.cur.loc.vpos, 4, 9);
  text(95, SCREENH - 62, 1);

  text_ += "BPM ";
  format::append_fixed_decimal(text_, player.bpm.value, 2, 6);
  text(95, SCREENH - 78, 1);

  // A chart shorter than a millisecond counts as played through.
  const std::uint32_t duration_ms = truncate_u32(player.duration * 1000.0);
  const std::uint32_t progress = duration_ms == 0 ? leftmost : std::min(leftmost, elapsed * leftmost / duration_ms);
  font_.draw_glyph(b, static_cast<float>(progress + 6), SCREENH - 52, 1, PROGRESS_GLYPH, RGB(64, 64, 64));

  if (player.opts.mode != ui::Mode::PlayMode) return;
  // The bar's end ripples with the chart position and pulses red below survival.
  const double r = std::fmod(std::floor(player.cur.loc.vpos * 160.0), 40.0);
  const std::int64_t w = std::int64_t{player.gauge} * 400 / engine::MAXGAUGE - static_cast<std::int64_t>(r);
  const std::int64_t right = player.gauge >= 0 && w >= 5 ? 4 + std::min<std::int64_t>(w, 360) : 9;
  const util::Color colour =
      player.gauge >= player.survival ? RGBA(192, 0, 0, 255)
                                      : RGBA(static_cast<std::uint8_t>(192 - static_cast<int>(4 * r)), 0, 0, 255);
  b.rect(4, SCREENH - 12, static_cast<float>(right), SCREENH - 4, colour);
}

void GraphicDisplay::show_result(const engine::Player& player) const {
  if (std::optional<std::string> text = result_text(player)) print_stdout(*text, "result");
}

} // namespace ui::playing
