// The host machine's registry file, both ways.
//
// Text: arbitrary bytes as the registry file are read as REGEDIT4 or refused
// as damaged with quill::Error, never a crash or a hang. What is read renders
// to a text that reads back to the same text.
//
// Names (input starting with byte 0x01): a document built of key paths,
// value names and data of any bytes. Every name the writer does not refuse
// (KeyPathFault, ValueNameFault) renders to a text that reads back as exactly
// that document.
//   input: 0x01, then fields of [kind][length][length bytes]; kind % 3 is
//   0: a key path; 1: a string value, its name, with the next field as data;
//   2: a DWORD value, its name, the number from its first bytes
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/host/registry_text.h"

namespace {

namespace reg = quill::host::registry;

void FuzzText(std::string_view text) {
  reg::Document doc;
  try {
    doc = reg::Parse(text);
  } catch (const quill::Error&) {
    return;
  }
  std::string rendered = reg::Render(doc);
  reg::Document again;
  try {
    again = reg::Parse(rendered);
  } catch (const quill::Error&) {
    abort();  // what we write must always read back
  }
  if (reg::Render(again) != rendered) abort();
}

// Takes the next field off the input; false at its end.
bool NextField(std::string_view& in, unsigned& kind, std::string_view& field) {
  if (in.size() < 2) return false;
  kind = static_cast<unsigned char>(in[0]) % 3;
  size_t length = static_cast<unsigned char>(in[1]);
  in.remove_prefix(2);
  field = in.substr(0, length);
  in.remove_prefix(field.size());
  return true;
}

void FuzzNames(std::string_view in) {
  reg::Document doc;
  reg::Key* key = nullptr;
  unsigned kind;
  std::string_view field, data;
  while (NextField(in, kind, field)) {
    if (kind == 0) {
      key = nullptr;
      // The writer makes no key of a refused path, and keys match without
      // regard to case: one spelling per key.
      if (reg::KeyPathFault(field) != nullptr || reg::FindKey(doc, field) != nullptr) continue;
      doc.keys.push_back(reg::Key{std::string(field), {}});
      key = &doc.keys.back();
      continue;
    }
    reg::Value value;
    value.name = std::string(field);
    if (kind == 1) {
      unsigned ignored;
      if (!NextField(in, ignored, data)) data = {};
      value.text = std::string(data);
    } else {
      value.kind = reg::Value::Kind::kDword;
      std::memcpy(&value.dword, field.data(), std::min(field.size(), sizeof value.dword));
    }
    if (key == nullptr || reg::ValueNameFault(value.name) != nullptr || reg::FindValue(*key, value.name)) continue;
    key->values.push_back(std::move(value));
  }
  try {
    reg::RenderChecked(doc);
  } catch (const quill::Error&) {
    abort();  // a document of names the writer takes must read back
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!input.empty() && input[0] == '\x01') {
    FuzzNames(input.substr(1));
  } else {
    FuzzText(input);
  }
  return 0;
}
