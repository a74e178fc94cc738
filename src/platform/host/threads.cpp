// Threads of the host's programs: the standard library's.
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace quill::platform {

bool Thread::Start(void (*fn)(void*), void* arg) {
  // The new thread inherits a mask that blocks the interrupt signals, so
  // their handler runs on the main thread.
  sigset_t block, old;
  sigemptyset(&block);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, signal_number);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  try {
    handle_ = new std::thread(fn, arg);
  } catch (const std::system_error&) {
    handle_ = nullptr;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return handle_ != nullptr;
}

void Thread::Join() {
  if (!handle_) return;
  std::thread* thread = static_cast<std::thread*>(handle_);
  thread->join();
  delete thread;
  handle_ = nullptr;
}

Mutex::Mutex() : handle_(new std::mutex) {}
Mutex::~Mutex() { delete static_cast<std::mutex*>(handle_); }
void Mutex::lock() { static_cast<std::mutex*>(handle_)->lock(); }
void Mutex::unlock() { static_cast<std::mutex*>(handle_)->unlock(); }

Condition::Condition() : handle_(new std::condition_variable) {}
Condition::~Condition() { delete static_cast<std::condition_variable*>(handle_); }
void Condition::Wait(Mutex& locked) {
  std::unique_lock<std::mutex> lock(*static_cast<std::mutex*>(locked.handle_), std::adopt_lock);
  static_cast<std::condition_variable*>(handle_)->wait(lock);
  lock.release();  // still held, by the caller
}
void Condition::NotifyAll() { static_cast<std::condition_variable*>(handle_)->notify_all(); }

// A count under a lock, not std::counting_semaphore: the standard library
// of this compiler (GCC 12) can leave a waiter asleep while the count is
// above zero (it waits for the value it read before spinning, and releases
// wake no one unless the count was zero), so with several waiters a
// release may never reach one of them.
struct CountedWaits {
  std::mutex lock;
  std::condition_variable changed;
  long count;
};

Semaphore::Semaphore(int initial) : handle_(new CountedWaits{{}, {}, initial}) {}
Semaphore::~Semaphore() { delete static_cast<CountedWaits*>(handle_); }
void Semaphore::Acquire() {
  auto* s = static_cast<CountedWaits*>(handle_);
  std::unique_lock<std::mutex> lock(s->lock);
  s->changed.wait(lock, [s] { return s->count > 0; });
  --s->count;
}
void Semaphore::Release(int count) {
  auto* s = static_cast<CountedWaits*>(handle_);
  {
    std::lock_guard<std::mutex> lock(s->lock);
    s->count += count;
  }
  if (count == 1)
    s->changed.notify_one();
  else
    s->changed.notify_all();
}

unsigned ProcessorCount() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace quill::platform
