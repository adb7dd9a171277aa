#pragma once

// Finding the file a chart means. Charts were written for file systems that ignore
// letter case, and often name bgm.wav where the folder holds BGM.OGG.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace util {

// Walks `path` (components split at "/" and "\", empty ones dropped) down from `base`,
// taking in each directory the first entry, in listing order, whose name equals the
// component after ASCII upper-casing. For the last component, when no entry has its
// name, an entry with the same stem is taken, provided the requested name ends in one of
// `extensions` (upper case, with the dot, for example ".WAV"): the first listed under one
// of `extensions`, else the first under any other. With kick.ogg and kick.wav side by
// side, kick.wav is found for kick.wav and kick.ogg for kick.ogg; with kick.ogg alone,
// for both; with kick.txt beside kick.ogg, kick.ogg. The result is `base` joined with the names as
// listed, or nothing. "." and ".." never match, so the result always lies below `base`.
// No caching: every call lists each directory on the way once again.
std::optional<std::filesystem::path> resolve_relative_path(
    const std::filesystem::path& base, std::string_view path,
    std::span<const std::string_view> extensions);

} // namespace util
