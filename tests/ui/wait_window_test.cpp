// The wait window driven through its real windows: a job probes the window
// from the worker thread while the user-interface thread animates it.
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

TEST(WaitWindowTest, JobOutcomesAndTheirBoxes) {
  struct Case {
    const char* name;
    WaitJob job;
    bool result;
    std::vector<std::string> boxes;  // texts, in order; every caption is "提示："
  };
  const Case cases[] = {
      {"returns at once", [] {}, true, {}},
      {"no job", nullptr, true, {}},
      {"raises", [] { throw Error(test::Gbk("磁盘已满")); }, false, {"磁盘已满"}},
      {"raises 000", [] { throw Error("000"); }, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<test::SeenBox> seen;
    bool result;
    {
      BoxWatcher watcher;
      result = WaitWindow::RunJob("working", c.job);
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

TEST(WaitWindowTest, FailedJobsBoxIsClosedBeforeTheCallerGoesOn) {
  // The worker's box comes after the window has closed; RunJob returns only
  // once the user has closed it.
  BoxWatcher watcher;
  EXPECT_FALSE(WaitWindow::RunJob("x", [] { throw Error("boom"); }));
  ASSERT_EQ(watcher.Boxes().size(), 1u);
}

TEST(WaitWindowTest, AQuitRequestWaitsForTheJobAndStaysForItsLoop) {
  // The program is asked to quit while the job runs: the window stops
  // serving, RunJob still returns only after the job has ended, and the
  // request is left for the loop that owns it.
  const DWORD ui_thread = GetCurrentThreadId();
  bool finished = false;
  EXPECT_TRUE(WaitWindow::RunJob("", [&] {
    PostThreadMessageW(ui_thread, WM_QUIT, 7, 0);
    Sleep(300);
    finished = true;
  }));
  EXPECT_TRUE(finished);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(WaitWindow::Current(), nullptr);
}

TEST(WaitWindowTest, MessageLabel) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "正在组织数据，请稍候..."},
      {" \t\r\n ", "正在组织数据，请稍候..."},
      {test::Gbk("正在安装测试，请稍侯..."), "正在安装测试，请稍侯..."},
      {"  padded ", "  padded "},
      {"press ESC", "press ESC"},
  };
  for (const auto& [message, expected] : cases) {
    SCOPED_TRACE(message);
    std::string shown;
    EXPECT_TRUE(WaitWindow::RunJob(message, [&] {
      shown = test::WindowTextUtf8(WaitWindow::Current()->control(WaitWindow::message_label));
    }));
    EXPECT_EQ(shown, expected);
  }
}

TEST(WaitWindowTest, BarCyclesAndClockRuns) {
  std::vector<int> positions;
  std::string clock;
  DWORD elapsed = 0;
  bool visible = false, topmost = false;
  int width = 0, height = 0;
  const DWORD begun = GetTickCount();
  ASSERT_TRUE(WaitWindow::RunJob("", [&] {
    WaitWindow* window = WaitWindow::Current();
    HWND bar = window->control(WaitWindow::progress_bar);
    for (int i = 0; i < 160; ++i) {  // at least 1.6 s: more than two cycles
      int p = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
      if (positions.empty() || positions.back() != p) positions.push_back(p);
      Sleep(10);
    }
    clock = test::WindowTextUtf8(window->control(WaitWindow::elapsed_label));
    elapsed = GetTickCount() - begun;
    visible = IsWindowVisible(window->handle());
    topmost = (GetWindowLongW(window->handle(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    RECT r;
    GetWindowRect(window->handle(), &r);
    width = r.right - r.left, height = r.bottom - r.top;
  }));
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
  // The clock counts from the window's start: well past a second after the
  // job's 1.6 s of looks (it is redrawn by the timer, so it may lag a tick),
  // and never more than the time that passed here.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(clock, m, std::regex("(\\d{2}):(\\d{2}):(\\d{2}):(\\d{3})"))) << clock;
  const long shown = ((std::stol(m[1]) * 60 + std::stol(m[2])) * 60 + std::stol(m[3])) * 1000 + std::stol(m[4]);
  EXPECT_GE(shown, 1000) << clock;
  EXPECT_LE(shown, static_cast<long>(elapsed)) << clock;
}

TEST(WaitWindowTest, CloseRequestsDoNotEndTheWait) {
  bool still_waiting = false;
  WaitOutcome outcome = WaitOutcome::kDone;
  ASSERT_TRUE(WaitWindow::RunJob("", [&] {
    WaitWindow* window = WaitWindow::Current();
    SendMessageW(window->handle(), WM_CLOSE, 0, 0);
    SendMessageW(window->handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageW(window->handle(), WM_KEYDOWN, VK_ESCAPE, 0);
    Sleep(300);
    still_waiting = IsWindowVisible(window->handle()) != FALSE;
    outcome = window->outcome();
  }));
  EXPECT_TRUE(still_waiting);
  EXPECT_EQ(outcome, WaitOutcome::kRunning);
}

TEST(WaitWindowTest, ClockFormat) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "00:00:00:000"},
      {7, "00:00:00:007"},
      {3723004, "01:02:03:004"},
      {86399999, "23:59:59:999"},
      {86400000 + 61001, "00:01:01:001"},  // after a day the hours start again
  };
  for (const auto& [ms, text] : cases) {
    wchar_t out[16];
    wait_window::FormatElapsed(ms, out);
    EXPECT_EQ(test::Utf8(out), text) << ms;
  }
}

}  // namespace
}  // namespace quill
