// Arbitrary bytes as a comma text, an integer text and a record line of every
// kind: each may be refused with quill::Error but must not crash or hang. A
// split item list written back as a quoted comma text (quotes doubled) must
// split into the same items again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/error.h"
#include "script/comma_text.h"
#include "script/install_script.h"
#include "script/integer_text.h"

namespace {

std::string Quote(const std::string& item) {
  std::string out = "\"";
  for (char c : item) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

void CheckSplit(std::string_view text) {
  std::vector<std::string> items;
  try {
    items = quill::SplitCommaText(text);
  } catch (const quill::Error&) {
    return;
  }
  std::string joined;
  for (size_t i = 0; i < items.size(); ++i) joined += (i ? "," : "") + Quote(items[i]);
  if (quill::SplitCommaText(joined) != items) std::abort();
  for (const std::string& item : items) {
    int32_t value = 0;
    (void)quill::TryParseInteger(item, value);
  }
}

void CheckRecords(std::string_view text) {
  quill::InstallScript script;
  using Add = void (quill::InstallScript::*)(std::string_view, std::string_view);
  for (Add add : {&quill::InstallScript::AddFileEntry, &quill::InstallScript::AddLinkEntry,
                  &quill::InstallScript::AddRegistryEntry,
                  &quill::InstallScript::AddCommandEntry}) {
    try {
      (script.*add)("K", text);
    } catch (const quill::Error&) {
    }
  }
  for (const quill::FileRecord& r : script.files()) (void)quill::RecordLine(r);
  for (const quill::LinkRecord& r : script.links()) (void)quill::RecordLine(r);
  for (const quill::RegistryRecord& r : script.registry_records()) (void)quill::RecordLine(r);
  for (const quill::CommandRecord& r : script.commands()) (void)quill::RecordLine(r);
  script.set_group_filter(std::string(text));
  try {
    (void)script.IsGroupFiltered(1);
  } catch (const quill::Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckSplit(text);
  CheckRecords(text);
  return 0;
}
