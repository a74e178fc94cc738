// The folders of the Windows system that give the system macros their values,
// temporary names and the listing of Start-menu program folders.
#pragma once

#include <string>
#include <vector>

namespace quill {

std::string ProgramFilesFolder();  // HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion, ProgramFilesDir
// The same key's ProgramFilesDir and CommonFilesDir in the 64-bit registry
// view: the program folders of 64-bit programs ("" when missing).
std::string ProgramFilesFolder64();
std::string CommonFilesFolder64();
std::string WindowsFolder();
std::string SystemFolder();
std::string ProgramsFolder();  // current user's Start-menu Programs, "" when none
std::string TempFolder();      // ends with '\'
std::string NewTempFile(const std::string& folder, const std::string& prefix, unsigned unique);

// Appends the sub-folder names of the Start-menu Programs folder of kind 0
// (current user) or 1 (all users).
void ListProgramGroups(std::vector<std::string>& strings, int kind);

}  // namespace quill
