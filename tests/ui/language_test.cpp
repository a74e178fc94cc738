// The language of the windows: how it is chosen, the texts filled in, and
// the wizard and its messages in English.
#include <gtest/gtest.h>

#include <memory>

#include "platform/platform.h"
#include "platform/win32/win.h"
// after <windows.h>
#include <commctrl.h>

#include "ui/controls/language.h"
#include "ui/wizard/installer_texts.h"
#include "ui/wizard/wizard_window.h"
#include "ui_harness.h"

namespace quill {
namespace {

using ui::Language;
using W = WizardWindow;
using test::Gbk;

// Each test leaves the language as the process had it: Chinese (the
// session's Wine is Chinese).
class LanguageTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ui::ChooseLanguage({});
    SetApplicationTitle(Gbk("安装《LumetoMIS》系统"));
  }
};

TEST_F(LanguageTest, TheCommandLineChoosesOverTheScriptAndTheScriptOverTheUser) {
  const std::pair<const char*, std::optional<Language>> words[] = {
      {"/LANG=zh", Language::kChinese}, {"/lang=EN", Language::kEnglish}, {"/LANG=fr", std::nullopt},
      {"/LANG=", std::nullopt},         {"/LANGUAGE", std::nullopt},      {"LANG=en", std::nullopt},
  };
  for (const auto& [word, language] : words) EXPECT_EQ(ui::LanguageSwitch({"/S", word}), language) << word;

  // The session's Wine speaks Chinese: without a switch, Chinese.
  ui::ChooseLanguage({"/S"});
  EXPECT_EQ(ui::CurrentLanguage(), Language::kChinese);
  EXPECT_FALSE(ui::TakeFixedLanguage("fr"));
  EXPECT_FALSE(ui::TakeFixedLanguage(""));
  EXPECT_TRUE(ui::TakeFixedLanguage("en"));
  EXPECT_EQ(ui::CurrentLanguage(), Language::kEnglish);

  // /LANG= is the user's explicit choice: the script does not override it.
  ui::ChooseLanguage({"/LANG=zh"});
  EXPECT_FALSE(ui::TakeFixedLanguage("en"));
  EXPECT_EQ(ui::CurrentLanguage(), Language::kChinese);
}

TEST_F(LanguageTest, SayFillsInTheNameAndKeepsChineseAsItWas) {
  const std::string name = Gbk("测试%1系统");  // a name holding "%1" is not filled in again
  ui::SetLanguage(Language::kChinese);
  EXPECT_EQ(ui::Say(installer_text::kInstalled, name),
            name + Gbk("安装完毕。") + "\r\n\r\n" + Gbk("在桌面点击新安装的") + name + Gbk("图标将可以开始运行") + name);
  ui::SetLanguage(Language::kEnglish);
  EXPECT_EQ(ui::Say(installer_text::kInstalling, name), "Installing " + name + ", please wait...");
  EXPECT_EQ(ui::Say(installer_text::kNoticeCaption), "Notice");
}

TEST_F(LanguageTest, TheScriptsLanguageTurnsTheWizardAndItsMessagesToEnglish) {
  const std::string folder = test::NewTempFolder();
  const std::string package = folder + "\\setup.exe";
  test::WriteFileBytes(package,
                       test::PackageBytes(test::ScriptWithLanguage(Gbk("测试系统"), folder + "\\dest", "en"), {"hello"}));
  test::BoxWatcher watcher;
  ui::ChooseLanguage({});
  auto w = std::make_unique<W>(WizardPackage{package, 16, std::nullopt});
  ASSERT_EQ(w->load_error(), "");
  EXPECT_EQ(ui::CurrentLanguage(), Language::kEnglish);
  // The wizard's own texts in English, the script's as they are written.
  EXPECT_EQ(test::WindowTextUtf8(w->handle()), "测试系统 Setup");
  EXPECT_EQ(test::WindowTextUtf8(w->control(W::destination_label)), "Install 测试系统 in this folder:");
  EXPECT_EQ(test::WindowTextUtf8(w->control(W::agree_radio)), "I agree");
  EXPECT_EQ(test::WindowTextUtf8(w->control(W::next_button)), "&Next >");
  EXPECT_EQ(test::WindowTextUtf8(w->control(W::licence_memo)), "第一行\r\nsecond line");
  EXPECT_EQ(test::WindowTextUtf8(w->control(W::program_group_edit)), "测试系统");
  TCITEMW tab{};
  wchar_t tab_text[32] = {};
  tab.mask = TCIF_TEXT;
  tab.pszText = tab_text;
  tab.cchTextMax = 32;
  SendMessageW(w->control(W::page_tabs), TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&tab));
  EXPECT_EQ(test::Utf8(tab_text), "Step 2");

  SendMessageW(w->control(W::agree_radio), BM_CLICK, 0, 0);
  SendMessageW(w->control(W::next_button), BM_CLICK, 0, 0);
  SendMessageW(w->control(W::finish_button), BM_CLICK, 0, 0);
  EXPECT_TRUE(platform::FileExists(folder + "\\dest\\INSTALL.LOG"));
  const auto boxes = watcher.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Notice");
  EXPECT_EQ(boxes[0].text, "测试系统 is now installed.\r\n\r\nTo start 测试系统, click its new icon on the desktop.");
}

TEST_F(LanguageTest, AnUnknownScriptLanguageLeavesTheUsers) {
  const std::string folder = test::NewTempFolder();
  const std::string package = folder + "\\setup.exe";
  test::WriteFileBytes(package,
                       test::PackageBytes(test::ScriptWithLanguage(Gbk("测试系统"), folder + "\\dest", "fr"), {"hello"}));
  ui::ChooseLanguage({});
  auto w = std::make_unique<W>(WizardPackage{package, 16, std::nullopt});
  EXPECT_EQ(ui::CurrentLanguage(), Language::kChinese);
  EXPECT_EQ(test::WindowTextUtf8(w->control(W::destination_label)), "测试系统安装路径");
}

}  // namespace
}  // namespace quill
