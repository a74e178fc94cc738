#include "base/error.h"

namespace quill {

std::string IntToStr(long long value) {
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = end;
  // Work on the unsigned magnitude so that the smallest value does not overflow.
  unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  return std::string(p, end);
}

namespace msg {

static std::string Join(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string s;
  s.reserve(a.size() + b.size() + c.size());
  s.append(a).append(b).append(c);
  return s;
}

std::string CannotOpenFile(std::string_view path) { return Join("Cannot open file ", path); }
std::string CannotCreateFile(std::string_view path) { return Join("Cannot create file ", path); }
std::string ListIndexOutOfBounds(long long index) {
  return Join("List index out of bounds (", IntToStr(index), ")");
}
std::string NotAValidInteger(std::string_view text) {
  return Join("'", text, "' is not a valid integer value");
}
std::string UnableToWriteTo(std::string_view path) { return Join("Unable to write to ", path); }
std::string InvalidDataType(std::string_view name) { return Join("Invalid data type for '", name, "'"); }
std::string FailedToSetData(std::string_view name) { return Join("Failed to set data for '", name, "'"); }

}  // namespace msg
}  // namespace quill
