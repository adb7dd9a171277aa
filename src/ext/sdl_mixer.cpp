/*
 * Forwards calls to SDL_mixer, turning absent channels and groups into -1 and its results into
 * plain counts, a bool or an optional.
 */
#include "ext/sdl_mixer.hpp"

#include <SDL_mixer.h>

namespace ext {

int num_playing(std::optional<int> channel) { return Mix_Playing(channel.value_or(-1)); }

int get_channel_volume(std::optional<int> channel) { return Mix_Volume(channel.value_or(-1), -1); }

void set_channel_volume(std::optional<int> channel, int volume) {
  Mix_Volume(channel.value_or(-1), volume);
}

int reserve_channels(int count) { return Mix_ReserveChannels(count); }

bool group_channel(std::optional<int> channel, std::optional<int> group) {
  return Mix_GroupChannel(channel.value_or(-1), group.value_or(-1)) != 0;
}

std::optional<int> newest_in_group(std::optional<int> group) {
  int channel = Mix_GroupNewer(group.value_or(-1));
  // SDL_mixer answers -1 when no channel of the group is playing.
  if (channel == -1) return std::nullopt;
  return channel;
}

} // namespace ext
