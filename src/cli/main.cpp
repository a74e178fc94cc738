// The quill tool: packs installers, looks inside them without running them,
// and installs them unattended into a host machine (on Windows: into this
// machine) and uninstalls them again.
//
// Exit codes: 0 success, 1 bad input (the system's message on stderr),
// 2 bad usage.
#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli_common.h"

int main(int argc, char** argv) {
  quill::platform::HandleInterrupts();
  CLI::App app{"quill: pack, inspect and install Quill installers"};
  app.set_version_flag("--version", "quill " QUILL_VERSION);
  app.require_subcommand(1);
  quill::cli::AddScriptCommands(app);
  quill::cli::AddNewCommand(app);
  quill::cli::AddPackCommand(app);
  quill::cli::AddInspectCommands(app);
  quill::cli::AddInstallCommands(app);
  quill::cli::AddUninstallCommand(app);
  try {
    std::vector<std::string> args = quill::cli::os::Arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(arg.data());
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : 2;
  } catch (const quill::cli::ExitStatus& status) {
    return status.code;
  } catch (const quill::Error& e) {
    std::string text;
    try {
      text = quill::cli::ToUtf8(e.message());
    } catch (...) {
      text = e.message();
    }
    fmt::print(stderr, "quill: {}\n", text);
    return 1;
  } catch (const std::exception& e) {
    fmt::print(stderr, "quill: {}\n", e.what());
    return 1;
  }
  return 0;
}
