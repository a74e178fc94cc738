#include "install/registry_values.h"

#include "base/error.h"
#include "install/engine.h"
#include "platform/platform.h"
#include "script/integer_text.h"
#include "script/system_macros.h"

namespace quill {

platform::RootKey ScriptRootKey(const std::string& name) {
  platform::RootKey root;
  return platform::FindRootKey(name, platform::NameCase::kExact, root) ? root : platform::RootKey::kCurrentUser;
}

// ---- the registry object ----------------------------------------------------

void RegistryCursor::SetRoot(platform::RootKey root) {
  if (root == root_) return;
  CloseKey();
  root_ = root;
}

void RegistryCursor::CloseKey() {
  key_.reset();
  path_.clear();
}

bool RegistryCursor::OpenKey(const std::string& key, bool can_create) {
  const bool relative = key.empty() || key[0] != '\\';
  std::string rest = relative ? key : key.substr(1);

  std::string full = rest;
  if (relative && key_ && !path_.empty()) full = rest.empty() ? path_ : path_ + "\\" + rest;

  // Opening the held key or the root again needs no creation.
  const bool create = can_create && !rest.empty();
  auto opened = platform::OpenRegistryKey(root_, full, platform::RegAccess::kFull, create);
  if (!opened) return false;
  key_ = std::move(opened);
  path_ = std::move(full);
  return true;
}

void RegistryCursor::WriteString(const std::string& name, const std::string& value) {
  if (!key_ || !key_->WriteString(name, value)) throw Error(msg::FailedToSetData(name));
}

void RegistryCursor::WriteInteger(const std::string& name, int32_t value) {
  if (!key_ || !key_->WriteDword(name, static_cast<uint32_t>(value))) {
    throw Error(msg::FailedToSetData(name));
  }
}

// ---- the pass ---------------------------------------------------------------

namespace {

constexpr int32_t kKindInteger = 1;
constexpr int32_t kKindFilePath = 3;
constexpr int32_t kKindOpenWithToken = 5;
constexpr int32_t kKindOpen = 7;

// A shell open command. The program path is quoted so that a path with a
// blank ("C:\Program Files\...") cannot be taken for "C:\Program" plus
// arguments; the shell puts the opened file in place of %1.
std::string OpenCommand(const std::string& program, bool with_token) {
  std::string command;
  if (!program.empty()) command = "\"" + program + "\"";
  command += " \"%1\"";
  if (with_token) {
    command += ' ';
    command += kAssociationToken;
  }
  return command;
}

// Kind 3: the installed path of a file macro; or, for a file macro followed
// by arguments ("%FILE5% /S", a QuietUninstallString), a command line: the
// path in quotes, so that a blank in it cannot split it, then the arguments
// with their macros expanded. Anything else is empty.
std::string FilePathOrCommand(const InstallScript& script, const std::string& data) {
  const size_t blank = data.find(' ');
  if (blank == std::string::npos) return script.ResolveFileMacro(data);
  const std::string program = script.ResolveFileMacro(std::string_view(data).substr(0, blank));
  if (program.empty()) return program;
  return "\"" + program + "\"" + ExpandSystemMacros(script.ExpandPathMacros(data.substr(blank)));
}

std::string ValueText(const InstallScript& script, const RegistryRecord& record) {
  switch (record.value_kind) {
    case kKindFilePath:
      return FilePathOrCommand(script, record.data);
    case kKindOpenWithToken:
      return OpenCommand(script.ResolveFileMacro(record.data), true);
    case kKindOpen:
      return OpenCommand(script.ResolveFileMacro(record.data), false);
    default:  // 0, 1 and any other kind
      return ExpandSystemMacros(script.ExpandPathMacros(record.data));
  }
}

}  // namespace

void InstallEngine::WriteRegistryValues() {
  // One batch for the pass: the host machine then reads and writes its
  // registry file once, not once per value.
  platform::RegistryBatch batch;
  RegistryCursor registry;
  for (int i = 0; i < script_.registry_count(); ++i) {
    const RegistryRecord& record = script_.registry(i);
    // Key paths take path macros only: a system macro stays literal text.
    std::string key_path = script_.ExpandPathMacros(record.sub_key);
    std::string value = ValueText(script_, record);

    registry.SetRoot(ScriptRootKey(record.root_key));
    // A key the user may not write (HKLM without rights) skips the value
    // quietly, as does a value that came out empty.
    const bool opened = registry.OpenKey(key_path, true);
    const char* written = " = ";
    if (!opened) {
      written = " not written (the key cannot be opened)";
    } else if (value.empty()) {
      written = " not written (the value is empty)";
    } else if (record.value_kind == kKindInteger) {
      const int32_t number = ParseIntegerOrZero(value);
      registry.WriteInteger(record.value_name, number);
      value = IntToStr(number);
    } else {
      registry.WriteString(record.value_name, value);
    }
    if (run_log_) {
      std::string_view key = opened ? registry.CurrentPath() : key_path;
      if (!key.empty() && key.front() == '\\') key.remove_prefix(1);
      run_log_->Step("Registry", {platform::RootKeyName(registry.root()), key.empty() ? "" : "\\", key, " \"",
                                  record.value_name, "\"", written, opened ? value : ""});
    }
  }
  batch.Commit();
}

}  // namespace quill
