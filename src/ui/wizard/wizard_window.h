// The installer wizard (unit kpvFrmInstWizard): the program's one main window.
// Page 1 shows the licence and the destination folder and asks for agreement;
// page 2 asks for the Start-menu program folder. Finish installs behind the
// wait form, writes INSTALL.LOG, tells the user and runs the finish-time
// commands. The wizard owns the engine for its whole life.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "format/payload.h"
#include "install/engine.h"
#include "platform/win32/win.h"
#include "ui/controls/control_table.h"

namespace quill {

class WaitWorker;

// Where the wizard finds its package: by default its own executable, with
// the payload at the compiled-in start.
struct WizardPackage {
  std::string path;  // GBK; empty: the running executable
  int32_t offset = payload::kStubSize;
  // The destination shown on page 1 instead of the script's (/D=).
  std::optional<std::string> destination;
};

class WizardWindow {
 public:
  // The controls, in creation order (the form table's rows).
  enum Control : int {
    pcMain, pnlBottom,
    tsFirstStep, ImageProject, lblPath, lblVersionNote, ImageSys, Label5, edtDeployPath, mmLicense,
    rbAgree, rbDisAgree,
    tsProg, ImageProject2, imageSys2, Label7, ImageForPainting, Label11, lblCopyNote, bvCopyLineTop,
    lblCopyDMSpace, lblSpaceUsed, Label1, lblFreeSize, bvCopyLineBottom, Label16, Label17, Label2, Label6,
    Bevel4, Label8, edtProgramFolder, lbProgramFolderList, cbxSetHelp, cbxSetTemplate, cbxSetHelpFilm,
    cbxSetResFile, cbxSetDemo, tsmb, Bevel3, Label14, Label15,
    tsDB, Label3, Bevel2, Label4, pnlConfig,
    Bevel1, bbCancel, bbOK, bbHelp, bbPrior, bbNext,
    kControlCount
  };
  enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

  // Creates the form and runs FormCreate. A failure while the package is
  // read is shown in the standard error box and the wizard still opens.
  explicit WizardWindow(WizardPackage package = {});
  ~WizardWindow();  // FormDestroy
  WizardWindow(const WizardWindow&) = delete;
  WizardWindow& operator=(const WizardWindow&) = delete;

  // Shows the wizard and runs its modal loop until it closes.
  int ShowModal();

  HWND Handle() const { return window_; }
  HWND Item(Control c) const { return controls_[c]; }
  // The page shown: 0 for page 1, 1 for page 2.
  int ActivePage() const { return active_page_; }
  // The message of the failure at creation, empty when the package loaded.
  const std::string& LoadError() const { return load_error_; }
  InstallEngine& Engine() { return *engine_; }
  const std::string& SystemName() const { return system_name_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void OnCommand(int id, int code);
  bool TranslateKey(const MSG& m);

  void FormCreate();
  void InitFromPackage();
  void FormDestroy();
  void SetActivePage(int page);
  void bbNextClick();
  void bbPriorClick();
  void CheckAgree(Control clicked);
  void lbProgramFolderListDrawItem(const DRAWITEMSTRUCT& item);
  void lbProgramFolderListClick();
  void edtDeployPathChange();
  void bbOKClick();
  void DoInstall(WaitWorker* Sender);
  void BrowseForFolder();

  std::string Text(Control c) const;  // a control's text as GBK
  void SetText(Control c, const std::string& gbk);

  WizardPackage start_;
  std::string package_file_;
  int32_t payload_offset_ = 0;
  std::string system_name_;
  std::unique_ptr<InstallEngine> engine_;
  std::string load_error_;

  HWND window_ = nullptr;
  HWND folder_button_ = nullptr;
  HFONT font_ = nullptr;
  HBITMAP banner1_ = nullptr;
  HBITMAP banner2_ = nullptr;
  HBITMAP folder_icon_ = nullptr;
  ui::BuiltForm controls_;
  int active_page_ = 0;
  int modal_result_ = mrNone;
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
// Whole megabytes grouped with the user's thousands separator ("%.0n").
std::string GroupThousands(int64_t value, const std::string& separator);

}  // namespace quill
