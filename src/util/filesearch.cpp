#include "util/filesearch.hpp"

#include <dirent.h>

#include <algorithm>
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

// How well `upper`, an entry's name, stands in for `wanted` (both in upper case) when
// `wanted` ends in one of `extensions` and the entry has its stem: bgm.wav asks for
// BGM.OGG too. An entry under one of `extensions` is a file the caller can use; one under
// any other extension (bgm.txt) is taken only when there is none of those.
enum class Alternative { None, Listed, Other };

Alternative alternative_kind(std::string_view upper, std::string_view wanted,
                             std::span<const std::string_view> extensions) {
  const std::size_t dot = upper.rfind('.');
  if (dot == std::string_view::npos) return Alternative::None;
  const std::string_view stem = upper.substr(0, dot);
  const auto has = [&](std::string_view ext) {
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
  };
  if (wanted.size() <= stem.size() || !wanted.starts_with(stem) || !has(wanted.substr(stem.size())))
    return Alternative::None;
  return has(upper.substr(dot)) ? Alternative::Listed : Alternative::Other;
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
  // first listed alternative under one of the extensions, then the first under any other.
  // One listing.
  const std::string wanted = to_ascii_upper(parts.back());
  std::optional<std::string> listed, other;
  std::string upper;
  auto found = find_entry(current, [&](std::string_view name) {
    if (upper_equals(name, wanted)) return true;
    if (listed) return false;
    switch (alternative_kind(upper_into(upper, name), wanted, extensions)) {
    case Alternative::Listed: listed.emplace(name); break;
    case Alternative::Other: if (!other) other.emplace(name); break;
    case Alternative::None: break;
    }
    return false;
  });
  if (!found) found = listed ? std::move(listed) : std::move(other);
  if (!found) return std::nullopt;
  return current / *found;
}

} // namespace util
