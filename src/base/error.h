// The one exception type of Quill. Its message is the exact text the user sees
// ("Cannot open file C:\x", "Stream read error", "data error", ...).
//
// Code linked into the installer stub avoids std::runtime_error and its
// friends: our own small type keeps the stub within its size budget.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace quill {

class Error : public std::exception {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The message texts of the file, stream, list and conversion layers. Each
// builds the exact text with its argument in place.
namespace msg {
std::string CannotOpenFile(std::string_view path);    // "Cannot open file %s"
std::string CannotCreateFile(std::string_view path);  // "Cannot create file %s"
std::string ListIndexOutOfBounds(long long index);    // "List index out of bounds (%d)"
std::string NotAValidInteger(std::string_view text);  // "'%s' is not a valid integer value"
std::string UnableToWriteTo(std::string_view path);   // "Unable to write to %s"
std::string InvalidDataType(std::string_view name);   // "Invalid data type for '%s'"
std::string FailedToSetData(std::string_view name);   // "Failed to set data for '%s'"
inline constexpr const char kStreamReadError[] = "Stream read error";
inline constexpr const char kStreamWriteError[] = "Stream write error";
inline constexpr const char kUnableToCreateDirectory[] = "Unable to create directory";
}  // namespace msg

// Decimal text of a signed integer, with a leading '-' when negative. Lean
// replacement for std::to_string / printf in code linked into the stub.
std::string IntToStr(long long value);

}  // namespace quill
