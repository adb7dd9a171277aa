#pragma once

// A folder of its own under the system's temporary directory, removed with everything in
// it at the end.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string name = (std::filesystem::temp_directory_path() / "qv-test-XXXXXX").string();
    path = mkdtemp(name.data());
  }
  ~TempDir() {
    std::error_code ec;  // a destructor must not throw
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

} // namespace testsupport
