// Threads of the host's programs: the standard library's.
#include <semaphore>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace quill::platform {

bool Thread::Start(void (*fn)(void*), void* arg) {
  try {
    handle_ = new std::thread(fn, arg);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void Thread::Join() {
  if (!handle_) return;
  std::thread* thread = static_cast<std::thread*>(handle_);
  thread->join();
  delete thread;
  handle_ = nullptr;
}

using StdSemaphore = std::counting_semaphore<>;

Semaphore::Semaphore(int initial) : handle_(new StdSemaphore(initial)) {}
Semaphore::~Semaphore() { delete static_cast<StdSemaphore*>(handle_); }
void Semaphore::Acquire() { static_cast<StdSemaphore*>(handle_)->acquire(); }
void Semaphore::Release(int count) { static_cast<StdSemaphore*>(handle_)->release(count); }

}  // namespace quill::platform
