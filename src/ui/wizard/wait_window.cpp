#include "ui/wizard/wait_window.h"

#include <commctrl.h>

#include <memory>

#include "base/error.h"
#include "ui/controls/message_box.h"
#include "ui/wizard/installer_texts.h"

namespace quill {
namespace {

using ui::Kind;
using ui::kNoTab;
using ui::kWindowParent;

using W = WaitWindow;

constexpr ui::UiText kClockText{"00:00", "00:00"};

// The window's layout. Positions are relative to the frame panel, which
// fills the window.
constexpr ui::ControlSpec kWaitTable[] = {
    {Kind::kPanel, kWindowParent, 0, 0, 336, 80, nullptr, ui::kRaised, kNoTab},
    {Kind::kLabel, W::frame_panel, 30, 11, 138, 12, &installer_text::kWaitMessage, 0, kNoTab},
    {Kind::kLabel, W::frame_panel, 236, 47, 30, 12, &kClockText, 0, kNoTab},
    {Kind::kProgressBar, W::frame_panel, 29, 27, 275, 17, nullptr, 0, kNoTab},
};
static_assert(sizeof(kWaitTable) / sizeof(kWaitTable[0]) == W::kControlCount);

constexpr wchar_t kWaitClass[] = L"QuillWaitWindow";
// Posted by the worker thread as its very last act.
constexpr UINT kWorkerEnded = WM_APP + 1;
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerInterval = 50;
constexpr int kBarMax = 50;
constexpr int kBarStep = 5;
constexpr int kWidth = 336;
constexpr int kHeight = 80;
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

WaitWindow* g_current = nullptr;

void ShowNotice(const std::string& gbk, UINT flags) {
  ui::ShowMessageBox(gbk, ui::Say(installer_text::kNoticeCaption), MB_OK | flags);
}

// Serves this thread's messages until `done` is set by one of them. A
// request to quit ends the loop early and is posted again for the loop that
// owns it.
void ServeMessagesUntil(const bool& done) {
  MSG m;
  while (!done) {
    const BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    if (got < 0) return;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

}  // namespace

namespace wait_window {

void FormatElapsed(uint32_t ms, wchar_t (&text)[16]) {
  const uint32_t parts[4] = {(ms / 3600000u) % 24u, (ms / 60000u) % 60u, (ms / 1000u) % 60u, ms % 1000u};
  wchar_t* p = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) *p++ = L':';
    const int digits = i == 3 ? 3 : 2;
    for (int d = digits - 1; d >= 0; --d) {
      uint32_t v = parts[i];
      for (int k = 0; k < d; ++k) v /= 10;
      *p++ = static_cast<wchar_t>(L'0' + v % 10);
    }
  }
  *p = L'\0';
}

bool IsBlank(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > ' ') return false;
  }
  return true;
}

}  // namespace wait_window

// ---- the window ---------------------------------------------------------------

WaitWindow::WaitWindow() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  ui::RegisterContainerClass(instance);
  WNDCLASSW wc{};
  wc.lpfnWndProc = &WaitWindow::WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = kWaitClass;
  RegisterClassW(&wc);
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);

  // No caption bar shows the caption.
  window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT, kWaitClass,
                            ui::Wide(installer_text::kWaitCaption).c_str(), WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0,
                            nullptr, nullptr, instance, this);
  if (window_ == nullptr) throw Error("Error creating window");
  const UINT dpi = ui::WindowDpi(window_);
  ui::SizeClientArea(window_, kWidth, kHeight, dpi);
  font_ = ui::CreateUiFont(dpi);
  controls_ = ui::BuildControls(window_, kWaitTable, kControlCount, font_, dpi);
  HWND bar = controls_[progress_bar];
  SendMessageW(bar, PBM_SETRANGE32, 0, kBarMax);
  SendMessageW(bar, PBM_SETSTEP, kBarStep, 0);
  SendMessageW(bar, PBM_SETPOS, 5, 0);
  ui::CenterOnScreen(window_);
}

WaitWindow::~WaitWindow() {
  // Never gone while the worker may still write its outcome into it.
  WaitForWorker();
  if (window_ != nullptr) DestroyWindow(window_);
  if (font_ != nullptr) DeleteObject(font_);
  if (g_current == this) g_current = nullptr;
}

WaitWindow* WaitWindow::Current() { return g_current; }

void WaitWindow::StartWorker() {
  start_ticks_ = GetTickCount();
  if (!worker_.Start(&WaitWindow::WorkerMain, this)) throw Error("Thread creation error");
  worker_started_ = true;
  SetTimer(window_, kTimerId, kTimerInterval, nullptr);
}

void WaitWindow::WorkerMain(void* self) {
  auto* window = static_cast<WaitWindow*>(self);
  HWND handle = window->window_;
  window->RunJobOnWorker();
  PostMessageW(handle, kWorkerEnded, 0, 0);
}

void WaitWindow::RunJobOnWorker() {
  std::string message;
  try {
    if (job_) job_();
    outcome_.store(WaitOutcome::kDone);  // the worker's last access to the window's state
    return;
  } catch (const Error& e) {
    message = e.message();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  outcome_.store(WaitOutcome::kFailed);  // the worker's last access to the window's state
  if (message == "000") return;  // ends silently
  // The window closes at its next tick without waiting for this box; the
  // caller waits for this thread before the program goes on.
  ShowNotice(message, MB_SETFOREGROUND);
}

// Every tick: the bar moves on, the clock shows the time since the start,
// and the window closes once the job has ended.
void WaitWindow::Tick() {
  if (closed_) return;
  AdvanceBar();
  ShowElapsedTime();
  if (outcome_.load() != WaitOutcome::kRunning) Close();
}

void WaitWindow::AdvanceBar() {
  // 5, 10, ... 50, then 0 and on again: eleven positions a cycle.
  HWND bar = controls_[progress_bar];
  const int position = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
  if (position < kBarMax - 2) {
    SendMessageW(bar, PBM_SETPOS, position + kBarStep, 0);
  } else {
    SendMessageW(bar, PBM_SETPOS, 0, 0);
  }
}

void WaitWindow::ShowElapsedTime() {
  wchar_t clock[16];
  wait_window::FormatElapsed(GetTickCount() - start_ticks_, clock);
  HWND label = controls_[elapsed_label];
  ui::SetControlText(label, clock);
  UpdateWindow(label);
}

void WaitWindow::LayOut(UINT dpi) {
  HFONT old = font_;
  font_ = ui::CreateUiFont(dpi);
  ui::SizeClientArea(window_, kWidth, kHeight, dpi);
  controls_.LayOut(font_, dpi);
  ui::CenterOnScreen(window_);
  DeleteObject(old);
}

void WaitWindow::Close() {
  closed_ = true;
  KillTimer(window_, kTimerId);
  ShowWindow(window_, SW_HIDE);
}

void WaitWindow::ShowUntilJobEnds() {
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  ServeMessagesUntil(closed_);
}

void WaitWindow::WaitForWorker() {
  if (!worker_started_) return;
  // A request to quit leaves the loop early: the thread is then joined
  // without serving windows, and the request stays for the loop that owns it.
  ServeMessagesUntil(worker_ended_);
  worker_.Join();
  worker_started_ = false;
}

LRESULT CALLBACK WaitWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
  }
  auto* window = reinterpret_cast<WaitWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_TIMER:
      if (window != nullptr && wp == kTimerId) window->Tick();
      return 0;
    case kWorkerEnded:
      if (window != nullptr) window->worker_ended_ = true;
      return 0;
    case WM_DPICHANGED:
      if (window != nullptr) window->LayOut(LOWORD(wp));
      return 0;
    case WM_CLOSE:
      // A close request never ends the wait: the window closes when the job
      // has ended, and only then.
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (wp == VK_F4) return 0;
      break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return ui::ControlColor(msg, wp, lp);
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

bool WaitWindow::RunJob(const std::string& message, WaitJob job) {
  WaitOutcome outcome;
  {
    std::unique_ptr<WaitWindow> window(new WaitWindow);
    g_current = window.get();
    if (!wait_window::IsBlank(message)) {
      ui::SetControlText(window->control(message_label), win32::Widen(message).c_str());
    }
    window->job_ = std::move(job);
    window->StartWorker();
    window->ShowUntilJobEnds();
    // The user reads and closes the worker's error box before anything
    // goes on; the window outlives the worker.
    window->WaitForWorker();
    outcome = window->outcome_.load();
  }
  return outcome != WaitOutcome::kFailed;
}

}  // namespace quill
