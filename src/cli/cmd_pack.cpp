// quill pack: builds an installer from a package folder.
#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <filesystem>

#include "base/error.h"
#include "cli_common.h"
#include "pack/script_checks.h"
#include "pack/packer.h"
#include "pack/source_files.h"
#include "progress_bar.h"

namespace quill::cli {

namespace {

using pack::PackOptions;

// The progress bar of a run on a terminal.
class PackBar : public pack::PackProgress {
 public:
  void Begin(int64_t total_bytes, int64_t total_files) override {
    bar_ = std::make_unique<ProgressBar>("packing", total_bytes, total_files);
  }
  void Advance(int64_t bytes, int64_t files) override { bar_->Advance(bytes, files); }
  void End() override { bar_.reset(); }

 private:
  std::unique_ptr<ProgressBar> bar_;
};

struct PackCommand {
  PackOptions options;
  bool strict = false;
  TextEncoding encoding = TextEncoding::kAuto;
  pack::VersionInfo version_options;  // the fields given as options
};

// setup.ini as the installer will read it: GBK, every value whole.
void LoadSetupIni(PackCommand& c, InstallScript& script, std::vector<std::string>& warnings) {
  const std::string setup_ini = Utf8Path(LocalPath(c.options.dir) / "setup.ini");
  std::string text = ReadScriptText(setup_ini, c.encoding);
  pack::CheckSetupText(text, warnings);
  // An option overrides its line of [VersionInfo].
  c.options.version = pack::ReadVersionSection(text, warnings);
  for (const pack::VersionField& field : pack::VersionFields())
    if (!(c.version_options.*field.text).empty()) c.options.version.*field.text = c.version_options.*field.text;
  MemoryStream stream(std::move(text));
  script.Load(stream, false);
  pack::CheckRecords(script);
}

void RunPack(PackCommand& c) {
  UseMachine("");
  InstallScript script;
  std::vector<std::string> warnings;
  LoadSetupIni(c, script, warnings);
  for (std::string& warning : pack::CheckScript(script)) warnings.push_back(std::move(warning));
  for (std::string& warning : pack::CheckSources(script, c.options.dir)) warnings.push_back(std::move(warning));
  if (c.options.uninstaller.empty() && pack::NamesUninstaller(script)) {
    c.options.uninstaller = FindBuiltProgram("quill-uninst.exe");
    if (c.options.uninstaller.empty())
      fmt::print(stderr,
                 "quill: no Windows uninstaller was found (quill-uninst.exe); the package carries a "
                 "placeholder in its place that does not run on Windows\n");
  }
  for (std::string& warning : pack::CheckEstimatedSize(script, c.options.dir, c.options.uninstaller))
    warnings.push_back(std::move(warning));
  for (const std::string& warning : warnings)
    fmt::print(stderr, "quill: {}: {}\n", c.strict ? "error" : "warning", warning);
  if (c.strict && !warnings.empty()) throw ExitStatus{1};
  if (c.options.stub.empty()) {
    c.options.stub = FindBuiltProgram("quill-stub.exe");
    if (c.options.stub.empty())
      fmt::print(stderr,
                 "quill: no Windows stub was found (quill-stub.exe); the installer carries a "
                 "placeholder stub of 364544 bytes and does not run on Windows\n");
  }
  if (!c.options.sign.command.empty()) c.options.sign.run = os::RunProgram;
  PackBar bar;
  if (os::StderrIsTerminal()) c.options.progress = &bar;
  pack::Pack(c.options, script);
}

}  // namespace

void AddPackCommand(CLI::App& app) {
  auto c = std::make_shared<PackCommand>();
  CLI::App* cmd = app.add_subcommand("pack", "Pack DIR (setup.ini and its files) into an installer");
  CheckExistingDirectory(
      cmd->add_option("DIR", c->options.dir, "folder with setup.ini and the files it names")->required());
  cmd->add_option("-o,--output", c->options.output, "the installer to write")->required();
  CheckExistingFile(cmd->add_option("--stub", c->options.stub, "the installer stub (at most 364544 bytes)"));
  CheckExistingFile(cmd->add_option("--uninstaller", c->options.uninstaller,
                                    "the uninstaller packed for the StoredName <uninstaller>"));
  cmd->add_flag("--strict", c->strict, "treat warnings as errors");
  cmd->add_option("-j,--threads", c->options.threads, "compressing threads (default: one per core)")
      ->check(CLI::PositiveNumber);
  AddEncodingOption(cmd, c->encoding);
  CheckExistingFile(cmd->add_option("--icon", c->options.icon,
                                    "the application's icon (.ico, every image) for the installer and the uninstaller"));
  for (const pack::VersionField& field : pack::VersionFields())
    cmd->add_option(field.option, c->version_options.*field.text,
                    fmt::format("version information: {} (overrides its line in [VersionInfo])", field.key));
  cmd->add_option("--sign", c->options.sign.command,
                  "the signing command, run on the uninstaller before it is packed and on the installer "
                  "({in}: the file, {out}: the file to write; without {in} the file's path is added last)");
  cmd->callback([c] { RunPack(*c); });
}

}  // namespace quill::cli
