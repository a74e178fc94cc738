// The installer engine: holds the open package, owns the install script read
// from it and the install log that the install fills, and runs the install
// passes in their fixed order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/stream.h"
#include "install/install_log.h"
#include "install/run_log.h"
#include "script/install_script.h"

namespace quill {

// Watches the file pass's progress (the quill tool's progress line). Not
// part of the installer's behaviour: the stub sets none.
class ExtractObserver {
 public:
  virtual ~ExtractObserver() = default;
  virtual void BytesWritten(int64_t count) = 0;
};

// What the file pass does with a file that it cannot replace because
// another program holds it open.
enum class InUseAnswer {
  kRetry,      // try again (the user has closed the program)
  kAtRestart,  // write the new file beside it, to take its place at the next start
  kCancel,     // the install fails, as over any file that cannot be created
};

// Asks what to do about a file in use (the wizard asks its user).
class InUseQuestion {
 public:
  virtual ~InUseQuestion() = default;
  // `holders` names the programs holding `path`, "" when the system cannot
  // tell. With `at_restart_refused` the system has refused to replace the
  // file at the next start (that needs administrator rights on Windows), and
  // kAtRestart is no answer.
  virtual InUseAnswer Ask(const std::string& path, const std::string& holders, bool at_restart_refused) = 0;
};

// A command record's Phase: when the command runs.
enum class CommandPhase : int32_t {
  kInstall = 0,  // the last install pass, behind the wait window
  kFinish = 1,   // after INSTALL.LOG is saved and the user was told
};

class InstallEngine {
 public:
  InstallEngine();
  ~InstallEngine();
  InstallEngine(const InstallEngine&) = delete;
  InstallEngine& operator=(const InstallEngine&) = delete;

  // The installer file (GBK) and where its payload starts inside it.
  const std::string& package_path() const { return package_path_; }
  void set_package_path(std::string path) { package_path_ = std::move(path); }
  int32_t payload_offset() const { return payload_offset_; }
  void set_payload_offset(int32_t offset) { payload_offset_ = offset; }
  // Where the first file block lies, known once the script's length is read.
  int32_t first_block_offset() const { return first_block_offset_; }

  InstallScript& script() { return script_; }
  const InstallScript& script() const { return script_; }
  InstallLog& log() { return log_; }
  const InstallLog& log() const { return log_; }

  void set_extract_observer(ExtractObserver* observer) { observer_ = observer; }
  // Where the passes write down each step (/LOG=); nullptr: nowhere.
  RunLog* run_log() const { return run_log_; }
  void set_run_log(RunLog* log) { run_log_ = log; }
  // Who answers for a file in use; nullptr (the default, for installs
  // without a user): it is replaced at the next start, and the install fails
  // when that cannot be arranged.
  void set_in_use_question(InUseQuestion* question) { in_use_question_ = question; }
  // The files the install replaces only at the next start of the machine:
  // a restart is needed to complete it.
  const std::vector<std::string>& replaced_at_restart() const { return replaced_at_restart_; }
  // On (the default), the file pass reads and inflates the package on a
  // second thread while this one writes; off, one thread does both. The
  // files, INSTALL.LOG and every failure are the same either way.
  void set_read_ahead(bool on) { read_ahead_ = on; }
  // On, a compressed block that inflates to more than its record's FileSize
  // stops the install, naming the record: the quill tool installs packages
  // from anywhere. Off (the installer's way), FileSize plays no part.
  void set_file_size_check(bool on) { file_size_check_ = on; }
  // On (the default), compressed blocks are read whole, or in pieces on
  // every processor; off, each one streams through one decoder on the
  // reading thread. For comparing the two: the outcome is the same.
  void set_inflate_in_pieces(bool on) { in_pieces_ = on; }

  bool is_package_open() const { return package_ != nullptr; }

  void OpenPackage();
  void LoadScript();
  // The four passes in their order; nothing happens without an open package.
  void InstallPackage();
  void ClosePackage();

  // The passes, in the order InstallPackage runs them.
  void WriteFiles();           // write_files.cpp
  void MakeLinks();            // links.cpp
  void WriteRegistryValues();  // registry_values.cpp
  void RunCommands(CommandPhase phase);  // run_commands.cpp

 private:
  InstallScript script_;
  InstallLog log_;
  int32_t payload_offset_ = 0;
  std::string package_path_;
  int32_t first_block_offset_ = 0;
  std::unique_ptr<Stream> package_;
  ExtractObserver* observer_ = nullptr;
  RunLog* run_log_ = nullptr;
  InUseQuestion* in_use_question_ = nullptr;
  std::vector<std::string> replaced_at_restart_;
  bool read_ahead_ = true;
  bool file_size_check_ = false;
  bool in_pieces_ = true;
};

}  // namespace quill
