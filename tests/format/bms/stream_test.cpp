/*
 * Checks that a byte stream keeps a clean end of input apart from a failed read. FileStream::open
 * gives either a stream or the system's error text, and read_all drains a stream into one string
 * or hands on the read error. eof() holds after a failed read as well as after a full one, so
 * error() is what tells the two apart.
 */
#include "format/bms/stream.hpp"

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace format::bms;

TEST(FileStream, ReadsTheWholeFile) {
  const std::string path = ::testing::TempDir() + "stream_test.bms";
  std::string content;
  // A line is 13 bytes, so the content comes to 1,300,000 bytes; binary mode below keeps the \r\n
  // pairs as they are.
  for (int i = 0; i < 100000; ++i) content += "#00111:0101\r\n";
  // The temporary ofstream dies at the end of this statement, which flushes and closes the file
  // before open() sees it.
  std::ofstream(path, std::ios::binary) << content;
  auto stream = FileStream::open(path);
  ASSERT_TRUE(stream.ok()) << stream.error();
  EXPECT_EQ(stream->size_hint(), content.size());
  const auto bytes = read_all(*stream);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(*bytes, content);
  EXPECT_TRUE(stream->eof());
  EXPECT_EQ(stream->error(), "");
  std::remove(path.c_str());
}

TEST(FileStream, ReasonsForFilesThatCannotBeRead) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/nonexistent/chart.bms", "No such file or directory"},
      {::testing::TempDir(), "Is a directory"},
  };
  for (const auto& [path, reason] : cases) {
    auto stream = FileStream::open(path);
    ASSERT_FALSE(stream.ok()) << path;
    EXPECT_EQ(stream.error(), reason) << path;
  }
}

// Reading this process's memory from address 0 fails at once with EIO: a read error, not
// an empty file.
TEST(FileStream, ReadErrorIsNotTheEnd) {
  auto stream = FileStream::open("/proc/self/mem");
  ASSERT_TRUE(stream.ok()) << stream.error();
  const auto bytes = read_all(*stream);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "Input/output error");
  EXPECT_TRUE(stream->eof());
  EXPECT_EQ(stream->error(), "Input/output error");
}

// A sparse file's size is not asked for up front, yet it reads whole, holes as zeros.
TEST(FileStream, SparseFileIsReadAsItComes) {
  const std::string path = ::testing::TempDir() + "stream_test_sparse.bms";
  constexpr std::size_t SIZE = std::size_t{4} << 20;
  std::ofstream(path, std::ios::binary) << "#TITLE a\n";
  ASSERT_EQ(::truncate(path.c_str(), SIZE), 0);
  auto stream = FileStream::open(path);
  ASSERT_TRUE(stream.ok()) << stream.error();
  EXPECT_EQ(stream->size_hint(), 0u);
  const auto bytes = read_all(*stream);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  // The title line with its newline takes 9 bytes, so the hole supplies the other 4,194,304 - 9.
  EXPECT_EQ(*bytes, "#TITLE a\n" + std::string(SIZE - 9, '\0'));
  std::remove(path.c_str());
}

TEST(MemoryStream, HandsOutItsBytesInPieces) {
  MemoryStream s("abcdef");
  char buf[4];
  EXPECT_EQ(s.read(buf), 4u);
  EXPECT_FALSE(s.eof());
  const auto rest = read_all(s);
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ(*rest, "ef");
  EXPECT_TRUE(s.eof());
  EXPECT_EQ(s.error(), "");
}

} // namespace
