#include "util/filesearch.hpp"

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

// Calls `take(name, upper)` for each entry of `dir` in listing order until it returns
// true; gives the entry's name as listed. A directory that cannot be read is empty.
template <class Take>
std::optional<std::string> find_entry(const fs::path& dir, Take&& take) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  fs::directory_iterator it(dir, ec);
  // The iterator never yields "." and "..", which is exactly the skip we need.
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (take(to_ascii_upper(name))) return name;
  }
  return std::nullopt;
}

} // namespace

std::optional<fs::path> resolve_relative_path(const fs::path& base, std::string_view path,
                                              std::span<const std::string_view> extensions) {
  const std::vector<std::string_view> parts = split_components(path);
  if (parts.empty()) return std::nullopt;

  fs::path current = base;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string wanted = to_ascii_upper(parts[i]);
    auto found = find_entry(current, [&](const std::string& upper) { return upper == wanted; });
    if (!found) return std::nullopt;
    current /= *found;
  }

  const std::string wanted = to_ascii_upper(parts.back());
  auto found = find_entry(current, [&](const std::string& upper) {
    if (upper == wanted) return true;
    const std::size_t dot = upper.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string_view stem = std::string_view(upper).substr(0, dot);
    for (std::string_view ext : extensions) {
      if (wanted.size() == stem.size() + ext.size() && wanted.starts_with(stem) &&
          wanted.ends_with(ext))
        return true;
    }
    return false;
  });
  if (!found) return std::nullopt;
  return current / *found;
}

} // namespace util
