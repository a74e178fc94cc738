#include "base/gbk.h"
#include "platform/platform.h"

namespace quill::platform {

bool FindRootKey(std::string_view name, NameCase match, RootKey& root) {
  for (int i = 0; i < static_cast<int>(std::size(kRootKeyNames)); ++i) {
    std::string_view full = kRootKeyNames[i];
    if (match == NameCase::kExact ? name == full : gbk::SameTextAscii(name, full)) {
      root = static_cast<RootKey>(i);
      return true;
    }
  }
  return false;
}

}  // namespace quill::platform
