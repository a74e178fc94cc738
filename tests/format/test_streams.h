// Streams and data makers shared by the gzip tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "base/stream.h"

namespace quill::gzip::testing {

// An input that hands out at most `piece` bytes per Read and allows only
// relative seeks, like a pipe-fed or bounded package view would.
class ChunkyReader : public Stream {
 public:
  ChunkyReader(std::string data, size_t piece) : data_(std::move(data)), piece_(piece) {}

  size_t Read(void* buffer, size_t count) override {
    size_t left = data_.size() - position_;
    size_t n = std::min({count, piece_, left});
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return n;
  }
  size_t Write(const void*, size_t) override { return 0; }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    if (origin != SeekOrigin::kCurrent) ADD_FAILURE() << "only relative seeks are allowed";
    int64_t target = static_cast<int64_t>(position_) + offset;
    EXPECT_GE(target, 0);
    EXPECT_LE(target, static_cast<int64_t>(data_.size()));
    position_ = static_cast<size_t>(target);
    return target;
  }

 private:
  std::string data_;
  size_t piece_;
  size_t position_ = 0;
};

inline std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// Text-like data that deflates well but not trivially.
inline std::string CompressibleBytes(size_t size, unsigned seed) {
  static const char* const kWords[] = {"install ", "folder ", "%PDEST%\\", "shortcut ",
                                       "registry ", "group=1,", "\r\n", "data "};
  std::mt19937 gen(seed);
  std::string s;
  s.reserve(size + 16);
  while (s.size() < size) s += kWords[gen() % 8];
  s.resize(size);
  return s;
}

inline std::string Bytes(std::initializer_list<unsigned> bytes) {
  std::string s;
  for (unsigned b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

}  // namespace quill::gzip::testing
