// Threads of the Windows programs: the kernel's own, with no runtime in
// between (the programs are built with the win32 thread model).
#include "platform/win32/win.h"

namespace quill::platform {
namespace {

DWORD WINAPI Run(void* job) {
  Thread::Job* j = static_cast<Thread::Job*>(job);
  j->fn(j->arg);
  return 0;
}

}  // namespace

bool Thread::Start(void (*fn)(void*), void* arg) {
  job_ = {fn, arg};
  handle_ = CreateThread(nullptr, 0, &Run, &job_, 0, nullptr);
  return handle_ != nullptr;
}

void Thread::Join() {
  if (!handle_) return;
  WaitForSingleObject(handle_, INFINITE);
  CloseHandle(handle_);
  handle_ = nullptr;
}

Semaphore::Semaphore(int initial) : handle_(CreateSemaphoreW(nullptr, initial, 0x7fffffff, nullptr)) {}
Semaphore::~Semaphore() {
  if (handle_) CloseHandle(handle_);
}
void Semaphore::Acquire() { WaitForSingleObject(handle_, INFINITE); }
void Semaphore::Release(int count) { ReleaseSemaphore(handle_, count, nullptr); }

unsigned ProcessorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

}  // namespace quill::platform
