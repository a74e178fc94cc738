#include <gtest/gtest.h>

#include <filesystem>

#include "base/error.h"
#include "format/gzip_member.h"
#include "platform/host/machine.h"
#include "platform/platform.h"
#include "script/install_script.h"
#include "support/error_message.h"
#include "support/scratch_machine.h"

namespace quill {
namespace {

// A script as a package carries it (GBK, CR LF): licence lines stored out of
// order and with leading blanks, a quoted path value, the two records of the
// package itself, and a section the installer does not know.
const std::string kPackageScript =
    "[LegalText]\r\n"
    "LT1=  \xC7\xEB\xD7\xD0\xCF\xB8\xD4\xC4\xB6\xC1\r\n"         // ASCII blanks go
    "LT0=\xC8\xED\xBC\xFE\xD0\xED\xBF\xC9\xD0\xAD\xD2\xE9\r\n"
    "LT2=\xA1\xA1\xB5\xDA\xD2\xBB\xCC\xF5\r\n"                   // full-width blank stays
    "[Paths]\r\n"
    "%SYSNAME%=\xCA\xBE\xC0\xFD\xC8\xED\xBC\xFE\r\n"
    "%PDEST%=\"%PROGRAMFILES%\\\xCA\xBE\xC0\xFD\xC8\xED\xBC\xFE\"\r\n"
    "%SHORTCUT%=\xCA\xBE\xC0\xFD\xC8\xED\xBC\xFE\r\n"
    "%DESK%=%DESKTOP%\r\n"
    "[Files]\r\n"
    "FILE0=%NULL%,\"setup.exe\",\"setup.exe\",0,0,,,,1,0,0\r\n"
    "FILE1=%NULL%,\"uninst.exe\",\"uninst.exe\",0,0,,,,1,0,0\r\n"
    "FILE3001=%PDEST%,\"3001.dat\",\"\xB3\xCC\xD0\xF2.exe\",1234,5678,"
    "0123456789ABCDEF0123456789ABCDEF,FEDCBA9876543210FEDCBA9876543210,,1,1,4\r\n"
    "FILE16=%PDEST%\\doc,\"16.dat\",\"readme.txt\",10,10,AAAA,BBBB,,1,0,1\r\n"
    "[Extra]\r\n"
    "x=1\r\n"
    "[ShortCuts]\r\n"
    "SHORTCUT1=\"%SHORTCUT%\",0,%FILE3001%,\"\xCA\xBE\xC0\xFD\xC8\xED\xBC\xFE\",0,4\r\n"
    "SHORTCUT2=\"%DESK%\",1,%FILE16%,\"\xCB\xB5\xC3\xF7\",0,1\r\n"
    "[Registry]\r\n"
    "REG1=HKEY_LOCAL_MACHINE,\"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%SYSNAME%\","
    "\"DisplayName\",0,\"\xCA\xBE\xC0\xFD\xC8\xED\xBC\xFE\"\r\n"
    "REG2=HKEY_CLASSES_ROOT,\".abc\",\"\",0,\"abcfile\"\r\n"
    "[ShellExecute]\r\n"
    "RUN1=%FILE3001%,%FILE16%,/s,,1,0\r\n"
    "RUN2=open,%FILE16%,%PDEST%,,0,1\r\n";

// Everything the script holds, one line per entry, for comparing two scripts.
std::string Describe(const InstallScript& s) {
  std::string out = "legal:" + s.licence_text() + "\n";
  for (int i = 0; i < s.path_count(); ++i) out += "path:" + s.PathEntry(i) + "\n";
  for (int i = 0; i < s.file_count(); ++i) out += "file:" + s.file(i).key + "=" + RecordLine(s.file(i)) + "\n";
  for (int i = 0; i < s.link_count(); ++i)
    out += "link:" + s.link(i).key + "=" + RecordLine(s.link(i)) + "\n";
  for (int i = 0; i < s.registry_count(); ++i)
    out += "reg:" + s.registry(i).key + "=" + RecordLine(s.registry(i)) + "\n";
  for (int i = 0; i < s.command_count(); ++i)
    out += "run:" + s.command(i).key + "=" + RecordLine(s.command(i)) + "\n";
  return out;
}

using test::ErrorOf;

class ScriptTextTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = platform::TempDirectory(); }

  void WriteFile(const std::string& name, const std::string& bytes) {
    platform::CreateFileExclusive(name)->WriteBuffer(bytes.data(), bytes.size());
  }
  std::string ReadFile(const std::string& name) {
    auto file = platform::OpenFileShared(name);
    std::string bytes(static_cast<size_t>(file->Size()), '\0');
    file->ReadBuffer(bytes.data(), bytes.size());
    return bytes;
  }
  // Files left in the temporary folder besides the ones a test made itself.
  int TempFiles() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(host::MapPath(dir_))) {
      (void)entry;
      ++n;
    }
    return n;
  }
  void LoadPackageScript(InstallScript& s) {
    MemoryStream text(kPackageScript);
    s.LoadText(text);
  }

  test::ScratchMachine machine_{"quill-script"};
  std::string dir_;
};

TEST_F(ScriptTextTest, LoadsPackageScript) {
  InstallScript s;
  LoadPackageScript(s);
  EXPECT_EQ(s.licence_lines(), (std::vector<std::string>{"\xC7\xEB\xD7\xD0\xCF\xB8\xD4\xC4\xB6\xC1",
                                                      "\xC8\xED\xBC\xFE\xD0\xED\xBF\xC9\xD0\xAD\xD2\xE9",
                                                      "\xA1\xA1\xB5\xDA\xD2\xBB\xCC\xF5"}));
  EXPECT_EQ(s.path_count(), 4);
  EXPECT_EQ(s.GetPathValue("%pdest%"), "%PROGRAMFILES%\\\xCA\xBE\xC0\xFD\xC8\xED\xBC\xFE");
  ASSERT_EQ(s.file_count(), 4);
  EXPECT_EQ(s.file(2).key, "FILE3001");
  EXPECT_EQ(s.file(2).target_name, "\xB3\xCC\xD0\xF2.exe");
  EXPECT_EQ(s.file(2).stored_size, 1234);
  EXPECT_EQ(s.file(2).group, 4);
  EXPECT_EQ(s.file(3).folder, "%PDEST%\\doc");
  ASSERT_EQ(s.link_count(), 2);
  EXPECT_EQ(s.link(1).folder, "%DESK%");
  ASSERT_EQ(s.registry_count(), 2);
  EXPECT_EQ(s.registry(0).sub_key, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%SYSNAME%");
  EXPECT_EQ(s.registry(1).value_name, "");
  ASSERT_EQ(s.command_count(), 2);
  EXPECT_EQ(s.command(0).parameters, "/s");
  EXPECT_EQ(s.command(1).phase, 1);
  EXPECT_EQ(TempFiles(), 0);
}

TEST_F(ScriptTextTest, SavedTextHasThePackageLayout) {
  InstallScript s;
  s.set_licence_text("a\r\nb");
  s.AddPathEntry("%PDEST%", "C:\\x");
  s.AddRegistryEntry("REG1", "HKEY_CLASSES_ROOT,\".abc\",\"\",0,\"\"");
  MemoryStream out;
  s.SaveText(out);
  EXPECT_EQ(out.Data(),
            "[LegalText]\r\nLT0=a\r\nLT1=b\r\n"
            "[Paths]\r\n%PDEST%=C:\\x\r\n"
            "[Registry]\r\nREG1=HKEY_CLASSES_ROOT,\".abc\",\"\",0,\"\"\r\n");
  EXPECT_EQ(TempFiles(), 0);
}

TEST_F(ScriptTextTest, TheLanguageTheScriptFixesRoundTripsAndIsAbsentUnlessSet) {
  // The first Language entry counts; other Options keys are no concern.
  const std::pair<std::string, std::string> cases[] = {
      {"[Options]\r\nlanguage=en\r\nLanguage=zh\r\n", "en"},
      {"[Options]\r\nOther=1\r\nLanguage= zh \r\n", "zh"},
      {"[options]\r\nLanguage=fr\r\n", "fr"},  // the packer warns; the installer ignores it
      {"[Paths]\r\nLanguage=en\r\n", ""},
      {"", ""},
  };
  for (const auto& [text, language] : cases) {
    InstallScript s;
    MemoryStream in(text);
    s.LoadText(in);
    EXPECT_EQ(s.language(), language) << text;
    MemoryStream saved;
    s.SaveText(saved);
    EXPECT_EQ(saved.Data().find("[Options]") != std::string::npos, !language.empty()) << text;
    InstallScript back;
    MemoryStream again(saved.Data());
    back.LoadText(again);
    EXPECT_EQ(back.language(), language) << text;
  }
}

TEST_F(ScriptTextTest, RoundTripsThroughStreams) {
  InstallScript original;
  LoadPackageScript(original);
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    MemoryStream stream("prefix");
    stream.Seek(0, SeekOrigin::kEnd);
    original.Save(stream, compressed);
    EXPECT_EQ(stream.Data().substr(0, 6), "prefix");
    InstallScript copy;
    if (compressed) {
      // A script member: no name, no comment, modification time 0.
      EXPECT_EQ(stream.Data().substr(6, 10), std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x00", 10));
      stream.SetPosition(6);
      copy.Load(stream, true);
    } else {
      MemoryStream text(stream.Data().substr(6));
      copy.Load(text, false);
    }
    EXPECT_EQ(Describe(copy), Describe(original));
  }
  EXPECT_EQ(TempFiles(), 0);
}

TEST_F(ScriptTextTest, RoundTripsThroughNamedFiles) {
  InstallScript original;
  LoadPackageScript(original);
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    const std::string name = dir_ + (compressed ? "script.gz" : "script.ini");
    original.SaveFile(name, compressed);
    InstallScript copy;
    copy.LoadFile(name, compressed);
    EXPECT_EQ(Describe(copy), Describe(original));
    platform::DeleteFile(name);
  }
  EXPECT_EQ(TempFiles(), 0);
}

TEST_F(ScriptTextTest, EmptyScriptSavesNoBytesAndLoadsEmpty) {
  InstallScript empty;
  MemoryStream plain;
  empty.Save(plain, false);
  EXPECT_EQ(plain.Data(), "");
  MemoryStream member;
  empty.Save(member, true);
  EXPECT_EQ(member.Data(), gzip::CompressToMember(""));

  InstallScript a, b;
  a.Load(plain, false);
  member.SetPosition(0);
  b.Load(member, true);
  EXPECT_EQ(Describe(a), Describe(empty));
  EXPECT_EQ(Describe(b), Describe(empty));
  EXPECT_EQ(TempFiles(), 0);
}

TEST_F(ScriptTextTest, SaveToFilePlainKeepsOtherSectionsAndKeys) {
  const std::string name = dir_ + "existing.ini";
  WriteFile(name, "[Other]\r\nkeep=1\r\n[Paths]\r\n%OLD%=o\r\n%PDEST%=old\r\n");
  InstallScript s;
  s.AddPathEntry("%PDEST%", "new");
  s.AddPathEntry("%SYSNAME%", "App");
  s.SaveFile(name, false);
  EXPECT_EQ(ReadFile(name), "[Other]\r\nkeep=1\r\n[Paths]\r\n%OLD%=o\r\n%PDEST%=new\r\n%SYSNAME%=App\r\n");
}

TEST_F(ScriptTextTest, SaveToFileCompressedReplacesTheFile) {
  const std::string name = dir_ + "existing.gz";
  WriteFile(name, std::string(5000, 'x'));
  InstallScript s;
  s.AddPathEntry("%PDEST%", "new");
  s.SaveFile(name, true);
  MemoryStream member(ReadFile(name));
  MemoryStream text;
  gzip::ReadMember(member, text);
  EXPECT_EQ(text.Data(), "[Paths]\r\n%PDEST%=new\r\n");
  EXPECT_EQ(member.Position(), member.Size());
}

TEST_F(ScriptTextTest, DuplicateKeysSaveOnceWithTheFirstValue) {
  InstallScript s;
  s.AddFileEntry("FILE1", "%PDEST%,\"a\",\"a\",1,1,,,,1,0,0");
  s.AddFileEntry("FILE1", "%PDEST%,\"b\",\"b\",2,2,,,,1,0,0");
  s.AddPathEntry("%A%", "1");
  s.AddPathEntry("%a%", "2");
  MemoryStream out;
  s.SaveText(out);
  EXPECT_EQ(out.Data(), "[Paths]\r\n%A%=1\r\n[Files]\r\nFILE1=%PDEST%,\"a\",\"a\",1,1,,,,1,0,0\r\n");
  InstallScript copy;
  out.SetPosition(0);
  copy.LoadText(out);
  EXPECT_EQ(copy.file_count(), 1);
  EXPECT_EQ(copy.file(0).stored_name, "a");
  EXPECT_EQ(copy.path_count(), 1);
}

// A field that holds a blank or a comma is written in double quotes, so it
// reads back whole instead of splitting into the fields behind it; fields
// that need no quotes are written bare as before.
TEST_F(ScriptTextTest, FieldsWithBlanksAndCommasReadBackWhole) {
  InstallScript s;
  s.AddCommandEntry("RUN1", "\"C:\\Program Files\\a.exe\",%FILE2%,\"/s /q\",\"a,b\",1,0");
  s.AddCommandEntry("RUN2", "open,%FILE2%,,,0,1");
  s.AddFileEntry("FILE2", "\"%PDEST%\\Help Files\",\"a b.txt\",\"a b.txt\",1,1,,,\"x\ty\",1,1,0");
  s.AddLinkEntry("SC1", "\"%SHORTCUT%\",0,\"%FILE2% x\",\"a b\",0,0");
  s.AddRegistryEntry("REG1", "\"HKEY_CURRENT_USER \",\"\\S\",\"v\",0,\"d\"");
  MemoryStream out;
  s.SaveText(out);
  EXPECT_EQ(out.Data(),
            "[Files]\r\nFILE2=\"%PDEST%\\Help Files\",\"a b.txt\",\"a b.txt\",1,1,,,\"x\ty\",1,1,0\r\n"
            "[ShortCuts]\r\nSC1=\"%SHORTCUT%\",0,\"%FILE2% x\",\"a b\",0,0\r\n"
            "[Registry]\r\nREG1=\"HKEY_CURRENT_USER \",\"\\S\",\"v\",0,\"d\",\r\n"
            "[ShellExecute]\r\nRUN1=\"C:\\Program Files\\a.exe\",%FILE2%,\"/s /q\",\"a,b\",1,0\r\n"
            "RUN2=open,%FILE2%,,,0,1\r\n");
  InstallScript copy;
  out.SetPosition(0);
  copy.LoadText(out);
  EXPECT_EQ(Describe(copy), Describe(s));
  EXPECT_EQ(copy.command(0).command, "C:\\Program Files\\a.exe");
  EXPECT_EQ(copy.command(0).reserved_text, "a,b");
  EXPECT_EQ(copy.file(0).folder, "%PDEST%\\Help Files");
  EXPECT_EQ(copy.registry(0).root_key, "HKEY_CURRENT_USER ");
}

// The installer loads a script of 20,000 records whole and quickly: every
// key of a section is listed, and each is read once.
TEST_F(ScriptTextTest, TwentyThousandRecordsLoadAndSaveWhole) {
  std::string text = "[Files]\r\n";
  for (int i = 0; i < 20000; ++i)
    text += "FILE" + std::to_string(i) + "=%PDEST%\\d" + std::to_string(i % 100) + ",\"f" + std::to_string(i) +
            "\",\"f" + std::to_string(i) + "\",1,1,,,,1,1,0\r\n";
  MemoryStream member(gzip::CompressToMember(text));
  InstallScript s;
  s.Load(member, true);
  ASSERT_EQ(s.file_count(), 20000);
  EXPECT_EQ(s.file(19999).target_name, "f19999");
  MemoryStream saved;
  s.Save(saved, false);
  EXPECT_EQ(saved.Data(), text);
}

TEST_F(ScriptTextTest, LoadingAppendsToWhatTheScriptHolds) {
  InstallScript s;
  LoadPackageScript(s);
  LoadPackageScript(s);
  EXPECT_EQ(s.licence_lines().size(), 6u);
  EXPECT_EQ(s.path_count(), 8);
  EXPECT_EQ(s.file_count(), 8);
  EXPECT_EQ(s.command_count(), 4);
}

TEST_F(ScriptTextTest, FailingLineEndsTheLoadAndKeepsWhatCameBefore) {
  const std::string text =
      "[LegalText]\r\nLT0=l\r\n"
      "[Paths]\r\n%PDEST%=p\r\n"
      "[Files]\r\n"
      "FILE0=%NULL%,a,a,0,0,,,,1,0,0\r\n"
      "FILE1=%NULL%,a,a,0,0,,,,1,0,\r\n"
      "FILE2=%NULL%,a,a,0,0,,,,1,0,0\r\n"
      "[ShellExecute]\r\nRUN1=a,b,c,,0,0\r\n";
  InstallScript s;
  MemoryStream stream(text);
  EXPECT_EQ(ErrorOf([&] { s.LoadText(stream); }), "List index out of bounds (10)");
  EXPECT_EQ(s.licence_lines().size(), 1u);
  EXPECT_EQ(s.path_count(), 1);
  EXPECT_EQ(s.file_count(), 1);
  EXPECT_EQ(s.command_count(), 0);
  EXPECT_EQ(TempFiles(), 0);  // the temporary file goes also when a load fails
}

TEST_F(ScriptTextTest, FailureMessages) {
  InstallScript s;
  s.AddPathEntry("%PDEST%", "p");
  const std::string missing = dir_ + "missing\\s.ini";

  MemoryStream moved("[Paths]\r\n%X%=1\r\n");
  moved.SetPosition(1);
  EXPECT_EQ(ErrorOf([&] { s.LoadText(moved); }), "Stream read error");
  MemoryStream garbage("[Paths]\r\n%X%=1\r\n");
  EXPECT_EQ(ErrorOf([&] { s.Load(garbage, true); }), "data error");
  MemoryStream cut(gzip::CompressToMember("[Paths]\r\n%X%=1\r\n").substr(0, 12));
  EXPECT_NE(ErrorOf([&] { s.Load(cut, true); }), "");

  EXPECT_EQ(ErrorOf([&] { s.LoadFile(missing, false); }), "Cannot open file " + missing);
  EXPECT_EQ(ErrorOf([&] { s.SaveFile(missing, true); }), "Cannot create file " + missing);
  EXPECT_EQ(ErrorOf([&] { s.SaveFile(missing, false); }), "Unable to write to " + missing);

  EXPECT_EQ(s.path_count(), 1);
  EXPECT_EQ(TempFiles(), 0);
}

TEST_F(ScriptTextTest, MissingTextFileLoadsNothing) {
  InstallScript s;
  s.LoadTextFile(dir_ + "none.ini");
  EXPECT_EQ(Describe(s), Describe(InstallScript()));
}

}  // namespace
}  // namespace quill
