// Builds without ISA-L (the Windows programs): zlib reads every member.
#include "base/error.h"
#include "format/member_inflate.h"

namespace quill::gzip {

bool IsalBuiltIn() { return false; }

Inflated InflateWithIsal(MemberInput&, Stream&, std::string_view) { throw Error("ISA-L is not part of this build"); }

}  // namespace quill::gzip
