// The packer as a library: a folder and its script in, an installer out,
// read back through the payload reader as the installer reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/error.h"
#include "base/stream.h"
#include "format/gzip_member.h"
#include "format/payload.h"
#include "pack/packer.h"
#include "support/error_message.h"
#include "support/scratch_machine.h"

namespace quill::test {
namespace {

constexpr char kScript[] =
    "[Paths]\r\n"
    "%PDEST%=C:\\App\r\n"
    "[Files]\r\n"
    "FILE0=%NULL%,\"setup.exe\",\"setup.exe\",0,0,,,,1,0,0\r\n"
    "FILE1=%NULL%,\"setup.ini\",\"setup.ini\",0,0,,,,1,0,0\r\n"
    "FILE2=%PDEST%,\"bin\\a.exe\",\"a.exe\",0,0,,,,1,1,0\r\n"
    "FILE3=%PDEST%,\"b.txt\",\"b.txt\",0,0,,,,1,0,0\r\n"
    "FILE4=%PDEST%,\"empty.dat\",\"empty.dat\",0,0,,,,1,1,0\r\n";

class PackerTest : public ::testing::Test {
 protected:
  PackerTest() {
    std::filesystem::create_directories(dir_ / "bin");
    // More than one piece, so that the compressing threads share a file.
    std::string big;
    for (int i = 0; big.size() < 3 * 1024 * 1024; ++i) big += "line " + std::to_string(i * 7919LL % 10007) + "\n";
    WritePosixFile(dir_ / "bin/a.exe", big);
    WritePosixFile(dir_ / "b.txt", "raw bytes");
    WritePosixFile(dir_ / "empty.dat", "");
  }

  // Packs with `threads` and returns the installer's bytes.
  std::string PackWith(unsigned threads, InstallScript& script) {
    MemoryStream text(kScript);
    script.Load(text, false);
    pack::PackOptions options;
    options.dir = dir_.path();
    options.output = dir_ / "setup.exe";
    options.threads = threads;
    pack::Pack(options, script);
    return ReadPosixFile(options.output);
  }

  ScratchMachine machine_;  // the script's text passes through its temp folder
  ScratchFolder dir_{"quill-pack"};
};

TEST(FixedLanguageTest, WrittenBehindTheOneMarkerOnly) {
  const std::string marker = "Quill fixed language:";
  const std::string built = "MZ\x90" + marker + std::string("  \0tail", 7);
  const struct {
    std::string program;
    const char* language;
    bool written;
    std::string after;
  } cases[] = {
      {built, "en", true, "MZ\x90" + marker + "en" + std::string("\0tail", 5)},
      {built, "ZH", true, "MZ\x90" + marker + "zh" + std::string("\0tail", 5)},
      {built, "fr", false, built},
      {built, "", false, built},
      {"MZ no marker", "en", false, "MZ no marker"},
      {marker + "  " + marker + "  ", "en", false, marker + "  " + marker + "  "},  // which one?
      {"MZ" + marker + " ", "en", false, "MZ" + marker + " "},                     // no room behind it
  };
  for (const auto& c : cases) {
    std::string program = c.program;
    EXPECT_EQ(pack::WriteFixedLanguage(program, c.language), c.written) << c.language;
    EXPECT_EQ(program, c.after) << c.language;
  }
}

TEST_F(PackerTest, EveryBlockReadsBackAsItsFileAndItsRecord) {
  InstallScript packed;
  MemoryStream installer(PackWith(2, packed));
  ASSERT_EQ(installer.Size() > payload::kStubSize, true);

  int32_t length = payload::ReadScriptLength(installer, payload::kStubSize);
  MemoryStream block(payload::ReadScriptBlock(installer, length));
  InstallScript script;
  script.Load(block, true);
  ASSERT_EQ(script.file_count(), 5);
  EXPECT_EQ(script.file(0).stored_size, payload::kStubSize);

  payload::BlockWalk walk(installer, payload::FirstBlockOffset(payload::kStubSize, length));
  for (int i = payload::kFirstBlockRecord; i < script.file_count(); ++i) {
    const FileRecord& r = script.file(i);
    SCOPED_TRACE(r.key);
    EXPECT_EQ(r, packed.file(i));  // the caller's script is filled in as written
    walk.Enter(r.stored_size, r.key);
    BoundedReader data(installer, r.stored_size);
    MemoryStream file;
    if (r.compressed == 1) {
      gzip::ReadMember(data, file);
    } else {
      file.CopyFrom(data, r.stored_size);
    }
    std::string source = ReadPosixFile(pack::SourcePath(dir_.path(), r));
    EXPECT_EQ(file.Data(), source);
    EXPECT_EQ(r.file_size, static_cast<int32_t>(source.size()));
    EXPECT_EQ(r.stored_md5.size(), 32u);
  }
  // Nothing behind the last block.
  EXPECT_EQ(walk.Check(0), payload::BlockState::kCutShort);
}

TEST_F(PackerTest, TheInstallerIsTheSameBytesForAnyNumberOfThreads) {
  InstallScript one, four;
  std::string with_one = PackWith(1, one);
  EXPECT_EQ(PackWith(4, four), with_one);
}

TEST_F(PackerTest, AMissingFileFailsAndLeavesNothing) {
  std::filesystem::remove(dir_ / "b.txt");
  InstallScript script;
  std::string message = ErrorOf([&] { PackWith(2, script); });
  EXPECT_NE(message.find("FILE3"), std::string::npos) << message;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().filename().string().find("setup.exe"), std::string::npos) << entry.path();
}

TEST_F(PackerTest, AStubLargerThanItsRoomIsRefused) {
  WritePosixFile(dir_ / "stub.exe", std::string(payload::kStubSize + 1, 'x'));
  InstallScript script;
  MemoryStream text(kScript);
  script.Load(text, false);
  pack::PackOptions options;
  options.dir = dir_.path();
  options.output = dir_ / "setup.exe";
  options.stub = dir_ / "stub.exe";
  EXPECT_NE(ErrorOf([&] { pack::Pack(options, script); }).find("more than the 364544 bytes"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(options.output));
}

}  // namespace
}  // namespace quill::test
