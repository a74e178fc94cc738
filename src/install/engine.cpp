// The engine's life cycle: opening and closing the package, loading the script
// block and running the install passes in their fixed order.
#include "install/engine.h"

#include "base/error.h"
#include "format/payload.h"
#include "platform/platform.h"

namespace quill {

TKPInstallerUnPak::TKPInstallerUnPak() = default;

// Members go in reverse order of declaration: the package stream is closed
// before the log and the script are freed.
TKPInstallerUnPak::~TKPInstallerUnPak() = default;

void TKPInstallerUnPak::OpenPackage() {
  if (package_.empty()) return;
  // The old stream is gone before the new open, so a failing open leaves the
  // engine with no stream at all.
  package_stream_.reset();
  package_stream_ = platform::OpenFileShared(package_);
}

void TKPInstallerUnPak::ClosePackage() { package_stream_.reset(); }

void TKPInstallerUnPak::LoadScript() {
  if (!package_stream_) return;
  Stream& package = *package_stream_;
  package.SetPosition(int64_t{offset_} + payload::kMarkerSize);
  int32_t length = ReadInt32LE(package);
  // Set before the script is read: extraction finds its first block here
  // even when loading the script fails.
  offset_ex_ = static_cast<int32_t>(int64_t{offset_} + length + payload::kMarkerSize + 4);
  if (length < 0) throw Error("Invalid script length " + IntToStr(length));
  // The length comes from the file: never reserve more than it can hold.
  if (package.Size() - package.Position() < length) throw Error(msg::kStreamReadError);
  MemoryStream member;
  member.CopyFrom(package, length);
  member.SetPosition(0);
  script_.LoadFromStream(member, true);
}

void TKPInstallerUnPak::Install() {
  if (package_.empty() || !package_stream_) return;
  ExtractFiles();
  CreateShortCuts();
  WriteRegistry();
  RunInstallCommands();
}

void TKPInstallerUnPak::RunInstallCommands() { RunCommands(0); }

void TKPInstallerUnPak::RunFinishCommands() { RunCommands(1); }

}  // namespace quill
