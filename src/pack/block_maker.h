// The packer's blocks, made on several threads. Every file is cut into
// pieces of gzip::kPieceSize; the pieces of all files are the units of work,
// so a large file keeps every thread busy as well as many small ones do. A
// compressed file's pieces are deflated independently and joined into one
// member (format/gzip_pieces.h), which is why the blocks are the same bytes
// whatever the number of threads. A file of one piece is one plain member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quill::pack {

struct BlockSource {
  std::string path;  // UTF-8
  bool compress = false;
};

// What the file record of a block gets.
struct BlockDigest {
  int64_t file_size = 0;
  int64_t stored_size = 0;
  std::string file_md5;    // 32 upper-case hex digits
  std::string stored_md5;
};

// Receives the blocks strictly in order: BeginBlock, the block's bytes in one
// or more Writes, EndBlock. A member in pieces begins with a header that
// lists its pieces' lengths: room for it is written first, and the header
// itself once the pieces are all there, over the block's first bytes.
class BlockSink {
 public:
  virtual ~BlockSink() = default;
  virtual void BeginBlock(size_t index) = 0;
  virtual void Write(const std::string& bytes) = 0;
  virtual void WriteOverStart(const std::string& bytes) = 0;
  // The MD5 of the block's bytes as they now stand, read back.
  virtual std::string BlockMd5() = 0;
  virtual void EndBlock(size_t index, const BlockDigest& digest) = 0;
};

// Makes the blocks of `sources` on up to `threads` threads. Pieces are made at
// most two per thread ahead of the sink, so memory stays bounded by the
// threads, not by the files. A thread the system refuses only makes the
// work slower: with none at all the pieces are made on the calling thread.
// The first failure (a file that cannot be read, a file or block of 2 GiB)
// is raised after the blocks before it went to the sink.
void MakeBlocks(const std::vector<BlockSource>& sources, unsigned threads, BlockSink& sink);

}  // namespace quill::pack
