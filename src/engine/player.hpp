#pragma once

#include <cstddef>

#include "engine/keyspec.hpp"
#include "format/bms/load.hpp"
#include "ui/options.hpp"
#include "util/random.hpp"

namespace engine {

// Applies a lane modifier to the lanes at positions [begin, end) of the key model's
// order. Mirror, shuffle and random leave scratch and foot-pedal lanes alone; their
// "Ex" forms move them too. Lanes outside the group never change.
void apply_modf(format::bms::Bms& bms, ui::Modf modf, util::IsaacRng& rng, const KeySpec& keyspec,
                std::size_t begin, std::size_t end);

} // namespace engine
