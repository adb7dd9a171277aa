#include "format/bms/stream.hpp"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

namespace {

using namespace format::bms;

TEST(FileStream, ReadsTheWholeFile) {
  const std::string path = ::testing::TempDir() + "stream_test.bms";
  std::string content;
  for (int i = 0; i < 100000; ++i) content += "#00111:0101\r\n";
  std::ofstream(path, std::ios::binary) << content;
  auto stream = FileStream::open(path);
  ASSERT_TRUE(stream.ok()) << stream.error();
  EXPECT_EQ(read_all(*stream), content);
  EXPECT_TRUE(stream->eof());
  EXPECT_FALSE(stream->failed());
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

TEST(MemoryStream, HandsOutItsBytesInPieces) {
  MemoryStream s("abcdef");
  char buf[4];
  EXPECT_EQ(s.read(buf), 4u);
  EXPECT_FALSE(s.eof());
  EXPECT_EQ(read_all(s), "ef");
  EXPECT_TRUE(s.eof());
}

} // namespace
