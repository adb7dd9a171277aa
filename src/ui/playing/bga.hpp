#pragma once

// The four background image layers as textures: one 256 by 256 texture per layer,
// refreshed when a layer changes image and every frame while its movie plays.

#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>

#include "engine/player.hpp"
#include "engine/resource.hpp"
#include "format/obj.hpp"
#include "ui/screen.hpp"
#include "util/gl.hpp"
#include "util/result.hpp"

namespace ui::playing {

using engine::BGAState;

// Uploads the slot's picture (a movie's latest frame) into the texture, clamped;
// nothing for an empty slot.
void upload_to_texture(const engine::ImageResource& res, const util::Texture& texture);
// True only for a movie that is playing (neither stopped nor failed).
bool should_always_upload(const engine::ImageResource& res);

class BGARenderState {
public:
  // Layers 1 to 3 start empty and the poor layer on key 00, which is uploaded at once;
  // no movie is started. The message ("Texture::new failed: ...") is a fatal error.
  static util::Result<BGARenderState> create(std::span<const engine::ImageResource> imgres);

  // Brings textures and movies in line with the player's layer state, then keeps a copy.
  void update(const BGAState& current, std::span<const engine::ImageResource> imgres);

  // Draws each listed layer whose slot has a picture, in list order, as a 256 by 256
  // square with its top-left corner at (x, y). A layer on an empty slot draws nothing:
  // its texture holds no picture of it (an older one, or none, which would draw black).
  void render(const Screen& screen, std::span<const format::BGALayer> layers, float x, float y) const;
  void render(const Screen& screen, std::initializer_list<format::BGALayer> layers, float x, float y) const {
    render(screen, std::span<const format::BGALayer>(layers.begin(), layers.size()), x, y);
  }

  BGAState state;
  std::array<util::Texture, format::NLAYERS> textures;

private:
  BGARenderState(BGAState initial, std::array<util::Texture, format::NLAYERS> made,
                 std::array<bool, format::NLAYERS> pictured)
      : state(initial), textures(std::move(made)), pictured_(pictured) {}

  // Per layer, whether its texture holds the picture of the slot in `state`.
  std::array<bool, format::NLAYERS> pictured_{};
};

} // namespace ui::playing
