// The wait form (unit FormRunWait): runs one job on a worker thread while a
// small borderless form stays on top with a message, a progress bar that never
// stops and an elapsed-time clock. The form closes itself when the job ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32/win.h"

namespace quill {

class WaitWorker;
class WaitWindow;

// The job: called on the worker thread with the worker as its argument. It
// reports failure by raising quill::Error (the message is what the user sees).
using WaitJob = std::function<void(WaitWorker* Sender)>;

// Settings of one wait. Texts are GBK.
struct WaitSettings {
  int32_t CloseDelay = 0;     // pause (ms) before closing after a normal end
  bool ShowPassTime = true;   // the elapsed-time label is visible
  std::string Prompt = "Null";  // replaces the message at start unless "Null"
  bool EscCancel = false;     // set when the message contains "ESC"; nothing acts on it
  std::string DoneText;       // shown after a normal end
  std::string FailText;       // shown after a failure
};

// The worker thread. It serves one form and ends when the job has ended.
class WaitWorker {
 public:
  WaitWorker(bool CreateSuspended, WaitWindow* form);
  ~WaitWorker();
  WaitWorker(const WaitWorker&) = delete;
  WaitWorker& operator=(const WaitWorker&) = delete;

  bool Terminated() const { return terminated_.load(); }
  // Blocks until the thread has ended, keeping the calling thread's windows
  // served meanwhile.
  void WaitForEnd();

 private:
  static DWORD WINAPI Start(void* self);
  void Execute();

  WaitWindow* form_;
  HANDLE handle_ = nullptr;
  std::atomic<bool> terminated_{false};
};

class WaitWindow {
 public:
  WaitWindow();
  ~WaitWindow();
  WaitWindow(const WaitWindow&) = delete;
  WaitWindow& operator=(const WaitWindow&) = delete;

  // Runs Job behind the wait form; false when the job failed. Msg, DoneText
  // and FailText are GBK. TimeText, when not empty, must be a time of day
  // ("'%s' is not a valid time" otherwise).
  static bool RunWithWaitForm(const std::string& Msg, const std::string& DoneText, WaitJob Job,
                              const std::string& FailText, const std::string& TimeText);

  // The result code: 0 while the job runs, -1 after a normal end, -2 after
  // a failure. Written once by the worker, polled by the timer.
  int32_t Tag() const { return tag_.load(); }
  const WaitSettings& Param() const { return param_; }
  HWND Handle() const { return window_; }
  HWND MessageLabel() const;
  HWND PassTimeLabel() const;
  HWND ProgressBar() const;

  // The wait form of the running RunWithWaitForm, nullptr when none.
  static WaitWindow* Current();

 private:
  friend class WaitWorker;
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  void FormCreate();
  void ShowConfirm(bool Value);
  void StartJob();
  void tmTimer();
  void ShowModal();

  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  WaitJob job_;
  WaitSettings param_;
  DWORD start_ticks_ = 0;
  WaitWorker* worker_ = nullptr;
  double time_value_ = -1.0;
  std::atomic<int32_t> tag_{0};
  bool closed_ = false;
  struct Controls;
  Controls* controls_ = nullptr;
};

namespace wait_form {
// The clock's text for an elapsed time: "hh:nn:ss:zzz", hours counted modulo 24.
void FormatElapsed(uint32_t milliseconds, wchar_t (&text)[16]);
// A time of day as "h:n[:s[:z]]" in fractions of a day; false when invalid.
bool ParseTimeOfDay(const std::string& text, double& value);
// Msg without leading and trailing blanks and control characters is empty.
bool IsBlank(const std::string& text);
}  // namespace wait_form

}  // namespace quill
