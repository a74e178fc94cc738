// The uninstaller (quill-uninst.exe): packed into group 1 of an install, it
// reads the INSTALL.LOG beside its own program and takes away what the log
// lists, after one question (Chinese, with the system's name), behind the
// wait window, and says at the end what went and what stayed.
//
//   quill-uninst.exe        asks, uninstalls, tells
//   quill-uninst.exe /S     no question, no window, no message (also /SILENT,
//                           /VERYSILENT)
//   /SUPPRESSMSGBOXES       the question answered yes and the closing message
//                           taken as read, unseen
//   /LOG=<file>             an account of the run (install/run_log.h)
//   /LANG=zh, /LANG=en      the language of its windows (otherwise the one
//                           the publisher fixed, else the user's: Chinese for
//                           a Chinese Windows, English for any other)
//   /LEFTOVERS <list> <folder>...  for an installer that upgrades an install:
//                           takes away what the list names, keeps the
//                           folders (ui/wizard/leftover_removal.h)
// Exit code: 0 when all is gone, 3010 when something goes only at the next
// start, 1 when the log is missing, damaged or foreign or something could not
// be removed, 2 when the user said no.
#include <string>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "install/command_switches.h"
#include "install/fixed_language.h"
#include "install/run_log.h"
#include "platform/platform.h"
#include "platform/win32/win.h"
#include "ui/controls/language.h"
#include "ui/controls/message_box.h"
#include "ui/controls/program_start.h"
#include "ui/uninstaller/self_removal.h"
#include "ui/uninstaller/uninstaller_texts.h"
#include "ui/wizard/leftover_removal.h"
#include "ui/wizard/wait_window.h"
#include "uninstall/installed_system.h"
#include "uninstall/removal.h"
#include "uninstall/upgrade.h"

namespace quill {
namespace {

// The language the publisher fixed, written over the two blanks by the
// packer into the copy it packs (install/fixed_language.h). Volatile: read
// as the file holds it, never folded into the blanks it is built with.
extern "C" const volatile char quill_fixed_language[] = QUILL_FIXED_LANGUAGE_MARKER "  ";

std::string FixedLanguage() {
  const size_t at = sizeof(QUILL_FIXED_LANGUAGE_MARKER) - 1;
  return std::string{quill_fixed_language[at], quill_fixed_language[at + 1]};
}

// The closing message names at most this many items of a kind; the rest is
// summed up.
constexpr size_t kListedItems = 10;

namespace T = uninstaller_text;

std::string Caption(const std::string& system_name) {
  const std::string caption = ui::Say(T::kCaption, system_name);
  // Without a name: no blank in front.
  return system_name.empty() && caption[0] == ' ' ? caption.substr(1) : caption;
}

int Box(const std::string& text, const std::string& caption, UINT flags) {
  return ui::ShowMessageBox(text, caption, flags | MB_SETFOREGROUND);
}

// The items of one outcome as lines, for the closing message.
std::string Lines(const RemovalReport& report, Outcome outcome, KeptBecause because) {
  std::string text;
  size_t count = 0;
  for (const RemovalItem& item : report.items) {
    if (item.outcome != outcome || (because != KeptBecause::kNone && item.because != because)) continue;
    if (++count <= kListedItems) text += "\r\n    " + item.path;
  }
  if (count > kListedItems) text += "\r\n    " + ui::Say(T::kMoreItems, IntToStr(static_cast<long long>(count)));
  return text;
}

std::string ClosingText(const std::string& system_name, const RemovalReport& report) {
  std::string text;
  if (report.Complete()) {
    text = ui::Say(T::kRemoved, system_name);
  } else {
    text = ui::Say(T::kNotAllRemoved, system_name) + Lines(report, Outcome::kFailed, KeptBecause::kNone) + "\r\n\r\n" +
           ui::Say(T::kCloseAndRetry);
  }
  if (report.NeedsRestart()) {
    text += "\r\n\r\n" + ui::Say(T::kAtRestart) +
            Lines(report, Outcome::kAtRestart, KeptBecause::kNone);
  }
  if (report.Count(Outcome::kKept) > 0) {
    const std::string kept = Lines(report, Outcome::kKept, KeptBecause::kNotEmpty);
    if (!kept.empty()) text += "\r\n\r\n" + ui::Say(T::kKeptFolders) + kept;
  }
  return text;
}

// The long form of a path: started by its short name (C:\PROGRA~1\...), the
// uninstaller still finds its log under the names the log holds.
std::string LongPath(const std::string& path) {
  const win32::WideText wide = win32::Widen(path);
  const DWORD n = GetLongPathNameW(wide.c_str(), nullptr, 0);
  if (n == 0) return path;
  std::vector<wchar_t> buffer(n + 1, L'\0');
  const DWORD m = GetLongPathNameW(wide.c_str(), buffer.data(), n + 1);
  return m == 0 || m > n ? path : win32::Narrow(buffer.data(), static_cast<int>(m));
}

int Uninstall(bool silent, RunLog* run_log) {
  const std::string self = LongPath(ui::OwnExecutable());
  const std::string log_path = gbk::ExtractFilePath(self) + "INSTALL.LOG";
  LogStep(run_log, "Install log", {log_path});
  InstalledSystem system;
  try {
    system = ReadInstalledSystem(log_path);
  } catch (const Error& e) {
    LogStep(run_log, "Error", {e.message()});
    if (!silent) Box(ui::Say(T::kNothingRemoved) + "\r\n\r\n" + e.message(), Caption(""), MB_OK | MB_ICONERROR);
    return kExitFailed;
  }
  const std::string& system_name = system.system_name();
  LogStep(run_log, "Uninstall", {system_name});
  if (!silent) {
    const std::string question = ui::Say(T::kQuestion, system_name);
    if (Box(question, Caption(system_name), MB_YESNO | MB_ICONQUESTION) != IDYES) return kExitCancelled;
  }

  const RemovalPlan plan = PlanRemoval(system, self);
  RemovalReport report;
  if (silent) {
    report = CarryOut(plan);
  } else {
    const bool ran = WaitWindow::RunJob(ui::Say(T::kUninstalling, system_name),
                                        [&] { report = CarryOut(plan); });
    if (!ran) return kExitFailed;  // the worker has shown why
  }
  LogReport(run_log, report);
  if (!report.left_to_copy.empty() && !ui::StartFinishingCopy(report.left_to_copy)) {
    // No copy could be started: what it would have removed goes at the
    // next start instead, the program first.
    for (const std::string& path : report.left_to_copy) platform::DeleteAtRestart(path);
  }
  if (!silent) Box(ClosingText(system_name, report), Caption(system_name), MB_OK | MB_ICONINFORMATION);
  if (!report.Complete()) return kExitFailed;
  return report.NeedsRestart() ? kExitRestartNeeded : kExitDone;
}

// An installer's request to take an earlier install's leftovers away:
// no window, no question; the steps into the installer's file.
int RemoveLeftovers(const CommandSwitches& switches) {
  const std::vector<std::string_view>& words = switches.words;
  Leftovers leftovers;
  std::unique_ptr<RunLog> run_log;
  try {
    if (words.size() < 2) return kExitFailed;
    std::unique_ptr<Stream> list = platform::OpenFileShared(std::string(words[1]));
    leftovers.items.Load(*list, false);
    run_log = ui::CreateRunLog(switches);
  } catch (const Error&) {
    return kExitFailed;
  }
  for (size_t i = 2; i < words.size(); ++i) leftovers.kept_folders.emplace_back(words[i]);
  switch (RemoveLeftoversHere(leftovers, run_log.get())) {
    case LeftoversGone::kAll: return kExitDone;
    case LeftoversGone::kAtRestart: return kExitRestartNeeded;
    case LeftoversGone::kNotAll: break;
  }
  return kExitFailed;
}

// The run, with its account when /LOG= asks for one. A log that cannot be
// made ends the run before anything is removed.
int Run(const CommandSwitches& switches) {
  std::unique_ptr<RunLog> run_log;
  try {
    run_log = ui::CreateRunLog(switches);
  } catch (const Error& e) {
    if (!switches.silent) Box(e.message(), Caption(""), MB_OK | MB_ICONERROR);
    return kExitFailed;
  }
  int code = kExitFailed;
  try {
    code = Uninstall(switches.silent, run_log.get());
  } catch (const std::exception& e) {
    LogStep(run_log.get(), "Error", {e.what()});
    if (!switches.silent) Box(e.what(), Caption(""), MB_OK | MB_ICONERROR);
  }
  if (run_log) run_log->ExitCode(code);
  return code;
}

}  // namespace
}  // namespace quill

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  quill::ui::RestrictDllSearch();
  const std::string line = quill::ui::CommandLineText();
  const quill::CommandSwitches switches = quill::ParseCommandSwitches(line);
  quill::ui::ChooseLanguage(switches.words);
  quill::ui::TakeFixedLanguage(quill::FixedLanguage());
  if (!switches.words.empty() && switches.words[0] == quill::ui::kFinishSwitch) {
    return quill::ui::RunFinishingCopy(switches.words);
  }
  if (!switches.words.empty() && switches.words[0] == quill::ui::kLeftoversSwitch) {
    return quill::RemoveLeftovers(switches);
  }
  if (switches.suppress_boxes) quill::ui::SuppressMessageBoxes();
  return quill::Run(switches);
}
