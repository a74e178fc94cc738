#include "pack/block_maker.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <map>
#include <memory>
#include <mutex>

#include "base/error.h"
#include "pack/text_encoding.h"
#include "platform/local_files.h"
#include "format/gzip_pieces.h"
#include "platform/platform.h"

namespace quill::pack {
namespace {

// One piece of one file.
struct PieceJob {
  size_t block = 0;
  uint64_t index = 0;  // of the piece within its file
  uint64_t count = 0;  // pieces of the file
};

struct Piece {
  std::string raw;     // the file's bytes of this piece
  std::string stored;  // their deflate data (compressed blocks only)
  uint32_t crc = 0;
  std::exception_ptr error;
};

struct Source {
  BlockSource block;
  int64_t size = 0;
};

Piece MakePiece(const Source& source, const PieceJob& job, gzip::PieceDeflater& deflater) {
  int64_t start = static_cast<int64_t>(job.index * gzip::kPieceSize);
  int64_t end = std::min<int64_t>(start + static_cast<int64_t>(gzip::kPieceSize), source.size);
  std::string bytes(static_cast<size_t>(end - start), '\0');
  platform::LocalFile file(source.block.path);
  file.SetPosition(start);
  file.ReadBuffer(bytes.data(), bytes.size());
  Piece piece;
  if (source.block.compress) {
    gzip::DeflatedPiece deflated = deflater.Deflate(bytes, job.index + 1 == job.count);
    piece.stored = std::move(deflated.deflated);
    piece.crc = deflated.crc;
  }
  piece.raw = std::move(bytes);
  return piece;
}

// Makes the pieces on several threads and hands them out strictly in order.
class PiecePipeline {
 public:
  PiecePipeline(const std::vector<Source>& sources, std::vector<PieceJob> jobs, unsigned threads)
      : sources_(sources), jobs_(std::move(jobs)), window_(2 * threads) {
    workers_ = std::make_unique<platform::Thread[]>(threads);
    while (started_ < threads && workers_[started_].Start(&PiecePipeline::Work, this)) ++started_;
    // The pieces in flight follow the workers that did start: memory was
    // perhaps what the others lacked.
    std::lock_guard lock(mutex_);
    window_ = 2 * std::max<size_t>(started_, 1);
  }
  ~PiecePipeline() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.NotifyAll();
    for (size_t i = 0; i < started_; ++i) workers_[i].Join();
  }
  PiecePipeline(const PiecePipeline&) = delete;
  PiecePipeline& operator=(const PiecePipeline&) = delete;

  size_t size() const { return jobs_.size(); }
  const PieceJob& job(size_t i) const { return jobs_[i]; }

  // Piece i, once made; i counts up from 0.
  Piece Take(size_t i) {
    if (started_ == 0) {
      if (!own_deflater_) own_deflater_ = std::make_unique<gzip::PieceDeflater>();
      return MakePiece(sources_[jobs_[i].block], jobs_[i], *own_deflater_);
    }
    Piece piece;
    {
      std::lock_guard lock(mutex_);
      changed_.Wait(mutex_, [&] { return done_.count(i) != 0; });
      piece = std::move(done_[i]);
      done_.erase(i);
      ++next_out_;
    }
    changed_.NotifyAll();
    if (piece.error) std::rethrow_exception(piece.error);
    return piece;
  }

 private:
  static void Work(void* self) { static_cast<PiecePipeline*>(self)->Work(); }
  void Work() {
    std::unique_ptr<gzip::PieceDeflater> deflater;
    for (;;) {
      size_t index;
      {
        std::lock_guard lock(mutex_);
        changed_.Wait(mutex_, [&] {
          return stop_ || next_job_ >= jobs_.size() || next_job_ < next_out_ + window_;
        });
        if (stop_ || next_job_ >= jobs_.size()) return;
        index = next_job_++;
      }
      Piece piece;
      try {
        if (!deflater) deflater = std::make_unique<gzip::PieceDeflater>();
        piece = MakePiece(sources_[jobs_[index].block], jobs_[index], *deflater);
      } catch (...) {
        piece.error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        done_[index] = std::move(piece);
      }
      changed_.NotifyAll();
    }
  }

  const std::vector<Source>& sources_;
  std::vector<PieceJob> jobs_;
  size_t window_;
  platform::Mutex mutex_;
  platform::Condition changed_;
  std::map<size_t, Piece> done_;
  size_t next_job_ = 0;
  size_t next_out_ = 0;
  bool stop_ = false;
  std::unique_ptr<platform::Thread[]> workers_;
  size_t started_ = 0;
  std::unique_ptr<gzip::PieceDeflater> own_deflater_;  // with no worker
};

// One block on its way to the sink: its digests and the member's framing.
// A member of one piece is hashed as it goes; one in pieces gets its header
// last and is hashed once it is complete, read back.
class BlockInProgress {
 public:
  BlockInProgress(const Source& source, uint64_t pieces, BlockSink& sink)
      : source_(source), sink_(sink), in_pieces_(source.block.compress && pieces > 1) {
    if (!source_.block.compress) return;
    if (in_pieces_) {
      Put(std::string(gzip::PieceJoiner::HeaderSize(pieces), '\0'));
    } else {
      stored_md5_ = platform::RequireMd5();
      Put(joiner_.Header());
    }
  }

  void Add(const Piece& piece) {
    file_md5_->Update(piece.raw.data(), piece.raw.size());
    if (!source_.block.compress) {
      Put(piece.raw);
      return;
    }
    joiner_.Add(piece.crc, piece.raw.size(), piece.stored.size());
    Put(piece.stored);
  }

  BlockDigest Finish() {
    BlockDigest digest;
    if (source_.block.compress) {
      Put(joiner_.Trailer());
      if (in_pieces_) {
        sink_.WriteOverStart(joiner_.Header());
        digest.stored_md5 = sink_.BlockMd5();
      }
    }
    digest.file_size = source_.size;
    digest.stored_size = stored_size_;
    digest.file_md5 = file_md5_->FinalHex();
    if (stored_md5_) digest.stored_md5 = stored_md5_->FinalHex();
    if (!source_.block.compress) digest.stored_md5 = digest.file_md5;
    return digest;
  }

 private:
  void Put(const std::string& bytes) {
    stored_size_ += static_cast<int64_t>(bytes.size());
    if (stored_size_ > INT32_MAX)
      throw Error("The block of " + ToGbk(source_.block.path) + " is larger than 2 GiB");
    if (stored_md5_) stored_md5_->Update(bytes.data(), bytes.size());
    sink_.Write(bytes);
  }

  const Source& source_;
  BlockSink& sink_;
  const bool in_pieces_;
  std::unique_ptr<platform::Md5> file_md5_ = platform::RequireMd5();
  std::unique_ptr<platform::Md5> stored_md5_;
  gzip::PieceJoiner joiner_;
  int64_t stored_size_ = 0;
};

}  // namespace

void MakeBlocks(const std::vector<BlockSource>& blocks, unsigned threads, BlockSink& sink) {
  std::vector<Source> sources;
  std::vector<PieceJob> jobs;
  for (size_t i = 0; i < blocks.size(); ++i) {
    int64_t size = platform::LocalFile(blocks[i].path).Size();
    if (size > INT32_MAX) throw Error("The file " + ToGbk(blocks[i].path) + " is larger than 2 GiB");
    sources.push_back({blocks[i], size});
    uint64_t count = gzip::PieceCount(static_cast<uint64_t>(size));
    for (uint64_t piece = 0; piece < count; ++piece) jobs.push_back({i, piece, count});
  }
  threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(jobs.size(), 1)));
  PiecePipeline pipeline(sources, std::move(jobs), threads);
  std::unique_ptr<BlockInProgress> block;
  for (size_t i = 0; i < pipeline.size(); ++i) {
    const PieceJob& job = pipeline.job(i);
    if (job.index == 0) {
      sink.BeginBlock(job.block);
      block = std::make_unique<BlockInProgress>(sources[job.block], job.count, sink);
    }
    block->Add(pipeline.Take(i));
    if (job.index + 1 == job.count) sink.EndBlock(job.block, block->Finish());
  }
}

}  // namespace quill::pack
