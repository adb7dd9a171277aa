#pragma once

// Opening the files a chart names. A name may lead to a FIFO, a device or a socket as
// well as to a file: opening a FIFO for reading waits for a writer, and a device such
// as /dev/zero never ends, so only regular files are opened.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "util/fd.hpp"
#include "util/result.hpp"

namespace util {

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, CloseFile>;

struct RegularFile {
  Fd fd;
  std::size_t size;  // as the file system gives it when opened
};

// `path` opened for reading, never waiting: anything but a regular file (after following
// links) is refused with "Not a regular file: " and the path.
Result<RegularFile> open_regular(const std::string& path);

// `path` opened for binary reading, never waiting: anything but a regular file (after
// following links) is refused with "Not a regular file: " and the path.
Result<OwnedFile> open_regular_file(const std::string& path);

// The whole of a regular file, refused as above; a file of more than `limit` bytes is a
// failure ("File too large: " and the path).
Result<std::vector<std::uint8_t>> read_regular_file(const std::string& path, std::size_t limit);

} // namespace util
