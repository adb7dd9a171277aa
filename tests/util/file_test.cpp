/*
 * Runs util::open_regular_file and util::read_regular_file against real entries that each test
 * makes in its own temporary directory. The tests share no state, so their order doesn't matter.
 * Both functions must refuse the same things with the same text, and the reader adds a size limit.
 */
#include "util/file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

using testsupport::TempDir;

// A FIFO with no writer would block a plain open for ever; the test would hang, not fail.
TEST(RegularFiles, AnythingElseIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string fifo = (dir.path / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path / "zero");
  fs::create_directory(dir.path / "folder");
  const std::string socket_path = (dir.path / "socket").string();
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed address and the one byte held back keep the path zero-terminated.
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  // Binding is what creates the socket's entry in the directory; nothing ever listens on it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  // "zero" is a symlink to a device, so the check has to judge the link's target.
  for (const char* name : {"fifo", "zero", "folder", "socket"}) {
    const std::string path = (dir.path / name).string();
    auto opened = util::open_regular_file(path);
    ASSERT_FALSE(opened.ok()) << name;
    EXPECT_EQ(opened.error(), "Not a regular file: " + path);
    auto read = util::read_regular_file(path, 1 << 20);
    ASSERT_FALSE(read.ok()) << name;
    EXPECT_EQ(read.error(), opened.error()) << name;
  }
  ::close(sock);
  const std::string missing = (dir.path / "missing").string();
  EXPECT_EQ(util::open_regular_file(missing).error(), "Couldn't open " + missing);
}

TEST(RegularFiles, AreReadWholeUpToTheLimit) {
  TempDir dir;
  const std::string path = (dir.path / "data").string();
  std::string content;
  // 31 is odd, so any 256 bytes in a row hold every value, zero and line ends included.
  for (int i = 0; i < 200000; ++i) content.push_back(static_cast<char>(i * 31));
  // The unnamed stream closes at the end of this statement, so the data is on file before it is
  // read.
  std::ofstream(path, std::ios::binary) << content;
  fs::create_symlink(path, dir.path / "link");

  // A limit equal to the size is still allowed, and a link to a regular file counts as one.
  for (const fs::path& p : {fs::path(path), dir.path / "link"}) {
    auto read = util::read_regular_file(p.string(), content.size());
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(std::string(read->begin(), read->end()), content);
  }
  auto over = util::read_regular_file(path, content.size() - 1);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "File too large: " + path);

  auto opened = util::open_regular_file(path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  char head[4] = {};
  ASSERT_EQ(std::fread(head, 1, 4, opened->get()), 4u);
  EXPECT_EQ(std::string(head, 4), content.substr(0, 4));
}

// The size alone refuses it: reading on to the limit first would make a buffer of the
// limit's size, the size of the largest file allowed.
TEST(RegularFiles, OneLargerThanTheLimitIsRefusedBeforeItIsRead) {
  TempDir dir;
  const std::string path = (dir.path / "sparse").string();
  constexpr std::size_t limit = std::size_t{256} << 20;
  std::ofstream(path, std::ios::binary).put('x');
  // Only the length grows to 64 GiB, 256 times the limit; no data is written for it.
  fs::resize_file(path, std::uintmax_t{64} << 30);

  // ru_maxrss is a high-water mark in KiB, so a large buffer shows even after it is freed; 16 *
  // 1024 allows 16 MiB.
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  auto read = util::read_regular_file(path, limit);
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "File too large: " + path);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "KiB of peak memory gained";
}

} // namespace
