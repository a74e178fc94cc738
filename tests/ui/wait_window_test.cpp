// The wait form driven through its real windows: a job probes the form from
// the worker thread while the user-interface thread animates it.
#include <gtest/gtest.h>

#include "platform/win32/win.h"
// after <windows.h>
#include <commctrl.h>

#include <regex>

#include "base/error.h"
#include "ui/wizard/wait_window.h"
#include "ui_harness.h"

namespace quill {
namespace {

using test::BoxWatcher;

constexpr char kNotice[] = "提示：";

TEST(WaitFormTest, JobOutcomesAndTheirBoxes) {
  struct Case {
    const char* name;
    WaitJob job;
    const char* done;
    const char* fail;
    bool result;
    std::vector<std::string> boxes;  // texts, in order; every caption is "提示："
  };
  const Case cases[] = {
      {"returns at once", [](WaitWorker*) {}, "", "", true, {}},
      {"returns, with done text", [](WaitWorker*) {}, "done", "failed", true, {"done"}},
      {"no job", nullptr, "", "", true, {}},
      {"raises", [](WaitWorker*) { throw Error(test::Gbk("磁盘已满")); }, "", "", false, {"磁盘已满"}},
      {"raises, with fail text", [](WaitWorker*) { throw Error("data error"); }, "done", "failed", false,
       {"data error", "failed"}},
      {"raises 000", [](WaitWorker*) { throw Error("000"); }, "", "", false, {}},
      {"raises 000, with fail text", [](WaitWorker*) { throw Error("000"); }, "", "failed", false, {"failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<test::SeenBox> seen;
    bool result;
    {
      BoxWatcher watcher;
      result = WaitWindow::RunWithWaitForm("working", c.done, c.job, c.fail, "");
      Sleep(100);
      seen = watcher.Boxes();
    }
    EXPECT_EQ(result, c.result);
    ASSERT_EQ(seen.size(), c.boxes.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].caption, kNotice);
      EXPECT_EQ(seen[i].text, c.boxes[i]);
    }
    EXPECT_EQ(WaitWindow::Current(), nullptr);
  }
}

TEST(WaitFormTest, FailedJobsBoxIsClosedBeforeTheCallerGoesOn) {
  // The worker's box comes after the form has closed; RunWithWaitForm returns
  // only once the user has closed it.
  BoxWatcher watcher;
  EXPECT_FALSE(WaitWindow::RunWithWaitForm("x", "", [](WaitWorker*) { throw Error("boom"); }, "", ""));
  ASSERT_EQ(watcher.Boxes().size(), 1u);
}

TEST(WaitFormTest, MessageLabel) {
  struct Case {
    std::string msg;
    std::string shown;
    bool esc;
  };
  const Case cases[] = {
      {"", "正在组织数据，请稍候...", false},
      {" \t\r\n ", "正在组织数据，请稍候...", false},
      {test::Gbk("正在安装测试，请稍侯..."), "正在安装测试，请稍侯...", false},
      {"  padded ", "  padded ", false},
      {"press ESC", "press ESC", true},
      {"press esc", "press esc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    std::string shown;
    bool esc = true;
    EXPECT_TRUE(WaitWindow::RunWithWaitForm(c.msg, "", [&](WaitWorker*) {
      WaitWindow* form = WaitWindow::Current();
      shown = test::WindowTextUtf8(form->MessageLabel());
      esc = form->Param().EscCancel;
    }, "", ""));
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(esc, c.esc);
  }
}

TEST(WaitFormTest, BarCyclesAndClockRuns) {
  std::vector<int> positions;
  std::string clock;
  DWORD elapsed = 0;
  bool visible = false, topmost = false;
  int width = 0, height = 0;
  const DWORD begun = GetTickCount();
  ASSERT_TRUE(WaitWindow::RunWithWaitForm("", "", [&](WaitWorker*) {
    WaitWindow* form = WaitWindow::Current();
    HWND bar = form->ProgressBar();
    for (int i = 0; i < 160; ++i) {  // at least 1.6 s: more than two cycles
      int p = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
      if (positions.empty() || positions.back() != p) positions.push_back(p);
      Sleep(10);
    }
    clock = test::WindowTextUtf8(form->PassTimeLabel());
    elapsed = GetTickCount() - begun;
    visible = IsWindowVisible(form->Handle());
    topmost = (GetWindowLongW(form->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    RECT r;
    GetWindowRect(form->Handle(), &r);
    width = r.right - r.left, height = r.bottom - r.top;
  }, "", ""));
  EXPECT_TRUE(visible);
  EXPECT_TRUE(topmost);
  EXPECT_EQ(width, 336);
  EXPECT_EQ(height, 80);
  ASSERT_GE(positions.size(), 12u);
  EXPECT_EQ(positions.front(), 5);
  // The bar moves in steps of 5 up to 50 and starts again. How many ticks
  // fall between two looks depends on the machine's speed (under emulation
  // one look can take longer than a tick), so a look may miss steps, never
  // see the bar go back other than by starting again from the left.
  bool wrapped = false;
  for (size_t i = 1; i < positions.size(); ++i) {
    const int from = positions[i - 1], to = positions[i];
    EXPECT_EQ(to % 5, 0) << to;
    EXPECT_LE(to, 50);
    wrapped = wrapped || to < from;
  }
  EXPECT_TRUE(wrapped);
  // The clock counts from the form's start: well past a second after the
  // job's 1.6 s of looks (it is redrawn by the timer, so it may lag a tick),
  // and never more than the time that passed here.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(clock, m, std::regex("(\\d{2}):(\\d{2}):(\\d{2}):(\\d{3})"))) << clock;
  const long shown = ((std::stol(m[1]) * 60 + std::stol(m[2])) * 60 + std::stol(m[3])) * 1000 + std::stol(m[4]);
  EXPECT_GE(shown, 1000) << clock;
  EXPECT_LE(shown, static_cast<long>(elapsed)) << clock;
}

TEST(WaitFormTest, CloseRequestsDoNotEndTheWait) {
  bool still_waiting = false;
  int32_t tag = 1;
  ASSERT_TRUE(WaitWindow::RunWithWaitForm("", "", [&](WaitWorker*) {
    WaitWindow* form = WaitWindow::Current();
    SendMessageW(form->Handle(), WM_CLOSE, 0, 0);
    SendMessageW(form->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageW(form->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
    Sleep(300);
    still_waiting = IsWindowVisible(form->Handle()) != FALSE;
    tag = form->Tag();
  }, "", ""));
  EXPECT_TRUE(still_waiting);
  EXPECT_EQ(tag, 0);
}

TEST(WaitFormTest, TimeText) {
  bool ran = false;
  EXPECT_TRUE(WaitWindow::RunWithWaitForm("", "", [&](WaitWorker*) { ran = true; }, "", "12:30:05"));
  EXPECT_TRUE(ran);
  ran = false;
  try {
    WaitWindow::RunWithWaitForm("", "", [&](WaitWorker*) { ran = true; }, "", "noon");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "'noon' is not a valid time");
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(WaitWindow::Current(), nullptr);
}

TEST(WaitFormTest, ClockFormat) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "00:00:00:000"},
      {7, "00:00:00:007"},
      {3723004, "01:02:03:004"},
      {86399999, "23:59:59:999"},
      {86400000 + 61001, "00:01:01:001"},  // after a day the hours start again
  };
  for (const auto& [ms, text] : cases) {
    wchar_t out[16];
    wait_form::FormatElapsed(ms, out);
    EXPECT_EQ(test::Utf8(out), text) << ms;
  }
}

}  // namespace
}  // namespace quill
