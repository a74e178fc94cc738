// The first install pass: writes the packaged files into their folders,
// reading the package strictly forward, block after block. A reader turns
// the package into pieces (read_ahead.h) and a writer makes the folders and
// files of them, on two threads when the system gives a second one.
#include "install/force_directories.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "format/gzip_member.h"
#include "format/payload.h"
#include "install/engine.h"
#include "install/read_ahead.h"
#include "platform/platform.h"
#include "script/system_macros.h"

namespace quill {

namespace {

// Makes dir and its missing parents by the rules of ForceDirectories. Every
// parent is a prefix of dir that ends at one of its delimiters, so one scan
// finds them all: the work grows with the depth, not with its square, and
// nothing recurses however deep the path.
bool MakeFolder(const std::string& dir) {
  std::vector<size_t> delimiters;  // '\\' and ':', never a trail byte
  for (size_t i = 0; i < dir.size(); i += gbk::CharLength(dir, i))
    if (dir[i] == '\\' || dir[i] == ':') delimiters.push_back(i);
  size_t below = delimiters.size();  // delimiters[below - 1] is the last one inside the text
  std::vector<size_t> missing;       // lengths of the folders to make, deepest first
  for (size_t length = dir.size();;) {
    if (length == 0) throw Error(msg::kUnableToCreateDirectory);
    while (below > 0 && delimiters[below - 1] >= length) --below;
    if (below > 0 && delimiters[below - 1] == length - 1 && dir[length - 1] == '\\') {
      --length;  // one trailing backslash goes
      --below;
    }
    if (length < 3 || platform::DirectoryExists(dir.substr(0, length))) break;
    // The parent keeps its delimiter ("C:\\" or "C:\\App\\"); a text that is
    // its own parent ("xyz:") has nothing above it to make.
    size_t parent = below > 0 ? delimiters[below - 1] + 1 : 0;
    if (parent == length) break;
    missing.push_back(length);
    length = parent;
  }
  // A folder that cannot be made ends the attempt quietly.
  for (size_t i = missing.size(); i-- > 0;)
    if (!platform::CreateDirectory(dir.substr(0, missing[i]))) return false;
  return true;
}

std::string InvalidStoredSize(int32_t size, const std::string& key) {
  return "Invalid stored size " + IntToStr(size) + " for " + key;
}

// A package cut short fails wherever the cut falls: in a block that is
// written, in one that is passed over, and inside a marker, where seeking
// alone would run past the end unnoticed and an empty last block would then
// "install". Checked before the block's folder or file is touched.
void RequireWholeBlock(Stream& package, int32_t stored_size) {
  if (package.Size() - package.Position() < payload::kMarkerSize + int64_t{stored_size})
    throw Error(msg::kStreamReadError);
}

// A raw block against its record's StoredMD5 (upper or lower case).
bool DigestDiffers(platform::Md5& md5, const std::string& stored_md5) {
  return !gbk::SameTextAscii(md5.FinalHex(), stored_md5);
}

// Inflates the member of one compressed block straight from the package. The
// view keeps the reader inside the block, and memory stays bounded whatever
// the block's size.
void InflateBlock(Stream& package, int32_t stored_size, Stream& target) {
  int64_t start = package.Position();
  BoundedReader block(package, stored_size);
  gzip::ReadMember(block, target);
  // Bytes behind the member inside the block are not part of the file.
  package.SetPosition(start + stored_size);
}

// Walks the package strictly forward, block after block, and turns it into
// pieces. Checks the reader can make alone are made here, in the order the
// records come, so each failure reaches the writer at the place where it
// would have stopped a single thread.
class BlockReader : public PieceSource {
 public:
  BlockReader(Stream& package, int64_t start, const TKPInstallerScriptFile& script)
      : package_(package), start_(start), script_(script) {}

  void Run(PieceChannel& out) override {
    package_.SetPosition(start_);
    for (int i = payload::kFirstBlockRecord; i < script_.FileCount(); ++i) {
      const TKPInstallFileRecord& record = script_.File(i);
      // A negative size would move the reader backwards into blocks already
      // read; nothing of this block is touched.
      if (record.StoredSize < 0) throw Error(InvalidStoredSize(record.StoredSize, record.Key));
      RequireWholeBlock(package_, record.StoredSize);
      if (record.Folder.empty()) {
        package_.Seek(payload::kMarkerSize + int64_t{record.StoredSize}, SeekOrigin::kCurrent);
        continue;
      }
      package_.Seek(payload::kMarkerSize, SeekOrigin::kCurrent);
      // The file goes to the writer with its first bytes, so that a small
      // file is one hand-over.
      FilePieces pieces(out, i);
      bool digest_differs = false;
      try {
        // A filter that cannot be read fails the writer at this very file
        // too, before whatever the reader would send next.
        if (script_.IsGroupFiltered(record.Group)) {
          pieces.Flush();
          package_.Seek(record.StoredSize, SeekOrigin::kCurrent);
          continue;
        }
        if (record.Compressed == 1) {
          InflateBlock(package_, record.StoredSize, pieces);
        } else {
          // Raw blocks that carry a digest are hashed by the two threads in
          // turn: hashing is most of their cost, and one thread hashes a
          // block while the other writes the one before.
          bool hash_here = !record.StoredMD5.empty() && hashed_++ % 2 == 0;
          digest_differs = pieces.ReadFrom(package_, record.StoredSize, hash_here ? &record.StoredMD5 : nullptr);
        }
      } catch (...) {
        // The writer gets what was read before the failure: the file to
        // make, and what was inflated before a bad trailer, as it would
        // with one thread.
        pieces.Flush();
        throw;
      }
      pieces.End(digest_differs);
    }
    out.Next().kind = Piece::kFinished;
    out.Send();
  }

 private:
  // The pieces of one file, filled from what the inflater or the copy
  // writes.
  class FilePieces final : public Stream {
   public:
    FilePieces(PieceChannel& out, int record) : out_(out) { Open(true, record); }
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
    // A raw block is read straight into the pieces, and checked against
    // `digest` on the way where one is given: true when it differs.
    bool ReadFrom(Stream& package, int64_t count, const std::string* digest) {
      std::unique_ptr<platform::Md5> md5;
      if (digest) {
        md5 = platform::CreateMd5();
        piece_->reader_hashes = true;  // still the file's first piece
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
      if (!piece_) return;
      piece_ = nullptr;
      out_.Send();
    }
    void End(bool digest_differs = false) {
      if (!piece_) Open(false, 0);
      piece_->ends = true;
      piece_->digest_differs = digest_differs;
      Flush();
    }

   private:
    // The rest of the current piece, never empty: a full piece is sent.
    unsigned char* Room(size_t* size) {
      if (!piece_) Open(false, 0);
      if (!piece_->bytes) piece_->bytes.reset(new unsigned char[Piece::kCapacity]);
      *size = Piece::kCapacity - piece_->size;
      return piece_->bytes.get() + piece_->size;
    }
    void Filled(size_t count) {
      piece_->size += count;
      if (piece_->size == Piece::kCapacity) Flush();
    }

    void Open(bool begins, int record) {
      piece_ = &out_.Next();
      piece_->kind = Piece::kFile;
      piece_->begins = begins;
      piece_->ends = false;
      piece_->reader_hashes = false;
      piece_->record = record;
      piece_->size = 0;
    }

    PieceChannel& out_;
    Piece* piece_ = nullptr;
  };

  Stream& package_;
  int64_t start_;
  const TKPInstallerScriptFile& script_;
  unsigned hashed_ = 0;  // raw blocks with a digest so far
};

// Makes the folders and files and writes and logs them, in record order.
class FileWriter : public PieceSink {
 public:
  FileWriter(const TKPInstallerScriptFile& script, TKPInstallLog& log, ExtractObserver* observer)
      : script_(script), log_(log), observer_(observer) {}

  void Take(Piece& piece) override {
    if (piece.kind != Piece::kFile) return;  // kFinished
    if (piece.begins) BeginFile(piece.record, piece.reader_hashes);
    if (piece.size) {
      // Every other raw block with a digest is hashed here, the others by
      // the reader as it reads them.
      if (md5_) md5_->Update(piece.bytes.get(), piece.size);
      target_->WriteBuffer(piece.bytes.get(), piece.size);
    }
    if (piece.ends) EndFile(piece.digest_differs);
  }

 private:
  void BeginFile(int record, bool reader_hashes) {
    record_ = &script_.File(record);
    std::string folder = ExpandSystemMacros(script_.ExpandPathMacros(record_->Folder));
    if (!platform::DirectoryExists(folder)) ForceDirectories(folder);
    target_path_ = folder + "\\" + record_->TargetName;
    if (script_.IsGroupFiltered(record_->Group)) return;
    // Deleting answers for itself whether a file was there (a missing file
    // or a folder is refused and nothing changes), and a path is looked up
    // once less for every file.
    platform::DeleteFile(target_path_);
    target_ = platform::CreateFileExclusive(target_path_);
    // A raw block whose record carries a StoredMD5 is checked against it as
    // it is written (an empty one is not checked: the field is optional for
    // a package), here or by the reader.
    md5_.reset();
    if (record_->Compressed != 1 && !record_->StoredMD5.empty() && !reader_hashes) md5_ = platform::CreateMd5();
  }

  void EndFile(bool digest_differs) {
    if (md5_) digest_differs = DigestDiffers(*md5_, record_->StoredMD5);
    if (digest_differs)
      throw Error("The file " + target_path_ + " does not match its MD5 digest: the installer is damaged");
    if (record_->Group != 1) log_.AddFile(target_path_);
    target_.reset();
    if (observer_) observer_->BytesWritten(record_->StoredSize);
  }

  const TKPInstallerScriptFile& script_;
  TKPInstallLog& log_;
  ExtractObserver* observer_;
  const TKPInstallFileRecord* record_ = nullptr;
  std::string target_path_;
  std::unique_ptr<Stream> target_;
  std::unique_ptr<platform::Md5> md5_;
};

}  // namespace

void ForceDirectories(const std::string& dir) { MakeFolder(dir); }

void TKPInstallerUnPak::ExtractFiles() {
  if (package_.empty() || !package_stream_) return;
  BlockReader reader(*package_stream_, offset_ex_, script_);
  FileWriter writer(script_, log_, observer_);
  if (read_ahead_ && RunOnTwoThreads(reader, writer)) return;
  RunOnOneThread(reader, writer);
}

}  // namespace quill
