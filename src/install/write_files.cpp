// The first install pass: writes the packaged files into their folders,
// reading the package strictly forward, block after block. A reader turns
// the package into chunks (read_ahead.h) and a writer makes the folders and
// files of them, on two threads when the system gives a second one.

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "format/gzip_member.h"
#include "format/payload.h"
#include "install/engine.h"
#include "install/read_ahead.h"
#include "install/target_file.h"
#include "platform/platform.h"
#include "script/system_macros.h"

namespace quill {

namespace {

// A raw block against its record's StoredMD5 (upper or lower case).
bool DigestDiffers(platform::Md5& md5, const std::string& stored_md5) {
  return !gbk::SameTextAscii(md5.FinalHex(), stored_md5);
}

// Inflates the member of one compressed block straight from the package. The
// view keeps the reader inside the block, and memory stays bounded whatever
// the block's size. With check_size, no more than the record's FileSize is
// inflated.
void InflateBlock(gzip::MemberReader& reader, Stream& package, const FileRecord& record, bool check_size,
                  Stream& target) {
  BoundedReader block(package, record.stored_size);
  if (!check_size) {
    reader.Read(block, target);
    return;
  }
  BoundedWriter limited(target, record.file_size,
                        "Refusing to install " + record.key + " (" + record.target_name +
                            "): the block inflates to more than its FileSize of " + IntToStr(record.file_size) +
                            " bytes");
  reader.Read(block, limited);
}

// Walks the package strictly forward, block after block, and turns it into
// chunks. Checks the reader can make alone are made here, in the order the
// records come, so each failure reaches the writer at the place where it
// would have stopped a single thread.
class BlockReader : public ChunkReader {
 public:
  BlockReader(Stream& package, int64_t start, const InstallScript& script, gzip::Inflater inflater, bool check_size)
      : package_(package), start_(start), script_(script), members_(inflater), check_size_(check_size) {}

  void Run(ChunkRing& out) override {
    payload::BlockWalk walk(package_, start_);
    for (int i = payload::kFirstBlockRecord; i < script_.file_count(); ++i) {
      const FileRecord& record = script_.file(i);
      if (record.folder.empty()) {
        walk.Skip(record.stored_size, record.key);
        continue;
      }
      walk.Enter(record.stored_size, record.key);
      // The file goes to the writer with its first bytes, so that a small
      // file is one hand-over.
      FileChunks chunks(out, i);
      bool digest_differs = false;
      try {
        // A filter that cannot be read fails the writer at this very file
        // too, before whatever the reader would send next.
        if (script_.IsGroupFiltered(record.group)) {
          chunks.Flush();
          continue;
        }
        if (record.compressed == 1) {
          InflateBlock(members_, package_, record, check_size_, chunks);
        } else {
          // Raw blocks that carry a digest are hashed by the two threads in
          // turn: hashing is most of their cost, and one thread hashes a
          // block while the other writes the one before.
          bool hash_here = !record.stored_md5.empty() && hashed_++ % 2 == 0;
          digest_differs = chunks.ReadFrom(package_, record.stored_size, hash_here ? &record.stored_md5 : nullptr);
        }
      } catch (...) {
        // The writer gets what was read before the failure: the file to
        // make, and what was inflated before a bad trailer, as it would
        // with one thread.
        chunks.Flush();
        throw;
      }
      chunks.End(digest_differs);
    }
    out.Next().kind = Chunk::kFinished;
    out.Send();
  }

 private:
  // The chunks of one file, filled from what the inflater or the copy
  // writes.
  class FileChunks final : public Stream {
   public:
    FileChunks(ChunkRing& out, int record) : out_(out) { Open(true, record); }
    size_t Read(void*, size_t) override { return 0; }
    size_t Write(const void* buffer, size_t count) override {
      const unsigned char* from = static_cast<const unsigned char*>(buffer);
      for (size_t left = count; left > 0;) {
        size_t n = 0;
        unsigned char* space = Room(&n);
        n = std::min(left, n);
        std::memcpy(space, from, n);
        Filled(n);
        from += n;
        left -= n;
      }
      return count;
    }
    int64_t Seek(int64_t, SeekOrigin) override { return 0; }
    // A raw block is read straight into the chunks, and checked against
    // `digest` on the way where one is given: true when it differs.
    bool ReadFrom(Stream& package, int64_t count, const std::string* digest) {
      std::unique_ptr<platform::Md5> md5;
      if (digest) {
        md5 = platform::CreateMd5();
        chunk_->reader_hashes = true;  // still the file's first chunk
      }
      while (count > 0) {
        size_t n = 0;
        unsigned char* space = Room(&n);
        if (static_cast<int64_t>(n) > count) n = static_cast<size_t>(count);
        package.ReadBuffer(space, n);
        if (md5) md5->Update(space, n);
        Filled(n);
        count -= static_cast<int64_t>(n);
      }
      return md5 && DigestDiffers(*md5, *digest);
    }
    void Flush() {
      if (!chunk_) return;
      chunk_ = nullptr;
      out_.Send();
    }
    void End(bool digest_differs = false) {
      if (!chunk_) Open(false, 0);
      chunk_->ends = true;
      chunk_->digest_differs = digest_differs;
      Flush();
    }

   private:
    // The rest of the current chunk, never empty: a full chunk is sent.
    unsigned char* Room(size_t* size) {
      if (!chunk_) Open(false, 0);
      if (!chunk_->bytes) chunk_->bytes.reset(new unsigned char[Chunk::kCapacity]);
      *size = Chunk::kCapacity - chunk_->size;
      return chunk_->bytes.get() + chunk_->size;
    }
    void Filled(size_t count) {
      chunk_->size += count;
      if (chunk_->size == Chunk::kCapacity) Flush();
    }

    void Open(bool begins, int record) {
      chunk_ = &out_.Next();
      chunk_->kind = Chunk::kFile;
      chunk_->begins = begins;
      chunk_->ends = false;
      chunk_->reader_hashes = false;
      chunk_->record = record;
      chunk_->size = 0;
    }

    ChunkRing& out_;
    Chunk* chunk_ = nullptr;
  };

  Stream& package_;
  int64_t start_;
  const InstallScript& script_;
  gzip::MemberReader members_;
  bool check_size_;
  unsigned hashed_ = 0;  // raw blocks with a digest so far
};

// Makes the folders and files and writes and logs them, in record order.
class FileWriter : public ChunkWriter {
 public:
  FileWriter(const InstallScript& script, InstallLog& log, ExtractObserver* observer, RunLog* run_log,
             InUseQuestion* in_use_question, std::vector<std::string>& replaced_at_restart)
      : script_(script), log_(log), observer_(observer), run_log_(run_log), in_use_question_(in_use_question),
        replaced_at_restart_(replaced_at_restart) {}

  void Take(Chunk& chunk) override {
    if (chunk.kind != Chunk::kFile) return;  // kFinished
    if (chunk.begins) BeginFile(chunk.record, chunk.reader_hashes);
    if (chunk.size) {
      // Every other raw block with a digest is hashed here, the others by
      // the reader as it reads them.
      if (md5_) md5_->Update(chunk.bytes.get(), chunk.size);
      target_.stream().WriteBuffer(chunk.bytes.get(), chunk.size);
    }
    if (chunk.ends) EndFile(chunk.digest_differs);
  }

 private:
  void BeginFile(int record, bool reader_hashes) {
    record_ = &script_.file(record);
    std::string folder = ExpandSystemMacros(script_.ExpandPathMacros(record_->folder));
    if (!platform::DirectoryExists(folder)) platform::MakeFolders(folder);
    target_path_ = folder + "\\" + record_->target_name;
    if (script_.IsGroupFiltered(record_->group)) return;
    target_.Open(target_path_, in_use_question_, run_log_);
    // A raw block whose record carries a StoredMD5 is checked against it as
    // it is written (an empty one is not checked: the field is optional for
    // a package), here or by the reader.
    md5_.reset();
    if (record_->compressed != 1 && !record_->stored_md5.empty() && !reader_hashes) md5_ = platform::CreateMd5();
  }

  void EndFile(bool digest_differs) {
    if (md5_) digest_differs = DigestDiffers(*md5_, record_->stored_md5);
    if (digest_differs)
      throw Error("The file " + target_path_ + " does not match its MD5 digest: the installer is damaged");
    if (record_->group != 1) log_.RecordFile(target_path_);
    if (target_.Close(run_log_)) {
      replaced_at_restart_.push_back(target_path_);
    } else {
      LogStep(run_log_, "File", {target_path_});
    }
    if (observer_) observer_->BytesWritten(record_->stored_size);
  }

  const InstallScript& script_;
  InstallLog& log_;
  ExtractObserver* observer_;
  RunLog* run_log_;
  InUseQuestion* in_use_question_;
  std::vector<std::string>& replaced_at_restart_;
  const FileRecord* record_ = nullptr;
  std::string target_path_;
  TargetFile target_;
  std::unique_ptr<platform::Md5> md5_;
};

}  // namespace

void InstallEngine::WriteFiles() {
  if (package_path_.empty() || !package_) return;
  BlockReader reader(*package_, first_block_offset_, script_,
                     in_pieces_ ? gzip::FastestInflater() : gzip::FastestStreamInflater(), file_size_check_);
  replaced_at_restart_.clear();
  FileWriter writer(script_, log_, observer_, run_log_, in_use_question_, replaced_at_restart_);
  if (read_ahead_ && RunOnTwoThreads(reader, writer)) return;
  RunOnOneThread(reader, writer);
}

}  // namespace quill
