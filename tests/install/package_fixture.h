// Test fixtures for the engine: a fresh host machine per test and a builder
// that lays out a package file (prefix, script block, file blocks) in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "install/engine.h"
#include "support/scratch_machine.h"

namespace quill::test {

// A host machine in a new temporary folder, removed again afterwards.
// TearDown() then SetUp() starts over on a fresh machine within one test.
// ReadHostFile and WriteHostFile come with support/scratch_machine.h.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { machine_.emplace("quill-engine"); }
  void TearDown() override { machine_.reset(); }

  // POSIX path of a Windows path inside the machine.
  std::string Host(const std::string& windows_path) const;
  bool HostFileExists(const std::string& windows_path) const;
  // A file of the machine root itself, such as the shell-execute journal.
  std::string ReadRootFile(const std::string& name) const;

  std::optional<ScratchMachine> machine_;
};

// One file block and its record line in the Files section.
struct Block {
  std::string folder = "%PDEST%";
  std::string target;
  std::string data;         // the block data exactly as stored
  int32_t compressed = 0;
  int32_t group = 0;
  std::optional<int64_t> stored_size;  // written into the record instead of data's size
  int64_t file_size = 0;               // the record's FileSize
  std::string stored_md5;              // the record's StoredMD5 (empty: none)
};

// Builds a package: `offset` bytes of stub, a marker, L, the script member,
// then one block per Block (records 2, 3, ...). Records 0 and 1 are added
// as the packer writes them.
class PackageBuilder {
 public:
  PackageBuilder& StubSize(int32_t size) { offset_ = size; return *this; }
  PackageBuilder& Marker(std::string marker) { marker_ = std::move(marker); return *this; }
  PackageBuilder& Path(const std::string& name, const std::string& value);
  PackageBuilder& Add(Block block) { blocks_.push_back(std::move(block)); return *this; }
  // A raw or a gzip block holding content.
  PackageBuilder& Raw(const std::string& target, const std::string& content, int32_t group = 0);
  // A raw block whose record carries `md5` as its StoredMD5.
  PackageBuilder& RawWithMd5(const std::string& target, const std::string& content, const std::string& md5);
  PackageBuilder& Gzip(const std::string& target, const std::string& content, int32_t group = 0);
  // A ShellExecute line (value part: Command,FileName,Parameters,,Wait,Phase).
  PackageBuilder& Command(const std::string& line) { commands_.push_back(line); return *this; }
  PackageBuilder& Trailer(std::string bytes) { trailer_ = std::move(bytes); return *this; }
  // Replaces the script block by these bytes (with its length written as L).
  PackageBuilder& ScriptMember(std::string member) { member_ = std::move(member); has_member_ = true; return *this; }

  std::string ScriptText() const;
  std::string Bytes() const;

 private:
  int32_t offset_ = 16;
  std::string marker_ = "QuillMarker/Package/Boundary/v01";
  std::vector<std::pair<std::string, std::string>> paths_;
  std::vector<Block> blocks_;
  std::vector<std::string> commands_;
  std::string trailer_;
  std::string member_;
  bool has_member_ = false;
};

// Where tests put the package inside the machine.
inline constexpr char kPackagePath[] = "C:\\setup.exe";

// An engine pointed at kPackagePath with offset 16, opened and loaded.
void OpenAndLoad(InstallEngine& engine, int32_t offset = 16);

}  // namespace quill::test
