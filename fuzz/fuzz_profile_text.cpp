// Arbitrary bytes as a profile text: reading every section the script knows,
// and writing into it, must not crash or hang. An unchanged text gives back
// its bytes exactly, and a value just written reads back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/error.h"
#include "script/install_script.h"
#include "script/profile_text.h"

namespace {

using quill::profile::ProfileText;

void LoadSections(const ProfileText& text) {
  quill::InstallScript script;
  for (const std::string& key : text.ReadKeys("LegalText")) script.AddLicenceLine(text.ReadString("LegalText", key));
  using Add = void (quill::InstallScript::*)(std::string_view, std::string_view);
  static const struct {
    const char* section;
    Add add;
  } kSections[] = {
      {"Paths", &quill::InstallScript::AddPathEntry},
      {"Files", &quill::InstallScript::AddFileEntry},
      {"ShortCuts", &quill::InstallScript::AddLinkEntry},
      {"Registry", &quill::InstallScript::AddRegistryEntry},
      {"ShellExecute", &quill::InstallScript::AddCommandEntry},
  };
  for (const auto& s : kSections) {
    for (const std::string& key : text.ReadKeys(s.section)) {
      std::string value = text.ReadString(s.section, key);
      if (value.size() > quill::profile::kMaxValueBytes) std::abort();
      try {
        (script.*s.add)(key, value);
      } catch (const quill::Error&) {
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ProfileText text(bytes);
  if (text.Bytes() != bytes) std::abort();
  LoadSections(text);

  text.WriteString("Paths", "%PDEST%", "C:\\x");
  text.WriteString("Files", "FILE1", "%PDEST%,\"a\",\"a\",1,1,,,,1,0,0");
  ProfileText again(text.Bytes());
  if (again.ReadString("Paths", "%pdest%") != "C:\\x") std::abort();
  if (again.ReadString("Files", "FILE1") != "%PDEST%,\"a\",\"a\",1,1,,,,1,0,0") std::abort();
  LoadSections(again);
  return 0;
}
