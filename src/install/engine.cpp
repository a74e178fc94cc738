// The engine's life cycle: opening and closing the package, loading the script
// block and running the install passes in their fixed order.
#include "install/engine.h"

#include "format/payload.h"
#include "platform/platform.h"

namespace quill {

InstallEngine::InstallEngine() = default;

// Members go in reverse order of declaration: the package stream is closed
// before the log and the script are freed.
InstallEngine::~InstallEngine() = default;

void InstallEngine::OpenPackage() {
  if (package_path_.empty()) return;
  // The old stream is gone before the new open, so a failing open leaves the
  // engine with no stream at all.
  package_.reset();
  package_ = platform::OpenFileShared(package_path_);
}

void InstallEngine::ClosePackage() { package_.reset(); }

void InstallEngine::LoadScript() {
  if (!package_) return;
  int32_t length = payload::ReadScriptLength(*package_, payload_offset_);
  // Set before the script is read: the file pass looks for its first block
  // here even when loading the script fails.
  first_block_offset_ = payload::FirstBlockOffset(payload_offset_, length);
  MemoryStream block(payload::ReadScriptBlock(*package_, length));
  script_.Load(block, true);
}

void InstallEngine::InstallPackage() {
  if (package_path_.empty() || !package_) return;
  WriteFiles();
  MakeLinks();
  WriteRegistryValues();
  RunCommands(CommandPhase::kInstall);
}

}  // namespace quill
