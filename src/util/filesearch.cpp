#include "util/filesearch.hpp"

#include <dirent.h>

#include <memory>
#include <string>
#include <system_error>
#include <utility>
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

// Calls `take(upper, name)` for each entry of `dir` in listing order, with the entry's
// name in ASCII upper case and as listed, until it returns true; gives the name taken.
// A directory that cannot be read is empty. Plain readdir with one reused buffer: loading
// a chart lists its folder of a thousand sounds once per sound, and a directory_iterator
// would build a path and two strings for every entry.
template <class Take>
std::optional<std::string> find_entry(const fs::path& dir, Take&& take) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(dir.c_str()), closedir);
  if (!listing) return std::nullopt;
  std::string upper;
  while (const dirent* entry = readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    upper.assign(name);
    for (char& c : upper)  // as to_ascii_upper: a to z only
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (take(std::as_const(upper), name)) return std::string(name);
  }
  return std::nullopt;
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
    auto found = find_entry(current, [&](const std::string& upper, std::string_view) { return upper == wanted; });
    if (!found) return std::nullopt;
    current /= *found;
  }

  // An entry of exactly the requested name wins wherever it is listed; failing that, the
  // first listed entry whose stem matches under an alternative extension. One listing.
  const std::string wanted = to_ascii_upper(parts.back());
  std::optional<std::string> alternative;
  auto found = find_entry(current, [&](const std::string& upper, std::string_view name) {
    if (upper == wanted) return true;
    if (!alternative && matches_alternative(upper, wanted, extensions)) alternative.emplace(name);
    return false;
  });
  if (!found) found = std::move(alternative);
  if (!found) return std::nullopt;
  return current / *found;
}

} // namespace util
