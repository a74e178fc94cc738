#include "install/read_ahead.h"

#include <new>

#include "base/error.h"

namespace quill {

PieceChannel::PieceChannel()
    : free_(new platform::Semaphore(kSlots)), filled_(new platform::Semaphore(0)) {}

Piece& PieceChannel::Next() {
  if (writer_) return slots_[0];
  if (!holding_) {
    free_->Acquire();
    holding_ = true;
  }
  if (stopped_.load()) throw ReaderStopped{};
  return slots_[head_];
}

void PieceChannel::Send() {
  if (writer_) return writer_->Take(slots_[0]);
  head_ = (head_ + 1) % kSlots;
  holding_ = false;
  filled_->Release(1);
}

void PieceChannel::SendFailure(std::string message) {
  failure_ = std::move(message);
  Next().kind = Piece::kFailure;
  Send();
}

Piece& PieceChannel::Take() {
  filled_->Acquire();
  return slots_[tail_];
}

void PieceChannel::Done() {
  tail_ = (tail_ + 1) % kSlots;
  free_->Release(1);
}

void PieceChannel::RaiseFailure() const {
  if (failure_.empty()) throw std::bad_alloc();
  throw Error(failure_);
}

// The writer gives up: a reader waiting for a free slot wakes and stops.
void PieceChannel::Stop() {
  stopped_.store(true);
  free_->Release(1);
}

namespace {

struct ReaderJob {
  PieceSource* reader;
  PieceChannel* ring;

  static void Run(void* self) {
    ReaderJob* job = static_cast<ReaderJob*>(self);
    PieceChannel& ring = *job->ring;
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

bool RunOnTwoThreads(PieceSource& reader, PieceSink& writer) {
  PieceChannel ring;
  if (!ring.free_->IsOpen() || !ring.filled_->IsOpen()) return false;
  ReaderJob job{&reader, &ring};
  platform::Thread thread;
  if (!thread.Start(&ReaderJob::Run, &job)) return false;
  try {
    for (;;) {
      Piece& piece = ring.Take();
      if (piece.kind == Piece::kFailure) ring.RaiseFailure();
      bool last = piece.kind == Piece::kFinished;
      writer.Take(piece);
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

void RunOnOneThread(PieceSource& reader, PieceSink& writer) {
  PieceChannel direct(writer);
  reader.Run(direct);
}

}  // namespace quill
