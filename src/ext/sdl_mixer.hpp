#pragma once

// Thin bindings over SDL_mixer's channel volumes, reservation and groups. An
// absent channel or group reaches SDL_mixer as -1, which it reads as "all
// channels" or "all groups" (or, for a group argument, "no group").

#include <optional>

namespace ext {

// Mix_Playing: how many of the channels (or whether the one channel) play.
int num_playing(std::optional<int> channel);
// Mix_Volume with -1, which only asks; over all channels it is their mean volume.
int get_channel_volume(std::optional<int> channel);
void set_channel_volume(std::optional<int> channel, int volume);
// Mix_ReserveChannels: how many channels are now reserved.
int reserve_channels(int count);
// Mix_GroupChannel: false when SDL_mixer refuses the channel.
bool group_channel(std::optional<int> channel, std::optional<int> group);
// Mix_GroupNewer: the most recently started playing channel of the group.
std::optional<int> newest_in_group(std::optional<int> group);

} // namespace ext
