#include "quorvane/play_task.hpp"

#include <SDL_mixer.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/input.hpp"
#include "engine/player.hpp"
#include "engine/resource.hpp"
#include "ext/escape_watch.hpp"
#include "ext/platform.hpp"
#include "format/obj.hpp"
#include "ui/common.hpp"
#include "ui/init.hpp"
#include "ui/loading.hpp"
#include "ui/playing/console.hpp"
#include "ui/playing/display.hpp"
#include "ui/playing/graphic.hpp"
#include "ui/screen.hpp"
#include "util/bmfont.hpp"

namespace quorvane {

namespace {

engine::KeyMap keymap_or_die(const engine::KeySpec& keyspec) {
  util::Result<engine::KeyMap> keymap = engine::read_keymap(keyspec, engine::process_env);
  if (!keymap) ui::die(keymap.error());
  return std::move(keymap).value();
}

} // namespace

ui::loading::LoadedResources load_resources(const format::bms::Bms& bms, const ui::Options& opts,
                                            const ui::loading::ProgressCallback& progress, ui::Ticker& ticker,
                                            const std::function<void()>& at_exit, const engine::Clock& clock) {
  const std::uint32_t t0 = clock();
  ui::loading::LoadedResources res = ui::loading::load_resource(bms, opts, progress);
  if (opts.showinfo) {
    // The last state is always shown, however recently the ticker fired.
    ticker.reset();
    progress(std::nullopt);
  }
  // Busy on purpose: the event queue stays drained and Escape still quits.
  while (static_cast<std::uint32_t>(clock() - t0) < MIN_LOADING_MS) ui::check_exit(at_exit);
  return res;
}

void run_main_loop(engine::Player& player, ui::playing::Display& display) {
  while (player.tick()) display.render(player);
}

void play_task(util::Receiver<PlayMessage> receiver) {
  PlayMessage message = std::move(receiver).recv();
  ui::Options opts = std::move(message.opts);
  format::bms::Bms bms = std::move(message.bms);
  const format::TimelineInfo infos = message.infos;
  engine::KeySpec keyspec = std::move(message.keyspec);
  const bool exclusive = opts.is_exclusive();
  const bool showinfo = opts.showinfo;

  // Ctrl-C and SIGTERM then end play as Escape does, also in sound-only mode, which has no
  // window to press it in.
  ext::platform::catch_quit_signals();
  // In exclusive mode the console carries the status line; leave it blank on the way out,
  // also when the watchdog has to end a run that a library call keeps from quitting.
  ext::platform::start_quit_watchdog(exclusive ? ui::update_line_bytes("") : std::string());
  ui::init_audio();
  // Joystick events reach the player only while this stays open; it closes last.
  std::optional<ui::Joystick> joystick;
  if (opts.joystick) joystick = ui::init_joystick(*opts.joystick);

  // Built in every mode, also without a window: cheap, and the displays expect it.
  util::Font font;
  font.create_zoomed_font(1);
  font.create_zoomed_font(2);

  std::optional<ui::Screen> screen;
  engine::KeyMap keymap;
  if (opts.has_screen()) {
    screen.emplace(ui::init_video(exclusive, opts.fullscreen));
    // Without it, Escape is only a quit for as long as this thread polls. Best effort: the
    // window works the same without.
    (void)ext::watch_escape(ext::platform::note_quit_request);
    // After the window opens: SDL 1.2 knows its key names only from then on.
    keymap = keymap_or_die(keyspec);
  }

  const auto at_exit = ext::platform::say_farewell;
  ui::Ticker ticker;

  // Exclusive mode reports on the console (its small window stays empty while loading);
  // otherwise the loading screen is drawn before and after its stage image.
  std::optional<ui::loading::LoadingScene> scene;
  ui::loading::ProgressCallback progress = [](std::optional<std::string_view>) {};
  if (exclusive) {
    if (showinfo) {
      ui::loading::show_stagefile_noscreen(bms, infos, keyspec, opts);
      progress = [&](std::optional<std::string_view> path) {
        ui::loading::text_update_status(path, ticker, at_exit);
      };
    }
  } else {
    scene.emplace(bms, infos, keyspec, opts);
    scene->render(*screen, font);
    scene->load_stagefile();
    scene->render(*screen, font);
    if (showinfo) {
      progress = [&](std::optional<std::string_view> path) {
        ui::loading::graphic_update_status(path, *screen, *scene, font, ticker, at_exit);
      };
    } else {
      scene.reset();
    }
  }

  ui::loading::LoadedResources res = load_resources(bms, opts, progress, ticker, at_exit, engine::sdl_clock);
  // The callback may draw the scene: neither outlives loading.
  scene.reset();
  progress = [](std::optional<std::string_view>) {};

  const std::vector<engine::SoundResource>& sndres = res.sndres;
  const double duration = bms.timeline.duration(infos.originoffset, [&](format::bms::SoundRef sref) {
    return sndres[static_cast<std::size_t>(sref.key.value)].duration();
  });

  auto player = std::make_unique<engine::Player>(std::move(opts), std::move(bms), infos, duration,
                                                 std::move(keyspec), std::move(keymap),
                                                 std::move(res.sndres));

  std::unique_ptr<ui::playing::Display> display;
  if (screen && exclusive) {
    util::Result<ui::playing::BGAOnlyDisplay> bgaonly =
        ui::playing::BGAOnlyDisplay::create(std::move(*screen), std::move(res.imgres));
    if (!bgaonly) ui::die(bgaonly.error());
    display = std::make_unique<ui::playing::BGAOnlyDisplay>(std::move(bgaonly).value());
  } else if (screen) {
    util::Result<ui::playing::GraphicDisplay> graphic = ui::playing::GraphicDisplay::create(
        player->opts, player->keyspec, std::move(*screen), std::move(font), std::move(res.imgres));
    if (!graphic) ui::die(graphic.error());
    display = std::make_unique<ui::playing::GraphicDisplay>(std::move(graphic).value());
  } else {
    display = std::make_unique<ui::playing::TextDisplay>();
  }

  run_main_loop(*player, *display);
  display->show_result(*player);

  // Stops every sound before any chunk can be freed.
  Mix_AllocateChannels(0);
  at_exit();

  // The display first (it may hold the window), then the player with the sounds; what
  // is left here (slots, window, font) goes at the end of the scope, the joystick last.
  display.reset();
  player.reset();
}

} // namespace quorvane
