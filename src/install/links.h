// The shortcut pass (InstallEngine::CreateShortCuts) and the two routines
// that write one shell link each.
#pragma once

#include <string>

namespace quill {

// Makes <Programs>\<folder>\<name>.lnk, creating the folder with all missing
// parents, and returns the link's full path. The name is caption + ".lnk"
// when caption holds anything but blanks and control characters, otherwise
// the target's file name with ".lnk" as its extension. The icon is set only
// when icon_file exists. Raises when the link cannot be written.
std::string MakeProgramsLink(const std::string& folder, const std::string& target,
                                   const std::string& caption, const std::string& arguments,
                                   const std::string& working_dir, const std::string& icon_file);

// As MakeProgramsLink, with the link made directly on the desktop.
std::string MakeDesktopLink(const std::string& target, const std::string& caption,
                                  const std::string& arguments, const std::string& working_dir,
                                  const std::string& icon_file);

// The link file's name (without folder) for a caption and a link target.
std::string LinkFileName(const std::string& caption, const std::string& target);

}  // namespace quill
