// quill uninstall: takes an install away again as its INSTALL.LOG lists it,
// from a host machine (on Windows: from this machine), with the same core
// as the uninstaller program.
#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include "base/error.h"
#include "cli_common.h"
#include "uninstall/installed_system.h"
#include "uninstall/removal.h"

namespace quill::cli {

namespace {

struct UninstallOptions {
  std::string log;
  std::string root = os::HasHostMachine() ? kDefaultMachineRoot : "";
  bool windows64 = false;
};

void RunUninstall(const UninstallOptions& o) {
  UseMachine(o.root, o.windows64);
  const InstalledSystem system = ReadInstalledSystem(ToGbk(o.log));
  const RemovalReport report = CarryOut(PlanRemoval(system));
  fmt::print("Uninstalled {} ({}){}\n", ToUtf8(system.system_name()), ToUtf8(system.log_path), os::MachineNote());
  PrintRemovalReport(report);
  if (!report.Complete()) {
    throw Error("the uninstall did not finish: " + IntToStr(report.Count(Outcome::kFailed)) +
                " item(s) could not be removed");
  }
}

}  // namespace

void PrintRemovalReport(const RemovalReport& report) {
  for (const RemovalItem& item : report.items) {
    const std::string reason = ReasonText(item);
    fmt::print("  {:<12} {}{}\n", OutcomeText(item.outcome), ToUtf8(item.path),
               reason.empty() ? "" : "  (" + reason + ")");
  }
  if (report.NeedsRestart()) fmt::print("Some files are in use: they go when the machine next starts.\n");
}

void AddUninstallCommand(CLI::App& app) {
  auto o = std::make_shared<UninstallOptions>();
  CLI::App* cmd = app.add_subcommand("uninstall", "Take an install away again, as its INSTALL.LOG lists it");
  cmd->add_option("LOG", o->log, "the log's Windows path, e.g. 'C:\\Program Files\\App\\INSTALL.LOG'")->required();
  AddRootOption(cmd, o->root);
  AddWindows64Option(cmd, o->windows64);
  cmd->callback([o] { RunUninstall(*o); });
}

}  // namespace quill::cli
