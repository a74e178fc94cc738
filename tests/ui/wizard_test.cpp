// The installer wizard driven through its real windows under a package of
// our own (offset 16), with every message box read and closed by a watcher.
#include <gtest/gtest.h>

#include "platform/win32/win.h"
// after <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/platform.h"
#include "ui/wizard/wizard_window.h"
#include "ui_harness.h"

namespace quill {
namespace {

using W = WizardWindow;
using test::Gbk;

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test::NewTempFolder();
    destination_ = folder_ + "\\dest";
    package_ = folder_ + "\\setup.exe";
    SetApplicationTitle(Gbk("安装《LumetoMIS》系统"));  // as at program start
  }
  std::unique_ptr<W> Open(const std::string& bytes, std::optional<std::string> destination = std::nullopt) {
    test::WriteFileBytes(package_, bytes);
    return std::make_unique<W>(WizardPackage{package_, 16, std::move(destination)});
  }
  std::unique_ptr<W> OpenGood() {
    return Open(test::PackageBytes(test::SimpleScript(Gbk("测试系统"), destination_), {"hello"}));
  }
  static bool Enabled(W& w, W::Control c) { return IsWindowEnabled(w.control(c)) != FALSE; }
  static void Click(W& w, W::Control c) { SendMessageW(w.control(c), BM_CLICK, 0, 0); }
  static std::string Text(W& w, W::Control c) { return test::WindowTextUtf8(w.control(c)); }
  static void SetText(W& w, W::Control c, const char* utf8) {
    SetWindowTextW(w.control(c), win32::Widen(utf8, CP_UTF8).c_str());
  }

  std::string folder_, destination_, package_;
};

TEST_F(WizardTest, FillsItsPagesFromThePackage) {
  test::BoxWatcher watcher;
  auto w = OpenGood();
  EXPECT_EQ(w->load_error(), "");
  EXPECT_EQ(test::WindowTextUtf8(w->handle()), "测试系统安装程序");
  EXPECT_EQ(Text(*w, W::destination_label), "测试系统安装路径");
  EXPECT_EQ(Text(*w, W::licence_label), "测试系统版权说明");
  EXPECT_EQ(Text(*w, W::destination_edit), platform::GbkToUtf8(destination_));
  EXPECT_EQ(Text(*w, W::licence_memo), "第一行\r\nsecond line");
  EXPECT_EQ(Text(*w, W::program_group_edit), "测试系统");
  HWND hint = w->control(W::setup_hint_panel);
  EXPECT_TRUE(IsWindowVisible(hint) || GetWindowLongW(hint, GWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(ApplicationTitle(), Gbk("测试系统"));
  RECT client;
  GetClientRect(w->handle(), &client);
  EXPECT_EQ(client.right, 592);
  EXPECT_EQ(client.bottom, 372);
  EXPECT_TRUE(watcher.Boxes().empty());
}

TEST_F(WizardTest, ADestinationGivenWithSlashDFillsInTheField) {
  auto w = Open(test::PackageBytes(test::SimpleScript(Gbk("测试系统"), destination_), {"hello"}),
                folder_ + Gbk("\\我的 程序"));
  EXPECT_EQ(Text(*w, W::destination_edit), platform::GbkToUtf8(folder_) + "\\我的 程序");
}

TEST_F(WizardTest, PagesChangeOnlyThroughTheButtons) {
  auto w = OpenGood();
  HWND tabs = w->control(W::page_tabs);
  // At start nothing leads on.
  EXPECT_FALSE(Enabled(*w, W::next_button));
  EXPECT_FALSE(Enabled(*w, W::previous_button));
  EXPECT_FALSE(Enabled(*w, W::finish_button));
  EXPECT_TRUE(Enabled(*w, W::cancel_button));

  // A click on the second tab and the keyboard's page switch are refused.
  RECT tab;
  SendMessageW(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab));
  const LPARAM at = MAKELPARAM((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
  SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(tabs, WM_LBUTTONUP, 0, at);
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0) << "click";
  SendMessageW(tabs, WM_KEYDOWN, VK_RIGHT, 0);
  SendMessageW(tabs, WM_KEYUP, VK_RIGHT, 0);
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(w->shown_page(), 0);

  Click(*w, W::agree_radio);
  EXPECT_TRUE(Enabled(*w, W::next_button));
  Click(*w, W::disagree_radio);
  EXPECT_FALSE(Enabled(*w, W::next_button));
  EXPECT_EQ(SendMessageW(w->control(W::agree_radio), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  Click(*w, W::agree_radio);

  Click(*w, W::next_button);
  EXPECT_EQ(w->shown_page(), 1);
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(IsWindowVisible(w->control(W::program_group_page)) || !IsWindowVisible(w->handle()));
  EXPECT_FALSE(Enabled(*w, W::next_button));
  EXPECT_TRUE(Enabled(*w, W::previous_button));
  EXPECT_TRUE(Enabled(*w, W::finish_button));

  // Previous enables Next whatever the radio buttons show.
  Click(*w, W::previous_button);
  Click(*w, W::disagree_radio);
  Click(*w, W::next_button);  // disabled: nothing happens
  EXPECT_EQ(w->shown_page(), 0);
  Click(*w, W::agree_radio);
  Click(*w, W::next_button);
  Click(*w, W::previous_button);
  EXPECT_EQ(w->shown_page(), 0);
  EXPECT_TRUE(Enabled(*w, W::next_button));
  EXPECT_FALSE(Enabled(*w, W::previous_button));
  EXPECT_FALSE(Enabled(*w, W::finish_button));
}

TEST_F(WizardTest, ProgramGroupsListCopiesTheExactName) {
  // Two sub-folders of the user's Start-menu Programs folder, one with blanks.
  const std::string programs = platform::SpecialFolderPath(platform::SpecialFolder::kPrograms, true);
  ASSERT_FALSE(programs.empty());
  platform::CreateDirectory(programs + "\\" + Gbk(" 组 A"));
  platform::CreateDirectory(programs + "\\Tools");
  auto w = OpenGood();
  HWND list = w->control(W::program_groups_list);
  const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  int index = -1;
  for (int i = 0; i < count; ++i) {
    wchar_t name[MAX_PATH];
    SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(name));
    EXPECT_NE(test::Utf8(name), ".");
    EXPECT_NE(test::Utf8(name), "..");
    if (test::Utf8(name) == " 组 A") index = i;
  }
  ASSERT_GE(index, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0), 16);

  // A click below the last row selects nothing and changes nothing.
  RECT client;
  GetClientRect(list, &client);
  if (count * 16 < client.bottom - 2) {
    const LPARAM below = MAKELPARAM(20, client.bottom - 2);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, below);
    SendMessageW(list, WM_LBUTTONUP, 0, below);
    EXPECT_EQ(Text(*w, W::program_group_edit), "测试系统");
  }
  RECT row;
  SendMessageW(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&row));
  const LPARAM on = MAKELPARAM(row.left + 30, (row.top + row.bottom) / 2);
  SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, on);
  SendMessageW(list, WM_LBUTTONUP, 0, on);
  EXPECT_EQ(Text(*w, W::program_group_edit), " 组 A");
}

// Free megabytes of C: as the label would show them.
int64_t FreeMegabytesOfC() {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(L"C:\\", &available, nullptr, nullptr)) return -1;
  return static_cast<int64_t>(available.QuadPart / 1048576);
}

TEST_F(WizardTest, FreeSpaceLabel) {
  auto w = OpenGood();
  wchar_t sep[8] = L",";
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, sep, 8);
  const std::string separator = win32::Narrow(sep);
  // Other programs write to the disk meanwhile: the label must show C:'s free
  // space as it was at some moment around the change, grouped by thousands.
  constexpr int64_t kDriveC = -1;
  constexpr int64_t kKept = -2;  // no drive part: the label keeps its text
  const std::pair<const char*, int64_t> cases[] = {
      {"C:\\Program Files\\x", kDriveC},
      {"Q:\\nowhere", 0},             // a drive that does not exist
      {"c:\\lower", kDriveC},         // the same drive in lower case
      {"\\\\server\\share\\x", 0},  // a network path
      {"relative\\x", kKept},
      {"C:", kDriveC},
      {"", kKept},
  };
  std::string previous;
  for (const auto& [text, expected] : cases) {
    const int64_t before = FreeMegabytesOfC();
    SetText(*w, W::destination_edit, text);
    const int64_t after = FreeMegabytesOfC();
    const std::string shown = platform::Utf8ToGbk(Text(*w, W::disk_free_size_label));
    const std::string last = previous;
    previous = shown;
    if (expected == kKept) {
      EXPECT_EQ(shown, last) << text;
      continue;
    }
    if (expected != kDriveC) {
      EXPECT_EQ(shown, GroupThousands(expected, separator)) << text;
      continue;
    }
    bool matches = false;
    for (int64_t mb = std::min(before, after); mb <= std::max(before, after) && !matches; ++mb)
      matches = shown == GroupThousands(mb, separator);
    EXPECT_TRUE(matches) << text << ": " << shown << " not within " << before << ".." << after;
  }
}

TEST(WizardTextTest, GroupingAndStandardErrorText) {
  const std::pair<int64_t, const char*> groups[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {100000, "100,000"}};
  for (const auto& [value, text] : groups) EXPECT_EQ(GroupThousands(value, ","), text) << value;
  const std::pair<std::string, std::string> errors[] = {
      {"Cannot open file x", "Cannot open file x."},
      {"data error.", "data error."},
      {"ends with!", "ends with!"},  // '!' sorts before '.'
      {"", ""},
      {Gbk("出错"), Gbk("出错") + "."},
  };
  for (const auto& [message, shown] : errors) EXPECT_EQ(StandardErrorText(message), shown) << message;
}

TEST_F(WizardTest, FinishInstallsLogsAndTellsTheUser) {
  test::BoxWatcher watcher;
  auto w = OpenGood();
  Click(*w, W::agree_radio);
  Click(*w, W::next_button);
  SetText(*w, W::program_group_edit, "My Group");
  Click(*w, W::finish_button);
  EXPECT_FALSE(IsWindowVisible(w->handle()));
  EXPECT_TRUE(platform::FileExists(destination_ + "\\a.txt"));
  EXPECT_TRUE(platform::FileExists(destination_ + "\\INSTALL.LOG"));
  EXPECT_EQ(w->engine().script().GetPathValue("%SHORTCUT%"), "My Group");
  const auto boxes = watcher.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "提示：");
  EXPECT_EQ(boxes[0].text, "测试系统安装完毕。\r\n\r\n在桌面点击新安装的测试系统图标将可以开始运行测试系统");
}

// A file that another program holds: the box names it; 继续 has it replaced
// at the next start and the closing message asks for a restart; 取消 fails
// the install as over any file that cannot be created.
TEST_F(WizardTest, AFileInUseIsAskedAbout) {
  for (const int answer : {IDCONTINUE, IDCANCEL}) {
    SCOPED_TRACE(answer);
    SetUp();
    const std::string held_path = destination_ + "\\a.txt";
    ASSERT_TRUE(platform::CreateDirectory(destination_));
    test::WriteFileBytes(held_path, "old");
    HANDLE held = CreateFileW(win32::Widen(held_path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    test::BoxWatcher watcher(answer);
    auto w = OpenGood();
    Click(*w, W::agree_radio);
    Click(*w, W::next_button);
    Click(*w, W::finish_button);
    CloseHandle(held);
    const auto boxes = watcher.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].text.find("\r\n\r\n" + platform::GbkToUtf8(held_path) + "\r\n\r\n"), std::string::npos)
        << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("点“继续”则在重新启动计算机后替换它"), std::string::npos) << boxes[0].text;
    if (answer == IDCONTINUE) {
      EXPECT_EQ(w->engine().replaced_at_restart(), std::vector<std::string>{held_path});
      EXPECT_TRUE(platform::FileExists(destination_ + "\\INSTALL.LOG"));
      EXPECT_NE(boxes[1].text.find("安装完毕"), std::string::npos);
      EXPECT_NE(boxes[1].text.find("请重新启动计算机以完成安装"), std::string::npos) << boxes[1].text;
    } else {
      EXPECT_EQ(boxes[1].caption, "提示：");
      EXPECT_EQ(boxes[1].text, "Cannot create file " + platform::GbkToUtf8(held_path));
      EXPECT_FALSE(platform::FileExists(destination_ + "\\INSTALL.LOG"));
    }
    // The file stays as it was until the restart, or for good.
    char bytes[8] = {};
    EXPECT_EQ(platform::OpenFileShared(held_path)->Read(bytes, sizeof bytes), 3u);
    EXPECT_EQ(std::string(bytes), "old");
  }
}

TEST_F(WizardTest, DamagedPackageShowsTheErrorAndFinishFails) {
  test::BoxWatcher watcher;
  std::string bytes = test::PackageBytes(test::SimpleScript("X", destination_), {"hello"});
  bytes[16 + 32 + 4 + 12] ^= 0x55;  // inside the deflate data of the script
  bytes[16 + 32 + 4 + 13] ^= 0x55;
  auto w = Open(bytes);
  ASSERT_NE(w->load_error(), "");
  Sleep(200);
  auto boxes = watcher.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "安装《LumetoMIS》系统");
  EXPECT_EQ(boxes[0].text, StandardErrorText(w->load_error()));

  Click(*w, W::agree_radio);
  Click(*w, W::next_button);
  Click(*w, W::finish_button);
  boxes = watcher.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].caption, "提示：");
  EXPECT_EQ(boxes[1].text, w->load_error());
  EXPECT_FALSE(platform::FileExists(destination_ + "\\INSTALL.LOG"));
}

TEST_F(WizardTest, MissingPackageFileIsReportedAtStart) {
  test::BoxWatcher watcher;
  auto w = std::make_unique<W>(WizardPackage{folder_ + "\\missing.exe", 16, std::nullopt});
  EXPECT_EQ(w->load_error(), "Cannot open file " + folder_ + "\\missing.exe");
  Sleep(200);
  ASSERT_EQ(watcher.Boxes().size(), 1u);
  // The design-time texts stay.
  EXPECT_EQ(Text(*w, W::destination_label), "安装路径");
  EXPECT_FALSE(GetWindowLongW(w->control(W::setup_hint_panel), GWL_STYLE) & WS_VISIBLE);
}

TEST_F(WizardTest, CancelEscAndCloseEndWithoutInstalling) {
  const std::pair<const char*, UINT> ways[] = {{"cancel", 0}, {"esc", WM_KEYDOWN}, {"close", WM_CLOSE}};
  for (const auto& [name, message] : ways) {
    SCOPED_TRACE(name);
    auto w = OpenGood();
    if (message == 0) {
      PostMessageW(w->control(W::cancel_button), BM_CLICK, 0, 0);
    } else if (message == WM_KEYDOWN) {
      PostMessageW(w->control(W::destination_edit), WM_KEYDOWN, VK_ESCAPE, 0);
    } else {
      PostMessageW(w->handle(), WM_CLOSE, 0, 0);
    }
    EXPECT_EQ(w->Run(), W::Result::kCancelled);
    EXPECT_FALSE(platform::DirectoryExists(destination_));
  }
}

}  // namespace
}  // namespace quill
