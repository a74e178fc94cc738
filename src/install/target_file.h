// The file the file pass writes one record's bytes into, made over whatever
// is at its path. A file there that another program holds open is asked
// about (InUseQuestion): tried again; or the new file is written beside it
// under a name of its own in the same folder, and the system puts it in the
// old one's place at the next start; or the install fails with "Cannot
// create file %s", as over any file that cannot be created.
#pragma once

#include <memory>
#include <string>

#include "base/stream.h"
#include "install/engine.h"
#include "install/run_log.h"

namespace quill {

class TargetFile {
 public:
  TargetFile() = default;
  // A file beside one in use that was never closed (the install failed while
  // it was written) is deleted: the old file stays after the restart.
  ~TargetFile();
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  // Deletes what is at `path`, then creates it new and empty, opened for
  // reading and writing and shared with nobody. Raises "Cannot create file
  // %s". `question` nullptr: a file in use is replaced at the next start,
  // and when the system refuses that, the install fails with the reason.
  void Open(const std::string& path, InUseQuestion* question, RunLog* run_log);
  Stream& stream() { return *stream_; }
  // Closes the file once every byte is in. True when it takes its path's
  // place only at the next start; the run log then says so, where it waits
  // and why.
  bool Close(RunLog* run_log);

 private:
  bool OpenBeside(const std::string& path);

  std::string path_;
  std::unique_ptr<Stream> stream_;
  std::string beside_;   // where the bytes go while the file at path_ is in use
  std::string holders_;  // who holds it, "" when the system cannot tell
  bool closed_ = false;
};

}  // namespace quill
