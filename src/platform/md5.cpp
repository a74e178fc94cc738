#include "base/error.h"
#include "platform/platform.h"

namespace quill::platform {

std::unique_ptr<Md5> RequireMd5() {
  std::unique_ptr<Md5> md5 = CreateMd5();
  if (!md5) throw Error("MD5 is not available");
  return md5;
}

}  // namespace quill::platform
