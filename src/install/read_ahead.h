// Two threads for the file pass: a reader that walks the package and
// inflates block after block ahead, and the caller's thread, which makes the
// folders and files and writes and logs them in record order. A ring of a
// few chunks between them bounds the memory. What the reader finds wrong
// travels in the ring to the place where a single thread would have met it,
// so files are written, logged and refused exactly as with one thread, which
// is what runs when the system gives no second one.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace quill {

// What the reader hands the writer, in package order: the chunks of each
// file (the first one saying which file to make, the last one that it is
// complete; a small file is one chunk), a failure met while reading, and the
// end of the package.
struct Chunk {
  enum Kind : unsigned char { kFile, kFailure, kFinished };
  // As large as the inflater's output chunk: one hand-over per chunk.
  static constexpr size_t kCapacity = 256 * 1024;

  Kind kind = kFinished;
  bool begins = false;  // make the file of `record`
  bool ends = false;    // the file is complete
  // A raw block the reader hashed itself (with begins), and its verdict
  // (with ends): the writer hashes the others.
  bool reader_hashes = false;
  bool digest_differs = false;
  int record = 0;
  size_t size = 0;                         // bytes of the file in this chunk
  std::unique_ptr<unsigned char[]> bytes;  // made when first needed
};

class ChunkWriter;
class ChunkReader;

// The way from the reader to the writer: a ring of chunks between two
// threads, or on one thread each chunk handed to the writer when it is sent.
class ChunkRing {
 public:
  // On one thread.
  explicit ChunkRing(ChunkWriter& writer) : writer_(&writer) {}
  // Between two threads.
  ChunkRing();

  // A chunk to fill; the same one until it is sent. Raises ReaderStopped
  // once the writer has given up.
  Chunk& Next();
  void Send();
  // Sends kFailure for an Error with this message, or "" for running out of
  // memory.
  void SendFailure(std::string message);

 private:
  friend bool RunOnTwoThreads(ChunkReader& reader, ChunkWriter& writer);
  // The reader runs ahead of the writer by at most kSlots chunks (4 MiB of
  // file data). One thread fills, one empties, so two semaphores are all the
  // ring needs: free slots for the reader, filled ones for the writer.
  static constexpr int kSlots = 16;
  Chunk& Take();
  void Done();
  void Stop();
  [[noreturn]] void RaiseFailure() const;

  ChunkWriter* writer_ = nullptr;
  Chunk slots_[kSlots];
  std::unique_ptr<platform::Semaphore> free_;
  std::unique_ptr<platform::Semaphore> filled_;
  std::atomic<bool> stopped_{false};
  int head_ = 0;  // the reader's
  bool holding_ = false;
  int tail_ = 0;  // the writer's
  std::string failure_;  // with kFailure
};

struct ReaderStopped {};

// The reader: sends every chunk of the package and kFinished last; may raise.
class ChunkReader {
 public:
  virtual ~ChunkReader() = default;
  virtual void Run(ChunkRing& out) = 0;
};

// The writer: takes the chunks in order (never a kFailure: that is raised
// in its place); raises to stop the pass.
class ChunkWriter {
 public:
  virtual ~ChunkWriter() = default;
  virtual void Take(Chunk& chunk) = 0;
};

// The reader on a second thread, the writer on this one; the first failure
// in package order is raised here once the reader has ended. False, with
// nothing read, when the system gives no second thread.
bool RunOnTwoThreads(ChunkReader& reader, ChunkWriter& writer);
// Both on this thread: each chunk is written as soon as it is read.
void RunOnOneThread(ChunkReader& reader, ChunkWriter& writer);

}  // namespace quill
