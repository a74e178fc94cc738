#include "install/read_ahead.h"

#include <new>

#include "base/error.h"

namespace quill {

ChunkRing::ChunkRing()
    : free_(new platform::Semaphore(kSlots)), filled_(new platform::Semaphore(0)) {}

Chunk& ChunkRing::Next() {
  if (writer_) return slots_[0];
  if (!holding_) {
    free_->Acquire();
    holding_ = true;
  }
  if (stopped_.load()) throw ReaderStopped{};
  return slots_[head_];
}

void ChunkRing::Send() {
  if (writer_) return writer_->Take(slots_[0]);
  head_ = (head_ + 1) % kSlots;
  holding_ = false;
  filled_->Release(1);
}

void ChunkRing::SendFailure(std::string message) {
  failure_ = std::move(message);
  Next().kind = Chunk::kFailure;
  Send();
}

Chunk& ChunkRing::Take() {
  filled_->Acquire();
  return slots_[tail_];
}

void ChunkRing::Done() {
  tail_ = (tail_ + 1) % kSlots;
  free_->Release(1);
}

void ChunkRing::RaiseFailure() const {
  if (failure_.empty()) throw std::bad_alloc();
  throw Error(failure_);
}

// The writer gives up: a reader waiting for a free slot wakes and stops.
void ChunkRing::Stop() {
  stopped_.store(true);
  free_->Release(1);
}

namespace {

struct ReaderJob {
  ChunkReader* reader;
  ChunkRing* ring;

  static void Run(void* self) {
    ReaderJob* job = static_cast<ReaderJob*>(self);
    ChunkRing& ring = *job->ring;
    try {
      try {
        job->reader->Run(ring);
      } catch (const Error& e) {
        ring.SendFailure(e.message());
      } catch (...) {
        // Running out of memory is the one other thing the reader can meet
        // (the Windows programs raise Error for the library's own faults).
        ring.SendFailure(std::string());
      }
    } catch (const ReaderStopped&) {
    }
  }
};

}  // namespace

bool RunOnTwoThreads(ChunkReader& reader, ChunkWriter& writer) {
  ChunkRing ring;
  if (!ring.free_->IsOpen() || !ring.filled_->IsOpen()) return false;
  ReaderJob job{&reader, &ring};
  platform::Thread thread;
  if (!thread.Start(&ReaderJob::Run, &job)) return false;
  try {
    for (;;) {
      Chunk& chunk = ring.Take();
      if (chunk.kind == Chunk::kFailure) ring.RaiseFailure();
      bool last = chunk.kind == Chunk::kFinished;
      writer.Take(chunk);
      ring.Done();
      if (last) break;
    }
  } catch (...) {
    ring.Stop();
    thread.Join();
    throw;
  }
  thread.Join();
  return true;
}

void RunOnOneThread(ChunkReader& reader, ChunkWriter& writer) {
  ChunkRing direct(writer);
  reader.Run(direct);
}

}  // namespace quill
