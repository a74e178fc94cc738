// Every text the installer shows of its own: the wizard's controls, the wait
// window, the messages. Chinese and English side by side; "%1" is the system
// name. Texts from the script (names, licence, link names) are never here:
// they stay as the publisher wrote them. Add a row where it belongs.
#pragma once

#include "ui/controls/language.h"

namespace quill::installer_text {

using ui::UiText;

// ---- the wizard: window and page 1 -------------------------------------------
inline constexpr UiText kPlaceholderCaption{"用户项目安装程序", "Setup"};
inline constexpr UiText kCaption{"%1安装程序", "%1 Setup"};
inline constexpr UiText kStep1{"第一步", "Step 1"};
inline constexpr UiText kStep2{"第二步", "Step 2"};
inline constexpr UiText kPlaceholderDestinationLabel{"安装路径", "Destination folder:"};
inline constexpr UiText kDestinationLabel{"%1安装路径", "Install %1 in this folder:"};
inline constexpr UiText kPlaceholderLicenceLabel{"版权说明", "License agreement:"};
inline constexpr UiText kLicenceLabel{"%1版权说明", "%1 license agreement:"};
inline constexpr UiText kAgreeHint{"请详细阅读版权说明，选择“我同意”则可继续安装。",
                                   "Please read the license. Choose \"I agree\" to go on."};
inline constexpr UiText kLicencePlaceholder{"(安装程序未能读取安装包的许可协议)",
                                            "(Setup could not read the license from the package)"};
inline constexpr UiText kAgree{"我同意", "I agree"};
inline constexpr UiText kDisagree{"我不同意", "I do not agree"};

// ---- page 2 -------------------------------------------------------------------
inline constexpr UiText kProgramGroupEditLabel{"程序组名称编辑", "Start menu folder:"};
inline constexpr UiText kProgramGroupsListLabel{"程序组名称选择", "Existing folders:"};
inline constexpr UiText kFirstUse{"初次使用说明：", "Getting started:"};
inline constexpr UiText kDiskNeeded{"安装文件需要的硬盘空间：", "Space required:"};
inline constexpr UiText kDiskNeededSize{"32", "32"};
inline constexpr UiText kDiskFree{"当前指定目录的磁盘空间：", "Space available:"};
inline constexpr UiText kDiskFreeSize{"0", "0"};
inline constexpr UiText kMegabytes{"MB", "MB"};
inline constexpr UiText kFirstUseDesktop{
    "    (1) 在“桌面”上创建：在“Windows”桌面的空白处单击鼠标右键，在打开的“快捷菜单”中指向“新建”菜单组并选中“《LumetoMIS》程序”项。用户可对新建的缺省”文件名进行修改。",
    "    (1) On the desktop: right-click the desktop, point to \"New\" and choose the program. You can rename "
    "the new file."};
inline constexpr UiText kFirstUseFolder{
    "    (2) 在“文件夹”中创建：在“Windows”的任意文件夹中都可以创建新的用户应用系统，其方式与在“桌面”上创建的机理一样。",
    "    (2) In a folder: you can make a new one in any folder, the same way as on the desktop."};
inline constexpr UiText kComponents{"选择安装项目", "Components"};
inline constexpr UiText kPlaceholderProgramGroup{"用户项目", "My Program"};
inline constexpr UiText kHelpFiles{"安装帮助和模板文件", "Help and templates"};
inline constexpr UiText kTemplateFiles{"模板文件", "Templates"};
inline constexpr UiText kHelpFilm{"帮助电影", "Help videos"};
inline constexpr UiText kDesignResources{"设计资源", "Resources"};
inline constexpr UiText kDemoSystem{"安装《举例系统》", "Example system"};
inline constexpr UiText kSetupHintTitle{"安装后设置提示：", "After setup:"};
inline constexpr UiText kSetupHint{
    "    用户项目中使用到的“资源文件”，要在安装后从原开发的机器上复制到相应的目录下，其简单配置方法是将所有用到的资源文件复制到与用户项目文件一致的目录下即可。",
    "    Copy the resource files your project uses from the computer it was made on. The simplest way is to "
    "put them all in the folder of the project file."};

// ---- page 3 (never shown) ----------------------------------------------------
inline constexpr UiText kDatabase{"重新配置数据库(或服务器)路径", "Database (or server) location"};
inline constexpr UiText kDatabaseHint{"当移植一个系统到另外机器时，可以在此指定该系统新的数据库路径。",
                                      "When you move a system to another computer, give its new database here."};

// ---- the buttons ---------------------------------------------------------------
inline constexpr UiText kCancel{"取消(&C)", "Cancel"};
inline constexpr UiText kFinish{"完成(&F)", "&Finish"};
inline constexpr UiText kHelp{"帮助(&H)", "&Help"};
inline constexpr UiText kPrevious{"< 上一步(&B)", "< &Back"};
inline constexpr UiText kNext{"下一步>(&N)", "&Next >"};

// ---- the wait window -------------------------------------------------------
inline constexpr UiText kWaitCaption{"正在处理数据.....", "Working..."};
inline constexpr UiText kWaitMessage{"正在组织数据，请稍候...", "Getting ready, please wait..."};

// ---- messages ----------------------------------------------------------------
inline constexpr UiText kApplicationTitle{"安装《LumetoMIS》系统", "Setup"};
inline constexpr UiText kNoticeCaption{"提示：", "Notice"};
inline constexpr UiText kInstalling{"正在安装%1，请稍侯...", "Installing %1, please wait..."};
inline constexpr UiText kRemovingLeftovers{"正在删除旧版本留下的文件，请稍候...",
                                          "Removing the files of the previous version, please wait..."};
inline constexpr UiText kLeftoversAtRestart{
    "旧版本的部分文件正在使用，将在重新启动计算机后删除。",
    "Some files of the previous version are in use. They will be removed when you restart the computer."};
inline constexpr UiText kFileInUse{"以下文件正在被%1使用，现在无法替换：",
                                   "This file is in use by %1 and cannot be replaced now:"};
inline constexpr UiText kOtherPrograms{"其他程序", "another program"};
inline constexpr UiText kInUseChoices{
    "请关闭该程序后点“重试”；点“继续”则在重新启动计算机后替换它；点“取消”停止安装。",
    "Close the program and click Try Again, click Continue to replace the file when you restart the "
    "computer, or click Cancel to stop the setup."};
inline constexpr UiText kInUseAdminNeeded{
    "在重新启动计算机后替换它需要管理员权限。请关闭该程序后点“重试”，或点“取消”停止安装。",
    "Replacing the file when the computer restarts needs administrator rights. Close the program and "
    "click Retry, or click Cancel to stop the setup."};
inline constexpr UiText kReplacedAtRestart{
    "部分文件正在被其他程序使用，将在重新启动计算机后替换：请重新启动计算机以完成安装。",
    "Some files are in use by other programs. They will be replaced when you restart the computer: "
    "please restart it to complete the setup."};
inline constexpr UiText kInstalled{"%1安装完毕。\r\n\r\n在桌面点击新安装的%1图标将可以开始运行%1",
                                   "%1 is now installed.\r\n\r\nTo start %1, click its new icon on the desktop."};

}  // namespace quill::installer_text
