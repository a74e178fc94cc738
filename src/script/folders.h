// The folders of the Windows system that give the system macros their values,
// temporary names and the listing of Start-menu program folders.
#pragma once

#include <string>
#include <vector>

namespace quill {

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
