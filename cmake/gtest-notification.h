// Forced into every GoogleTest compile of the Windows build. GCC's win32
// thread model has no std::mutex or std::condition_variable, the only
// things GoogleTest's thread-start Notification needs from the standard
// library; this stand-in polls instead. No <windows.h> here: it would rename
// the platform's DeleteFile and friends in every test.
#pragma once

#define GTEST_HAS_NOTIFICATION_ 1

extern "C" __declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() : notified_(false) {}
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { __atomic_store_n(&notified_, true, __ATOMIC_RELEASE); }
  void WaitForNotification() {
    while (!__atomic_load_n(&notified_, __ATOMIC_ACQUIRE)) Sleep(1);
  }

 private:
  bool notified_;
};

}  // namespace internal
}  // namespace testing
