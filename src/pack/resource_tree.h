// A program's resources as a tree of type -> name -> language -> bytes, read
// from its resource section and written back as a new one.
//
// Layout of a resource section (integers little-endian, offsets from the
// section's start):
//   directory   +12 count of named entries (2), +14 count of id entries (2),
//               +16 the entries, 8 bytes each: +0 a name (high bit set: the
//               offset of a counted UTF-16 string) or an id; +4 an offset
//               (high bit set: a directory of the next level; clear: a data
//               entry)
//   levels      types, then names, then languages (ids only)
//   data entry  +0 RVA of the bytes, +4 their size, +8 code page, +12 zero
// Named entries come first, ordered by their UTF-16 code units, then ids in
// ascending order: the loader searches both halves by bisection.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "pack/pe_image.h"

namespace quill::pack {

inline constexpr uint16_t kIconResource = 3;
inline constexpr uint16_t kIconGroupResource = 14;
inline constexpr uint16_t kVersionResource = 16;

struct ResourceName {
  bool named = false;
  std::u16string text;  // when named
  uint16_t id = 0;      // otherwise

  static ResourceName Id(uint16_t id) { return {false, {}, id}; }
  bool operator<(const ResourceName& other) const {
    if (named != other.named) return named;
    return named ? text < other.text : id < other.id;
  }
  bool operator==(const ResourceName& other) const = default;
};

struct ResourceData {
  std::string bytes;
  uint32_t code_page = 0;
  bool operator==(const ResourceData& other) const = default;
};

using ResourceLanguages = std::map<uint16_t, ResourceData>;
using ResourceNames = std::map<ResourceName, ResourceLanguages>;
using ResourceTree = std::map<ResourceName, ResourceNames>;

// Raises an error naming the program (GBK) when its resources cannot be read.
ResourceTree ReadResources(std::string_view program, const PeHeaders& headers, const std::string& name);

// The section that holds the tree, for a section at `address` (an RVA).
std::string WriteResources(const ResourceTree& tree, uint32_t address);

}  // namespace quill::pack
