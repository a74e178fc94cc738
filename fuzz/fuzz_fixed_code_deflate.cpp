// The install log's deflate writer: every input comes back from zlib's
// inflate byte for byte, as one member with nothing behind it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/stream.h"
#include "format/fixed_code_deflate.h"
#include "format/gzip_member.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string member = quill::gzip::CompressToMemberWithFixedCodes(text);
  quill::MemoryStream input(member);
  quill::MemoryStream output;
  quill::gzip::ReadMember(input, output, quill::gzip::Inflater::kZlib);
  if (output.Data() != text || input.Position() != static_cast<int64_t>(member.size())) std::abort();
  return 0;
}
