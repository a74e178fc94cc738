#include "format/payload.h"

#include "base/error.h"

namespace quill::payload {

int32_t ReadScriptLength(Stream& package, int64_t start) {
  package.SetPosition(start + kMarkerSize);
  return ReadInt32LE(package);
}

int32_t FirstBlockOffset(int64_t start, int32_t script_length) {
  return static_cast<int32_t>(start + kHeaderSize + script_length);
}

std::string ReadScriptBlock(Stream& package, int32_t script_length) {
  if (script_length < 0) throw Error("Invalid script length " + IntToStr(script_length));
  if (package.Size() - package.Position() < script_length) throw Error(msg::kStreamReadError);
  std::string block(static_cast<size_t>(script_length), '\0');
  package.ReadBuffer(block.data(), block.size());
  return block;
}

BlockWalk::BlockWalk(Stream& package, int64_t first_block)
    : package_(package), size_(package.Size()), next_(first_block) {}

BlockState BlockWalk::Check(int32_t stored_size) const {
  if (stored_size < 0) return BlockState::kNegativeSize;
  if (size_ - next_ < BlockPartSize(stored_size)) return BlockState::kCutShort;
  return BlockState::kWhole;
}

void BlockWalk::Require(int32_t stored_size, const std::string& key) const {
  switch (Check(stored_size)) {
    case BlockState::kWhole:
      return;
    case BlockState::kNegativeSize:
      throw Error("Invalid stored size " + IntToStr(stored_size) + " for " + key);
    case BlockState::kCutShort:
      throw Error(msg::kStreamReadError);
  }
}

int64_t BlockWalk::Enter(int32_t stored_size, const std::string& key) {
  Require(stored_size, key);
  int64_t data = next_ + kMarkerSize;
  package_.SetPosition(data);
  next_ = data + stored_size;
  return data;
}

void BlockWalk::Skip(int32_t stored_size, const std::string& key) {
  Require(stored_size, key);
  next_ += BlockPartSize(stored_size);
}

std::string Header(int32_t script_length) {
  std::string header(kMarker, kMarkerSize);
  unsigned char length[4];
  PutUInt32LE(length, static_cast<uint32_t>(script_length));
  header.append(reinterpret_cast<const char*>(length), 4);
  return header;
}

}  // namespace quill::payload
