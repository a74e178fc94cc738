// The installer engine (unit rqUnPak): holds the open package, owns the install
// script read from it and the install log that the install fills, and runs the
// install passes in their fixed order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/stream.h"
#include "install/install_log.h"
#include "script/install_script.h"

namespace quill {

// Stored only; the engine never calls it.
using TKPInstallUnPakCallBack =
    std::function<void(const std::string& State, const std::string& Period, int32_t Cur, int32_t Max)>;

// Watches the extraction's progress (the quill tool's progress line). Not part
// of the installer's behaviour: the stub sets none.
class ExtractObserver {
 public:
  virtual ~ExtractObserver() = default;
  virtual void BytesWritten(int64_t count) = 0;
};

class TKPInstallerUnPak {
 public:
  TKPInstallerUnPak();
  ~TKPInstallerUnPak();
  TKPInstallerUnPak(const TKPInstallerUnPak&) = delete;
  TKPInstallerUnPak& operator=(const TKPInstallerUnPak&) = delete;

  const std::string& Package() const { return package_; }
  void SetPackage(std::string package) { package_ = std::move(package); }
  int32_t Offset() const { return offset_; }
  void SetOffset(int32_t offset) { offset_ = offset; }
  TKPInstallerScriptFile& Script() { return script_; }
  const TKPInstallerScriptFile& Script() const { return script_; }
  TKPInstallLog& Log() { return log_; }
  const TKPInstallLog& Log() const { return log_; }
  int32_t OffsetEx() const { return offset_ex_; }
  const TKPInstallUnPakCallBack& CallBack() const { return callback_; }
  void SetCallBack(TKPInstallUnPakCallBack callback) { callback_ = std::move(callback); }
  void SetExtractObserver(ExtractObserver* observer) { observer_ = observer; }
  // On (the default), the file pass reads and inflates the package on a
  // second thread while this one writes; off, one thread does both. The
  // files, INSTALL.LOG and every failure are the same either way.
  void SetReadAhead(bool on) { read_ahead_ = on; }

  bool IsPackageOpen() const { return package_stream_ != nullptr; }

  void OpenPackage();
  void LoadScript();
  void Install();
  void RunFinishCommands();
  void ClosePackage();

  // The passes, in the order Install runs them.
  void ExtractFiles();      // extract_files.cpp
  void CreateShortCuts();   // shortcuts.cpp
  void WriteRegistry();     // registry_values.cpp
  void RunInstallCommands();
  void RunCommands(int32_t phase);  // run_commands.cpp

 private:
  TKPInstallerScriptFile script_;
  TKPInstallLog log_;
  int32_t offset_ = 0;
  std::string package_;
  int32_t offset_ex_ = 0;
  std::unique_ptr<Stream> package_stream_;
  TKPInstallUnPakCallBack callback_;
  ExtractObserver* observer_ = nullptr;
  bool read_ahead_ = true;
};

}  // namespace quill
