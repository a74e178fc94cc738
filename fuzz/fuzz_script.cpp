// Arbitrary bytes as an install script: loaded as the installer loads its
// script, then every text resolved the way the install passes resolve it
// (folders, file macros, registry keys and data, commands). Hostile values
// (nesting that multiplies a text's length, values that lead back to
// themselves) must end in quill::Error, never in a crash, a hang or memory
// that grows beyond the longest path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "base/stream.h"
#include "platform/host/machine.h"
#include "scratch_folder.h"
#include "script/install_script.h"
#include "script/system_macros.h"

namespace {

// Scripts are a few KB; longer inputs only slow the search down.
constexpr size_t kMaxInput = 16 * 1024;

// System macros need a machine; one per fuzzing process.
void StartMachine() {
  static bool started = false;
  if (started) return;
  quill::host::SetMachineRoot(quill::fuzz::ScratchFolder("script"));
  started = true;
}

void Check(const std::string& text) {
  if (text.size() > quill::kMaxExpandedLength) abort();
}

template <class Resolve>
void Resolved(Resolve resolve) {
  try {
    Check(resolve());
  } catch (const quill::Error&) {
  }
}

std::string Folder(const quill::InstallScript& s, const std::string& text) {
  return quill::ExpandSystemMacros(s.ExpandPathMacros(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  StartMachine();
  quill::InstallScript s;
  try {
    quill::MemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
    s.Load(stream, false);
  } catch (const quill::Error&) {
    return 0;
  }
  Resolved([&] { return Folder(s, "%PDEST%"); });
  for (int i = 0; i < s.path_count(); ++i) Resolved([&] { return Folder(s, s.PathName(i)); });
  for (int i = 0; i < s.file_count(); ++i) {
    Resolved([&] { return Folder(s, s.file(i).folder); });
    Resolved([&] { return s.ResolveFileMacro("%" + s.file(i).key + "%"); });
  }
  for (int i = 0; i < s.link_count(); ++i) {
    Resolved([&] { return Folder(s, s.link(i).folder); });
    Resolved([&] { return s.ResolveFileMacro(s.link(i).target); });
  }
  for (int i = 0; i < s.registry_count(); ++i) {
    Resolved([&] { return s.ExpandPathMacros(s.registry(i).sub_key); });
    Resolved([&] { return Folder(s, s.registry(i).data); });
  }
  for (int i = 0; i < s.command_count(); ++i) Resolved([&] { return Folder(s, s.command(i).command); });
  return 0;
}
