// Byte streams: the one I/O abstraction of the core. Files come from the
// platform (platform/platform.h); memory streams and bounded views live here.
//
// Read() and Write() may move fewer bytes than asked (end of data, full disk);
// ReadBuffer() and WriteBuffer() move all or raise "Stream read error" /
// "Stream write error", as the file layer of the installer does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quill {

enum class SeekOrigin { kBegin, kCurrent, kEnd };

class Stream {
 public:
  virtual ~Stream() = default;
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  virtual size_t Read(void* buffer, size_t count) = 0;
  virtual size_t Write(const void* buffer, size_t count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual int64_t Size();

  int64_t Position() { return Seek(0, SeekOrigin::kCurrent); }
  void SetPosition(int64_t position) { Seek(position, SeekOrigin::kBegin); }

  void ReadBuffer(void* buffer, size_t count);
  void WriteBuffer(const void* buffer, size_t count);
  // Copies exactly count bytes from source's position into this stream, in
  // pieces of 32 KiB; raises "Stream read error" when source ends first.
  void CopyFrom(Stream& source, int64_t count);
};

// A growable in-memory stream.
class MemoryStream : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::string bytes) : data_(std::move(bytes)) {}

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }

  const std::string& Data() const { return data_; }
  std::string TakeData() { position_ = 0; return std::move(data_); }

 private:
  std::string data_;
  size_t position_ = 0;
};

// A read-only window of `length` bytes of another stream starting at its
// current position. Reads past the window's end return fewer bytes, so a
// reader handed this view can never run into the next block of a package.
class BoundedReader : public Stream {
 public:
  BoundedReader(Stream& base, int64_t length);

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override { return length_; }

 private:
  Stream& base_;
  int64_t start_;
  int64_t length_;
  int64_t position_ = 0;
};

// A write-only view of another stream that takes at most `limit` bytes in
// all: a write that would go beyond raises `message` and puts none of its
// bytes. A package from anywhere may claim a small size for a member that
// inflates without end.
class BoundedWriter : public Stream {
 public:
  BoundedWriter(Stream& base, int64_t limit, std::string message)
      : base_(base), limit_(limit), message_(std::move(message)) {}

  size_t Read(void*, size_t) override { return 0; }
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override { return base_.Seek(offset, origin); }

 private:
  Stream& base_;
  int64_t limit_;
  std::string message_;
  int64_t written_ = 0;
};

// Little-endian integers, field by field (never a struct copied off disk).
void WriteInt32LE(Stream& stream, int32_t value);
int32_t ReadInt32LE(Stream& stream);  // raises "Stream read error" when short
inline void PutUInt32LE(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}
inline uint32_t GetUInt32LE(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t GetUInt16LE(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace quill
