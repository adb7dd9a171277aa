#include "util/filesearch.hpp"

#include <dirent.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "util/std.hpp"

namespace util {
namespace fs = std::filesystem;

namespace {

std::vector<std::string_view> split_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Calls `take(name)` for each entry of `dir` in listing order until it returns true, and
// gives the name taken. A directory that cannot be read is empty. Plain readdir: loading
// a chart lists its folder of a thousand sounds once per sound, and a directory_iterator
// would build a path and two strings for every entry.
template <class Take>
std::optional<std::string> find_entry(const fs::path& dir, Take&& take) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(dir.c_str()), closedir);
  if (!listing) return std::nullopt;
  while (const dirent* entry = readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (take(name)) return std::string(name);
  }
  return std::nullopt;
}

// Whether `name` in ASCII upper case (as to_ascii_upper: a to z only) is `upper`, without
// building it: most entries differ within a few bytes.
bool upper_equals(std::string_view name, std::string_view upper) {
  if (name.size() != upper.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (ascii_upper(name[i]) != upper[i]) return false;
  return true;
}

// `name` in ASCII upper case, in a buffer reused from entry to entry.
const std::string& upper_into(std::string& buffer, std::string_view name) {
  buffer.assign(name);
  for (char& c : buffer) c = ascii_upper(c);
  return buffer;
}

// Whether `upper`, an entry's name, has the stem of `wanted` (both in upper case) and
// `wanted` ends in one of `extensions`: bgm.wav asks for BGM.OGG too.
bool matches_alternative(std::string_view upper, std::string_view wanted,
                         std::span<const std::string_view> extensions) {
  const std::size_t dot = upper.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view stem = upper.substr(0, dot);
  for (std::string_view ext : extensions) {
    if (wanted.size() == stem.size() + ext.size() && wanted.starts_with(stem) && wanted.ends_with(ext)) return true;
  }
  return false;
}

} // namespace

std::optional<fs::path> resolve_relative_path(const fs::path& base, std::string_view path,
                                              std::span<const std::string_view> extensions) {
  const std::vector<std::string_view> parts = split_components(path);
  if (parts.empty()) return std::nullopt;

  fs::path current = base;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string wanted = to_ascii_upper(parts[i]);
    auto found = find_entry(current, [&](std::string_view name) { return upper_equals(name, wanted); });
    if (!found) return std::nullopt;
    current /= *found;
  }

  // An entry of exactly the requested name wins wherever it is listed; failing that, the
  // first listed entry whose stem matches under an alternative extension. One listing.
  const std::string wanted = to_ascii_upper(parts.back());
  std::optional<std::string> alternative;
  std::string upper;
  auto found = find_entry(current, [&](std::string_view name) {
    if (upper_equals(name, wanted)) return true;
    if (!alternative && matches_alternative(upper_into(upper, name), wanted, extensions)) alternative.emplace(name);
    return false;
  });
  if (!found) found = std::move(alternative);
  if (!found) return std::nullopt;
  return current / *found;
}

} // namespace util
