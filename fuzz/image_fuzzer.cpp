// Opens fuzzed bytes as a still image, exactly as the loader opens the file of a chart's
// image or stage image: known by content, decoded by SDL_image and converted for the
// display. Needs no display: the dummy video driver gives the video mode that the
// conversion needs.

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/resource.hpp"
#include "ext/sdl_image.hpp"
#include "util/check.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) QV_FAIL("SDL did not start");
  if (SDL_SetVideoMode(800, 600, 32, SDL_SWSURFACE) == nullptr) QV_FAIL("no video mode");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto image = engine::decode_image(std::span(data, size));
  if (!image) return 0;
  const util::PreparedSurface* surface = image->surface();
  QV_ASSERT(surface != nullptr && surface->valid());
  // The picture is the size its header gave before it was decoded.
  const auto header = ext::read_picture_header(std::span(data, size));
  QV_ASSERT(header.ok());
  const SDL_Surface& s = surface->surface();
  QV_ASSERT(static_cast<std::uint32_t>(s.w) == header->width && static_cast<std::uint32_t>(s.h) == header->height);
  return 0;
}
