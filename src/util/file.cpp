#include "util/file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/syscall.hpp"

namespace util {

// Without O_NONBLOCK, open() of a FIFO waits for a writer before fstat could refuse it.
Result<RegularFile> open_regular(const std::string& path) {
  Fd fd(retry_interrupted([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }));
  // A socket does not open at all (ENXIO).
  if (fd.get() < 0) return Err{(errno == ENXIO ? "Not a regular file: " : "Couldn't open ") + path};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Err{"Not a regular file: " + path};
  // Reads of a regular file never wait anyway; stdio expects a blocking descriptor.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return RegularFile{std::move(fd), static_cast<std::size_t>(st.st_size)};
}

Result<OwnedFile> open_regular_file(const std::string& path) {
  QV_TRY(opened, open_regular(path));
  OwnedFile file(::fdopen(opened.fd.get(), "rb"));
  if (!file) return Err{std::strerror(errno)};
  opened.fd.release();  // the stream closes it now
  return file;
}

Result<std::vector<std::uint8_t>> read_regular_file(const std::string& path, std::size_t limit) {
  QV_TRY(opened, open_regular(path));
  // Refused from its size, before a byte of it is read or a buffer made for it.
  if (opened.size > limit) return Err{"File too large: " + path};
  const int fd = opened.fd.get();
  // Sized once from the file system, with one byte more to see the end there: zeroing a
  // buffer grown step by step cost more than reading a sound file. The file may still
  // grow while it is read; reading on past the limit tells a file of exactly `limit`
  // bytes from a longer one.
  std::vector<std::uint8_t> data(std::min(opened.size, limit) + 1);
  std::size_t length = 0;
  while (length <= limit) {
    if (length == data.size()) data.resize(std::min(data.size() * 2, limit + 1));
    const ssize_t got = retry_interrupted([&] { return ::read(fd, data.data() + length, data.size() - length); });
    if (got < 0) return Err{std::strerror(errno)};
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  if (length > limit) return Err{"File too large: " + path};
  data.resize(length);
  return data;
}

} // namespace util
