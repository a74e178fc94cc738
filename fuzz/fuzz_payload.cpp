// Treats the input as a package file (payload at offset 0) and reads it the
// way an install does: open, load the script block, extract every block into
// a scratch host machine. quill::Error is an expected outcome; crashes, hangs
// and unbounded memory are not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/error.h"
#include "install/engine.h"
#include "platform/host/machine.h"
#include "scratch_folder.h"

namespace {

// Keeps the files a run may write small: a block can inflate to about a
// thousand times its size.
constexpr size_t kMaxInput = 16 * 1024;

// Empties the machine's drives between runs. The registry file stays: laying
// it out again would cost a synced write per run.
void ResetMachine() {
  // One machine per fuzzing process, removed when the process exits.
  const std::string& root = quill::fuzz::ScratchFolder("payload");
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(root, ignored)) {
    if (entry.path().filename() != "registry.reg") std::filesystem::remove_all(entry.path(), ignored);
  }
  quill::host::SetMachineRoot(root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  ResetMachine();
  const std::string package = "C:\\package.exe";
  {
    std::ofstream out(quill::host::MapPath(package), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  quill::InstallEngine engine;
  engine.set_package_path(package);
  engine.set_payload_offset(0);
  try {
    engine.OpenPackage();
    engine.LoadScript();
    engine.WriteFiles();
  } catch (const quill::Error&) {
  }
  return 0;
}
