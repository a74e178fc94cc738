// Every text the uninstaller shows of its own, Chinese and English side by
// side; "%1" is the system name (or a count). The wait window's own texts
// are the installer's (ui/wizard/installer_texts.h). Add a row where it
// belongs.
#pragma once

#include "ui/controls/language.h"

namespace quill::uninstaller_text {

using ui::UiText;

inline constexpr UiText kCaption{"%1卸载程序", "%1 Uninstall"};
inline constexpr UiText kNothingRemoved{"卸载程序没有删除任何文件：", "The uninstaller removed nothing:"};
inline constexpr UiText kQuestion{"确实要从您的计算机中完全删除%1及其所有组件吗？",
                                  "Do you want to remove %1 and all of its components from your computer?"};
inline constexpr UiText kUninstalling{"正在卸载%1，请稍候...", "Uninstalling %1, please wait..."};
inline constexpr UiText kRemoved{"%1已从您的计算机中删除。", "%1 was removed from your computer."};
inline constexpr UiText kNotAllRemoved{"%1未能全部删除。以下项目无法删除：",
                                       "%1 could not be removed completely. These items are still there:"};
inline constexpr UiText kCloseAndRetry{"请关闭正在使用这些文件的程序，然后再次运行卸载程序。",
                                       "Close the programs that use them, then run the uninstaller again."};
inline constexpr UiText kAtRestart{"以下文件正在使用，将在重新启动计算机后删除：",
                                   "These files are in use and will be removed when you restart your computer:"};
inline constexpr UiText kKeptFolders{"以下文件夹中还有不是安装程序放入的文件，已保留：",
                                     "These folders hold files that setup did not put there, so they were kept:"};
inline constexpr UiText kMoreItems{"……共%1项", "... %1 items in all"};

}  // namespace quill::uninstaller_text
