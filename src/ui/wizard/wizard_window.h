// The installer wizard: the program's one main window. Page 1 shows the
// licence and the destination folder and asks for agreement; page 2 asks for
// the Start-menu program group. Finish installs behind the wait window,
// writes INSTALL.LOG, tells the user and runs the finish-time commands. The
// wizard owns the engine for its whole life.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "format/payload.h"
#include "install/engine.h"
#include "install/run_log.h"
#include "platform/win32/win.h"
#include "ui/controls/control_table.h"
#include "ui/controls/picture.h"
#include "ui/wizard/step_banners.h"
#include "uninstall/upgrade.h"

namespace quill {

// Where the wizard finds its package: by default its own executable, with
// the payload at the compiled-in start.
struct WizardPackage {
  std::string path;  // GBK; empty: the running executable
  int32_t offset = payload::kStubSize;
  // The destination shown on page 1 instead of the script's (/D=).
  std::optional<std::string> destination;
  RunLog* run_log = nullptr;  // /LOG=: the account of the run, or none
};

// The wizard's question about a file in use during its install: a box, shown
// on the install's worker thread, that names the file and the programs
// holding it and offers retry, replacing it at the next start, and cancel.
class InUseBox final : public InUseQuestion {
 public:
  InUseAnswer Ask(const std::string& path, const std::string& holders, bool at_restart_refused) override;
};

class WizardWindow {
 public:
  // The controls, in creation order (the control table's rows). Several
  // never show: the spare banners, page 3, the help button, the hidden check
  // boxes, and what lies under the setup hint on page 2's right half.
  enum Control : int {
    page_tabs, button_panel,
    // page 1
    licence_page, licence_banner, destination_label, licence_label, licence_spare_banner, agree_hint_label,
    destination_edit, licence_memo, agree_radio, disagree_radio,
    // page 2
    program_group_page, program_group_banner, program_group_spare_banner, program_group_edit_label,
    folder_icon_picture, program_groups_list_label, first_use_label, first_use_top_line, disk_needed_label,
    disk_needed_size_label, disk_free_label, disk_free_size_label, first_use_bottom_line, disk_free_unit_label,
    disk_needed_unit_label, first_use_desktop_label, first_use_folder_label, components_line, components_label,
    program_group_edit, program_groups_list, help_files_check, template_files_check, help_film_check,
    design_resources_check, demo_system_check, setup_hint_panel, setup_hint_line, setup_hint_resources_label,
    setup_hint_label,
    // page 3
    database_page, database_label, database_line, database_hint_label, database_panel,
    // the buttons
    button_line, cancel_button, finish_button, help_button, previous_button, next_button,
    kControlCount
  };
  // How the wizard was left: Finish pressed (whatever the install's end), or
  // cancelled by the button, Esc or a close request.
  enum class Result { kOpen, kFinished, kCancelled };

  // Creates the window and fills it from the package. A failure while the
  // package is read is shown in the standard error box and the wizard still
  // opens.
  explicit WizardWindow(WizardPackage package = {});
  ~WizardWindow();
  WizardWindow(const WizardWindow&) = delete;
  WizardWindow& operator=(const WizardWindow&) = delete;

  // Shows the wizard and serves it until the user leaves it.
  Result Run();

  HWND handle() const { return window_; }
  // The DPI the wizard is laid out at.
  UINT dpi() const { return dpi_; }
  HWND control(Control c) const { return controls_[c]; }
  // The page shown: 0 for page 1, 1 for page 2.
  int shown_page() const { return shown_page_; }
  // The message of the failure at creation, empty when the package loaded.
  const std::string& load_error() const { return load_error_; }
  InstallEngine& engine() { return *engine_; }
  const std::string& system_name() const { return system_name_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
  void OnCommand(int id, int code);
  bool TranslateKey(const MSG& m);

  void ShowPictures();
  // Everything laid out again at `dpi`, with a new font.
  void LayOut(UINT dpi);
  void Fill();
  void FillFromPackage();
  void ClosePackage();
  void ShowPage(int page);
  void ShowNextPage();
  void ShowPreviousPage();
  void SetAgreement(bool agreed);
  void DrawProgramGroupRow(const DRAWITEMSTRUCT& item);
  void CopySelectedProgramGroup();
  void ShowFreeSpace();
  void BrowseForDestination();
  void Finish();
  void InstallPackage();

  std::string Text(Control c) const;  // a control's text as GBK
  void SetText(Control c, const std::string& gbk);

  WizardPackage package_;
  std::string package_file_;
  int32_t payload_offset_ = 0;
  std::string system_name_;
  std::unique_ptr<InstallEngine> engine_;
  std::unique_ptr<PreviousInstall> previous_;  // the install this one replaces, when found
  InUseBox in_use_box_;
  std::string load_error_;

  HWND window_ = nullptr;
  HWND browse_button_ = nullptr;
  HFONT font_ = nullptr;
  UINT dpi_ = 96;
  ui::StepBanners banners_;
  ui::ScaledPicture folder_icon_;
  ui::BuiltControls controls_;
  int shown_page_ = 0;
  Result result_ = Result::kOpen;
};

// The application's title (taskbar text and the standard error box's
// caption), GBK.
const std::string& ApplicationTitle();
void SetApplicationTitle(std::string title);
// The application's standard error box: the message with a full stop added
// unless it already ends in one (or in a character sorting before it), the
// application title as caption, an error icon.
void ShowStandardError(const std::string& message);
std::string StandardErrorText(const std::string& message);

// Drive part and free megabytes of a destination, as the free-space label
// shows them: false when the text has no drive part.
bool FreeMegabytesText(const std::string& destination, std::string& text);
// Whole megabytes grouped by thousands with the given separator.
std::string GroupThousands(int64_t value, const std::string& separator);

}  // namespace quill
