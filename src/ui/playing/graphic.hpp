#pragma once

// The play screen: background images, the lanes with notes, long notes and bombs
// scrolling down to the judgement line at y 530, bar lines, grade and combo, the status
// texts and, in play mode, the gauge; and the result printed after a finished chart.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/keyspec.hpp"
#include "engine/player.hpp"
#include "engine/resource.hpp"
#include "format/timeline.hpp"
#include "ui/options.hpp"
#include "ui/playing/bga.hpp"
#include "ui/playing/display.hpp"
#include "ui/playing/lane_style.hpp"
#include "ui/screen.hpp"
#include "util/bmfont.hpp"
#include "util/gfx.hpp"
#include "util/gl.hpp"
#include "util/result.hpp"

namespace ui::playing {

struct GradeStyle {
  std::string_view name;
  util::Gradient gradient;
};

// Indexed by Grade.
inline constexpr std::array<GradeStyle, engine::NGRADES> GRADES = {{
    {"MISS", util::Gradient(util::RGB(255, 192, 192), util::RGB(255, 64, 64))},
    {"BAD", util::Gradient(util::RGB(255, 192, 255), util::RGB(255, 64, 255))},
    {"GOOD", util::Gradient(util::RGB(255, 255, 192), util::RGB(255, 255, 64))},
    {"GREAT", util::Gradient(util::RGB(192, 255, 192), util::RGB(64, 255, 64))},
    {"COOL", util::Gradient(util::RGB(192, 192, 255), util::RGB(64, 64, 255))},
}};

// What `show_result` prints: nothing outside play mode or when notes are left ahead of
// the cursor (play was cut short), "YOU FAILED!" below the survival gauge, otherwise
// the three lines of grade counts, combo and score. Each ends with a newline.
std::optional<std::string> result_text(const engine::Player& player);

class GraphicDisplay : public Display {
public:
  // Fails with "The screen can't hold that many lanes"; the screen, the font and the
  // image slots then go with the arguments.
  static util::Result<GraphicDisplay> create(const ui::Options& opts, const engine::KeySpec& keyspec,
                                             Screen screen, util::Font font,
                                             std::vector<engine::ImageResource> imgres);

  // One whole frame: a fixed number of draw calls, one per background layer drawn and
  // one for each of panels, lane pieces, bars and grade, bands, texts and gauge.
  void render(const engine::Player& player) override;
  // The result on standard output.
  void show_result(const engine::Player& player) const override;

  // Top-left corner of the background image area, centred between the panels.
  unsigned bgax() const { return bgax_; }
  unsigned bgay() const { return bgay_; }
  const LaneLayout& layout() const { return layout_; }
  const Screen& screen() const { return screen_; }

private:
  // Whether each lane is inside a long note at an object index of one timeline. Moving
  // across an object flips only its lane, so following the window's edge as it scrolls
  // (either way) costs the objects passed, never a walk over the rest of the chart.
  class LongNoteTracker {
  public:
    void move_to(const std::shared_ptr<const format::Timeline>& timeline, std::size_t index);
    bool inside(format::Lane lane) const { return inside_[lane.value]; }

  private:
    std::shared_ptr<const format::Timeline> timeline_;
    std::size_t index_ = 0;
    std::array<bool, format::NLANES> inside_{};
  };

  GraphicDisplay(Screen screen, util::Texture sprite, util::Font font, std::vector<engine::ImageResource> imgres,
                 LaneLayout layout, BGARenderState lastbga);

  void update_timers(const engine::Player& player);
  void add_lane_pieces(util::TexturedPrimBuilder& b, const engine::Player& player, const format::Pointer& top,
                       const format::Pointer& bottom);
  void add_bars_and_grade(util::ShadedPrimBuilder& b, const engine::Player& player, const format::Pointer& top,
                          const format::Pointer& bottom) const;
  void add_texts(util::ShadedPrimBuilder& b, const engine::Player& player);

  // The screen goes last: every texture below must be deleted while its context lives.
  Screen screen_;
  util::Texture sprite_;
  util::Font font_;
  std::vector<engine::ImageResource> imgres_;
  LaneLayout layout_;
  unsigned bgax_;
  unsigned bgay_ = 172;
  std::optional<std::uint32_t> poorlimit_;
  std::optional<std::uint32_t> gradelimit_;
  BGARenderState lastbga_;
  LongNoteTracker longnotes_;

  std::array<std::optional<LaneStyle>, format::NLANES> style_of_{};  // by lane

  // Per-frame scratch, kept so that a frame allocates nothing once it has room.
  struct LaneWalk {
    std::optional<int> nextbottom;  // y of a long-note start whose end is still ahead
    bool ended = false;             // a long-note end was drawn
  };
  std::array<LaneWalk, format::NLANES> walk_{};
  std::string text_;
};

} // namespace ui::playing
