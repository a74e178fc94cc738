// The scratch folder of a fuzzing process: made on first use, removed with
// everything in it when the process exits. One per process, whatever asks.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quill::fuzz {

inline std::string& ScratchFolderPath() {
  static std::string path;
  return path;
}

// tag names the folder (/tmp/quill-fuzz-<tag>-XXXXXX) so a leftover one can
// be traced to its fuzzer.
inline const std::string& ScratchFolder(const char* tag) {
  std::string& path = ScratchFolderPath();
  if (path.empty()) {
    std::string pattern = std::string("/tmp/quill-fuzz-") + tag + "-XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    path = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchFolderPath(), ignored);
    });
  }
  return path;
}

}  // namespace quill::fuzz
