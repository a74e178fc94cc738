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

class TMyThread;
class TFormRunWaitForm;

// The job: called on the worker thread with the worker as its argument. It
// reports failure by raising quill::Error (the message is what the user sees).
using TWaitJob = std::function<void(TMyThread* Sender)>;

// Settings of one wait. Texts are GBK.
struct TWaitParam {
  int32_t CloseDelay = 0;     // pause (ms) before closing after a normal end
  bool ShowPassTime = true;   // the elapsed-time label is visible
  std::string Prompt = "Null";  // replaces the message at start unless "Null"
  bool EscCancel = false;     // set when the message contains "ESC"; nothing acts on it
  std::string DoneText;       // shown after a normal end
  std::string FailText;       // shown after a failure
};

// The worker thread. It serves one form and ends when the job has ended.
class TMyThread {
 public:
  TMyThread(bool CreateSuspended, TFormRunWaitForm* form);
  ~TMyThread();
  TMyThread(const TMyThread&) = delete;
  TMyThread& operator=(const TMyThread&) = delete;

  bool Terminated() const { return terminated_.load(); }
  // Blocks until the thread has ended, keeping the calling thread's windows
  // served meanwhile.
  void WaitForEnd();

 private:
  static DWORD WINAPI Start(void* self);
  void Execute();

  TFormRunWaitForm* form_;
  HANDLE handle_ = nullptr;
  std::atomic<bool> terminated_{false};
};

class TFormRunWaitForm {
 public:
  TFormRunWaitForm();
  ~TFormRunWaitForm();
  TFormRunWaitForm(const TFormRunWaitForm&) = delete;
  TFormRunWaitForm& operator=(const TFormRunWaitForm&) = delete;

  // Runs Job behind the wait form; false when the job failed. Msg, DoneText
  // and FailText are GBK. TimeText, when not empty, must be a time of day
  // ("'%s' is not a valid time" otherwise).
  static bool RunWithWaitForm(const std::string& Msg, const std::string& DoneText, TWaitJob Job,
                              const std::string& FailText, const std::string& TimeText);

  // The result code: 0 while the job runs, -1 after a normal end, -2 after
  // a failure. Written once by the worker, polled by the timer.
  int32_t Tag() const { return tag_.load(); }
  const TWaitParam& Param() const { return param_; }
  HWND Handle() const { return window_; }
  HWND MessageLabel() const;
  HWND PassTimeLabel() const;
  HWND ProgressBar() const;

  // The wait form of the running RunWithWaitForm, nullptr when none.
  static TFormRunWaitForm* Current();

 private:
  friend class TMyThread;
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  void FormCreate();
  void ShowConfirm(bool Value);
  void StartJob();
  void tmTimer();
  void ShowModal();

  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  TWaitJob job_;
  TWaitParam param_;
  DWORD start_ticks_ = 0;
  TMyThread* worker_ = nullptr;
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
