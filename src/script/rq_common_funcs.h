// Macro and folder functions (unit rqCommonFuncs): system macros, the folders
// that give them their values, temporary names and the listing of Start-menu
// program folders.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

// The first match of %\w+% in text: sets pos and len and returns true.
bool FindFirstMacro(std::string_view text, size_t& pos, size_t& len);

// Replaces every occurrence of macro in text by value, left to right,
// without searching inserted text again.
std::string ReplaceAll(std::string_view text, std::string_view macro, std::string_view value);

std::string ExpandSystemMacros(std::string_view text);
std::string GetSystemMacroValue(std::string_view macro);

std::string GetProgramFilesDir();  // HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion, ProgramFilesDir
std::string GetWindowsDir();
std::string GetSystemDir();
std::string GetProgramsDir();  // current user's Start-menu Programs, "" when none
std::string GetTempDir();      // ends with '\'
std::string MakeTempFileName(const std::string& folder, const std::string& prefix, unsigned unique);

// Appends the sub-folder names of the Start-menu Programs folder of kind 0
// (current user) or 1 (all users).
void ListSpecialSubFolders(std::vector<std::string>& strings, int kind);

}  // namespace quill
