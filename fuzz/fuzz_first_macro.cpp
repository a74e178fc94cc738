// The first-macro finder against PCRE2 with the pattern %\w+% (8-bit, no
// Unicode): the same match, or no match, for every byte string.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "script/system_macros.h"

namespace {

pcre2_code* Pattern() {
  static pcre2_code* code = [] {
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>("%\\w+%"), PCRE2_ZERO_TERMINATED, 0, &error_code,
                         &error_offset, nullptr);
  }();
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kEmpty[] = "";
  pcre2_match_data* match = pcre2_match_data_create_from_pattern(Pattern(), nullptr);
  int rc = pcre2_match(Pattern(), size ? data : kEmpty, size, 0, 0, match, nullptr);
  size_t pos = 0, len = 0;
  bool found = quill::FindFirstMacro(std::string_view(reinterpret_cast<const char*>(data), size), pos, len);
  if (found != (rc > 0)) std::abort();
  if (found) {
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match);
    if (pos != ovector[0] || pos + len != ovector[1]) std::abort();
  }
  pcre2_match_data_free(match);
  return 0;
}
