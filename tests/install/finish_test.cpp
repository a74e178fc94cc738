// The Finish steps around the install job: the Uninstall key the log lists
// follows the view in which the script writes the system's entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/engine.h"
#include "install/finish.h"
#include "support/scratch_machine.h"

namespace quill {
namespace {

// Each case runs SeedInstall on a new engine whose script holds just the case's registry lines,
// then compares the keys it put in the log.
TEST(SeedInstall, LogsTheUninstallKeyInTheViewsTheScriptWritesIt) {
  test::ScratchMachine machine("quill-finish");
  const std::string plain = std::string(kUninstallKeyPrefix) + "Demo";
  const std::string wide = std::string(kUninstallKeyPrefix64) + "Demo";
  // The entry without its root name. Each case that uses it puts a root in front, so the same path
  // is tried under the ordinary and the 64-bit root.
  const std::string entry = R"("\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\%SYSNAME%","DisplayName",0,"x")";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> logged;
  } cases[] = {
      {"no entry: the ordinary key, as always", {R"(HKEY_CURRENT_USER,"\Software\Demo","V",0,"x")"}, {plain}},
      {"an ordinary entry", {"HKEY_LOCAL_MACHINE," + entry}, {plain}},
      {"a 64-bit entry", {"HKEY_LOCAL_MACHINE64," + entry}, {wide}},
      {"an entry in both views", {"HKEY_LOCAL_MACHINE64," + entry, "HKEY_LOCAL_MACHINE," + entry}, {plain, wide}},
      {"the entry's path without its leading backslash, in other letter case",
       {R"(HKEY_LOCAL_MACHINE64,"software\microsoft\windows\currentversion\uninstall\DEMO","V",0,"x")"},
       {wide}},
      {"another system's entry, and a key below the entry, are none",
       {R"(HKEY_LOCAL_MACHINE64,"\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Other","V",0,"x")",
        R"(HKEY_LOCAL_MACHINE64,"\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Demo\Sub","V",0,"x")"},
       {plain}},
      {"a root name that is no root writes to HKEY_CURRENT_USER", {"HKLM64," + entry}, {plain}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallEngine engine;
    // Gives %SYSNAME% the same name that SeedInstall gets below, so lines using the macro and
    // lines spelling out DEMO mean one key.
    engine.script().AddPathEntry("%SYSNAME%", "Demo");
    for (size_t i = 0; i < c.lines.size(); ++i) engine.script().AddRegistryEntry("R" + std::to_string(i), c.lines[i]);
    SeedInstall(engine, "Demo", "C:\\Program Files\\Demo", "Demo");
    // The vectors compare in order as well. In the case with both views the script names the
    // 64-bit root first, yet the ordinary key has to be logged first.
    EXPECT_EQ(engine.log().registry_keys(), c.logged);
  }
}

}  // namespace
}  // namespace quill
