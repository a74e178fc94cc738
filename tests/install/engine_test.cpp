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
  TKPInstallerUnPak engine;
  EXPECT_EQ(engine.Package(), "");
  EXPECT_EQ(engine.Offset(), 0);
  EXPECT_EQ(engine.OffsetEx(), 0);
  EXPECT_FALSE(engine.IsPackageOpen());
  EXPECT_FALSE(engine.CallBack());
  EXPECT_EQ(engine.Script().FileCount(), 0);
  EXPECT_EQ(engine.Log().FileCount(), 0);
}

TEST_F(EngineTest, WithoutPackageEveryOperationDoesNothing) {
  // A package file exists, but the engine was never pointed at it.
  Write(PackageBuilder().Path("%PDEST%", "C:\\App").Raw("a.txt", "x").Command(
      "open,,,,0,1"));
  TKPInstallerUnPak engine;
  engine.OpenPackage();
  EXPECT_FALSE(engine.IsPackageOpen());
  engine.LoadScript();
  EXPECT_EQ(engine.Script().FileCount(), 0);
  engine.Install();
  engine.RunFinishCommands();
  engine.ClosePackage();
  EXPECT_FALSE(std::filesystem::exists(Host("C:\\App")));
  EXPECT_EQ(engine.OffsetEx(), 0);
}

TEST_F(EngineTest, LoadsTheScriptBehindTheStub) {
  PackageBuilder b = PackageBuilder().Offset(100).Path("%PDEST%", "C:\\App").Raw("a.txt", "x");
  Write(b);
  TKPInstallerUnPak engine;
  OpenAndLoad(engine, 100);
  EXPECT_EQ(engine.Script().FileCount(), 3);
  EXPECT_EQ(engine.Script().GetPathValue("%PDEST%"), "C:\\App");
  int32_t member_size = static_cast<int32_t>(b.Bytes().size()) - 100 - 36 - 32 - 1;
  EXPECT_EQ(engine.OffsetEx(), 100 + member_size + 36);
}

TEST_F(EngineTest, OpenPackageTwiceKeepsOneWorkingStream) {
  Write(PackageBuilder().Path("%PDEST%", "C:\\App").Raw("a.txt", "x"));
  TKPInstallerUnPak engine;
  engine.SetPackage(kPackagePath);
  engine.SetOffset(16);
  engine.OpenPackage();
  engine.OpenPackage();
  ASSERT_TRUE(engine.IsPackageOpen());
  engine.LoadScript();
  engine.Install();
  EXPECT_EQ(ReadHostFile("C:\\App\\a.txt"), "x");
}

TEST_F(EngineTest, FailedOpenLeavesNoStream) {
  Write(PackageBuilder());
  TKPInstallerUnPak engine;
  engine.SetPackage(kPackagePath);
  engine.OpenPackage();
  engine.SetPackage("C:\\missing.exe");
  EXPECT_EQ(ErrorOf([&] { engine.OpenPackage(); }), "Cannot open file C:\\missing.exe");
  EXPECT_FALSE(engine.IsPackageOpen());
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
    TKPInstallerUnPak engine;
    EXPECT_EQ(ErrorOf([&] { OpenAndLoad(engine); }), c.message);
    EXPECT_EQ(engine.OffsetEx(), 16 + c.length + 36);
    EXPECT_EQ(engine.Script().FileCount(), 0);
  }
}

TEST_F(EngineTest, StubOfWrongSizeIsNoScriptBlock) {
  Write(PackageBuilder().Offset(16));
  TKPInstallerUnPak engine;
  // The length is read from the marker's last four bytes, "/v01".
  EXPECT_EQ(ErrorOf([&] { OpenAndLoad(engine, 12); }), "Stream read error");
}

TEST_F(EngineTest, InstallWithoutRecordsDoesNothing) {
  Write(PackageBuilder().ScriptMember(gzip::CompressToMember("")));
  TKPInstallerUnPak engine;
  OpenAndLoad(engine);
  engine.Install();
  EXPECT_EQ(engine.Log().FileCount(), 0);
}

TEST_F(EngineTest, CallBackIsStoredButNeverCalled) {
  Write(PackageBuilder().Path("%PDEST%", "C:\\App").Raw("a.txt", "x"));
  TKPInstallerUnPak engine;
  int calls = 0;
  engine.SetCallBack([&](const std::string&, const std::string&, int32_t, int32_t) { ++calls; });
  OpenAndLoad(engine);
  engine.Install();
  EXPECT_TRUE(engine.CallBack());
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace quill::test
