// The wait window: runs one job on a worker thread while a small borderless
// window stays on top with a message, a progress bar that never stops and an
// elapsed-time clock. The window closes itself when the job ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "platform/win32/win.h"
#include "ui/controls/control_table.h"

namespace quill {

// The job, called on the worker thread. It reports failure by raising
// quill::Error (the message is what the user sees).
using WaitJob = std::function<void()>;

// Where the job stands: the worker writes kDone or kFailed once, as its last
// access to the window's state; the window's timer reads it.
enum class WaitOutcome { kRunning, kDone, kFailed };

class WaitWindow {
 public:
  // The controls, in creation order (the control table's rows).
  enum Control : int { frame_panel, message_label, elapsed_label, progress_bar, kControlCount };

  // Runs `job` behind the wait window; false when the job failed. The
  // message (GBK) replaces the window's own unless it is blank.
  static bool RunJob(const std::string& message, WaitJob job);

  // The wait window of the running RunJob, nullptr when none.
  static WaitWindow* Current();

  ~WaitWindow();
  WaitOutcome outcome() const { return outcome_.load(); }
  HWND handle() const { return window_; }
  HWND control(Control c) const { return controls_[c]; }

 private:
  WaitWindow();
  WaitWindow(const WaitWindow&) = delete;
  WaitWindow& operator=(const WaitWindow&) = delete;
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  static void WorkerMain(void* self);
  void RunJobOnWorker();
  void StartWorker();
  void Tick();
  void AdvanceBar();
  void ShowElapsedTime();
  void Close();
  // Laid out again at `dpi`, with a new font.
  void LayOut(UINT dpi);
  void ShowUntilJobEnds();
  void WaitForWorker();

  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  ui::BuiltControls controls_;
  WaitJob job_;
  DWORD start_ticks_ = 0;
  std::atomic<WaitOutcome> outcome_{WaitOutcome::kRunning};
  bool closed_ = false;
  // The worker thread runs the job and, as its very last act, posts a
  // message to the window that sets worker_ended_: until then the
  // user-interface thread keeps serving its windows, then it joins.
  platform::Thread worker_;
  bool worker_started_ = false;
  bool worker_ended_ = false;
};

namespace wait_window {
// The clock's text for an elapsed time: "hh:nn:ss:zzz", hours counted modulo 24.
void FormatElapsed(uint32_t milliseconds, wchar_t (&text)[16]);
// A text without leading and trailing blanks and control characters is empty.
bool IsBlank(const std::string& text);
}  // namespace wait_window

}  // namespace quill
