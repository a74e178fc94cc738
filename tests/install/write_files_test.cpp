#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "format/gzip_member.h"
#include "package_fixture.h"
#include "install/run_log.h"
#include "platform/host/machine.h"
#include "platform/platform.h"
#include "support/error_message.h"

namespace quill::test {
namespace {

using Files = std::vector<std::string>;

// Every case runs twice: with the package read and inflated ahead on a
// second thread, and with one thread doing all; files, log and failures must
// be the same.
class ExtractFilesTest : public MachineTest, public ::testing::WithParamInterface<bool> {
 protected:
  ExtractFilesTest() { engine_.set_read_ahead(GetParam()); }
  void OpenAndLoad(InstallEngine& engine) {
    engine.set_read_ahead(GetParam());
    test::OpenAndLoad(engine);
  }
  // Writes the package and runs the extraction pass alone.
  void Extract(const PackageBuilder& builder) {
    WriteHostFile(kPackagePath, builder.Bytes());
    OpenAndLoad(engine_);
    engine_.WriteFiles();
  }
  // The same, expecting the pass to fail with message.
  void ExtractFails(const PackageBuilder& builder, const std::string& message) {
    EXPECT_EQ(ErrorOf([&] { Extract(builder); }), message);
  }
  static PackageBuilder App() { return PackageBuilder().Path("%PDEST%", "C:\\App"); }

  InstallEngine engine_;
};

TEST_P(ExtractFilesTest, WritesRawAndGzipBlocksInRecordOrderAndLogsThem) {
  // Over two 32 KiB pieces, so raw copying and inflating both go round.
  std::string big;
  for (int i = 0; big.size() < 100000; ++i) big += "line " + std::to_string(i) + "\r\n";
  PackageBuilder b = App();
  b.Marker(std::string(32, '\xFF'))  // any marker bytes are accepted
      .Raw("a.txt", "alpha")
      .Gzip("b.txt", big)
      .Raw("empty.txt", "")
      .Raw("big.bin", big)
      .Gzip("c.txt", "")
      .Trailer("bytes behind the last block are not read");
  Extract(b);

  EXPECT_EQ(ReadHostFile("C:\\App\\a.txt"), "alpha");
  EXPECT_EQ(ReadHostFile("C:\\App\\b.txt"), big);
  EXPECT_TRUE(HostFileExists("C:\\App\\empty.txt"));
  EXPECT_EQ(ReadHostFile("C:\\App\\empty.txt"), "");
  EXPECT_EQ(ReadHostFile("C:\\App\\big.bin"), big);
  EXPECT_EQ(ReadHostFile("C:\\App\\c.txt"), "");
  EXPECT_EQ(engine_.log().files(), (Files{"C:\\App\\a.txt", "C:\\App\\b.txt", "C:\\App\\empty.txt",
                                          "C:\\App\\big.bin", "C:\\App\\c.txt"}));
}

TEST_P(ExtractFilesTest, TwoRecordsOrFewerWriteNothing) {
  Extract(App().Trailer("junk that is no block"));
  EXPECT_FALSE(std::filesystem::exists(Host("C:\\App")));
  EXPECT_TRUE(engine_.log().files().empty());
}

TEST_P(ExtractFilesTest, PassedOverBlocksKeepTheNextBlockInPlace) {
  Block no_folder;
  no_folder.folder = "";
  no_folder.target = "skipped.txt";
  no_folder.data = "data of a block without folder";
  Block filtered;
  filtered.folder = "%PDEST%\\Filtered";
  filtered.target = "f.txt";
  filtered.data = gzip::CompressToMember("filtered");
  filtered.compressed = 1;
  filtered.group = 4;
  PackageBuilder b = App();
  b.Add(no_folder).Raw("after_empty.txt", "one").Add(filtered).Raw("after_filtered.txt", "two");
  WriteHostFile(kPackagePath, b.Bytes());
  OpenAndLoad(engine_);
  engine_.script().set_group_filter("3,4");
  engine_.WriteFiles();

  EXPECT_EQ(ReadHostFile("C:\\App\\after_empty.txt"), "one");
  EXPECT_EQ(ReadHostFile("C:\\App\\after_filtered.txt"), "two");
  EXPECT_FALSE(HostFileExists("C:\\App\\skipped.txt"));
  // A filtered group still gets its folder, but no file.
  EXPECT_TRUE(std::filesystem::is_directory(Host("C:\\App\\Filtered")));
  EXPECT_FALSE(HostFileExists("C:\\App\\Filtered\\f.txt"));
  EXPECT_EQ(engine_.log().files(), (Files{"C:\\App\\after_empty.txt", "C:\\App\\after_filtered.txt"}));
}

TEST_P(ExtractFilesTest, GroupOneIsWrittenButNotLogged) {
  Extract(App().Raw("uninst.exe", "U", 1).Raw("app.exe", "A", 2));
  EXPECT_EQ(ReadHostFile("C:\\App\\uninst.exe"), "U");
  EXPECT_EQ(engine_.log().files(), (Files{"C:\\App\\app.exe"}));
}

TEST_P(ExtractFilesTest, ExistingTargetIsReplaced) {
  WriteHostFile("C:\\App\\a.txt", "an older and much longer content");
  Extract(App().Raw("a.txt", "new"));
  EXPECT_EQ(ReadHostFile("C:\\App\\a.txt"), "new");
}

TEST_P(ExtractFilesTest, ReadOnlyTargetCannotBeCreated) {
  WriteHostFile("C:\\App\\a.txt", "old");
  ASSERT_EQ(chmod(Host("C:\\App\\a.txt").c_str(), 0444), 0);
  ExtractFails(App().Raw("a.txt", "new"), "Cannot create file C:\\App\\a.txt");
  EXPECT_EQ(ReadHostFile("C:\\App\\a.txt"), "old");
}

TEST_P(ExtractFilesTest, FolderWithTrailingBackslashGivesDoubleBackslashPath) {
  Extract(PackageBuilder().Path("%PDEST%", "C:\\App\\").Raw("a.txt", "x"));
  EXPECT_EQ(ReadHostFile("C:\\App\\a.txt"), "x");
  EXPECT_EQ(engine_.log().files(), (Files{"C:\\App\\\\a.txt"}));
}

TEST_P(ExtractFilesTest, SubfolderInTargetNameIsNotMade) {
  ExtractFails(App().Raw("sub\\a.txt", "x"), "Cannot create file C:\\App\\sub\\a.txt");

  InstallEngine again;
  std::filesystem::create_directories(Host("C:\\App") + "/sub");
  OpenAndLoad(again);
  again.WriteFiles();
  EXPECT_EQ(ReadHostFile("C:\\App\\sub\\a.txt"), "x");
}

TEST_P(ExtractFilesTest, RelativeFolderThatCannotBeMadeFails) {
  Block block;
  block.folder = "%NOSUCHMACRO%\\Sub";
  block.target = "a.txt";
  block.data = "x";
  ExtractFails(App().Add(block), "Unable to create directory");
}

TEST_P(ExtractFilesTest, DamagedBlocksFailAndLaterFilesAreNotWritten) {
  std::string member = gzip::CompressToMember("hello world");
  std::string bad_crc = member;
  bad_crc[bad_crc.size() - 8] ^= 0x55;
  Block crc;
  crc.target = "crc.txt";
  crc.data = bad_crc;
  crc.compressed = 1;
  Block not_gzip = crc;
  not_gzip.target = "junk.txt";
  not_gzip.data = "this is no gzip member";
  Block raw_short;  // claims more bytes than the package holds
  raw_short.target = "short.txt";
  raw_short.data = "abc";
  raw_short.stored_size = 100;
  Block gzip_short = raw_short;
  gzip_short.target = "gshort.txt";
  gzip_short.data = member;
  gzip_short.compressed = 1;
  gzip_short.stored_size = static_cast<int64_t>(member.size()) + 1;
  struct Case {
    Block block;
    const char* message;
    const char* content;  // what the failing file is left with
  };
  const Case cases[] = {
      {crc, "data error", "hello world"},
      {not_gzip, "data error", ""},
      {raw_short, "Stream read error", ""},
      {gzip_short, "Stream read error", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block.target);
    TearDown();  // a fresh machine per case
    SetUp();
    InstallEngine engine;
    PackageBuilder b = App();
    b.Raw("before.txt", "kept").Add(c.block);
    if (!c.block.stored_size) b.Raw("after.txt", "never");
    WriteHostFile(kPackagePath, b.Bytes());
    OpenAndLoad(engine);
    EXPECT_EQ(ErrorOf([&] { engine.WriteFiles(); }), c.message);
    EXPECT_EQ(ReadHostFile("C:\\App\\before.txt"), "kept");
    EXPECT_EQ(ReadHostFile("C:\\App\\" + c.block.target), c.content);
    EXPECT_FALSE(HostFileExists("C:\\App\\after.txt"));
    EXPECT_EQ(engine.log().files(), (Files{"C:\\App\\before.txt"}));
  }
}

TEST_P(ExtractFilesTest, RawBlocksAreCheckedAgainstTheirStoredMd5) {
  constexpr char kAlphaMd5[] = "2C1743A391305FBF367DF8E4F069F9F9";
  constexpr char kEmptyMd5[] = "D41D8CD98F00B204E9800998ECF8427E";
  Block gzip_with_wrong_md5;  // a compressed block has its CRC-32; its StoredMD5 is not read
  gzip_with_wrong_md5.target = "g.txt";
  gzip_with_wrong_md5.data = gzip::CompressToMember("gz");
  gzip_with_wrong_md5.compressed = 1;
  gzip_with_wrong_md5.stored_md5 = kEmptyMd5;
  Extract(App()
              .RawWithMd5("upper.txt", "alpha", kAlphaMd5)
              .RawWithMd5("lower.txt", "alpha", "2c1743a391305fbf367df8e4f069f9f9")
              .RawWithMd5("empty.txt", "", kEmptyMd5)
              .Raw("unchecked.txt", "no digest")
              .Add(gzip_with_wrong_md5));
  EXPECT_EQ(ReadHostFile("C:\\App\\upper.txt"), "alpha");
  EXPECT_EQ(engine_.log().files().size(), 5u);

  struct Case {
    const char* content;
    const char* md5;
  } const damaged[] = {
      {"alphA", kAlphaMd5},                   // a flipped byte
      {"", kAlphaMd5},                        // an empty block
      {"alpha", "2C1743A391305FBF367DF8E4F069F9F"},  // not a whole digest
      {"alpha", "not-a-digest"},
  };
  // The reading and the writing thread hash digest-carrying blocks in turn:
  // the damaged block comes first, then second.
  for (const Case& c : damaged) {
    for (bool second : {false, true}) {
      SCOPED_TRACE(std::string(c.md5) + (second ? ", second block" : ", first block"));
      TearDown();
      SetUp();
      InstallEngine engine;
      PackageBuilder package = App().Raw("before.txt", "kept");
      Files logged{"C:\\App\\before.txt"};
      if (second) {
        package.RawWithMd5("good.dll", "alpha", kAlphaMd5);
        logged.push_back("C:\\App\\good.dll");
      }
      WriteHostFile(kPackagePath, package.RawWithMd5("bad.dll", c.content, c.md5).Raw("after.txt", "x").Bytes());
      OpenAndLoad(engine);
      EXPECT_EQ(ErrorOf([&] { engine.WriteFiles(); }),
                "The file C:\\App\\bad.dll does not match its MD5 digest: the installer is damaged");
      EXPECT_FALSE(HostFileExists("C:\\App\\after.txt"));
      EXPECT_EQ(engine.log().files(), logged);
    }
  }
}

// Every cut of a package, at every byte, fails as a read error before the
// install could be reported complete: also inside a marker, before an empty
// last block, and inside a block that is passed over.
TEST_P(ExtractFilesTest, PackageCutAtAnyByteFailsWithStreamReadError) {
  Block no_folder;
  no_folder.folder = "";
  no_folder.target = "skipped.txt";
  no_folder.data = "passed over";
  Block filtered;
  filtered.folder = "%PDEST%\\Filtered";
  filtered.target = "f.txt";
  filtered.data = "filtered";
  filtered.group = 7;
  Block no_folder_empty = no_folder;
  no_folder_empty.data = "";
  const struct {
    const char* name;
    PackageBuilder package;
  } cases[] = {
      {"empty raw file last", App().Raw("a.txt", "alpha").Gzip("b.txt", "beta").Raw("empty.txt", "")},
      {"passed-over blocks last", App().Raw("a.txt", "alpha").Add(filtered).Add(no_folder)},
      {"empty passed-over block last", App().Gzip("b.txt", "beta").Add(no_folder_empty)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = c.package.Bytes();
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      SCOPED_TRACE(cut);
      WriteHostFile(kPackagePath, whole.substr(0, cut));
      InstallEngine engine;
      engine.set_package_path(kPackagePath);
      engine.set_payload_offset(16);
      engine.script().set_group_filter("7");
      // The wizard's order: the log is saved only after Install returned.
      EXPECT_EQ(ErrorOf([&] {
                  engine.OpenPackage();
                  engine.LoadScript();
                  engine.InstallPackage();
                  engine.log().SaveFile("C:\\App\\INSTALL.LOG", true);
                }),
                "Stream read error");
      ASSERT_FALSE(HostFileExists("C:\\App\\INSTALL.LOG"));
    }
    // The whole package installs.
    WriteHostFile(kPackagePath, whole);
    InstallEngine engine;
    OpenAndLoad(engine);
    engine.script().set_group_filter("7");
    engine.InstallPackage();
  }
}

TEST_P(ExtractFilesTest, BytesBehindTheMemberInsideItsBlockAreSkipped) {
  Block padded;
  padded.target = "a.txt";
  padded.data = gzip::CompressToMember("inflated") + "padding inside the block";
  padded.compressed = 1;
  Extract(App().Add(padded).Raw("b.txt", "next"));
  EXPECT_EQ(ReadHostFile("C:\\App\\a.txt"), "inflated");
  EXPECT_EQ(ReadHostFile("C:\\App\\b.txt"), "next");
}

// The installer takes no notice of FileSize; with the tool's check on, a
// member stops where it would inflate past it.
TEST_P(ExtractFilesTest, TheFileSizeCheckStopsABlockThatInflatesPastItsFileSize) {
  auto gzip = [](const std::string& target, const std::string& content, int64_t file_size) {
    Block b;
    b.target = target;
    b.data = gzip::CompressToMember(content);
    b.compressed = 1;
    b.file_size = file_size;
    return b;
  };
  const std::string zeros(1 << 20, '\0');
  PackageBuilder b = App().Add(gzip("exact.txt", "alpha", 5)).Add(gzip("zeros.bin", zeros, 10)).Raw("after.txt", "c");

  Extract(b);  // off, as in the installer
  EXPECT_EQ(ReadHostFile("C:\\App\\zeros.bin"), zeros);

  TearDown();
  SetUp();
  WriteHostFile(kPackagePath, b.Bytes());
  InstallEngine checked;
  checked.set_file_size_check(true);
  OpenAndLoad(checked);
  EXPECT_EQ(ErrorOf([&] { checked.WriteFiles(); }),
            "Refusing to install FILE3 (zeros.bin): the block inflates to more than its FileSize of 10 bytes");
  EXPECT_EQ(ReadHostFile("C:\\App\\exact.txt"), "alpha");
  EXPECT_LE(ReadHostFile("C:\\App\\zeros.bin").size(), 10u);
  EXPECT_FALSE(HostFileExists("C:\\App\\after.txt"));
  EXPECT_EQ(checked.log().files(), (Files{"C:\\App\\exact.txt"}));
}

TEST_P(ExtractFilesTest, NegativeStoredSizeIsRejectedBeforeTheBlockIsRead) {
  Block negative;
  negative.folder = "%PDEST%\\Neg";
  negative.target = "a.txt";
  negative.data = "x";
  negative.stored_size = -1;
  ExtractFails(App().Raw("first.txt", "1").Add(negative), "Invalid stored size -1 for FILE3");
  EXPECT_FALSE(std::filesystem::exists(Host("C:\\App\\Neg")));
}

TEST_P(ExtractFilesTest, NegativeStoredSizeOfAPassedOverBlockIsRejected) {
  Block skipped;
  skipped.folder = "";
  skipped.target = "a.txt";
  skipped.data = "x";
  skipped.stored_size = -40;  // would step back onto the script block
  ExtractFails(App().Add(skipped).Raw("b.txt", "b"), "Invalid stored size -40 for FILE2");
  EXPECT_FALSE(HostFileExists("C:\\App\\b.txt"));
}

TEST_P(ExtractFilesTest, ProgressCountsBlockBytes) {
  struct Counter : ExtractObserver {
    int64_t total = 0;
    void BytesWritten(int64_t count) override { total += count; }
  } counter;
  engine_.set_extract_observer(&counter);
  std::string member = gzip::CompressToMember("gz");
  Extract(App().Raw("a", "12345").Gzip("b", "gz"));
  EXPECT_EQ(counter.total, 5 + static_cast<int64_t>(member.size()));
}

// More than the reader may hold ahead (a file of megabytes, hundreds of
// small ones), so the ring between the threads goes round many times.
std::string LargeText() {
  std::string text;
  for (int i = 0; text.size() < 5'000'000; ++i) text += "record " + std::to_string(i * 7919LL % 100003) + "\r\n";
  return text;
}

TEST_P(ExtractFilesTest, MoreThanTheReaderHoldsAheadLandsInRecordOrder) {
  std::string large = LargeText();
  PackageBuilder b = App();
  Files expected;
  b.Gzip("large.txt", large).Raw("large.bin", large);
  expected = {"C:\\App\\large.txt", "C:\\App\\large.bin"};
  for (int i = 0; i < 300; ++i) {
    std::string name = "small" + std::to_string(i) + ".txt";
    if (i % 2) b.Gzip(name, name); else b.Raw(name, name);
    expected.push_back("C:\\App\\" + name);
  }
  Extract(b);
  EXPECT_EQ(ReadHostFile("C:\\App\\large.txt"), large);
  EXPECT_EQ(ReadHostFile("C:\\App\\large.bin"), large);
  EXPECT_EQ(ReadHostFile("C:\\App\\small299.txt"), "small299.txt");
  EXPECT_EQ(engine_.log().files(), expected);
}

// The writer fails while the reader is far ahead: the same message, and
// nothing behind the failing file is written.
TEST_P(ExtractFilesTest, AFailingWriteStopsTheReaderAhead) {
  std::string large = LargeText();
  Block unmakeable;
  unmakeable.folder = "%NOSUCHMACRO%\\Sub";
  unmakeable.target = "a.txt";
  unmakeable.data = "x";
  struct Case {
    const char* name;
    std::function<void(PackageBuilder&)> failing;
    const char* message;
  } const cases[] = {
      {"read-only target", [](PackageBuilder& b) { b.Raw("locked.txt", "new"); }, "Cannot create file C:\\App\\locked.txt"},
      {"folder that cannot be made", [&](PackageBuilder& b) { b.Add(unmakeable); }, "Unable to create directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    WriteHostFile("C:\\App\\locked.txt", "old");
    ASSERT_EQ(chmod(Host("C:\\App\\locked.txt").c_str(), 0444), 0);
    InstallEngine engine;
    PackageBuilder b = App();
    b.Raw("first.txt", "1");
    c.failing(b);
    b.Gzip("large.txt", large).Raw("after.txt", "never");
    WriteHostFile(kPackagePath, b.Bytes());
    OpenAndLoad(engine);
    EXPECT_EQ(ErrorOf([&] { engine.WriteFiles(); }), c.message);
    EXPECT_FALSE(HostFileExists("C:\\App\\large.txt"));
    EXPECT_FALSE(HostFileExists("C:\\App\\after.txt"));
    EXPECT_EQ(engine.log().files(), (Files{"C:\\App\\first.txt"}));
  }
}

// ---- files that another program holds open ---------------------------------

// Answers from a list, one answer a question, and keeps what it was asked.
class ListedAnswers : public InUseQuestion {
 public:
  struct Asked {
    std::string path, holders;
    bool at_restart_refused;
  };
  // `before_answer` is told the number of each question before it is answered.
  ListedAnswers(std::vector<InUseAnswer> answers, std::function<void(size_t)> before_answer)
      : answers_(std::move(answers)), before_answer_(std::move(before_answer)) {}
  InUseAnswer Ask(const std::string& path, const std::string& holders, bool at_restart_refused) override {
    asked.push_back({path, holders, at_restart_refused});
    before_answer_(asked.size());
    return asked.size() <= answers_.size() ? answers_[asked.size() - 1] : InUseAnswer::kCancel;
  }
  std::vector<Asked> asked;

 private:
  std::vector<InUseAnswer> answers_;
  std::function<void(size_t)> before_answer_;
};

const std::string kNotepad = platform::Utf8ToGbk("记事本");

// The files of C:\App written to take another's place at the next start.
Files BesideFiles() {
  Files found;
  for (const auto& entry : std::filesystem::directory_iterator(host::MapPath("C:\\App"))) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("~QN") && name.ends_with(".tmp")) found.push_back("C:\\App\\" + name);
  }
  return found;
}

TEST_P(ExtractFilesTest, AFileInUseIsReplacedAtTheNextStartWhenNoOneIsAsked) {
  WriteHostFile("C:\\App\\app.dll", "old");
  HeldHostFile held("C:\\App\\app.dll", kNotepad);
  {
    RunLog run_log(platform::CreateFileExclusive("C:\\run.log"));
    engine_.set_run_log(&run_log);
    Extract(App().Raw("app.dll", "new").Gzip("after.txt", "after"));
  }
  EXPECT_EQ(ReadHostFile("C:\\App\\app.dll"), "old");      // until the restart
  EXPECT_EQ(ReadHostFile("C:\\App\\after.txt"), "after");  // the next block is found
  EXPECT_EQ(engine_.replaced_at_restart(), Files{"C:\\App\\app.dll"});
  // INSTALL.LOG names the file the uninstaller will find after the restart.
  EXPECT_EQ(engine_.log().files(), (Files{"C:\\App\\app.dll", "C:\\App\\after.txt"}));
  const Files beside = BesideFiles();
  ASSERT_EQ(beside.size(), 1u);
  EXPECT_EQ(ReadHostFile(beside[0]), "new");
  EXPECT_EQ(ReadRootFile("replace-at-restart.log"), beside[0] + "\tC:\\App\\app.dll\n");
  EXPECT_EQ(ReadHostFile("C:\\run.log"),
            "In use: C:\\App\\app.dll by 记事本\r\n"
            "At restart: C:\\App\\app.dll (in use by 记事本): " + beside[0] +
            " takes its place when the machine next starts\r\n"
            "File: C:\\App\\after.txt\r\n");
}

TEST_P(ExtractFilesTest, TheAnswersToAFileInUse) {
  using A = InUseAnswer;
  const std::string cannot = "Cannot create file C:\\App\\app.dll";
  struct Case {
    const char* name;
    bool asked;                // a question is set (else the engine decides alone)
    std::vector<A> answers;
    bool refused;              // the system refuses replacing at the next start
    size_t released_before;    // the program lets go before this answer (0: never)
    std::string error;         // "" when the pass completes
    const char* afterwards;    // what app.dll holds
    bool at_restart;
  } const cases[] = {
      {"retry once the program let go", true, {A::kRetry}, false, 1, "", "new", false},
      {"retry while it still holds it", true, {A::kRetry, A::kRetry}, false, 2, "", "new", false},
      {"cancel: the install fails as it always has", true, {A::kCancel}, false, 0, cannot, "old", false},
      {"at the next start", true, {A::kAtRestart}, false, 0, "", "old", true},
      {"refused, then cancel", true, {A::kAtRestart, A::kCancel}, true, 0, cannot, "old", false},
      {"refused, then retry", true, {A::kAtRestart, A::kRetry}, true, 2, "", "new", false},
      {"refused with no one to ask", false, {}, true, 0,
       cannot + ": it is in use by " + kNotepad + ", and only an administrator can have it replaced at the next start",
       "old", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    WriteHostFile("C:\\App\\app.dll", "old");
    // A journal that cannot be written: the host machine's refusal.
    if (c.refused) std::filesystem::create_directory(*machine_ / "replace-at-restart.log");
    HeldHostFile held("C:\\App\\app.dll", kNotepad);
    ListedAnswers question(c.answers, [&](size_t n) {
      if (n == c.released_before) held.Release();
    });
    InstallEngine engine;
    if (c.asked) engine.set_in_use_question(&question);
    WriteHostFile(kPackagePath, App().Raw("app.dll", "new").Raw("after.txt", "after").Bytes());
    OpenAndLoad(engine);
    EXPECT_EQ(ErrorOf([&] { engine.WriteFiles(); }), c.error);
    EXPECT_EQ(ReadHostFile("C:\\App\\app.dll"), c.afterwards);
    EXPECT_EQ(HostFileExists("C:\\App\\after.txt"), c.error.empty());
    EXPECT_EQ(engine.replaced_at_restart().size(), c.at_restart ? 1u : 0u);
    EXPECT_EQ(BesideFiles().size(), c.at_restart ? 1u : 0u);
    ASSERT_EQ(question.asked.size(), c.answers.size());
    for (size_t i = 0; i < question.asked.size(); ++i) {
      EXPECT_EQ(question.asked[i].path, "C:\\App\\app.dll");
      EXPECT_EQ(question.asked[i].holders, kNotepad);
      // Once refused, the question says so.
      EXPECT_EQ(question.asked[i].at_restart_refused, c.refused && i > 0) << i;
    }
  }
}

// The old file stays when the install fails while the new one is written
// beside it: the new one goes, and at the restart nothing takes its place.
TEST_P(ExtractFilesTest, AFailureBesideAFileInUseKeepsTheOldOne) {
  WriteHostFile("C:\\App\\app.dll", "old");
  HeldHostFile held("C:\\App\\app.dll");
  ExtractFails(App().RawWithMd5("app.dll", "new", std::string(32, '0')),
               "The file C:\\App\\app.dll does not match its MD5 digest: the installer is damaged");
  EXPECT_EQ(ReadHostFile("C:\\App\\app.dll"), "old");
  EXPECT_EQ(BesideFiles(), Files{});
}

INSTANTIATE_TEST_SUITE_P(ReadAhead, ExtractFilesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "TwoThreads" : "OneThread";
                         });

}  // namespace
}  // namespace quill::test
