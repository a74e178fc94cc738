#include "progress_bar.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>

#include "cli_common.h"

namespace quill::cli {

namespace {

constexpr int kWidth = 30;
constexpr auto kRedraw = std::chrono::milliseconds(100);

std::string Megabytes(int64_t bytes) { return fmt::format("{:.1f}", static_cast<double>(bytes) / 1e6); }

std::string Line(const std::string& verb, int64_t bytes, int64_t total_bytes, int64_t files, int64_t total_files) {
  // Bytes measure the work; a job of empty files advances by files.
  double done = total_bytes > 0   ? static_cast<double>(bytes) / static_cast<double>(total_bytes)
                : total_files > 0 ? static_cast<double>(files) / static_cast<double>(total_files)
                                  : 1.0;
  done = std::clamp(done, 0.0, 1.0);
  int filled = static_cast<int>(done * kWidth);
  return fmt::format("quill: {} [{}{}] {:3d}%  {} of {} MB, {} of {} files", verb, std::string(filled, '#'),
                     std::string(kWidth - filled, '.'), static_cast<int>(done * 100), Megabytes(bytes),
                     Megabytes(total_bytes), Grouped(files), Grouped(total_files));
}

}  // namespace

ProgressBar::ProgressBar(std::string verb, int64_t total_bytes, int64_t total_files)
    : verb_(std::move(verb)), total_bytes_(total_bytes), total_files_(total_files) {
  Draw();
}

ProgressBar::~ProgressBar() {
  Draw();
  fmt::print(stderr, "\n");
}

void ProgressBar::Advance(int64_t bytes, int64_t files) {
  bytes_ += bytes;
  files_ += files;
  if (std::chrono::steady_clock::now() - last_draw_ >= kRedraw) Draw();
}

void ProgressBar::Draw() {
  fmt::print(stderr, "\r{}", Line(verb_, bytes_, total_bytes_, files_, total_files_));
  std::fflush(stderr);
  last_draw_ = std::chrono::steady_clock::now();
}

}  // namespace quill::cli
