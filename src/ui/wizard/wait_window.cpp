#include "ui/wizard/wait_window.h"

#include <commctrl.h>

#include <memory>

#include "base/error.h"
#include "ui/controls/control_table.h"

namespace quill {
namespace {

using ui::Kind;
using ui::kFormParent;
using ui::kNoTab;

// The form's controls, in creation order. Positions are relative to Panel2,
// which fills the form.
enum WaitControl { Panel2, Label1, m_labelPassTime, lblMakeSure, pb, btnOk, btnCancel, kWaitControlCount };

constexpr ui::ControlSpec kWaitTable[] = {
    {Kind::kPanel, kFormParent, 0, 0, 336, 80, nullptr, ui::kRaised, kNoTab},
    {Kind::kLabel, Panel2, 30, 11, 138, 12, "正在组织数据，请稍候...", 0, kNoTab},
    {Kind::kLabel, Panel2, 236, 47, 30, 12, "00:00", 0, kNoTab},
    {Kind::kLabel, Panel2, 32, 56, 96, 12, "您确定想终止吗？", 0, kNoTab},
    {Kind::kProgressBar, Panel2, 29, 27, 275, 17, nullptr, 0, kNoTab},
    {Kind::kButton, Panel2, 144, 80, 75, 25, "确定", 0, 0},
    {Kind::kButton, Panel2, 232, 80, 75, 25, "取消", 0, 1},
};
static_assert(sizeof(kWaitTable) / sizeof(kWaitTable[0]) == kWaitControlCount);

constexpr wchar_t kWaitClass[] = L"QuillWaitForm";
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerInterval = 50;
constexpr int kBarMax = 50;
constexpr int kBarStep = 5;
constexpr int kHeight = 80;
constexpr int kConfirmHeight = 120;
// "提示："
constexpr wchar_t kNoticeCaption[] = L"\u63D0\u793A\uFF1A";

WaitWindow* g_current = nullptr;

void ShowNotice(const std::string& gbk, UINT flags) {
  MessageBoxW(nullptr, win32::Widen(gbk).c_str(), kNoticeCaption, MB_OK | flags);
}

}  // namespace

struct WaitWindow::Controls {
  ui::BuiltForm built;
};

namespace wait_form {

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

bool ParseTimeOfDay(const std::string& text, double& value) {
  // h:n, h:n:s or h:n:s.z, each field decimal digits.
  uint32_t fields[4] = {0, 0, 0, 0};
  int count = 0;
  size_t i = 0;
  for (;;) {
    if (count == 4 || i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    uint32_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      v = v * 10 + static_cast<uint32_t>(text[i] - '0');
      if (v > 100000) return false;
      ++i;
    }
    fields[count++] = v;
    if (i == text.size()) break;
    const char sep = text[i++];
    if (!(sep == ':' && count < 3) && !(sep == '.' && count == 3)) return false;
  }
  if (count < 2 || fields[0] > 23 || fields[1] > 59 || fields[2] > 59 || fields[3] > 999) return false;
  value = (((fields[0] * 60.0 + fields[1]) * 60.0 + fields[2]) * 1000.0 + fields[3]) / 86400000.0;
  return true;
}

bool IsBlank(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > ' ') return false;
  }
  return true;
}

}  // namespace wait_form

// ---- the worker -------------------------------------------------------------

WaitWorker::WaitWorker(bool CreateSuspended, WaitWindow* form) : form_(form) {
  handle_ = CreateThread(nullptr, 0, &WaitWorker::Start, this, CreateSuspended ? CREATE_SUSPENDED : 0, nullptr);
  if (handle_ == nullptr) throw Error("Thread creation error");
}

WaitWorker::~WaitWorker() {
  WaitForEnd();
  CloseHandle(handle_);
}

DWORD WINAPI WaitWorker::Start(void* self) {
  static_cast<WaitWorker*>(self)->Execute();
  return 0;
}

void WaitWorker::WaitForEnd() {
  while (MsgWaitForMultipleObjects(1, &handle_, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        // Kept for the loop that owns it, after the worker has ended.
        WaitForSingleObject(handle_, INFINITE);
        PostQuitMessage(static_cast<int>(m.wParam));
        return;
      }
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
}

void WaitWorker::Execute() {
  std::string message;
  try {
    if (form_->job_) form_->job_(this);
    form_->tag_.store(-1);  // the worker's last access to the form
    return;
  } catch (const Error& e) {
    message = e.message();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  form_->tag_.store(-2);  // the worker's last access to the form
  if (message == "000") return;  // ends silently
  // The form closes at its next tick without waiting for this box; the
  // caller waits for this thread before the program goes on.
  ShowNotice(message, MB_SETFOREGROUND);
  terminated_.store(true);
}

// ---- the form ---------------------------------------------------------------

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

  font_ = ui::CreateFormFont();
  // "正在处理数据....." (no caption bar shows it)
  window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT, kWaitClass,
                            L"\u6B63\u5728\u5904\u7406\u6570\u636E.....", WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                            336, kHeight, nullptr, nullptr, instance, this);
  if (window_ == nullptr) throw Error("Error creating window");
  controls_ = new Controls{ui::BuildForm(window_, kWaitTable, kWaitControlCount, font_)};
  HWND bar = controls_->built[pb];
  SendMessageW(bar, PBM_SETRANGE32, 0, kBarMax);
  SendMessageW(bar, PBM_SETSTEP, kBarStep, 0);
  SendMessageW(bar, PBM_SETPOS, 5, 0);
  FormCreate();
  ui::CenterOnScreen(window_);
}

WaitWindow::~WaitWindow() {
  // Never gone while the worker may still write its result into it.
  delete worker_;
  if (window_ != nullptr) DestroyWindow(window_);
  delete controls_;
  if (font_ != nullptr) DeleteObject(font_);
  if (g_current == this) g_current = nullptr;
}

WaitWindow* WaitWindow::Current() { return g_current; }
HWND WaitWindow::MessageLabel() const { return controls_->built[Label1]; }
HWND WaitWindow::PassTimeLabel() const { return controls_->built[m_labelPassTime]; }
HWND WaitWindow::ProgressBar() const { return controls_->built[pb]; }

void WaitWindow::FormCreate() {
  // The process-wide time format ("hh:nn:ss:zzz", separator ":") is the one
  // FormatElapsed writes; nothing else in the installer formats times.
  time_value_ = -1.0;
  job_ = nullptr;
  param_ = WaitSettings{};
  ShowConfirm(false);
}

void WaitWindow::ShowConfirm(bool Value) {
  for (int c : {lblMakeSure, btnOk, btnCancel}) ShowWindow(controls_->built[c], Value ? SW_SHOW : SW_HIDE);
  const int height = Value ? kConfirmHeight : kHeight;
  SetWindowPos(window_, nullptr, 0, 0, 336, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(controls_->built[Panel2], nullptr, 0, 0, 336, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WaitWindow::StartJob() {
  if (param_.Prompt != "Null") ui::SetControlText(controls_->built[Label1], win32::Widen(param_.Prompt).c_str());
  ShowWindow(controls_->built[m_labelPassTime], param_.ShowPassTime ? SW_SHOW : SW_HIDE);
  start_ticks_ = GetTickCount();
  worker_ = new WaitWorker(false, this);
  SetTimer(window_, kTimerId, kTimerInterval, nullptr);
}

void WaitWindow::tmTimer() {
  if (closed_) return;
  HWND bar = controls_->built[pb];
  const int position = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
  if (position < kBarMax - 2) {
    SendMessageW(bar, PBM_SETPOS, position + kBarStep, 0);
  } else {
    SendMessageW(bar, PBM_SETPOS, 0, 0);
  }
  wchar_t clock[16];
  wait_form::FormatElapsed(GetTickCount() - start_ticks_, clock);
  HWND label = controls_->built[m_labelPassTime];
  ui::SetControlText(label, clock);
  UpdateWindow(label);
  const int32_t code = tag_.load();
  if (code < 0) {
    if (code == -1) Sleep(static_cast<DWORD>(param_.CloseDelay > 0 ? param_.CloseDelay : 0));
    closed_ = true;
    KillTimer(window_, kTimerId);
    ShowWindow(window_, SW_HIDE);
  }
}

void WaitWindow::ShowModal() {
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  MSG m;
  while (!closed_) {
    const BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (got < 0) break;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

LRESULT CALLBACK WaitWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
  }
  auto* form = reinterpret_cast<WaitWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_TIMER:
      if (form != nullptr && wp == kTimerId) form->tmTimer();
      return 0;
    case WM_CLOSE:
      // A close request never ends the wait: the form closes when the job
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

bool WaitWindow::RunWithWaitForm(const std::string& Msg, const std::string& DoneText, WaitJob Job,
                                       const std::string& FailText, const std::string& TimeText) {
  int32_t code = 0;
  WaitSettings param;
  {
    auto form = std::make_unique<WaitWindow>();
    g_current = form.get();
    if (!wait_form::IsBlank(Msg)) ui::SetControlText(form->MessageLabel(), win32::Widen(Msg).c_str());
    if (Msg.find("ESC") != std::string::npos) form->param_.EscCancel = true;
    form->param_.DoneText = DoneText;
    form->param_.FailText = FailText;
    if (!TimeText.empty() && !wait_form::ParseTimeOfDay(TimeText, form->time_value_)) {
      throw Error("'" + TimeText + "' is not a valid time");
    }
    form->job_ = std::move(Job);
    form->tag_.store(0);
    form->StartJob();
    form->ShowModal();
    // The user reads and closes the worker's error box before anything
    // goes on; the form outlives the worker.
    form->worker_->WaitForEnd();
    code = form->tag_.load();
    param = form->param_;
  }
  if (!param.DoneText.empty() && code == -1) {
    ShowNotice(param.DoneText, MB_ICONINFORMATION);
  } else if (!param.FailText.empty() && code == -2) {
    ShowNotice(param.FailText, MB_ICONINFORMATION);
  }
  return code != -2;
}

}  // namespace quill
