#include "format/bms/stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/syscall.hpp"

namespace format::bms {

using util::retry_interrupted;

std::size_t MemoryStream::read(std::span<char> buf) {
  const std::size_t n = std::min(buf.size(), bytes_.size());
  std::memcpy(buf.data(), bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

util::Result<FileStream> FileStream::open(const std::string& path) {
  util::Fd fd(retry_interrupted([&path] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (fd.get() < 0) return util::Err{std::strerror(errno)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return util::Err{std::strerror(errno)};
  // A directory opens fine for reading on Linux and only fails at the first read.
  if (S_ISDIR(st.st_mode)) return util::Err{std::strerror(EISDIR)};
  // A sparse file claims more than its blocks hold (`truncate -s 1T` takes no space):
  // its size is read as it comes rather than asked for in one piece.
  const bool dense = S_ISREG(st.st_mode) && st.st_size >= 0 &&
                     static_cast<std::uint64_t>(st.st_blocks) * 512 >= static_cast<std::uint64_t>(st.st_size);
  return FileStream(std::move(fd), dense ? static_cast<std::size_t>(st.st_size) : 0);
}

std::size_t FileStream::read(std::span<char> buf) {
  if (eof_ || buf.empty()) return 0;
  const ssize_t n = retry_interrupted([&] { return ::read(fd_.get(), buf.data(), buf.size()); });
  if (n > 0) return static_cast<std::size_t>(n);
  eof_ = true;
  if (n < 0) errno_ = errno;
  return 0;
}

std::string FileStream::error() const {
  return errno_ != 0 ? std::strerror(errno_) : std::string();
}

util::Result<Bytes> read_all(ByteStream& stream) try {
  constexpr std::size_t PIECE = 64 * 1024;
  Bytes bytes;
  // One byte more than the hint, so a file that did not grow ends with one short read.
  std::size_t capacity = stream.size_hint() + 1;
  bytes.data_ = std::make_unique_for_overwrite<char[]>(capacity);
  std::size_t& used = bytes.size_;
  while (!stream.eof()) {
    // Grow only when full: with a right hint the whole file lands in one allocation.
    if (used == capacity) {
      capacity = std::max(2 * capacity, used + PIECE);
      auto larger = std::make_unique_for_overwrite<char[]>(capacity);
      std::memcpy(larger.get(), bytes.data_.get(), used);
      bytes.data_ = std::move(larger);
    }
    used += stream.read(std::span<char>(bytes.data_.get() + used, capacity - used));
  }
  if (std::string error = stream.error(); !error.empty()) return util::Err{std::move(error)};
  return bytes;
} catch (const std::bad_alloc&) {
  return util::Err{std::strerror(ENOMEM)};
}

} // namespace format::bms
