#pragma once

// The chart's images and movies, one slot per key, loaded from files named by
// the chart and resolved against its directory without regard to ASCII case (as the
// sounds of sound.hpp are).

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ext/sdl_mpeg.hpp"
#include "format/bms/load.hpp"
#include "util/gl.hpp"
#include "util/result.hpp"

namespace engine {

inline constexpr int BGAW = 256;
inline constexpr int BGAH = 256;

struct NoImage {};
struct Image {
  std::shared_ptr<util::PreparedSurface> surface;
};
// The movie decodes its frames into `surface`; read it under `movie->lock_display()`.
struct Movie {
  std::shared_ptr<util::PreparedSurface> surface;
  std::shared_ptr<ext::MPEG> movie;
};

class ImageResource {
public:
  ImageResource() = default;  // NoImage
  ImageResource(Image image) : value(std::move(image)) {}
  ImageResource(Movie movie) : value(std::move(movie)) {}

  bool is_image() const { return std::holds_alternative<Image>(value); }
  bool is_movie() const { return std::holds_alternative<Movie>(value); }
  bool is_none() const { return std::holds_alternative<NoImage>(value); }
  // The surface of an Image or a Movie, or null.
  util::PreparedSurface* surface() const;
  // For a Movie: rewind and play (it loops); stop. Nothing for the others.
  void start_movie() const;
  void stop_movie() const;

  std::variant<NoImage, Image, Movie> value;
};

std::string get_basedir(const format::bms::Bms& bms);
// The file a chart's name means (util::resolve_relative_path), or "file not found"; a
// FIFO, device, socket or directory found is "not a regular file".
util::Result<std::string> resolve_relative_path_result(std::string_view basedir, std::string_view path,
                                                       std::span<const std::string_view> exts);
// A name ending in .mpg is a movie: NoImage at once when movies are off, else opened,
// looping, but not started. Still images are converted for the display (a video mode
// must be set).
util::Result<ImageResource> load_image(std::string_view path, std::string_view basedir, bool load_movie);
// A still image from the bytes of its file (BMP, PNG, JPEG or GIF, known by content),
// converted for the display as `load_image` converts it; a video mode must be set.
util::Result<ImageResource> decode_image(std::span<const std::uint8_t> bytes);
// Copies at most 256 by 256 pixels from a still image into another slot, making an empty
// target a black, black-keyed BGAW by BGAH image; ends the program if that fails.
void apply_blitcmd(std::vector<ImageResource>& imgres, const format::bms::BlitCmd& bc);

} // namespace engine
