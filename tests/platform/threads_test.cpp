// A second thread and semaphores between threads: the contract both
// platforms keep.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace quill {
namespace {

// The worker squares each number the main thread hands it, one at a time:
// what one thread wrote before Release, the other sees after Acquire.
struct Relay {
  platform::Semaphore to_worker{0};
  platform::Semaphore to_main{0};
  std::vector<long long> slots = std::vector<long long>(2000);
  int next = 0;
};

void Squares(void* arg) {
  auto* relay = static_cast<Relay*>(arg);
  for (size_t i = 0; i < relay->slots.size(); ++i) {
    relay->to_worker.Acquire();
    relay->slots[i] = static_cast<long long>(relay->next) * relay->next;
    relay->to_main.Release(1);
  }
}

TEST(ThreadsTest, AThreadAndTwoSemaphoresHandWorkBackAndForth) {
  Relay relay;
  ASSERT_TRUE(relay.to_worker.IsOpen() && relay.to_main.IsOpen());
  platform::Thread worker;
  ASSERT_TRUE(worker.Start(Squares, &relay));
  for (int i = 0; i < static_cast<int>(relay.slots.size()); ++i) {
    relay.next = i;
    relay.to_worker.Release(1);
    relay.to_main.Acquire();
    ASSERT_EQ(relay.slots[i], static_cast<long long>(i) * i) << i;
  }
  worker.Join();
  worker.Join();  // joining again does nothing
}

TEST(ThreadsTest, ASemaphoreCountsItsReleases) {
  platform::Semaphore counted(2);
  ASSERT_TRUE(counted.IsOpen());
  counted.Release(3);
  for (int i = 0; i < 5; ++i) counted.Acquire();  // never waits: five were there
  int done = 0;
  platform::Thread last;
  ASSERT_TRUE(last.Start([](void* arg) { ++*static_cast<int*>(arg); }, &done));
  last.Join();
  EXPECT_EQ(done, 1);
}

// Four threads take from one semaphore while the main thread releases one
// and several at a time, also while some are still left: every release
// reaches a waiter, or the joins below never return (the test's timeout is
// the failure).
struct Takers {
  platform::Semaphore posted{0};
  std::atomic<int> taken{0};
};

TEST(ThreadsTest, EveryReleaseReachesOneOfSeveralWaiters) {
  constexpr int kThreads = 4, kEach = 3000;
  Takers takers;
  ASSERT_TRUE(takers.posted.IsOpen());
  platform::Thread threads[kThreads];
  auto take = [](void* arg) {
    auto* t = static_cast<Takers*>(arg);
    for (int i = 0; i < kEach; ++i) {
      t->posted.Acquire();
      ++t->taken;
    }
  };
  for (platform::Thread& thread : threads) ASSERT_TRUE(thread.Start(take, &takers));
  for (int released = 0; released < kThreads * kEach;) {
    int n = released % 7 == 0 ? 3 : 1;
    takers.posted.Release(n);
    released += n;
  }
  for (platform::Thread& thread : threads) thread.Join();
  EXPECT_EQ(takers.taken.load(), kThreads * kEach);
}

// Two threads count to a total under one lock; the main thread waits on the
// condition until both are done.
struct Counter {
  platform::Mutex lock;
  platform::Condition done;
  long total = 0;
  int finished = 0;
};

void CountToTenThousand(void* arg) {
  auto* counter = static_cast<Counter*>(arg);
  for (int i = 0; i < 10000; ++i) {
    std::lock_guard<platform::Mutex> guard(counter->lock);
    ++counter->total;
  }
  {
    std::lock_guard<platform::Mutex> guard(counter->lock);
    ++counter->finished;
  }
  counter->done.NotifyAll();
}

TEST(ThreadsTest, ALockKeepsCountsWholeAndAConditionWakesTheWaiter) {
  Counter counter;
  platform::Thread first, second;
  ASSERT_TRUE(first.Start(CountToTenThousand, &counter));
  ASSERT_TRUE(second.Start(CountToTenThousand, &counter));
  {
    std::lock_guard<platform::Mutex> guard(counter.lock);
    counter.done.Wait(counter.lock, [&] { return counter.finished == 2; });
    EXPECT_EQ(counter.total, 20000);
  }
  first.Join();
  second.Join();
  EXPECT_GE(platform::ProcessorCount(), 1u);
}

}  // namespace
}  // namespace quill
