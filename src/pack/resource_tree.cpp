#include "pack/resource_tree.h"

#include <algorithm>
#include <vector>

#include "base/error.h"

namespace quill::pack {

namespace {

constexpr uint32_t kHighBit = 0x80000000u;
constexpr size_t kMostLeaves = 65536;  // far more than any program carries

class TreeReader {
 public:
  TreeReader(std::string_view program, const PeHeaders& headers, const PeSection& section)
      : program_(program), headers_(headers) {
    if (section.raw_offset > program.size()) throw Damaged();
    section_ = program.substr(section.raw_offset, section.raw_size);
  }

  ResourceTree Read() {
    ResourceTree tree;
    ForEachEntry(0, [&](const ResourceName& type, uint32_t at, bool directory) {
      if (!directory) throw Damaged();
      ResourceNames& names = tree[type];
      ForEachEntry(at, [&](const ResourceName& name, uint32_t at2, bool directory2) {
        if (!directory2) throw Damaged();
        ResourceLanguages& languages = names[name];
        ForEachEntry(at2, [&](const ResourceName& language, uint32_t at3, bool directory3) {
          if (directory3 || language.named || ++leaves_ > kMostLeaves) throw Damaged();
          languages[language.id] = Data(at3);
        });
      });
    });
    return tree;
  }

  struct Damaged {};

 private:
  uint32_t U32(size_t at) const {
    uint32_t v = 0;
    if (!GetU32(section_, at, v)) throw Damaged();
    return v;
  }
  uint16_t U16(size_t at) const {
    uint16_t v = 0;
    if (!GetU16(section_, at, v)) throw Damaged();
    return v;
  }

  template <class F>
  void ForEachEntry(uint32_t at, F&& f) {
    const uint32_t count = uint32_t{U16(at + 12)} + U16(at + 14);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t entry = at + 16 + 8 * i;
      const uint32_t name = U32(entry), offset = U32(entry + 4);
      ResourceName n;
      if (name & kHighBit) {
        n.named = true;
        const uint32_t text = name & ~kHighBit;
        const uint16_t length = U16(text);
        for (uint32_t k = 0; k < length; ++k) n.text += static_cast<char16_t>(U16(text + 2 + 2 * k));
      } else {
        n.id = static_cast<uint16_t>(name);
      }
      f(n, offset & ~kHighBit, (offset & kHighBit) != 0);
    }
  }

  ResourceData Data(uint32_t at) const {
    const uint32_t rva = U32(at), size = U32(at + 4);
    const PeSection* s = headers_.SectionAt(rva);
    if (!s || rva - s->virtual_address > s->raw_size || size > s->raw_size - (rva - s->virtual_address))
      throw Damaged();
    const size_t offset = s->raw_offset + (rva - s->virtual_address);
    if (offset > program_.size() || size > program_.size() - offset) throw Damaged();
    return {std::string(program_.substr(offset, size)), U32(at + 8)};
  }

  std::string_view program_;
  std::string_view section_;
  const PeHeaders& headers_;
  size_t leaves_ = 0;
};

void Put16(std::string& out, size_t at, uint32_t v) { PutU16(out, at, static_cast<uint16_t>(v)); }

// Writes one directory's header and entries at `at`; `target(i)` gives the
// i-th child's offset (with the directory bit as needed).
template <class Map, class Target, class NameOffset>
void PutDirectory(std::string& out, size_t at, const Map& children, Target&& target, NameOffset&& name_offset) {
  uint32_t named = 0, ids = 0;
  for (const auto& [key, _] : children) (key.named ? named : ids)++;
  Put16(out, at + 12, named);
  Put16(out, at + 14, ids);
  size_t i = 0;
  for (const auto& [key, child] : children) {
    const size_t entry = at + 16 + 8 * i;
    PutU32(out, entry, key.named ? (kHighBit | name_offset(key)) : key.id);
    PutU32(out, entry + 4, target(i, child));
    ++i;
  }
}

}  // namespace

ResourceTree ReadResources(std::string_view program, const PeHeaders& headers, const std::string& name) {
  const PeSection* section = ResourceSection(headers);
  if (!section) return {};
  try {
    return TreeReader(program, headers, *section).Read();
  } catch (const TreeReader::Damaged&) {
    throw Error("The program " + name + " has resources that cannot be read");
  }
}

std::string WriteResources(const ResourceTree& tree, uint32_t address) {
  auto directory_size = [](size_t entries) { return 16 + 8 * entries; };
  // Directories level by level, then the names, then the data entries, then
  // the bytes, each 8-aligned.
  size_t size = directory_size(tree.size());
  std::vector<size_t> name_dirs, language_dirs;
  for (const auto& [type, names] : tree) {
    name_dirs.push_back(size);
    size += directory_size(names.size());
  }
  for (const auto& [type, names] : tree)
    for (const auto& [name, languages] : names) {
      language_dirs.push_back(size);
      size += directory_size(languages.size());
    }
  std::map<std::u16string, size_t> strings;
  auto add_string = [&](const ResourceName& n) {
    if (n.named && strings.emplace(n.text, size).second) size += 2 + 2 * n.text.size();
  };
  for (const auto& [type, names] : tree) {
    add_string(type);
    for (const auto& [name, _] : names) add_string(name);
  }
  size = AlignUp(static_cast<uint32_t>(size), 8);
  size_t data_entries = size, leaves = 0;
  for (const auto& [type, names] : tree)
    for (const auto& [name, languages] : names) leaves += languages.size();
  size += 16 * leaves;
  std::vector<size_t> data_at;
  for (const auto& [type, names] : tree)
    for (const auto& [name, languages] : names)
      for (const auto& [language, data] : languages) {
        size = AlignUp(static_cast<uint32_t>(size), 8);
        data_at.push_back(size);
        size += data.bytes.size();
      }

  std::string out(size, '\0');
  for (const auto& [text, at] : strings) {
    Put16(out, at, static_cast<uint32_t>(text.size()));
    for (size_t k = 0; k < text.size(); ++k) Put16(out, at + 2 + 2 * k, text[k]);
  }
  auto name_offset = [&](const ResourceName& n) { return static_cast<uint32_t>(strings.at(n.text)); };
  size_t next_names = 0, next_languages = 0, next_leaf = 0;
  PutDirectory(out, 0, tree,
               [&](size_t i, const ResourceNames&) { return kHighBit | static_cast<uint32_t>(name_dirs[i]); },
               name_offset);
  for (const auto& [type, names] : tree) {
    PutDirectory(out, name_dirs[next_names++], names,
                 [&](size_t, const ResourceLanguages&) {
                   return kHighBit | static_cast<uint32_t>(language_dirs[next_languages++]);
                 },
                 name_offset);
  }
  next_languages = 0;
  for (const auto& [type, names] : tree)
    for (const auto& [name, languages] : names) {
      std::map<ResourceName, const ResourceData*> by_id;
      for (const auto& [language, data] : languages) by_id[ResourceName::Id(language)] = &data;
      PutDirectory(out, language_dirs[next_languages++], by_id,
                   [&](size_t, const ResourceData* data) {
                     const size_t entry = data_entries + 16 * next_leaf;
                     PutU32(out, entry, address + static_cast<uint32_t>(data_at[next_leaf]));
                     PutU32(out, entry + 4, static_cast<uint32_t>(data->bytes.size()));
                     PutU32(out, entry + 8, data->code_page);
                     out.replace(data_at[next_leaf], data->bytes.size(), data->bytes);
                     ++next_leaf;
                     return static_cast<uint32_t>(entry);
                   },
                   name_offset);
    }
  return out;
}

}  // namespace quill::pack
