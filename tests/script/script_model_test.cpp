#include <gtest/gtest.h>

#include "base/error.h"
#include "script/install_script.h"
#include "support/error_message.h"

namespace quill {
namespace {

using test::ErrorOf;

TEST(ScriptModel, NewScriptIsEmpty) {
  InstallScript s;
  EXPECT_EQ(s.path_count() + s.file_count() + s.link_count() + s.registry_count() + s.command_count(), 0);
  EXPECT_EQ(s.licence_text(), "");
  EXPECT_EQ(s.group_filter(), "");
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
    InstallScript s;
    s.set_licence_text("old");
    s.set_licence_text(c.text);
    EXPECT_EQ(s.licence_lines(), c.lines);
    EXPECT_EQ(s.licence_text(), c.read_back);
  }
}

TEST(ScriptModel, PathNamesCompareWithoutCase) {
  InstallScript s;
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
  InstallScript s;
  s.AddPathEntry("%SYSNAME%", "App");
  s.AddPathEntry("%PDEST%", "Y");
  s.AddPathEntry("%SHORTCUT%", "S");
  s.SetPathValue("%pdest%", "X=1");
  EXPECT_EQ(s.path_count(), 3);
  EXPECT_EQ(s.PathEntry(1), "%pdest%=X=1");
  EXPECT_EQ(s.GetPathValue("%PDEST%"), "X=1");  // value is what follows the first '='
  s.SetPathValue("%NEW%", "n");
  EXPECT_EQ(s.path_count(), 4);
  EXPECT_EQ(s.PathName(3), "%NEW%");
}

TEST(ScriptModel, SetPathValueWithEmptyValueRemovesFirstMatch) {
  InstallScript s;
  s.AddPathEntry("%PDEST%", "1");
  s.AddPathEntry("%X%", "x");
  s.AddPathEntry("%PDEST%", "2");
  s.SetPathValue("%PDEST%", "");
  EXPECT_EQ(s.path_count(), 2);
  EXPECT_EQ(s.GetPathValue("%PDEST%"), "2");
  s.SetPathValue("%PDEST%", "");
  EXPECT_EQ(s.GetPathValue("%PDEST%"), "");
  s.SetPathValue("%NONE%", "");
  EXPECT_EQ(s.path_count(), 1);
}

TEST(ScriptModel, IndexOutsideTheListFails) {
  InstallScript s;
  s.AddFileEntry("FILE0", "%NULL%,a,a,0,0,,,,1,0,0");
  EXPECT_EQ(ErrorOf([&] { s.file(1); }), "List index out of bounds (1)");
  EXPECT_EQ(ErrorOf([&] { s.file(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(ErrorOf([&] { s.mutable_file(1); }), "List index out of bounds (1)");
  EXPECT_EQ(ErrorOf([&] { s.link(0); }), "List index out of bounds (0)");
  EXPECT_EQ(ErrorOf([&] { s.registry(0); }), "List index out of bounds (0)");
  EXPECT_EQ(ErrorOf([&] { s.command(0); }), "List index out of bounds (0)");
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
    InstallScript s;
    s.set_group_filter(c.filter);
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
  InstallScript s;
  s.AddFileEntry("FILE3001",
                 "%PDEST%\\bin,\"a.dat\",\"\xB3\xCC\xD0\xF2.exe\",$10,-3,ABCDEF,0123,,1,1,4,ignored");
  const auto& r = s.file(0);
  EXPECT_EQ(r.key, "FILE3001");
  EXPECT_EQ(r.folder, "%PDEST%\\bin");
  EXPECT_EQ(r.stored_name, "a.dat");
  EXPECT_EQ(r.target_name, "\xB3\xCC\xD0\xF2.exe");
  EXPECT_EQ(r.stored_size, 16);
  EXPECT_EQ(r.file_size, -3);
  EXPECT_EQ(r.stored_md5, "ABCDEF");
  EXPECT_EQ(r.file_md5, "0123");
  EXPECT_EQ(r.reserved_text, "");
  EXPECT_EQ(r.reserved_flag, 1);
  EXPECT_EQ(r.compressed, 1);
  EXPECT_EQ(r.group, 4);
}

TEST(ScriptModel, OtherEntriesReadEveryField) {
  InstallScript s;
  s.AddLinkEntry("SHORTCUT1", "\"%SHORTCUT%\",1,%FILE3001%,\"My App\",0,2");
  s.AddRegistryEntry("REG1", "HKEY_LOCAL_MACHINE,\"\\SOFTWARE\\%SYSNAME%\",\"Path\",3,\"%FILE3001%\"");
  s.AddCommandEntry("RUN1", "open,%FILE3001%,%PDEST%,,0,1");

  const auto& l = s.link(0);
  EXPECT_EQ(l.key, "SHORTCUT1");
  EXPECT_EQ(l.folder, "%SHORTCUT%");
  EXPECT_EQ(l.link_kind, 1);
  EXPECT_EQ(l.target, "%FILE3001%");
  EXPECT_EQ(l.caption, "My App");
  EXPECT_EQ(l.reserved_flag, 0);
  EXPECT_EQ(l.group, 2);

  const auto& g = s.registry(0);
  EXPECT_EQ(g.root_key, "HKEY_LOCAL_MACHINE");
  EXPECT_EQ(g.sub_key, "\\SOFTWARE\\%SYSNAME%");
  EXPECT_EQ(g.value_name, "Path");
  EXPECT_EQ(g.value_kind, 3);
  EXPECT_EQ(g.data, "%FILE3001%");

  const auto& c = s.command(0);
  EXPECT_EQ(c.command, "open");
  EXPECT_EQ(c.file_name, "%FILE3001%");
  EXPECT_EQ(c.parameters, "%PDEST%");
  EXPECT_EQ(c.reserved_text, "");
  EXPECT_EQ(c.wait, 0);
  EXPECT_EQ(c.phase, 1);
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
    InstallScript s;
    std::string kind = c.kind;
    std::string message = ErrorOf([&] {
      if (kind == "file") s.AddFileEntry("K", c.value);
      if (kind == "shortcut") s.AddLinkEntry("K", c.value);
      if (kind == "registry") s.AddRegistryEntry("K", c.value);
      if (kind == "command") s.AddCommandEntry("K", c.value);
    });
    EXPECT_EQ(message, c.message);
    int added = s.file_count() + s.link_count() + s.registry_count() + s.command_count();
    EXPECT_EQ(added, c.message.empty() ? 1 : 0);
  }
}

TEST(ScriptModel, EmptyIntegerItemsReadAsZero) {
  InstallScript s;
  s.AddFileEntry("F", "%PDEST%,a,b,,,,,,,,7");  // items 3 to 9 empty
  const auto& r = s.file(0);
  EXPECT_EQ(r.stored_size, 0);
  EXPECT_EQ(r.file_size, 0);
  EXPECT_EQ(r.reserved_text, "");
  EXPECT_EQ(r.reserved_flag, 0);
  EXPECT_EQ(r.compressed, 0);
  EXPECT_EQ(r.group, 7);
}

TEST(ScriptModel, RecordLinesQuoteTheFieldsOfTheirKind) {
  InstallScript s;
  s.AddFileEntry("FILE3001", "%PDEST%,\"a b.dat\",\"a b.exe\",-10,20,AB,CD,,1,1,4");
  s.AddLinkEntry("SHORTCUT1", "\"%SHORTCUT%\",1,%FILE3001%,\"My App\",0,2");
  s.AddRegistryEntry("REG1", "HKEY_LOCAL_MACHINE,\"\\SOFTWARE\\X\",\"\",0,\"\"");
  s.AddCommandEntry("RUN1", "open,%FILE3001%,,,0,1");
  EXPECT_EQ(RecordLine(s.file(0)), "%PDEST%,\"a b.dat\",\"a b.exe\",-10,20,AB,CD,,1,1,4");
  EXPECT_EQ(RecordLine(s.link(0)), "\"%SHORTCUT%\",1,%FILE3001%,\"My App\",0,2");
  EXPECT_EQ(RecordLine(s.registry(0)), "HKEY_LOCAL_MACHINE,\"\\SOFTWARE\\X\",\"\",0,\"\"");
  EXPECT_EQ(RecordLine(s.command(0)), "open,%FILE3001%,,,0,1");
}

TEST(ScriptModel, QuotedFieldsAreWrittenWithoutEscaping) {
  InstallScript s;
  s.AddRegistryEntry("REG1", "HKEY_CLASSES_ROOT,\"a\"\"b\",\"\",1,\"\"");
  EXPECT_EQ(s.registry(0).sub_key, "a\"b");
  EXPECT_EQ(RecordLine(s.registry(0)), "HKEY_CLASSES_ROOT,\"a\"b\",\"\",1,\"\"");
}

TEST(ScriptModel, DuplicateKeysAreKept) {
  InstallScript s;
  s.AddFileEntry("FILE1", "%PDEST%,a,a,1,1,,,,1,0,0");
  s.AddFileEntry("FILE1", "%PDEST%,b,b,2,2,,,,1,0,0");
  EXPECT_EQ(s.file_count(), 2);
  EXPECT_EQ(s.file(0).stored_name, "a");
  EXPECT_EQ(s.file(1).stored_name, "b");
}

}  // namespace
}  // namespace quill
