// The windows at other DPIs: laid out again when Windows says the DPI has
// changed (WM_DPICHANGED, as on a move to another screen), every text
// fitting its control in either language, and the pictures scaled.
#include <gtest/gtest.h>

#include "platform/win32/win.h"
// after <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/controls/control_table.h"
#include "ui/controls/language.h"
#include "ui/controls/picture.h"
#include "ui/wizard/ui_resources.h"
#include "ui/wizard/wizard_window.h"
#include "ui_harness.h"

namespace quill {
namespace {

using W = WizardWindow;
using test::Gbk;

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

TEST(ScalePixelsTest, SmoothBetweenPixelsAndNearestKeepsColours) {
  // Two pixels, black and white (BGR rows of 4-byte stride), four wide.
  const uint8_t two[8] = {0, 0, 0, 255, 255, 255, 0, 0};
  const std::pair<bool, std::vector<uint8_t>> cases[] = {
      {true, {0, 64, 191, 255}},    // pixel centres on pixel centres, the ends held
      {false, {0, 0, 255, 255}},
  };
  for (const auto& [smooth, expected] : cases) {
    uint8_t out[12];
    ui::ScalePixels(two, 2, 1, 8, out, 4, 1, 12, smooth);
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(out[x * 3 + c], expected[static_cast<size_t>(x)]) << smooth << " x " << x;
  }
  // The same size: the same pixels.
  uint8_t same[8] = {};
  ui::ScalePixels(two, 2, 1, 8, same, 2, 1, 8, true);
  EXPECT_EQ(std::vector<uint8_t>(same, same + 6), std::vector<uint8_t>(two, two + 6));
}

class DpiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test::NewTempFolder();
    test::WriteFileBytes(folder_ + "\\setup.exe",
                         test::PackageBytes(test::SimpleScript(Gbk("测试系统"), folder_ + "\\dest"), {"hello"}));
  }
  void TearDown() override { ui::ChooseLanguage({}); }
  std::unique_ptr<W> Open() { return std::make_unique<W>(WizardPackage{folder_ + "\\setup.exe", 16, std::nullopt}); }
  static void ChangeDpi(W& w, UINT dpi) {
    RECT r;
    GetWindowRect(w.handle(), &r);
    SendMessageW(w.handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&r));
  }
  // A control's rectangle in its parent's client coordinates.
  static RECT Place(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  std::string folder_;
};

TEST_F(DpiTest, TheWizardIsLaidOutAgainAtTheNewDpi) {
  auto w = Open();
  const UINT start = w->dpi();
  ChangeDpi(*w, 192);
  EXPECT_EQ(w->dpi(), 192u);
  // (The client area's size is not looked at here: the window's frame
  // stays at the screen's DPI when the message is sent by hand.)
  // The table's places, doubled.
  const RECT next = Place(w->control(W::next_button));
  EXPECT_EQ(next.left, 678);
  EXPECT_EQ(next.top, 24);
  EXPECT_EQ(next.right - next.left, 150);
  const RECT memo = Place(w->control(W::licence_memo));
  EXPECT_EQ(memo.left, 22);
  EXPECT_EQ(memo.bottom - memo.top, 336);
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(w->control(W::agree_radio), WM_GETFONT, 0, 0)), sizeof font, &font);
  EXPECT_EQ(font.lfHeight, -24);
  EXPECT_EQ(SendMessageW(w->control(W::program_groups_list), LB_GETITEMHEIGHT, 0, 0), 32);
  // A picture control takes the size of the picture it is given last.
  const RECT banner = Place(w->control(W::licence_banner));
  EXPECT_EQ(banner.right - banner.left, 1138);
  EXPECT_EQ(banner.bottom - banner.top, 110);

  ChangeDpi(*w, start);
  const RECT back = Place(w->control(W::next_button));
  EXPECT_EQ(back.left, ui::Scale(339, start));
  EXPECT_EQ(back.right - back.left, ui::Scale(75, start));
}

// The banners are the pair of the windows' language, also when the script's
// language replaces the user's after they were first shown, and a DPI
// change scales that pair.
TEST_F(DpiTest, TheBannersSpeakTheWindowsLanguageAtEveryDpi) {
  using ui::Language;
  const struct {
    Language user;
    const char* script;  // the publisher's language, "" for none
    int page1, page2;
  } cases[] = {
      {Language::kChinese, "", QUILL_RES_BANNER1, QUILL_RES_BANNER2},
      {Language::kEnglish, "", QUILL_RES_BANNER1_ENGLISH, QUILL_RES_BANNER2_ENGLISH},
      {Language::kChinese, "en", QUILL_RES_BANNER1_ENGLISH, QUILL_RES_BANNER2_ENGLISH},
      {Language::kEnglish, "zh", QUILL_RES_BANNER1, QUILL_RES_BANNER2},
  };
  for (const auto& c : cases) {
    ui::ChooseLanguage({});
    ui::SetLanguage(c.user);
    test::WriteFileBytes(folder_ + "\\setup.exe",
                         test::PackageBytes(test::ScriptWithLanguage(Gbk("测试系统"), folder_ + "\\dest", c.script),
                                            {"hello"}));
    auto w = Open();
    ASSERT_EQ(w->load_error(), "");
    for (UINT dpi : {96u, 192u}) {
      ChangeDpi(*w, dpi);
      const std::pair<W::Control, int> banners[] = {{W::licence_banner, c.page1}, {W::program_group_banner, c.page2}};
      for (const auto& [banner, resource] : banners) {
        ui::ScaledPicture expected;
        expected.source = ui::LoadJpegResource(GetModuleHandleW(nullptr), resource);
        expected.Scale(dpi, true);
        const test::BitmapPixels shown = test::PixelsOf(reinterpret_cast<HBITMAP>(
            SendMessageW(w->control(banner), STM_GETIMAGE, IMAGE_BITMAP, 0)));
        EXPECT_EQ(shown.width, ui::Scale(569, dpi));
        EXPECT_TRUE(shown == test::PixelsOf(expected.shown()))
            << "resource " << resource << " at " << dpi << " DPI, user "
            << (c.user == Language::kEnglish ? "English" : "Chinese") << ", script \"" << c.script << "\"";
      }
    }
  }
}

// What of a control's text does not fit it, "" when all of it does.
std::string WhatDoesNotFit(HWND control, UINT dpi) {
  wchar_t cls[32] = {};
  GetClassNameW(control, cls, 32);
  const int length = GetWindowTextLengthW(control);
  if (length == 0) return "";
  std::vector<wchar_t> text(static_cast<size_t>(length) + 1);
  GetWindowTextW(control, text.data(), length + 1);
  RECT client;
  GetClientRect(control, &client);
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  RECT needed{0, 0, client.right, 0};
  std::string problem;
  if (lstrcmpiW(cls, L"Static") == 0 && (style & SS_TYPEMASK) == SS_LEFT) {
    // Word-wrapped: every line within the height.
    DrawTextW(dc, text.data(), length, &needed, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    if (needed.bottom > client.bottom) problem = "lines " + std::to_string(needed.bottom) + " high";
  } else {
    const bool button = lstrcmpiW(cls, L"Button") == 0;
    DrawTextW(dc, text.data(), length, &needed, DT_CALCRECT | DT_SINGLELINE | (button ? 0 : DT_NOPREFIX));
    const LONG type = style & BS_TYPEMASK;
    const bool boxed = button && (type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_CHECKBOX);
    // A push button's frame, a box and the gap behind it.
    const LONG room = client.right - (button ? ui::Scale(boxed ? 16 : 6, dpi) : 0);
    if (needed.right > room) problem = std::to_string(needed.right) + " wide in " + std::to_string(room);
  }
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return problem.empty() ? "" : test::Utf8(text.data()) + ": " + problem;
}

TEST_F(DpiTest, EveryTextOfTheWizardFitsItsControlAtEveryDpiInEnglish) {
  ui::SetLanguage(ui::Language::kEnglish);
  auto w = Open();
  for (UINT dpi : {96u, 144u, 192u}) {
    ChangeDpi(*w, dpi);
    for (int c = 0; c < W::kControlCount; ++c) {
      HWND control = w->control(static_cast<W::Control>(c));
      if (!(GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE)) continue;
      EXPECT_EQ(WhatDoesNotFit(control, dpi), "") << "control " << c << " at " << dpi << " DPI";
    }
  }
}

TEST_F(DpiTest, NoLabelOfThePagesLiesUnderAWindowedControl) {
  for (ui::Language language : {ui::Language::kChinese, ui::Language::kEnglish}) {
    ui::SetLanguage(language);
    auto w = Open();
    for (UINT dpi : {96u, 192u}) {
      ChangeDpi(*w, dpi);
      const int deep = ui::Scale(4, dpi);  // a line's leading may lie under its neighbour
      for (int c = 0; c < W::kControlCount; ++c) {
        HWND label = w->control(static_cast<W::Control>(c));
        wchar_t cls[32] = {};
        GetClassNameW(label, cls, 32);
        if (lstrcmpiW(cls, L"Static") != 0 || GetWindowTextLengthW(label) == 0 ||
            !(GetWindowLongW(label, GWL_STYLE) & WS_VISIBLE)) {
          continue;
        }
        RECT l;
        GetWindowRect(label, &l);
        for (HWND o = GetWindow(GetParent(label), GW_CHILD); o != nullptr; o = GetWindow(o, GW_HWNDNEXT)) {
          GetClassNameW(o, cls, 32);
          RECT r, both;
          GetWindowRect(o, &r);
          if (o == label || lstrcmpiW(cls, L"Static") == 0 || !(GetWindowLongW(o, GWL_STYLE) & WS_VISIBLE)) continue;
          if (!IntersectRect(&both, &l, &r) || EqualRect(&both, &l)) continue;  // apart, or wholly hidden
          EXPECT_FALSE(both.right - both.left > deep && both.bottom - both.top > deep)
              << test::WindowTextUtf8(label) << " lies under " << test::WindowTextUtf8(o) << " at " << dpi
              << " DPI in " << (language == ui::Language::kEnglish ? "English" : "Chinese");
        }
      }
    }
  }
}

}  // namespace
}  // namespace quill
