#include <gtest/gtest.h>

#include "base/error.h"
#include "script/install_script.h"
#include "support/error_message.h"

namespace quill {
namespace {

using test::ErrorOf;

TEST(ScriptModel, NewScriptIsEmpty) {
  TKPInstallerScriptFile s;
  EXPECT_EQ(s.PathCount() + s.FileCount() + s.ShortCutCount() + s.RegistryCount() + s.ShellExecuteCount(), 0);
  EXPECT_EQ(s.LegalText(), "");
  EXPECT_EQ(s.CopyFilter(), "");
  for (int32_t group : {0, 1, -1, 4, INT32_MIN}) EXPECT_FALSE(s.IsGroupFiltered(group));
}

TEST(ScriptModel, LegalTextSplitsAtEveryLineBreak) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
    std::string read_back;
  };
  const Case cases[] = {
      {"a\r\n\r\nb\n", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
      {"", {}, ""},
      {"\r\n", {""}, "\r\n"},
      {"a\rb\nc", {"a", "b", "c"}, "a\r\nb\r\nc\r\n"},
      {"a\n\rb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
      {"  \xA1\xA1x ", {"  \xA1\xA1x "}, "  \xA1\xA1x \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TKPInstallerScriptFile s;
    s.SetLegalText("old");
    s.SetLegalText(c.text);
    EXPECT_EQ(s.LegalLines(), c.lines);
    EXPECT_EQ(s.LegalText(), c.read_back);
  }
}

TEST(ScriptModel, PathNamesCompareWithoutCase) {
  TKPInstallerScriptFile s;
  s.AddPathEntry("%A%", "1");
  s.AddPathEntry("%a%", "2");
  EXPECT_EQ(s.GetPathValue("%A%"), "1");
  EXPECT_EQ(s.GetPathValue("%a%"), "1");
  EXPECT_EQ(s.GetPathValue("%B%"), "");
  // Full-width letters fold too (A3 C1 is full-width A, A3 E1 full-width a).
  s.AddPathEntry("%\xA3\xC1%", "w");
  EXPECT_EQ(s.GetPathValue("%\xA3\xE1%"), "w");
  EXPECT_EQ(s.PathName(2), "%\xA3\xC1%");
}

TEST(ScriptModel, SetPathValueReplacesInPlaceWithNameAsPassed) {
  TKPInstallerScriptFile s;
  s.AddPathEntry("%SYSNAME%", "App");
  s.AddPathEntry("%PDEST%", "Y");
  s.AddPathEntry("%SHORTCUT%", "S");
  s.SetPathValue("%pdest%", "X=1");
  EXPECT_EQ(s.PathCount(), 3);
  EXPECT_EQ(s.PathEntry(1), "%pdest%=X=1");
  EXPECT_EQ(s.GetPathValue("%PDEST%"), "X=1");  // value is what follows the first '='
  s.SetPathValue("%NEW%", "n");
  EXPECT_EQ(s.PathCount(), 4);
  EXPECT_EQ(s.PathName(3), "%NEW%");
}

TEST(ScriptModel, SetPathValueWithEmptyValueRemovesFirstMatch) {
  TKPInstallerScriptFile s;
  s.AddPathEntry("%PDEST%", "1");
  s.AddPathEntry("%X%", "x");
  s.AddPathEntry("%PDEST%", "2");
  s.SetPathValue("%PDEST%", "");
  EXPECT_EQ(s.PathCount(), 2);
  EXPECT_EQ(s.GetPathValue("%PDEST%"), "2");
  s.SetPathValue("%PDEST%", "");
  EXPECT_EQ(s.GetPathValue("%PDEST%"), "");
  s.SetPathValue("%NONE%", "");
  EXPECT_EQ(s.PathCount(), 1);
}

TEST(ScriptModel, IndexOutsideTheListFails) {
  TKPInstallerScriptFile s;
  s.AddFileEntry("FILE0", "%NULL%,a,a,0,0,,,,1,0,0");
  EXPECT_EQ(ErrorOf([&] { s.File(1); }), "List index out of bounds (1)");
  EXPECT_EQ(ErrorOf([&] { s.File(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(ErrorOf([&] { s.MutableFile(1); }), "List index out of bounds (1)");
  EXPECT_EQ(ErrorOf([&] { s.ShortCut(0); }), "List index out of bounds (0)");
  EXPECT_EQ(ErrorOf([&] { s.Registry(0); }), "List index out of bounds (0)");
  EXPECT_EQ(ErrorOf([&] { s.ShellExecute(0); }), "List index out of bounds (0)");
  EXPECT_EQ(ErrorOf([&] { s.PathName(0); }), "List index out of bounds (0)");
  EXPECT_EQ(ErrorOf([&] { s.PathEntry(3); }), "List index out of bounds (3)");
}

TEST(ScriptModel, GroupFilterConvertsItemsOneByOne) {
  struct Case {
    std::string filter;
    int32_t group;
    std::string result;  // "true", "false" or the error message
  };
  const Case cases[] = {
      {"3, 4", 4, "true"},
      {"3, 4", 1, "false"},
      {"x,4", 4, "'x' is not a valid integer value"},
      {"4,x", 4, "true"},
      {"1,,2", 2, "'' is not a valid integer value"},
      {"1,,2", 1, "true"},
      {"$FFFFFFFF", -1, "true"},
      {"\"5\"", 5, "true"},
      {"", 0, "false"},
      {"1,", 2, "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    TKPInstallerScriptFile s;
    s.SetCopyFilter(c.filter);
    std::string result;
    try {
      result = s.IsGroupFiltered(c.group) ? "true" : "false";
    } catch (const Error& e) {
      result = e.message();
    }
    EXPECT_EQ(result, c.result);
  }
}

TEST(ScriptModel, FileEntryReadsEveryField) {
  TKPInstallerScriptFile s;
  s.AddFileEntry("FILE3001",
                 "%PDEST%\\bin,\"a.dat\",\"\xB3\xCC\xD0\xF2.exe\",$10,-3,ABCDEF,0123,,1,1,4,ignored");
  const auto& r = s.File(0);
  EXPECT_EQ(r.Key, "FILE3001");
  EXPECT_EQ(r.Folder, "%PDEST%\\bin");
  EXPECT_EQ(r.StoredName, "a.dat");
  EXPECT_EQ(r.TargetName, "\xB3\xCC\xD0\xF2.exe");
  EXPECT_EQ(r.StoredSize, 16);
  EXPECT_EQ(r.FileSize, -3);
  EXPECT_EQ(r.StoredMD5, "ABCDEF");
  EXPECT_EQ(r.FileMD5, "0123");
  EXPECT_EQ(r.ReservedText, "");
  EXPECT_EQ(r.ReservedFlag, 1);
  EXPECT_EQ(r.Compressed, 1);
  EXPECT_EQ(r.Group, 4);
}

TEST(ScriptModel, OtherEntriesReadEveryField) {
  TKPInstallerScriptFile s;
  s.AddShortCutEntry("SHORTCUT1", "\"%SHORTCUT%\",1,%FILE3001%,\"My App\",0,2");
  s.AddRegistryEntry("REG1", "HKEY_LOCAL_MACHINE,\"\\SOFTWARE\\%SYSNAME%\",\"Path\",3,\"%FILE3001%\"");
  s.AddShellExecuteEntry("RUN1", "open,%FILE3001%,%PDEST%,,0,1");

  const auto& l = s.ShortCut(0);
  EXPECT_EQ(l.Key, "SHORTCUT1");
  EXPECT_EQ(l.Folder, "%SHORTCUT%");
  EXPECT_EQ(l.LinkKind, 1);
  EXPECT_EQ(l.Target, "%FILE3001%");
  EXPECT_EQ(l.Caption, "My App");
  EXPECT_EQ(l.ReservedFlag, 0);
  EXPECT_EQ(l.Group, 2);

  const auto& g = s.Registry(0);
  EXPECT_EQ(g.RootKey, "HKEY_LOCAL_MACHINE");
  EXPECT_EQ(g.SubKey, "\\SOFTWARE\\%SYSNAME%");
  EXPECT_EQ(g.ValueName, "Path");
  EXPECT_EQ(g.ValueKind, 3);
  EXPECT_EQ(g.Data, "%FILE3001%");

  const auto& c = s.ShellExecute(0);
  EXPECT_EQ(c.Command, "open");
  EXPECT_EQ(c.FileName, "%FILE3001%");
  EXPECT_EQ(c.Parameters, "%PDEST%");
  EXPECT_EQ(c.ReservedText, "");
  EXPECT_EQ(c.Wait, 0);
  EXPECT_EQ(c.Phase, 1);
}

// A failing line raises the message of its first fault and appends nothing.
TEST(ScriptModel, BadRecordLineFailsAndAddsNothing) {
  struct Case {
    const char* kind;
    std::string value;
    std::string message;
  };
  const Case cases[] = {
      {"file", "%PDEST%,a,b,1,2,m,n,,1,1", "List index out of bounds (10)"},
      {"file", "%PDEST%,a,b,1,2,m,n,,1,1,", "List index out of bounds (10)"},
      {"file", "", "List index out of bounds (0)"},
      {"file", "%PDEST%,a,b,big,2", "'big' is not a valid integer value"},
      {"file", "%PDEST%,a,b,1,2,m,n,,1,1,4 ", ""},  // accepted
      {"shortcut", "\"%SHORTCUT%\",x,%FILE1%,c,0,1", "'x' is not a valid integer value"},
      {"shortcut", "\"%SHORTCUT%\",1,%FILE1%,c,0", "List index out of bounds (5)"},
      {"registry", "HKEY_CLASSES_ROOT,\".txt\",\"\"", "List index out of bounds (3)"},
      {"registry", "HKEY_CLASSES_ROOT,\".txt\",\"\",0", "List index out of bounds (4)"},
      {"command", "open,%FILE1%,,,1", "List index out of bounds (5)"},
      {"command", "open,%FILE1%,,,1,\"", "Unclosed quote in comma text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + ": " + c.value);
    TKPInstallerScriptFile s;
    std::string kind = c.kind;
    std::string message = ErrorOf([&] {
      if (kind == "file") s.AddFileEntry("K", c.value);
      if (kind == "shortcut") s.AddShortCutEntry("K", c.value);
      if (kind == "registry") s.AddRegistryEntry("K", c.value);
      if (kind == "command") s.AddShellExecuteEntry("K", c.value);
    });
    EXPECT_EQ(message, c.message);
    int added = s.FileCount() + s.ShortCutCount() + s.RegistryCount() + s.ShellExecuteCount();
    EXPECT_EQ(added, c.message.empty() ? 1 : 0);
  }
}

TEST(ScriptModel, EmptyIntegerItemsReadAsZero) {
  TKPInstallerScriptFile s;
  s.AddFileEntry("F", "%PDEST%,a,b,,,,,,,,7");  // items 3 to 9 empty
  const auto& r = s.File(0);
  EXPECT_EQ(r.StoredSize, 0);
  EXPECT_EQ(r.FileSize, 0);
  EXPECT_EQ(r.ReservedText, "");
  EXPECT_EQ(r.ReservedFlag, 0);
  EXPECT_EQ(r.Compressed, 0);
  EXPECT_EQ(r.Group, 7);
}

TEST(ScriptModel, RecordLinesQuoteTheFieldsOfTheirKind) {
  TKPInstallerScriptFile s;
  s.AddFileEntry("FILE3001", "%PDEST%,\"a b.dat\",\"a b.exe\",-10,20,AB,CD,,1,1,4");
  s.AddShortCutEntry("SHORTCUT1", "\"%SHORTCUT%\",1,%FILE3001%,\"My App\",0,2");
  s.AddRegistryEntry("REG1", "HKEY_LOCAL_MACHINE,\"\\SOFTWARE\\X\",\"\",0,\"\"");
  s.AddShellExecuteEntry("RUN1", "open,%FILE3001%,,,0,1");
  EXPECT_EQ(s.FileLine("FILE3001"), "%PDEST%,\"a b.dat\",\"a b.exe\",-10,20,AB,CD,,1,1,4");
  EXPECT_EQ(s.ShortCutLine("SHORTCUT1"), "\"%SHORTCUT%\",1,%FILE3001%,\"My App\",0,2");
  EXPECT_EQ(s.RegistryLine("REG1"), "HKEY_LOCAL_MACHINE,\"\\SOFTWARE\\X\",\"\",0,\"\"");
  EXPECT_EQ(s.ShellExecuteLine("RUN1"), "open,%FILE3001%,,,0,1");
  // Lookup by key is exact: no case folding, and a missing key gives "".
  EXPECT_EQ(s.FileLine("file3001"), "");
  EXPECT_EQ(s.ShortCutLine("X"), "");
  EXPECT_EQ(s.RegistryLine(""), "");
  EXPECT_EQ(s.ShellExecuteLine("RUN2"), "");
}

TEST(ScriptModel, QuotedFieldsAreWrittenWithoutEscaping) {
  TKPInstallerScriptFile s;
  s.AddRegistryEntry("REG1", "HKEY_CLASSES_ROOT,\"a\"\"b\",\"\",1,\"\"");
  EXPECT_EQ(s.Registry(0).SubKey, "a\"b");
  EXPECT_EQ(s.RegistryLine("REG1"), "HKEY_CLASSES_ROOT,\"a\"b\",\"\",1,\"\"");
}

TEST(ScriptModel, DuplicateKeysAreKeptAndTheFirstIsFormatted) {
  TKPInstallerScriptFile s;
  s.AddFileEntry("FILE1", "%PDEST%,a,a,1,1,,,,1,0,0");
  s.AddFileEntry("FILE1", "%PDEST%,b,b,2,2,,,,1,0,0");
  EXPECT_EQ(s.FileCount(), 2);
  EXPECT_EQ(s.File(1).StoredName, "b");
  EXPECT_EQ(s.FileLine("FILE1"), "%PDEST%,\"a\",\"a\",1,1,,,,1,0,0");
}

}  // namespace
}  // namespace quill
