// Locks and conditions of the Windows programs: slim reader/writer locks and
// condition variables (Windows Vista and later). Apart from threads.cpp, so
// that a program that takes no lock, the stub among them, imports none of
// their functions.
#include "platform/win32/win.h"

namespace quill::platform {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

// Both start as a zero pointer (SRWLOCK_INIT, CONDITION_VARIABLE_INIT) and
// are used in place.
Mutex::Mutex() : handle_(nullptr) {}
Mutex::~Mutex() = default;
void Mutex::lock() { AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&handle_)); }
void Mutex::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&handle_)); }

Condition::Condition() : handle_(nullptr) {}
Condition::~Condition() = default;
void Condition::Wait(Mutex& locked) {
  SleepConditionVariableSRW(reinterpret_cast<CONDITION_VARIABLE*>(&handle_),
                            reinterpret_cast<SRWLOCK*>(&locked.handle_), INFINITE, 0);
}
void Condition::NotifyAll() { WakeAllConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(&handle_)); }

}  // namespace quill::platform
