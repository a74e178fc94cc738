// A progress bar on stderr for the long commands (pack, install): bytes and
// files done of the whole, redrawn in place at most ten times a second. The
// commands make one only when stderr is a terminal; a log or a pipe gets
// nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quill::cli {

class ProgressBar {
 public:
  // verb: what is being done ("packing"); totals of the whole job.
  ProgressBar(std::string verb, int64_t total_bytes, int64_t total_files);
  ~ProgressBar();  // draws the last state and ends the line
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Advance(int64_t bytes, int64_t files);

 private:
  void Draw();

  std::string verb_;
  int64_t total_bytes_, total_files_;
  int64_t bytes_ = 0, files_ = 0;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace quill::cli
