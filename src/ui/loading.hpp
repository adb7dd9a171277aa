#pragma once

// What the program shows and does between receiving a chart and starting play: the
// chart summary, the loading screen or the console block, and loading every sound and
// image the chart names with progress reports.

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/keyspec.hpp"
#include "engine/resource.hpp"
#include "engine/sound.hpp"
#include "format/bms/load.hpp"
#include "format/timeline.hpp"
#include "ui/common.hpp"
#include "ui/options.hpp"
#include "ui/screen.hpp"
#include "util/bmfont.hpp"
#include "util/gl.hpp"

namespace ui::loading {

// The longest part of a path the console progress line shows, in bytes.
inline constexpr std::size_t MAX_STATUS_PATH = 63;

struct DisplayedInfo {
  // "Level 7 | BPM 150.00? | 1 note [7KEY-LN]"
  std::string metaline;
  std::string title;
  std::string genre;
  std::string artist;
  friend bool operator==(const DisplayedInfo&, const DisplayedInfo&) = default;
};

DisplayedInfo displayed_info(const format::bms::Bms& bms, const format::TimelineInfo& infos,
                             const engine::KeySpec& keyspec);

// The graphic loading screen, always laid out for 800 by 600.
class LoadingScene {
public:
  LoadingScene(const format::bms::Bms& bms, const format::TimelineInfo& infos,
               const engine::KeySpec& keyspec, const Options& opts);

  // Loads the chart's stage image (never as a movie); a failure is a warning and leaves
  // the scene without one.
  void load_stagefile();
  // One complete frame, swapped. No status shows "loading...".
  void render(const Screen& screen, const util::Font& font,
              std::optional<std::string_view> status = std::nullopt) const;

  bool showinfo;
  std::string metaline;
  std::string title;
  std::string genre;
  std::string artist;
  // The stage image's name as the chart writes it, and the directory it resolves against.
  std::optional<std::pair<std::string, std::string>> stagefile;
  std::optional<util::Texture> stagefiletex;
};

// The information block of the window-less modes on standard error, when `showinfo` is on.
void show_stagefile_noscreen(const format::bms::Bms& bms, const format::TimelineInfo& infos,
                             const engine::KeySpec& keyspec, const Options& opts);

// Told the name of each file about to be loaded; none once loading is over.
using ProgressCallback = std::function<void(std::optional<std::string_view>)>;

struct LoadedResources {
  std::vector<engine::SoundResource> sndres;  // format::bms::MAXKEY slots, by key value
  std::vector<engine::ImageResource> imgres;  // format::bms::MAXKEY slots, by key value
};

// Every sound, then every image in key order, each reported before it is attempted; a
// file that fails is a warning and an empty slot. The #BGA compositions follow, also
// when images are off.
LoadedResources load_resource(const format::bms::Bms& bms, const Options& opts,
                              const ProgressCallback& callback);

// "Loading: " and the path cut to at most MAX_STATUS_PATH bytes of whole characters, or
// "Loading done." without a path.
std::string loading_status_text(std::optional<std::string_view> path);

// Redraws the scene with the path when the ticker fires at `now` (the SDL millisecond
// clock unless a test drives it), then lets the user quit.
template <class AtExit>
void graphic_update_status(std::optional<std::string_view> path, const Screen& screen,
                           const LoadingScene& scene, const util::Font& font, Ticker& ticker,
                           AtExit&& atexit, std::uint32_t now = SDL_GetTicks()) {
  ticker.on_tick(now, [&] { scene.render(screen, font, path); });
  check_exit(std::forward<AtExit>(atexit));
}

// Rewrites the console status line with the path when the ticker fires at `now`, then lets
// the user quit.
template <class AtExit>
void text_update_status(std::optional<std::string_view> path, Ticker& ticker, AtExit&& atexit,
                        std::uint32_t now = SDL_GetTicks()) {
  ticker.on_tick(now, [&] { update_line(loading_status_text(path)); });
  check_exit(std::forward<AtExit>(atexit));
}

} // namespace ui::loading
