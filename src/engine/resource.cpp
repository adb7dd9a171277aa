#include "engine/resource.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include "ext/sdl_image.hpp"
#include "ui/common.hpp"
#include "util/file.hpp"
#include "util/filesearch.hpp"
#include "util/std.hpp"

namespace engine {
namespace {

constexpr std::array<std::string_view, 5> IMAGE_EXTS = {".BMP", ".PNG", ".JPG", ".JPEG", ".GIF"};

bool has_ascii_suffix(std::string_view name, std::string_view lower_suffix) {
  return name.size() >= lower_suffix.size() &&
         util::to_ascii_lower(name.substr(name.size() - lower_suffix.size())) == lower_suffix;
}

std::string sdl_error() { return SDL_GetError(); }

// ---- Images ----

// Read whole before a byte of it is decoded: a 4096 by 4096 BMP of 32-bit pixels is
// 64 MiB.
constexpr std::size_t MAX_IMAGE_FILE_BYTES = std::size_t{128} << 20;

util::Result<util::OwnedSurface> display_format(std::span<const std::uint8_t> bytes) {
  QV_TRY(loaded, ext::load_picture(bytes));
  util::OwnedSurface converted;
  if (loaded->format->Amask != 0) {
    converted.reset(SDL_DisplayFormatAlpha(loaded.get()));
    if (!converted) return util::Err{sdl_error()};
    SDL_SetAlpha(converted.get(), SDL_SRCALPHA | SDL_RLEACCEL, 255);
  } else {
    converted.reset(SDL_DisplayFormat(loaded.get()));
    if (!converted) return util::Err{sdl_error()};
    // Pure black is transparent in images without alpha.
    SDL_SetColorKey(converted.get(), SDL_SRCCOLORKEY | SDL_RLEACCEL, SDL_MapRGB(converted->format, 0, 0, 0));
  }
  return converted;
}

// The movie holds its display surface: SMPEG writes into it until the movie is deleted,
// so the surface must not go first even when a holder lets go of the surface alone.
struct MovieWithDisplay {
  std::shared_ptr<util::PreparedSurface> surface;
  ext::MPEG movie;  // declared last: deleted before its surface
};

util::Result<ImageResource> open_movie(std::string_view path, std::string_view basedir) {
  QV_TRY(resolved, resolve_relative_path_result(basedir, path, {}));
  QV_TRY(opened, ext::MPEG::from_path(resolved));
  QV_TRY(created, util::PreparedSurface::create(BGAW, BGAH, false));

  auto surface = std::make_shared<util::PreparedSurface>(std::move(created));
  auto holder = std::make_shared<MovieWithDisplay>(MovieWithDisplay{surface, std::move(opened)});
  std::shared_ptr<ext::MPEG> movie(holder, &holder->movie);
  movie->enable_video(true);
  movie->set_loop(true);
  movie->set_display(surface->get());
  return ImageResource(Movie{std::move(surface), std::move(movie)});
}

util::Result<ImageResource> load_still_image(std::string_view path, std::string_view basedir) {
  QV_TRY(resolved, resolve_relative_path_result(basedir, path, IMAGE_EXTS));
  QV_TRY(bytes, util::read_regular_file(resolved, MAX_IMAGE_FILE_BYTES));
  return decode_image(bytes);
}

// The low 16 bits, as SDL's rectangle fields take them.
Sint16 low16_signed(std::int64_t v) { return static_cast<Sint16>(static_cast<std::uint16_t>(v & 0xFFFF)); }
Uint16 low16(std::int64_t v) { return static_cast<Uint16>(v & 0xFFFF); }

} // namespace

util::PreparedSurface* ImageResource::surface() const {
  if (const auto* image = std::get_if<Image>(&value)) return image->surface.get();
  if (const auto* movie = std::get_if<Movie>(&value)) return movie->surface.get();
  return nullptr;
}

void ImageResource::start_movie() const {
  if (const auto* movie = std::get_if<Movie>(&value)) {
    movie->movie->rewind();
    movie->movie->play();
  }
}

void ImageResource::stop_movie() const {
  if (const auto* movie = std::get_if<Movie>(&value)) movie->movie->stop();
}

std::string get_basedir(const format::bms::Bms& bms) {
  if (bms.meta.basepath) return *bms.meta.basepath;
  std::string dir = std::filesystem::path(bms.bmspath).parent_path().string();
  // A chart named without a directory lies in the current one.
  return dir.empty() ? "." : dir;
}

util::Result<std::string> resolve_relative_path_result(std::string_view basedir, std::string_view path,
                                                       std::span<const std::string_view> exts) {
  auto found = util::resolve_relative_path(std::filesystem::path(basedir), path, exts);
  if (!found) return util::Err{"file not found"};
  // A FIFO would wait for a writer when opened, a device such as /dev/zero never ends.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*found, ec)) return util::Err{"not a regular file"};
  return found->string();
}

util::Result<ImageResource> decode_image(std::span<const std::uint8_t> bytes) {
  QV_TRY(converted, display_format(bytes));
  QV_TRY(prepared, util::PreparedSurface::from_owned_surface(std::move(converted)));
  return ImageResource(Image{std::make_shared<util::PreparedSurface>(std::move(prepared))});
}

util::Result<ImageResource> load_image(std::string_view path, std::string_view basedir, bool load_movie) {
  if (has_ascii_suffix(path, ".mpg")) {
    if (!load_movie) return ImageResource();
    return open_movie(path, basedir);
  }
  return load_still_image(path, basedir);
}

void apply_blitcmd(std::vector<ImageResource>& imgres, const format::bms::BlitCmd& bc) {
  const auto src = static_cast<std::size_t>(bc.src.key.value);
  const auto dst = static_cast<std::size_t>(bc.dst.key.value);
  QV_ASSERT(src < imgres.size() && dst < imgres.size());
  const auto* from = std::get_if<Image>(&imgres[src].value);
  if (!from) return;
  if (imgres[dst].is_movie()) return;
  // Held here: the target may be the source's own slot.
  const std::shared_ptr<util::PreparedSurface> origin = from->surface;
  if (imgres[dst].is_none()) {
    auto created = util::PreparedSurface::create(BGAW, BGAH, false);
    if (!created) ui::die("PreparedSurface::new failed: " + created.error());
    SDL_Surface* target = created->get();
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    SDL_SetColorKey(target, SDL_SRCCOLORKEY | SDL_RLEACCEL, SDL_MapRGB(target->format, 0, 0, 0));
    imgres[dst] = Image{std::make_shared<util::PreparedSurface>(std::move(*created))};
  }
  SDL_Surface* target = std::get<Image>(imgres[dst].value).surface->get();

  // 64-bit, so that no corner near the 32-bit limits overflows.
  const std::int64_t x = std::max<std::int64_t>(bc.x1, 0);
  const std::int64_t y = std::max<std::int64_t>(bc.y1, 0);
  const std::int64_t w = std::min<std::int64_t>(bc.x2, std::int64_t{bc.x1} + 256) - x;
  const std::int64_t h = std::min<std::int64_t>(bc.y2, std::int64_t{bc.y1} + 256) - y;
  // Corners out of order copy nothing (SDL would read the negative size as a huge one).
  if (w <= 0 || h <= 0) return;
  SDL_Rect from_rect{low16_signed(x), low16_signed(y), low16(w), low16(h)};
  SDL_Rect to_rect{low16_signed(bc.dx), low16_signed(bc.dy), low16(w), low16(h)};
  SDL_UpperBlit(origin->get(), &from_rect, target, &to_rect);
}

} // namespace engine
