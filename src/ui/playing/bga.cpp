/*
 * Keeps one texture per background layer in step with the engine's layer state. `update` compares
 * the incoming state with the stored copy and touches only layers that differ or whose movie is
 * running; `render` then draws without looking at the images. The `pictured_` flags link the two:
 * each change of slot sets them and they decide what is drawn. The state refers to images by
 * index, so every call needs the image list in the same order.
 */
#include "ui/playing/bga.hpp"

#include <string>
#include <variant>

#include "util/overloaded.hpp"

namespace ui::playing {

namespace {

const engine::ImageResource& slot(std::span<const engine::ImageResource> imgres, format::ImageRef ref) {
  const auto index = static_cast<std::size_t>(ref.key.value);
  // The key itself is the index, so the list needs an entry, even an empty one, for each key in
  // use.
  QV_ASSERT(index < imgres.size());
  return imgres[index];
}

// Uploads the slot; false when it has no picture, so the texture holds none of it.
bool upload(const engine::ImageResource& res, const util::Texture& texture) {
  upload_to_texture(res, texture);
  return !res.is_none();
}

} // namespace

void upload_to_texture(const engine::ImageResource& res, const util::Texture& texture) {
  std::visit(util::Overloaded{
                 [](const engine::NoImage&) {},
                 [&](const engine::Image& image) { texture.upload_surface(*image.surface, false, false); },
                 [&](const engine::Movie& movie) {
                   // The decoder thread writes frames into the surface under this lock.
                   auto lock = movie.movie->lock_display();
                   texture.upload_surface(*movie.surface, false, false);
                 },
             },
             res.value);
}

bool should_always_upload(const engine::ImageResource& res) {
  const auto* movie = std::get_if<engine::Movie>(&res.value);
  if (!movie) return false;
  const SMPEGstatus status = movie->movie->status();
  // Once a movie ends or fails, its last uploaded frame stays in the texture.
  return status != SMPEG_STOPPED && status != SMPEG_ERROR;
}

util::Result<BGARenderState> BGARenderState::create(std::span<const engine::ImageResource> imgres) {
  const BGAState initial = engine::initial_bga_state();
  std::array<bool, format::NLAYERS> pictured{};
  auto make = [&](std::size_t layer) -> util::Result<util::Texture> {
    auto texture = util::Texture::create(engine::BGAW, engine::BGAH);
    if (!texture) return util::Err{"Texture::new failed: " + texture.error()};
    if (initial[layer]) pictured[layer] = upload(slot(imgres, *initial[layer]), *texture);
    return texture;
  };
  // Each call also fills its entry of `pictured`, so all four come before the constructor copies
  // the array.
  QV_TRY(t1, make(0));
  QV_TRY(t2, make(1));
  QV_TRY(t3, make(2));
  QV_TRY(t4, make(3));
  return BGARenderState(initial, {std::move(t1), std::move(t2), std::move(t3), std::move(t4)}, pictured);
}

void BGARenderState::update(const BGAState& current, std::span<const engine::ImageResource> imgres) {
  for (std::size_t i = 0; i < format::NLAYERS; ++i) {
    const auto& old = state[i];
    const auto& now = current[i];
    // Setting the image a layer already has compares equal, so its movie plays on instead of
    // restarting.
    if (old != now) {
      if (old) slot(imgres, *old).stop_movie();
      // Cleared first, so a layer that loses its image is hidden although its texture keeps the
      // old pixels.
      pictured_[i] = false;
      if (now) {
        const engine::ImageResource& res = slot(imgres, *now);
        res.start_movie();
        pictured_[i] = upload(res, textures[i]);
      }
    } else if (now) {
      // Stills were uploaded when they came; only a playing movie has a new frame.
      const engine::ImageResource& res = slot(imgres, *now);
      if (should_always_upload(res)) upload_to_texture(res, textures[i]);
    }
  }
  // Copied last, because the loop needs the previous references to find which movies to stop.
  state = current;
}

void BGARenderState::render(const Screen& screen, std::span<const format::BGALayer> layers, float x,
                            float y) const {
  for (format::BGALayer layer : layers) {
    // The enumerator's value picks the texture, so it must match the layer's position in the
    // state.
    const auto i = static_cast<std::size_t>(layer);
    if (!pictured_[i]) continue;
    screen.draw_textured(textures[i], [&](util::TexturedPrimBuilder& builder) {
      builder.rect(x, y, x + static_cast<float>(engine::BGAW), y + static_cast<float>(engine::BGAH));
    });
  }
}

} // namespace ui::playing
