// The install log. The bytes it writes are laid out in
// format/install_log_layout.h.
#include "install/install_log.h"

#include <memory>
#include <string>

#include "base/error.h"
#include "platform/platform.h"

namespace quill {

namespace {

// Name for the new log beside the target, on the same volume so that the
// final replace is one rename. A name already taken is stepped over rather
// than overwritten.
std::string TemporaryNameFor(const std::string& target) {
  std::string name = target + ".tmp";
  for (int n = 1; platform::FileExists(name) || platform::DirectoryExists(name); ++n) {
    if (n > 9999) throw Error(msg::CannotCreateFile(target));
    name = target + "." + IntToStr(n) + ".tmp";
  }
  return name;
}

}  // namespace

void InstallLog::Save(Stream& stream, bool compressed) const {
  install_log::Write(stream, contents_, compressed);
}

void InstallLog::SaveFile(const std::string& file_name, bool compressed) const {
  // The old log stays in place until the new one is complete: the new one is
  // written beside it and then moved over it in one step.
  const std::string temp_name = TemporaryNameFor(file_name);
  std::unique_ptr<Stream> file;
  try {
    file = platform::CreateFileExclusive(temp_name);
  } catch (const Error&) {
    // The user asked for the target; the helper name means nothing to them.
    throw Error(msg::CannotCreateFile(file_name));
  }
  try {
    Save(*file, compressed);
    file.reset();
  } catch (...) {
    file.reset();
    platform::DeleteFile(temp_name);
    throw;
  }
  if (!platform::ReplaceFile(temp_name, file_name)) {
    platform::DeleteFile(temp_name);
    throw Error(msg::CannotCreateFile(file_name));
  }
}

void InstallLog::Load(Stream& stream, bool compressed) {
  contents_ = install_log::Read(stream, compressed);
}

}  // namespace quill
