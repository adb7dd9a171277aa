#include "format/bms/stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/hugepages.hpp"

namespace format::bms {

std::size_t MemoryStream::read(std::span<char> buf) {
  const std::size_t n = std::min(buf.size(), bytes_.size());
  std::memcpy(buf.data(), bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

util::Result<FileStream> FileStream::open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return util::Err{std::strerror(errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return util::Err{std::strerror(e)};
  }
  // A directory opens fine for reading on Linux and only fails at the first read.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return util::Err{std::strerror(EISDIR)};
  }
  const std::size_t size = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  return FileStream(fd, size);
}

FileStream::FileStream(FileStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), eof_(other.eof_),
      failed_(other.failed_) {}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    eof_ = other.eof_;
    failed_ = other.failed_;
  }
  return *this;
}

FileStream::~FileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileStream::read(std::span<char> buf) {
  if (eof_ || buf.empty()) return 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    eof_ = true;
    failed_ = n < 0;
    return 0;
  }
}

Bytes read_all(ByteStream& stream) {
  constexpr std::size_t PIECE = 64 * 1024;
  Bytes bytes;
  // One byte more than the hint, so a file that did not grow ends with one short read.
  std::size_t capacity = stream.size_hint() + 1;
  bytes.data_ = std::make_unique_for_overwrite<char[]>(capacity);
  util::advise_huge_pages(bytes.data_.get(), capacity);
  std::size_t& used = bytes.size_;
  while (!stream.eof()) {
    // Grow only when full: with a right hint the whole file lands in one allocation.
    if (used == capacity) {
      capacity = std::max(2 * capacity, used + PIECE);
      auto larger = std::make_unique_for_overwrite<char[]>(capacity);
      util::advise_huge_pages(larger.get(), capacity);
      std::memcpy(larger.get(), bytes.data_.get(), used);
      bytes.data_ = std::move(larger);
    }
    used += stream.read(std::span<char>(bytes.data_.get() + used, capacity - used));
  }
  return bytes;
}

} // namespace format::bms
