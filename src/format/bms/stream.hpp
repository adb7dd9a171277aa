#pragma once

// Byte streams the chart reader consumes: a file for the loader and the dump, a piece of
// memory for tests and fuzzers.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "util/fd.hpp"
#include "util/result.hpp"

namespace format::bms {

class ByteStream {
public:
  virtual ~ByteStream() = default;
  // True once the end has been reached. A stream that cannot read further (a read error)
  // reports the end too, so a reading loop always finishes; `error` tells the two apart.
  virtual bool eof() const = 0;
  // Fills up to buf.size() bytes and returns how many it filled.
  virtual std::size_t read(std::span<char> buf) = 0;
  // What the stream expects to deliver in all, so a reader can reserve once; 0 if unknown.
  virtual std::size_t size_hint() const { return 0; }
  // Why reading stopped before the end ("Input/output error"); empty when it did not.
  virtual std::string error() const { return {}; }
};

// Reads from borrowed bytes, which must outlive the stream.
class MemoryStream final : public ByteStream {
public:
  explicit MemoryStream(std::string_view bytes) noexcept : bytes_(bytes) {}
  bool eof() const override { return bytes_.empty(); }
  std::size_t read(std::span<char> buf) override;
  std::size_t size_hint() const override { return bytes_.size(); }

private:
  std::string_view bytes_;
};

// An open file, closed when the stream is destroyed.
class FileStream final : public ByteStream {
public:
  // Opens a regular file (or anything else readable that is not a directory) for
  // reading; the message is the reason a person understands ("No such file or
  // directory", "Is a directory", "Permission denied").
  static util::Result<FileStream> open(const std::string& path);

  FileStream(FileStream&& other) noexcept = default;
  FileStream& operator=(FileStream&& other) noexcept = default;

  bool eof() const override { return eof_; }
  std::size_t read(std::span<char> buf) override;
  // The size of a regular file that holds as many blocks as its size needs; 0 for anything
  // else (a sparse file, a pipe, a device), whose size is no promise of its content.
  std::size_t size_hint() const override { return size_; }
  std::string error() const override;

private:
  FileStream(util::Fd fd, std::size_t size) noexcept : fd_(std::move(fd)), size_(size) {}

  util::Fd fd_;
  std::size_t size_ = 0;
  bool eof_ = false;
  int errno_ = 0; // of the read that failed
};

// Bytes read into a buffer of their own. Unlike a string's, the buffer is not zero-filled
// before the reads overwrite it.
class Bytes {
public:
  Bytes() = default;
  std::string_view view() const noexcept { return {data_.get(), size_}; }
  operator std::string_view() const noexcept { return view(); }
  std::size_t size() const noexcept { return size_; }
  friend bool operator==(const Bytes& a, std::string_view b) noexcept { return a.view() == b; }

private:
  friend util::Result<Bytes> read_all(ByteStream& stream);
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

// Every byte the stream still holds, read in large pieces into one growing buffer. Fails
// with the stream's error when a read fails, and with "Cannot allocate memory" when the
// bytes do not fit in memory.
util::Result<Bytes> read_all(ByteStream& stream);

} // namespace format::bms
