// A fresh host machine in a temporary folder for each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/scratch_machine.h"

namespace quill::testing {

class MachineTest : public ::testing::Test {
 protected:
  // The bytes of a POSIX file ("" when it is missing).
  static std::string ReadPosix(const std::string& path) { return test::ReadPosixFile(path); }
  static void WritePosix(const std::string& path, const std::string& bytes) {
    test::WritePosixFile(path, bytes);
  }
  // Writes a file given by its Windows path.
  static void WriteFile(const std::string& windows_path, const std::string& bytes) {
    auto s = platform::CreateFileExclusive(windows_path);
    s->WriteBuffer(bytes.data(), bytes.size());
  }

  test::ScratchMachine machine_{"quill-machine"};
  const std::string root_ = machine_.root();
};

}  // namespace quill::testing
