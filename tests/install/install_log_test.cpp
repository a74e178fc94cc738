// INSTALL.LOG: the byte layout, plain and compressed, reading it back, and
// saving over an earlier log on a fresh host machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "format/gzip_member.h"
#include "format/install_log_layout.h"
#include "install/install_log.h"
#include "platform/host/machine.h"
#include "platform/platform.h"
#include "support/error_message.h"
#include "support/scratch_machine.h"

namespace quill {
namespace {

using namespace std::string_literals;

// Returns the exact bytes a save produces, which the tests below compare with hand-built strings
// or with the content of a saved file.
std::string Save(const InstallLog& log, bool compressed) {
  MemoryStream stream;
  log.Save(stream, compressed);
  return stream.Data();
}

// Builds a length field as the log stores it, lowest byte first: Le32(30) gives 1E 00 00 00.
std::string Le32(uint32_t v) {
  unsigned char b[4];
  PutUInt32LE(b, v);
  // The explicit count of 4 keeps the zero bytes. Built from the pointer alone, the string would
  // end at the first zero and Le32(4) would be one byte long.
  return std::string(reinterpret_cast<char*>(b), 4);
}

// The log of the documented example.
void FillDemo(InstallLog& log) {
  log.set_system_name("Demo");
  log.RecordFile("C:\\D\\INSTALL.LOG");
  log.RecordFile("C:\\D\\a.exe");
  log.RecordFolder("C:\\D");
}

// A gzip member of no data, 20 bytes long: a 10-byte header, two bytes of deflate data (03 00),
// then a zero checksum and a zero length. The s suffix is needed because a plain literal would be
// cut at the first zero byte.
const std::string kEmptyMember =
    "\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00"s;

TEST(InstallLogLayout, DocumentedExampleByteForByte) {
  InstallLog log;
  FillDemo(log);
  // Each part is a length followed by its bytes. The file list takes 18 + 12 = 30 bytes and the
  // folder list 6, both counting the CR LF behind each entry. The registry list is empty, so only
  // its zero length is written.
  const std::string expected = Le32(4) + "Demo" + Le32(30) + "C:\\D\\INSTALL.LOG\r\nC:\\D\\a.exe\r\n" +
                               Le32(6) + "C:\\D\r\n" + Le32(0);
  // Checks the hand-built string itself before the log is compared with it: 4+4 for the name,
  // 4+30, 4+6 and 4 make 56.
  ASSERT_EQ(expected.size(), 56u);
  EXPECT_EQ(Save(log, false), expected);
  // Saving changes nothing, so a second save writes the same bytes.
  EXPECT_EQ(Save(log, false), expected);
  // Holds only while the gzip headers carry nothing that changes between saves, such as the
  // current time.
  EXPECT_EQ(Save(log, true), Save(log, true));
  EXPECT_EQ(log.file_count(), 2);
  EXPECT_EQ(log.folder_count(), 1);
  EXPECT_EQ(log.registry_key_count(), 0);
}

// All three lists are present even when empty: as a bare zero length in the plain form and as a
// 20-byte member in the compressed one. The system name is stored uncompressed in both forms, and
// its length counts bytes, not characters.
TEST(InstallLogLayout, EmptyLogAndSysNames) {
  const struct {
    std::string system_name;
    std::string plain;
    std::string compressed;
  } cases[] = {
      {"", Le32(0) + Le32(0) + Le32(0) + Le32(0),
       Le32(0) + Le32(20) + kEmptyMember + Le32(20) + kEmptyMember + Le32(20) + kEmptyMember},
      // Two GBK characters are four bytes.
      {"\xD1\xDD\xCA\xBE", Le32(4) + "\xD1\xDD\xCA\xBE" + Le32(0) + Le32(0) + Le32(0),
       Le32(4) + "\xD1\xDD\xCA\xBE" + Le32(20) + kEmptyMember + Le32(20) + kEmptyMember +
           Le32(20) + kEmptyMember},
  };
  for (const auto& c : cases) {
    InstallLog log;
    log.set_system_name(c.system_name);
    EXPECT_EQ(Save(log, false), c.plain);
    EXPECT_EQ(Save(log, true), c.compressed);
  }
}

TEST(InstallLogLayout, CompressedBlocksAreOneMemberEach) {
  InstallLog log;
  FillDemo(log);
  log.RecordRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo");
  // The blocks in the order they are stored: files, folders, registry keys. The last entry of a
  // list ends in CR LF like the others.
  const std::string texts[] = {
      "C:\\D\\INSTALL.LOG\r\nC:\\D\\a.exe\r\n",
      "C:\\D\r\n",
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo\r\n",
  };

  MemoryStream stream(Save(log, true));
  // An ASSERT, because the next read takes exactly four bytes for the name and everything after it
  // depends on that position.
  ASSERT_EQ(ReadInt32LE(stream), 4);
  char name[4];
  stream.ReadBuffer(name, 4);
  EXPECT_EQ(std::string(name, 4), "Demo");
  for (const std::string& text : texts) {
    const int32_t length = ReadInt32LE(stream);
    // A gzip header and trailer alone take 10 + 8 = 18 bytes, so a member with deflate data is
    // longer. The check also keeps the offsets used on the member below within its bounds.
    ASSERT_GT(length, 18);
    std::string member(static_cast<size_t>(length), '\0');
    stream.ReadBuffer(member.data(), member.size());
    // Flags, time stamp, extra flags and system byte are all zero, so the member carries no file
    // name and no date.
    EXPECT_EQ(member.substr(0, 10), "\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x00"s);
    // A gzip member ends with the length of its uncompressed data, lowest byte first; for the file
    // list here that is 30.
    EXPECT_EQ(GetUInt32LE(reinterpret_cast<const unsigned char*>(member.data()) + length - 4),
              text.size());
    MemoryStream in(member);
    MemoryStream out;
    gzip::ReadMember(in, out);
    EXPECT_EQ(out.Data(), text);
    EXPECT_EQ(in.Position(), length);  // nothing behind the member
  }
  // The third list ends the log; nothing may follow it.
  EXPECT_EQ(stream.Position(), stream.Size());
}

// Recording neither drops duplicates or empty entries nor tidies paths. The lengths show it: two
// entries of 12 bytes and a bare CR LF make 26, and the folder's 12 bytes plus CR LF make 14.
TEST(InstallLogLayout, EntriesAreKeptAsAdded) {
  InstallLog log;
  log.RecordFile("C:\\D\\a.exe");
  log.RecordFile("C:\\D\\a.exe");
  log.RecordFile("");
  log.RecordFolder("relative\\ \xB0\x5C");  // a GBK character whose trail byte is '\'
  EXPECT_EQ(Save(log, false), Le32(0) + Le32(26) + "C:\\D\\a.exe\r\nC:\\D\\a.exe\r\n\r\n" + Le32(14) +
                                  "relative\\ \xB0\x5C\r\n" + Le32(0));
}

TEST(InstallLogRead, RoundTripsBothForms) {
  InstallLog log;
  FillDemo(log);
  log.set_system_name("\xD1\xDD\xCA\xBE");
  log.RecordFile("C:\\D\\a.exe");
  log.RecordFile("");
  log.RecordRegistryKey("HKEY_LOCAL_MACHINE\\x");
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    // The log is read from the stream's position, and the stream is left
    // right behind it.
    MemoryStream stream("prefix" + Save(log, compressed) + "tail");
    // Skips the six bytes of "prefix". A Load that went back to the start of the stream would take
    // them for a length.
    stream.SetPosition(6);
    InstallLog back;
    // Load has to replace what the log already holds. If it appended, this entry would show up in
    // the comparison of the files.
    back.RecordFile("replaced");
    back.Load(stream, compressed);
    EXPECT_EQ(back.system_name(), log.system_name());
    EXPECT_EQ(back.files(), log.files());
    EXPECT_EQ(back.folders(), log.folders());
    EXPECT_EQ(back.registry_keys(), log.registry_keys());
    EXPECT_EQ(stream.Position(), stream.Size() - 4);
  }
}

// The compressed lists, written by the log's own deflate writer, read back
// through the uninstaller's reader and, member by member, through zlib.
TEST(InstallLogRead, CompressedListsReadBackWithZlibAndTheUninstallersReader) {
  // Makes entries whose middle folder repeats every 50 items, for example stem\1\item51. The texts
  // are alike but not equal, which gives the deflate writer many matches to encode. The longest
  // list comes to several hundred KB, far more than the 32 KB window of deflate.
  const auto lines = [](int count, const char* stem) {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) {
      list.push_back(std::string(stem) + "\\" + std::to_string(i % 50) + "\\item" + std::to_string(i));
    }
    return list;
  };
  const struct {
    const char* name;
    int files, folders, keys;
  } cases[] = {
      {"empty lists", 0, 0, 0},
      {"one entry each", 1, 1, 1},
      {"long lists", 20000, 2000, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install_log::Contents contents;
    contents.system_name = "\xCA\xBE\xC0\xFD";
    contents.lists[install_log::kFiles] = lines(c.files, "C:\\Program Files\\\xCA\xBE\xC0\xFD\\data");
    contents.lists[install_log::kFolders] = lines(c.folders, "C:\\Program Files\\\xCA\xBE\xC0\xFD");
    contents.lists[install_log::kRegistryKeys] = lines(c.keys, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo");
    MemoryStream written;
    install_log::Write(written, contents, true);

    MemoryStream stream(written.Data());
    const install_log::Contents back = install_log::Read(stream, true);
    EXPECT_EQ(back.system_name, contents.system_name);
    for (int list = 0; list < install_log::kListCount; ++list) EXPECT_EQ(back.lists[list], contents.lists[list]);

    // Goes back over the same bytes, past the name's length field and its four bytes, to the
    // length of the first list at position 8.
    stream.SetPosition(4 + static_cast<int64_t>(contents.system_name.size()));
    for (const std::vector<std::string>& list : contents.lists) {
      std::string text;
      for (const std::string& entry : list) text += entry + "\r\n";
      const int32_t length = ReadInt32LE(stream);
      // Where the member has to end. The reader must stop exactly there and not keep input it has
      // read ahead, since the next length is read from that position.
      const int64_t end = stream.Position() + length;
      MemoryStream inflated;
      gzip::ReadMember(stream, inflated, gzip::Inflater::kZlib);
      EXPECT_EQ(stream.Position(), end);
      EXPECT_EQ(inflated.Data(), text);
    }
  }
}

TEST(InstallLogRead, DamagedLogsAreErrors) {
  // The plain 56-byte log of the documented example. Its file list occupies bytes 12 to 41, so a
  // cut at 40 falls inside it, and the last length starts at byte 52, so a cut at 55 leaves three
  // of its four bytes.
  const std::string good = Save([] {
    InstallLog log;
    FillDemo(log);
    return log;
  }(), false);
  // Lengths are signed 32-bit values. 0x7FFFFFFF is still positive and fails only because the
  // bytes are not there, while 0xFFFFFFFF is -1 and is reported as negative.
  const struct {
    std::string bytes;
    bool compressed;
    std::string message;
  } cases[] = {
      {"", false, "Stream read error"},
      {good.substr(0, 10), false, "Stream read error"},    // inside the first block's length
      {good.substr(0, 55), false, "Stream read error"},    // the last length cut short
      {good.substr(0, 40), false, "Stream read error"},    // block 0 reaches past the end
      {Le32(0x7FFFFFFF), false, "Stream read error"},      // a huge SysName length
      {Le32(0xFFFFFFFF), false, "Invalid install log: negative length -1"},
      {Le32(0) + Le32(0x80000000), false, "Invalid install log: negative length -2147483648"},
      {Le32(0) + Le32(12) + "junkjunkjunk" + Le32(0) + Le32(0), true, "data error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    MemoryStream stream(c.bytes);
    InstallLog log;
    EXPECT_EQ(test::ErrorOf([&] { log.Load(stream, c.compressed); }), c.message);
  }
}

// Saves through the platform layer onto a scratch machine. GoogleTest builds a new fixture for
// each test, so no files carry over from one to the next.
class InstallLogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running without its folder.
    ASSERT_TRUE(platform::CreateDirectory("C:\\D"));
    FillDemo(log_);
  }

  // Returns the whole file; an empty one gives an empty string without a read.
  static std::string ReadAll(const std::string& path) {
    auto file = platform::OpenFileShared(path);
    std::string bytes(static_cast<size_t>(file->Size()), '\0');
    if (!bytes.empty()) file->ReadBuffer(bytes.data(), bytes.size());
    return bytes;
  }

  static void WriteAll(const std::string& path, const std::string& bytes) {
    auto file = platform::CreateFileExclusive(path);
    file->WriteBuffer(bytes.data(), bytes.size());
  }

  // Names in the folder of the log, so a stray temporary file shows up.
  static std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(host::MapPath(folder))) {
      names.push_back(entry.path().filename().string());
    }
    // A directory iterator has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  test::ScratchMachine machine_{"quill-log"};
  InstallLog log_;
};

// The old log of 5000 bytes is longer than either new form, so any tail left of it would show. The
// second round puts the 56-byte plain log over the longer compressed one and checks the same
// again.
TEST_F(InstallLogFileTest, ReplacesALongerLogCompletely) {
  const std::string old_log(5000, 'o');
  WriteAll("C:\\D\\INSTALL.LOG", old_log);
  for (bool compressed : {true, false}) {
    log_.SaveFile("C:\\D\\INSTALL.LOG", compressed);
    EXPECT_EQ(ReadAll("C:\\D\\INSTALL.LOG"), Save(log_, compressed));
    EXPECT_EQ(Listing("C:\\D"), std::vector<std::string>{"INSTALL.LOG"});
  }
}

TEST_F(InstallLogFileTest, SavesBesideAForeignTemporaryFile) {
  // A file that happens to have the temporary name is someone else's: it is
  // neither overwritten nor removed.
  WriteAll("C:\\D\\INSTALL.LOG.tmp", "keep");
  log_.SaveFile("C:\\D\\INSTALL.LOG", true);
  EXPECT_EQ(ReadAll("C:\\D\\INSTALL.LOG"), Save(log_, true));
  EXPECT_EQ(ReadAll("C:\\D\\INSTALL.LOG.tmp"), "keep");
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // between the two names.
  EXPECT_EQ(Listing("C:\\D"), (std::vector<std::string>{"INSTALL.LOG", "INSTALL.LOG.tmp"}));
}

TEST_F(InstallLogFileTest, FailedSaveLeavesNothingBehind) {
  // The folder does not exist: the error names the target.
  EXPECT_EQ(test::ErrorOf([&] { log_.SaveFile("C:\\Missing\\INSTALL.LOG", true); }),
            "Cannot create file C:\\Missing\\INSTALL.LOG");
  EXPECT_FALSE(platform::DirectoryExists("C:\\Missing"));

  // A read-only earlier log cannot be replaced: it stays as it was.
  WriteAll("C:\\D\\INSTALL.LOG", "earlier log");
  // Without an option the call replaces the whole mode, so just the owner's read right is left.
  std::filesystem::permissions(host::MapPath("C:\\D\\INSTALL.LOG"),
                               std::filesystem::perms::owner_read);
  EXPECT_EQ(test::ErrorOf([&] { log_.SaveFile("C:\\D\\INSTALL.LOG", true); }),
            "Cannot create file C:\\D\\INSTALL.LOG");
  EXPECT_EQ(ReadAll("C:\\D\\INSTALL.LOG"), "earlier log");
  EXPECT_EQ(Listing("C:\\D"), std::vector<std::string>{"INSTALL.LOG"});
  // Adds the write right back and keeps the read right, so that the file can be deleted next and
  // its name is free for the folder made below.
  std::filesystem::permissions(host::MapPath("C:\\D\\INSTALL.LOG"),
                               std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  ASSERT_TRUE(platform::DeleteFile("C:\\D\\INSTALL.LOG"));

  // The target cannot be replaced (it is a folder holding an earlier log):
  // the earlier log stays and the new one written beside it is removed.
  ASSERT_TRUE(platform::CreateDirectory("C:\\D\\INSTALL.LOG"));
  WriteAll("C:\\D\\INSTALL.LOG\\old", "earlier");
  EXPECT_EQ(test::ErrorOf([&] { log_.SaveFile("C:\\D\\INSTALL.LOG", true); }),
            "Cannot create file C:\\D\\INSTALL.LOG");
  EXPECT_EQ(ReadAll("C:\\D\\INSTALL.LOG\\old"), "earlier");
  EXPECT_EQ(Listing("C:\\D"), std::vector<std::string>{"INSTALL.LOG"});
}

}  // namespace
}  // namespace quill
