// Arbitrary bytes as the host machine's registry file: read as REGEDIT4 or
// refused as damaged with quill::Error, never a crash or a hang. What is read
// renders to a text that reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/host/registry_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace reg = quill::host::registry;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  reg::Document doc;
  try {
    doc = reg::Parse(text);
  } catch (const quill::Error&) {
    return 0;
  }
  std::string rendered = reg::Render(doc);
  reg::Document again;
  try {
    again = reg::Parse(rendered);
  } catch (const quill::Error&) {
    abort();  // what we write must always read back
  }
  if (reg::Render(again) != rendered) abort();
  return 0;
}
