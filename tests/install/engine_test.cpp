#include <filesystem>
#include <string>

#include "base/error.h"
#include "base/stream.h"
#include "format/gzip_member.h"
#include "package_fixture.h"
#include "support/error_message.h"

namespace quill::test {
namespace {

class EngineTest : public MachineTest {
 protected:
  void Write(const PackageBuilder& builder) { WriteHostFile(kPackagePath, builder.Bytes()); }
};

TEST_F(EngineTest, NewEngineIsEmpty) {
  InstallEngine engine;
  EXPECT_EQ(engine.package_path(), "");
  EXPECT_EQ(engine.payload_offset(), 0);
  EXPECT_EQ(engine.first_block_offset(), 0);
  EXPECT_FALSE(engine.is_package_open());
  EXPECT_EQ(engine.script().file_count(), 0);
  EXPECT_EQ(engine.log().file_count(), 0);
}

TEST_F(EngineTest, WithoutPackageEveryOperationDoesNothing) {
  // A package file exists, but the engine was never pointed at it.
  Write(PackageBuilder().Path("%PDEST%", "C:\\App").Raw("a.txt", "x").Command(
      "open,,,,0,1"));
  InstallEngine engine;
  engine.OpenPackage();
  EXPECT_FALSE(engine.is_package_open());
  engine.LoadScript();
  EXPECT_EQ(engine.script().file_count(), 0);
  engine.InstallPackage();
  engine.RunCommands(CommandPhase::kFinish);
  engine.ClosePackage();
  EXPECT_FALSE(std::filesystem::exists(Host("C:\\App")));
  EXPECT_EQ(engine.first_block_offset(), 0);
}

TEST_F(EngineTest, LoadsTheScriptBehindTheStub) {
  PackageBuilder b = PackageBuilder().StubSize(100).Path("%PDEST%", "C:\\App").Raw("a.txt", "x");
  Write(b);
  InstallEngine engine;
  OpenAndLoad(engine, 100);
  EXPECT_EQ(engine.script().file_count(), 3);
  EXPECT_EQ(engine.script().GetPathValue("%PDEST%"), "C:\\App");
  int32_t member_size = static_cast<int32_t>(b.Bytes().size()) - 100 - 36 - 32 - 1;
  EXPECT_EQ(engine.first_block_offset(), 100 + member_size + 36);
}

TEST_F(EngineTest, OpenPackageTwiceKeepsOneWorkingStream) {
  Write(PackageBuilder().Path("%PDEST%", "C:\\App").Raw("a.txt", "x"));
  InstallEngine engine;
  engine.set_package_path(kPackagePath);
  engine.set_payload_offset(16);
  engine.OpenPackage();
  engine.OpenPackage();
  ASSERT_TRUE(engine.is_package_open());
  engine.LoadScript();
  engine.InstallPackage();
  EXPECT_EQ(ReadHostFile("C:\\App\\a.txt"), "x");
}

TEST_F(EngineTest, FailedOpenLeavesNoStream) {
  Write(PackageBuilder());
  InstallEngine engine;
  engine.set_package_path(kPackagePath);
  engine.OpenPackage();
  engine.set_package_path("C:\\missing.exe");
  EXPECT_EQ(ErrorOf([&] { engine.OpenPackage(); }), "Cannot open file C:\\missing.exe");
  EXPECT_FALSE(engine.is_package_open());
}

TEST_F(EngineTest, LoadFailuresStillSetOffsetEx) {
  struct Case {
    const char* name;
    std::string member;   // the script block's bytes
    int32_t length;       // L as written
    const char* message;
  };
  const Case cases[] = {
      {"not a gzip member", "plain text", 10, "data error"},
      {"empty script block", "", 0, "data error"},
      {"length beyond the file", "short", 1000, "Stream read error"},
      {"negative length", "whatever", -5, "Invalid script length -5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stub, marker and L written by hand so that L can disagree with the bytes.
    MemoryStream bytes;
    bytes.WriteBuffer(std::string(16 + 32, 'M').data(), 48);
    WriteInt32LE(bytes, c.length);
    bytes.WriteBuffer(c.member.data(), c.member.size());
    WriteHostFile(kPackagePath, bytes.Data());
    InstallEngine engine;
    EXPECT_EQ(ErrorOf([&] { OpenAndLoad(engine); }), c.message);
    EXPECT_EQ(engine.first_block_offset(), 16 + c.length + 36);
    EXPECT_EQ(engine.script().file_count(), 0);
  }
}

TEST_F(EngineTest, StubOfWrongSizeIsNoScriptBlock) {
  Write(PackageBuilder().StubSize(16));
  InstallEngine engine;
  // The length is read from the marker's last four bytes, "/v01".
  EXPECT_EQ(ErrorOf([&] { OpenAndLoad(engine, 12); }), "Stream read error");
}

TEST_F(EngineTest, InstallWithoutRecordsDoesNothing) {
  Write(PackageBuilder().ScriptMember(gzip::CompressToMember("")));
  InstallEngine engine;
  OpenAndLoad(engine);
  engine.InstallPackage();
  EXPECT_EQ(engine.log().file_count(), 0);
}

}  // namespace
}  // namespace quill::test
