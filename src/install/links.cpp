#include "install/links.h"

#include "base/error.h"
#include "base/gbk.h"
#include "install/engine.h"
#include "platform/platform.h"
#include "script/system_macros.h"

namespace quill {
namespace {

// Only this exact text sends a link to the desktop; in other letters it is an
// ordinary Start-menu sub-folder name.
constexpr const char kDesktopFolder[] = "%DESKTOP%";
constexpr int32_t kLinkKindOpenWithMain = 1;
constexpr const char kMainProgramMacro[] = "%FILE2%";

bool HasVisibleChar(const std::string& text) {
  for (char c : text) {
    auto code = static_cast<unsigned char>(c);
    if (code < 1 || code > 32) return true;
  }
  return false;
}

// The steps both routines share once the link's folder is known.
std::string SaveLinkIn(const std::string& folder, const std::string& target,
                       const std::string& caption, const std::string& arguments,
                       const std::string& working_dir, const std::string& icon_file) {
  platform::ShellLink link;
  link.target = target;
  link.arguments = arguments;
  link.working_directory = working_dir;
  if (platform::FileExists(icon_file)) {
    link.icon_location = icon_file;
    link.icon_index = 0;
  }
  std::string link_path = folder + "\\" + LinkFileName(caption, target);
  // A link that cannot be written is an error, never a log entry for a file
  // that does not exist.
  platform::SaveShellLink(link, link_path);
  return link_path;
}

}  // namespace

std::string LinkFileName(const std::string& caption, const std::string& target) {
  if (HasVisibleChar(caption)) return caption + ".lnk";
  return gbk::ChangeFileExt(gbk::ExtractFileName(target), ".lnk");
}

// A shell without a Programs or desktop folder gives an empty folder path;
// the link path then starts with '\\' and the save fails with that path in
// the message rather than writing into the root of the current drive.
std::string MakeProgramsLink(const std::string& folder, const std::string& target,
                                   const std::string& caption, const std::string& arguments,
                                   const std::string& working_dir, const std::string& icon_file) {
  std::string programs = platform::SpecialFolderPath(platform::SpecialFolder::kPrograms, true);
  std::string link_folder = programs + "\\" + folder;
  if (programs.empty()) {
    throw Error(msg::CannotCreateFile(link_folder + "\\" + LinkFileName(caption, target)));
  }
  platform::MakeFolders(link_folder);  // a folder that could not be made shows up in the save
  return SaveLinkIn(link_folder, target, caption, arguments, working_dir, icon_file);
}

std::string MakeDesktopLink(const std::string& target, const std::string& caption,
                                  const std::string& arguments, const std::string& working_dir,
                                  const std::string& icon_file) {
  std::string desktop = platform::SpecialFolderPath(platform::SpecialFolder::kDesktop, true);
  if (desktop.empty()) throw Error(msg::CannotCreateFile("\\" + LinkFileName(caption, target)));
  return SaveLinkIn(desktop, target, caption, arguments, working_dir, icon_file);
}

void InstallEngine::MakeLinks() {
  if (package_path_.empty()) return;
  const InstallScript& script = script_;
  for (int i = 0; i < script.link_count(); ++i) {
    const LinkRecord& record = script.link(i);
    std::string folder = ExpandSystemMacros(script.ExpandPathMacros(record.folder));
    std::string resolved = script.ResolveFileMacro(record.target);
    // Kind 1 opens the record's file with the main program; working folder
    // and icon still belong to the record's own file.
    const bool with_main = record.link_kind == kLinkKindOpenWithMain;
    std::string target = with_main ? script.ResolveFileMacro(kMainProgramMacro) : resolved;
    std::string arguments = with_main ? "\"" + resolved + "\"" : std::string();
    std::string working_dir = gbk::ExtractFileDir(resolved);
    std::string icon_file = gbk::ChangeFileExt(resolved, ".ICO");

    if (script.IsGroupFiltered(record.group)) continue;

    // COM is the Windows platform's business: its link writer initialises
    // COM on the calling (worker) thread before it makes a link object.
    std::string link_path =
        folder == kDesktopFolder
            ? MakeDesktopLink(target, record.caption, arguments, working_dir, icon_file)
            : MakeProgramsLink(folder, target, record.caption, arguments, working_dir, icon_file);
    LogStep(run_log_, "Link", {link_path, " -> ", target, arguments.empty() ? "" : " ", arguments});
    log_.RecordFile(std::move(link_path));
  }
}

}  // namespace quill
