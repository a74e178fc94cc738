#include "base/stream.h"

#include <cstring>

#include "base/error.h"

namespace quill {

int64_t Stream::Size() {
  int64_t here = Position();
  int64_t end = Seek(0, SeekOrigin::kEnd);
  Seek(here, SeekOrigin::kBegin);
  return end;
}

void Stream::ReadBuffer(void* buffer, size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    size_t got = Read(out, count);
    if (got == 0) throw Error(msg::kStreamReadError);
    out += got;
    count -= got;
  }
}

void Stream::WriteBuffer(const void* buffer, size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  while (count > 0) {
    size_t put = Write(in, count);
    if (put == 0) throw Error(msg::kStreamWriteError);
    in += put;
    count -= put;
  }
}

void Stream::CopyFrom(Stream& source, int64_t count) {
  constexpr size_t kPiece = 32768;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kPiece]);
  while (count > 0) {
    size_t n = count < static_cast<int64_t>(kPiece) ? static_cast<size_t>(count) : kPiece;
    source.ReadBuffer(buffer.get(), n);
    WriteBuffer(buffer.get(), n);
    count -= static_cast<int64_t>(n);
  }
}

size_t MemoryStream::Read(void* buffer, size_t count) {
  if (position_ >= data_.size()) return 0;
  size_t n = data_.size() - position_;
  if (n > count) n = count;
  std::memcpy(buffer, data_.data() + position_, n);
  position_ += n;
  return n;
}

size_t MemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  if (position_ > data_.size()) data_.resize(position_);
  size_t overlap = data_.size() - position_;
  if (overlap > count) overlap = count;
  std::memcpy(data_.data() + position_, buffer, overlap);
  data_.append(static_cast<const char*>(buffer) + overlap, count - overlap);
  position_ += count;
  return count;
}

static int64_t Resolve(int64_t offset, SeekOrigin origin, int64_t position, int64_t size) {
  switch (origin) {
    case SeekOrigin::kBegin: return offset;
    case SeekOrigin::kCurrent: return position + offset;
    case SeekOrigin::kEnd: return size + offset;
  }
  return position;
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t target = Resolve(offset, origin, static_cast<int64_t>(position_), Size());
  if (target < 0) target = 0;
  position_ = static_cast<size_t>(target);
  return target;
}

BoundedReader::BoundedReader(Stream& base, int64_t length)
    : base_(base), start_(base.Position()), length_(length) {}

size_t BoundedReader::Read(void* buffer, size_t count) {
  int64_t left = length_ - position_;
  if (left <= 0) return 0;
  if (static_cast<int64_t>(count) > left) count = static_cast<size_t>(left);
  size_t got = base_.Read(buffer, count);
  position_ += static_cast<int64_t>(got);
  return got;
}

size_t BoundedReader::Write(const void*, size_t) { return 0; }

int64_t BoundedReader::Seek(int64_t offset, SeekOrigin origin) {
  int64_t target = Resolve(offset, origin, position_, length_);
  if (target < 0) target = 0;
  if (target != position_) base_.Seek(start_ + target, SeekOrigin::kBegin);
  position_ = target;
  return target;
}

size_t BoundedWriter::Write(const void* buffer, size_t count) {
  if (static_cast<int64_t>(count) > limit_ - written_) throw Error(message_);
  size_t put = base_.Write(buffer, count);
  written_ += static_cast<int64_t>(put);
  return put;
}

void WriteInt32LE(Stream& stream, int32_t value) {
  unsigned char b[4];
  PutUInt32LE(b, static_cast<uint32_t>(value));
  stream.WriteBuffer(b, 4);
}

int32_t ReadInt32LE(Stream& stream) {
  unsigned char b[4];
  stream.ReadBuffer(b, 4);
  return static_cast<int32_t>(GetUInt32LE(b));
}

}  // namespace quill
