/*
 * Turns a prepared chart into what the person sees while waiting and into the sounds and images
 * that play uses. displayed_info builds the summary strings once, for both the graphic scene and
 * the console block. load_resource walks the key slots and calls back before each file, which is
 * where progress is drawn and a quit request noticed. A file that can't be loaded costs a warning
 * and never stops the loading.
 */
#include "ui/loading.hpp"

#include <cstdio>
#include <new>
#include <string>
#include <variant>

#include "format/obj.hpp"
#include "util/gfx.hpp"
#include "util/std.hpp"

namespace ui::loading {

namespace {

using format::bms::Key;
using format::bms::MAXKEY;
using util::Gradient;
using util::RGB;

// The loading screen's layout, whatever the window's size.
constexpr float W = 800.0f;
constexpr float H = 600.0f;

std::string text_or_empty(const std::optional<std::string>& text) { return text.value_or(std::string()); }

// A resource too large for the memory left fails alone: its slot stays empty, and the
// chart goes on loading and plays.
template <class Load>
auto without_bad_alloc(Load&& load) -> decltype(load()) {
  // Only running out of memory becomes an error value here; any other exception still passes
  // through to the caller.
  try {
    return load();
  } catch (const std::bad_alloc&) {
    return util::Err{"out of memory"};
  }
}

// The stage image as a texture: a still image converted to the display format.
util::Result<util::Texture> stage_texture(std::string_view name, std::string_view basedir) {
  // Used in place: moved out of its result, GCC takes the image for uninitialized.
  const auto loaded = engine::load_image(name, basedir, false);
  if (!loaded) return util::Err{loaded.error()};
  const auto* image = std::get_if<engine::Image>(&loaded->value);
  // The loaded value is a variant; anything but a still image is refused, since only that has the
  // surface converted below.
  if (!image) return util::Err{"unexpected"};
  // SDL_DisplayFormat needs a video mode already set, so the window must be open before the stage
  // image is loaded.
  util::OwnedSurface converted(SDL_DisplayFormat(image->surface->get()));
  if (!converted) return util::Err{SDL_GetError()};
  return util::Texture::from_owned_surface(std::move(converted), false, false);
}

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

} // namespace

DisplayedInfo displayed_info(const format::bms::Bms& bms, const format::TimelineInfo& infos,
                             const engine::KeySpec& keyspec) {
  std::string metaline = "Level " + std::to_string(bms.meta.playlevel) + " | BPM ";
  format::append_fixed_decimal(metaline, bms.timeline.initbpm.value, 2);
  // The figure is just the starting BPM; the question mark tells that it changes during the chart.
  // A level 3 chart at a steady 120 with 2 notes on 5 keys, none long, gives "Level 3 | BPM 120.00
  // | 2 notes [5KEY]".
  if (infos.hasbpmchange) metaline += '?';
  metaline += " | " + std::to_string(infos.nnotes) + " note";
  if (infos.nnotes != 1) metaline += 's';
  metaline += " [" + std::to_string(keyspec.nkeys()) + "KEY";
  if (infos.haslongnote) metaline += "-LN";
  metaline += ']';
  // Filled by position: all four fields are strings, so a swapped pair would still compile and
  // show under the wrong heading.
  return {std::move(metaline), text_or_empty(bms.meta.title), text_or_empty(bms.meta.genre),
          text_or_empty(bms.meta.artist)};
}

LoadingScene::LoadingScene(const format::bms::Bms& bms, const format::TimelineInfo& infos,
                           const engine::KeySpec& keyspec, const Options& opts)
    : showinfo(opts.showinfo) {
  DisplayedInfo info = displayed_info(bms, infos, keyspec);
  metaline = std::move(info.metaline);
  title = std::move(info.title);
  genre = std::move(info.genre);
  artist = std::move(info.artist);
  // Name and directory are copied, so load_stagefile can run later without the chart.
  if (bms.meta.stagefile) stagefile.emplace(*bms.meta.stagefile, engine::get_basedir(bms));
}

void LoadingScene::load_stagefile() {
  if (!stagefile) return;
  // The error's own text is dropped; the warning names just the file.
  auto texture = without_bad_alloc([&] { return stage_texture(stagefile->first, stagefile->second); });
  if (!texture) {
    warn("failed to load image #STAGEFILE (" + stagefile->first + ")");
    return;
  }
  stagefiletex = std::move(*texture);
}

void LoadingScene::render(const Screen& screen, const util::Font& font,
                          std::optional<std::string_view> status) const {
  using util::Alignment;
  // Drawn back to front: the placeholder text, then the stage image over it, then the bands and
  // their text. Before load_stagefile has run, or after it failed, the placeholder stays visible.
  screen.clear();
  screen.draw_shaded([&](util::ShadedPrimBuilder& b) {
    font.draw_string(b, W / 2, H / 2 - 16, 2, Alignment::Centered, "loading bms file...",
                     Gradient(RGB(128, 128, 128), RGB(32, 32, 32)));
  });
  if (stagefiletex) {
    // Stretched to the full 800 by 600, whatever the proportions of the image.
    screen.draw_textured(*stagefiletex, [](util::TexturedPrimBuilder& b) { b.rect(0, 0, W, H); });
  }
  if (showinfo) {
    screen.draw_shaded([&](util::ShadedPrimBuilder& b) {
      const util::Color band = util::RGBA(16, 16, 16, 192);
      b.rect(0, 0, W, 42, band);
      // The bottom band covers y 580 to 600, and its text starts at 582.
      b.rect(0, H - 20, W, H, band);
      const Gradient text(RGB(255, 255, 255), RGB(128, 128, 128));
      font.draw_string(b, 6, 4, 2, Alignment::LeftAligned, title, text);
      font.draw_string(b, W - 8, 4, 1, Alignment::RightAligned, genre, text);
      font.draw_string(b, W - 8, 20, 1, Alignment::RightAligned, artist, text);
      font.draw_string(b, 3, H - 18, 1, Alignment::LeftAligned, metaline, text);
      // The path appears as passed in, without the prefix and the length limit of the console
      // line.
      font.draw_string(b, W - 3, H - 18, 1, Alignment::RightAligned, status.value_or("loading..."),
                       Gradient(RGB(192, 192, 192), RGB(128, 128, 128)));
    });
  }
  screen.swap_buffers();
}

void show_stagefile_noscreen(const format::bms::Bms& bms, const format::TimelineInfo& infos,
                             const engine::KeySpec& keyspec, const Options& opts) {
  if (!opts.showinfo) return;
  const DisplayedInfo info = displayed_info(bms, infos, keyspec);
  const std::string rule(94, '-');
  write_stderr(rule + "\nTitle:    " + info.title + "\nGenre:    " + info.genre + "\nArtist:   " +
               info.artist + "\n" + info.metaline + "\n" + rule);
  // Moves off the closing rule; otherwise the first status update, which starts with a carriage
  // return, would overwrite it.
  write_stderr("\n");
}

LoadedResources load_resource(const format::bms::Bms& bms, const Options& opts,
                              const ProgressCallback& callback) {
  const std::string basedir = engine::get_basedir(bms);
  // Both vectors get their full size up front and are indexed by key value, so a key without a
  // file, or whose file failed, keeps a default slot and the lookups during play stay in range.
  LoadedResources res{std::vector<engine::SoundResource>(MAXKEY),
                      std::vector<engine::ImageResource>(MAXKEY)};

  for (int i = 0; i < MAXKEY; ++i) {
    const auto& path = bms.meta.sndpath[static_cast<std::size_t>(i)];
    if (!path) continue;
    // May not return: the callbacks used in play exit the process when the person asks to quit.
    // That is checked between files, so one slow file delays it.
    callback(*path);
    auto sound = without_bad_alloc([&] { return engine::load_sound(*path, basedir); });
    if (sound) {
      res.sndres[static_cast<std::size_t>(i)] = std::move(*sound);
    } else {
      warn("failed to load sound #WAV" + Key{i}.to_str() + " (" + *path + ")");
    }
  }

  // With images off, imgres still has all its slots, each left at its default.
  if (opts.has_bga()) {
    for (int i = 0; i < MAXKEY; ++i) {
      const auto& path = bms.meta.imgpath[static_cast<std::size_t>(i)];
      if (!path) continue;
      callback(*path);
      auto image = without_bad_alloc([&] { return engine::load_image(*path, basedir, opts.has_movie()); });
      if (image) {
        res.imgres[static_cast<std::size_t>(i)] = std::move(*image);
      } else {
        warn("failed to load image #BMP" + Key{i}.to_str() + " (" + *path + ")");
      }
    }
  }

  // Has to follow the image loop, because the commands work on the slots it filled. They run in
  // the order the chart's list holds them.
  for (const format::bms::BlitCmd& bc : bms.meta.blitcmd) engine::apply_blitcmd(res.imgres, bc);
  return res;
}

std::string loading_status_text(std::optional<std::string_view> path) {
  if (!path) return "Loading done.";
  std::string text = "Loading: ";
  // The prefix takes 9 bytes and the path at most 63, together the 72 columns that update_line
  // blanks, so a long path leaves no remains when the next one replaces it.
  text.append(util::slice_upto(*path, 0, MAX_STATUS_PATH));
  return text;
}

} // namespace ui::loading
