// A fresh host machine in a temporary folder for each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host/machine.h"
#include "platform/platform.h"

namespace quill::testing {

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quill-machine-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    host::SetMachineRoot(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The bytes of a POSIX file ("" when it is missing).
  static std::string ReadPosix(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void WritePosix(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Writes a file given by its Windows path.
  static void WriteFile(const std::string& windows_path, const std::string& bytes) {
    auto s = platform::CreateFileExclusive(windows_path);
    s->WriteBuffer(bytes.data(), bytes.size());
  }

  std::string root_;
};

}  // namespace quill::testing
