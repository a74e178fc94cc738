#include "platform/win32/win.h"

namespace quill::win32 {

// In the order of platform::RootKey; a 64-bit root is the same key opened
// with its view's flag.
HKEY RootHandle(platform::RootKey root) {
  static const HKEY kHandles[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                                  HKEY_CURRENT_CONFIG};
  return kHandles[static_cast<int>(platform::OrdinaryRoot(root))];
}

}  // namespace quill::win32

namespace quill::platform {
namespace {

using win32::RootHandle;

class Win32RegistryKey : public RegistryKey {
 public:
  explicit Win32RegistryKey(HKEY key) : key_(key) {}
  ~Win32RegistryKey() override { RegCloseKey(key_); }

  bool WriteString(const std::string& name, const std::string& value) override {
    win32::WideText data = win32::Widen(value);
    DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key_, win32::Widen(name).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(data.c_str()), bytes) == ERROR_SUCCESS;
  }

  bool WriteDword(const std::string& name, uint32_t value) override {
    unsigned char data[4];
    PutUInt32LE(data, value);
    return RegSetValueExW(key_, win32::Widen(name).c_str(), 0, REG_DWORD, data, 4) == ERROR_SUCCESS;
  }

  RegRead ReadString(const std::string& name, std::string& value) override {
    win32::WideText wname = win32::Widen(name);
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key_, wname.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
      return RegRead::kMissing;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return RegRead::kWrongType;
    // Room for a terminator that the stored data may lack.
    std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 2, L'\0');
    DWORD size = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
    if (RegQueryValueExW(key_, wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &size) != ERROR_SUCCESS)
      return RegRead::kMissing;
    size_t length = size / sizeof(wchar_t);
    while (length > 0 && data[length - 1] == L'\0') --length;
    value = win32::Narrow(data.data(), static_cast<int>(length));
    return RegRead::kOk;
  }

  RegRead ReadDword(const std::string& name, uint32_t& value) override {
    DWORD type = 0, data = 0, bytes = sizeof data;
    LONG rc = RegQueryValueExW(key_, win32::Widen(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data),
                               &bytes);
    if (rc == ERROR_FILE_NOT_FOUND) return RegRead::kMissing;
    if (rc != ERROR_SUCCESS || type != REG_DWORD || bytes != sizeof data) return RegRead::kWrongType;
    value = data;
    return RegRead::kOk;
  }

 private:
  HKEY key_;
};

}  // namespace

std::unique_ptr<RegistryKey> OpenRegistryKey(RootKey root, const std::string& path, RegAccess access,
                                             bool create) {
  REGSAM sam = (access == RegAccess::kRead ? KEY_READ : KEY_ALL_ACCESS) | win32::ViewFlag(root);
  win32::WideText wpath = win32::Widen(path);
  HKEY key = nullptr;
  LONG rc = create ? RegCreateKeyExW(RootHandle(root), wpath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     sam, nullptr, &key, nullptr)
                   : RegOpenKeyExW(RootHandle(root), wpath.c_str(), 0, sam, &key);
  if (rc != ERROR_SUCCESS) return nullptr;
  return std::make_unique<Win32RegistryKey>(key);
}

// Every change reaches the Windows registry at once: nothing to group.
RegistryBatch::RegistryBatch() = default;
RegistryBatch::~RegistryBatch() = default;
void RegistryBatch::Commit() { open_ = false; }
bool RegistryBatch::End() { return true; }

}  // namespace quill::platform
