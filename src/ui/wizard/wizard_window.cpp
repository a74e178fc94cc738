#include "ui/wizard/wizard_window.h"

#include <commctrl.h>
#include <shlobj.h>

#include "base/error.h"
#include "install/finish.h"
#include "platform/platform.h"
#include "script/folders.h"
#include "script/system_macros.h"
#include "ui/controls/message_box.h"
#include "ui/controls/picture.h"
#include "ui/controls/program_start.h"
#include "ui/wizard/leftover_removal.h"
#include "ui/wizard/installer_texts.h"
#include "ui/wizard/ui_resources.h"
#include "ui/wizard/wait_window.h"

namespace quill {
namespace {

using ui::Kind;
using ui::kWindowParent;
using ui::kNoTab;
using W = WizardWindow;
namespace T = installer_text;

// The wizard's layout: client area 592x372; positions relative to the parent.
constexpr ui::ControlSpec kWizardTable[] = {
    {Kind::kPageTabs, kWindowParent, -3, -1, 599, 351, nullptr, ui::kTabsBottom, 1},
    {Kind::kPanel, kWindowParent, 0, 325, 592, 47, nullptr, ui::kAlignBottom, 0},
    // page 1
    {Kind::kPage, W::page_tabs, 0, 0, 0, 0, &T::kStep1, 0, 0},
    {Kind::kPicture, W::licence_page, 11, 8, 569, 55, nullptr, 0, kNoTab},
    {Kind::kLabel, W::licence_page, 14, 70, 114, 12, &T::kPlaceholderDestinationLabel, 0, kNoTab},
    {Kind::kLabel, W::licence_page, 14, 110, 114, 12, &T::kPlaceholderLicenceLabel, 0, kNoTab},
    {Kind::kPicture, W::licence_page, 11, 8, 569, 55, nullptr, ui::kHidden, kNoTab},
    {Kind::kLabel, W::licence_page, 16, 300, 288, 12, &T::kAgreeHint, 0, kNoTab},
    {Kind::kEdit, W::licence_page, 11, 85, 566, 21, nullptr, 0, 0},
    {Kind::kMemo, W::licence_page, 11, 124, 566, 168, &T::kLicencePlaceholder,
     ui::kReadOnly | ui::kWhite | ui::kVScroll, 1},
    {Kind::kRadio, W::licence_page, 346, 301, 56, 15, &T::kAgree, 0, 2},
    {Kind::kRadio, W::licence_page, 433, 301, 72, 15, &T::kDisagree, 0, 3},
    // page 2
    {Kind::kPage, W::page_tabs, 0, 0, 0, 0, &T::kStep2, 0, 1},
    {Kind::kPicture, W::program_group_page, 11, 8, 569, 55, nullptr, 0, kNoTab},
    {Kind::kPicture, W::program_group_page, 11, 8, 569, 55, nullptr, ui::kHidden, kNoTab},
    {Kind::kLabel, W::program_group_page, 14, 70, 84, 12, &T::kProgramGroupEditLabel, 0, kNoTab},
    {Kind::kPicture, W::program_group_page, 88, 186, 16, 15, nullptr, ui::kHidden, kNoTab},
    {Kind::kLabel, W::program_group_page, 14, 110, 84, 12, &T::kProgramGroupsListLabel, 0, kNoTab},
    {Kind::kLabel, W::program_group_page, 270, 134, 84, 12, &T::kFirstUse, 0, kNoTab},
    {Kind::kLine, W::program_group_page, 269, 124, 305, 9, nullptr, 0, kNoTab},
    {Kind::kLabel, W::program_group_page, 270, 277, 144, 12, &T::kDiskNeeded, 0, kNoTab},
    {Kind::kLabel, W::program_group_page, 416, 277, 57, 12, &T::kDiskNeededSize, ui::kFixedSize | ui::kRightAlign, kNoTab},
    {Kind::kLabel, W::program_group_page, 270, 295, 144, 12, &T::kDiskFree, 0, kNoTab},
    {Kind::kLabel, W::program_group_page, 416, 295, 57, 12, &T::kDiskFreeSize, ui::kFixedSize | ui::kRightAlign, kNoTab},
    {Kind::kLine, W::program_group_page, 269, 260, 305, 9, nullptr, 0, kNoTab},
    {Kind::kLabel, W::program_group_page, 480, 295, 12, 12, &T::kMegabytes, 0, kNoTab},
    {Kind::kLabel, W::program_group_page, 480, 279, 12, 12, &T::kMegabytes, 0, kNoTab},
    {Kind::kLabel, W::program_group_page, 272, 152, 300, 51,
     &T::kFirstUseDesktop,
     ui::kFixedSize | ui::kWordWrap, kNoTab},
    {Kind::kLabel, W::program_group_page, 272, 211, 300, 41,
     &T::kFirstUseFolder,
     ui::kFixedSize | ui::kWordWrap, kNoTab},
    {Kind::kLine, W::program_group_page, 269, 84, 305, 9, nullptr, 0, kNoTab},
    {Kind::kLabel, W::program_group_page, 270, 70, 72, 12, &T::kComponents, 0, kNoTab},
    {Kind::kEdit, W::program_group_page, 11, 85, 214, 20, &T::kPlaceholderProgramGroup, 0, 0},
    {Kind::kList, W::program_group_page, 11, 124, 214, 185, nullptr, ui::kOwnerDraw, 1},
    {Kind::kCheck, W::program_group_page, 272, 102, 127, 13, &T::kHelpFiles, ui::kChecked, 2},
    {Kind::kCheck, W::program_group_page, 143, 140, 69, 17, &T::kTemplateFiles, ui::kDisabled | ui::kHidden, 3},
    {Kind::kCheck, W::program_group_page, 143, 248, 69, 17, &T::kHelpFilm, ui::kHidden, 4},
    {Kind::kCheck, W::program_group_page, 143, 170, 69, 17, &T::kDesignResources, ui::kDisabled | ui::kHidden, 5},
    {Kind::kCheck, W::program_group_page, 423, 102, 135, 13, &T::kDemoSystem, ui::kChecked, 6},
    {Kind::kPanel, W::program_group_page, 239, 70, 346, 244, nullptr, ui::kHidden, 7},
    {Kind::kLine, W::setup_hint_panel, 19, 54, 325, 9, nullptr, 0, kNoTab},
    {Kind::kLabel, W::setup_hint_panel, 21, 71, 300, 53,
     &T::kSetupHint,
     ui::kFixedSize | ui::kWordWrap, kNoTab},
    {Kind::kLabel, W::setup_hint_panel, 30, 39, 96, 12, &T::kSetupHintTitle, 0, kNoTab},
    // page 3: its tab is hidden and it is never shown
    {Kind::kPage, W::page_tabs, 0, 0, 0, 0, &T::kStep2, ui::kHidden, 2},
    {Kind::kLabel, W::database_page, 14, 70, 168, 12, &T::kDatabase, 0, kNoTab},
    {Kind::kLine, W::database_page, 10, 87, 569, 9, nullptr, 0, kNoTab},
    {Kind::kLabel, W::database_page, 20, 298, 372, 12, &T::kDatabaseHint, 0, kNoTab},
    {Kind::kPanel, W::database_page, 107, 127, 390, 162, nullptr, 0, kNoTab},
    // bottom panel
    {Kind::kLine, W::button_panel, 11, 0, 569, 9, nullptr, 0, kNoTab},
    {Kind::kButton, W::button_panel, 505, 12, 75, 23, &T::kCancel, 0, 1},
    {Kind::kButton, W::button_panel, 428, 12, 75, 23, &T::kFinish, ui::kDisabled, 0},
    {Kind::kButton, W::button_panel, 13, 12, 75, 23, &T::kHelp, ui::kDisabled | ui::kHidden, 2},
    {Kind::kButton, W::button_panel, 263, 12, 75, 23, &T::kPrevious, ui::kDisabled, 3},
    {Kind::kButton, W::button_panel, 339, 12, 75, 23, &T::kNext, ui::kDisabled, 4},
};
static_assert(sizeof(kWizardTable) / sizeof(kWizardTable[0]) == W::kControlCount);

constexpr wchar_t kWizardClass[] = L"QuillInstallerWizard";
constexpr int kClientWidth = 592;
constexpr int kClientHeight = 372;
constexpr int kBrowseButtonWidth = 21;
constexpr int kBrowseButtonId = 90;
constexpr int kItemHeight = 16;
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

std::string g_application_title;
bool g_application_title_set = false;

std::string ThousandSeparator() {
  wchar_t sep[8] = L",";
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, sep, 8) == 0) lstrcpyW(sep, L",");
  return win32::Narrow(sep);
}

int CALLBACK BrowseCallback(HWND dialog, UINT msg, LPARAM, LPARAM start) {
  if (msg == BFFM_INITIALIZED && start != 0) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, start);
  return 0;
}

// The browse button's click arrives at the destination edit: pass it on.
LRESULT CALLBACK DestinationEditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (msg == WM_COMMAND && LOWORD(wp) == kBrowseButtonId) return SendMessageW(GetAncestor(h, GA_ROOT), msg, wp, lp);
  return DefSubclassProc(h, msg, wp, lp);
}

// The user never changes pages by the tabs, the buttons do: the tabs' own
// key handling would move to another page without asking, so their page keys
// stop here.
LRESULT CALLBACK PageTabsProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (msg == WM_KEYDOWN) {
    switch (wp) {
      case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
        return 0;
      default:
        break;
    }
  }
  return DefSubclassProc(h, msg, wp, lp);
}

}  // namespace

// ---- application-wide ---------------------------------------------------------

const std::string& ApplicationTitle() {
  if (!g_application_title_set) {
    g_application_title = ui::Say(T::kApplicationTitle);
    g_application_title_set = true;
  }
  return g_application_title;
}

void SetApplicationTitle(std::string title) {
  g_application_title = std::move(title);
  g_application_title_set = true;
}

std::string StandardErrorText(const std::string& message) {
  // Every GBK lead and trail byte sorts after '.', so the last byte decides.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

void ShowStandardError(const std::string& message) {
  ui::ShowMessageBox(StandardErrorText(message), ApplicationTitle(), MB_OK | MB_ICONERROR);
}

std::string GroupThousands(int64_t value, const std::string& separator) {
  const bool negative = value < 0;
  uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits;
  int n = 0;
  do {
    if (n > 0 && n % 3 == 0) digits.insert(0, separator);
    digits.insert(digits.begin(), static_cast<char>('0' + v % 10));
    v /= 10;
    ++n;
  } while (v != 0);
  return negative ? "-" + digits : digits;
}

bool FreeMegabytesText(const std::string& destination, std::string& text) {
  std::string drive;
  if (destination.size() >= 2 && destination[1] == ':') {
    drive = destination.substr(0, 2);
  } else if (destination.size() >= 2 && destination[0] == '\\' && destination[1] == '\\') {
    // "\\server\share": up to the end of the share name.
    size_t server_end = destination.find('\\', 2);
    size_t share_end = server_end == std::string::npos ? server_end : destination.find('\\', server_end + 1);
    drive = destination.substr(0, share_end);
  }
  if (drive.empty()) return false;
  char letter = drive[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  const int number = static_cast<unsigned char>(letter) - 64;
  const int64_t free =
      number >= 1 && number <= 26 ? platform::FreeDiskSpace(std::string(1, letter) + ":\\") : -1;
  text = GroupThousands(free / 1048576, ThousandSeparator());
  return true;
}

// ---- the window -----------------------------------------------------------------

WizardWindow::WizardWindow(WizardPackage package) : package_(std::move(package)) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  ui::RegisterContainerClass(instance);
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  WNDCLASSW wc{};
  wc.lpfnWndProc = &WizardWindow::WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  wc.lpszClassName = kWizardClass;
  RegisterClassW(&wc);

  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | DS_MODALFRAME;
  const DWORD ex_style = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;
  // Sized once it knows the DPI of the screen it is on.
  window_ = CreateWindowExW(ex_style, kWizardClass, ui::Wide(T::kPlaceholderCaption).c_str(), style, 0, 0, 0, 0,
                            nullptr, nullptr, instance, this);
  if (window_ == nullptr) throw Error("Error creating window");
  dpi_ = ui::WindowDpi(window_);
  ui::SizeClientArea(window_, kClientWidth, kClientHeight, dpi_);
  font_ = ui::CreateUiFont(dpi_);
  controls_ = ui::BuildControls(window_, kWizardTable, kControlCount, font_, dpi_);
  ui::CenterOnScreen(window_);

  // The destination edit's browse button sits inside the edit's right end.
  browse_button_ = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_BITMAP, 0, 0, 0,
                                   0, controls_[destination_edit], reinterpret_cast<HMENU>(kBrowseButtonId), instance,
                                   nullptr);
  SetWindowSubclass(controls_[destination_edit], DestinationEditProc, 1, 0);
  SetWindowSubclass(controls_[page_tabs], PageTabsProc, 1, 0);

  folder_icon_.source = static_cast<HBITMAP>(
      LoadImageW(instance, MAKEINTRESOURCEW(QUILL_RES_FOLDER), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ShowPictures();

  // What fails while the package is read is reported here; the wizard opens
  // with what was set before the failure.
  try {
    Fill();
  } catch (const Error& e) {
    load_error_ = e.message();
  } catch (const std::exception& e) {
    load_error_ = e.what();
  }
  if (!load_error_.empty()) {
    LogStep(package_.run_log, "Error", {load_error_});
    ShowStandardError(load_error_);
  }
}

WizardWindow::~WizardWindow() {
  try {
    ClosePackage();
  } catch (...) {  // closing a read-only file reports nothing worth a box
  }
  if (window_ != nullptr) DestroyWindow(window_);
  if (font_ != nullptr) DeleteObject(font_);
}

void WizardWindow::ShowPictures() {
  banners_.Update(GetModuleHandleW(nullptr), dpi_);  // in the language the windows speak now
  folder_icon_.Scale(dpi_, false);  // a drawn icon: its edges stay sharp
  SendMessageW(controls_[licence_banner], STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(banners_.shown(0)));
  SendMessageW(controls_[program_group_banner], STM_SETIMAGE, IMAGE_BITMAP,
               reinterpret_cast<LPARAM>(banners_.shown(1)));
  SendMessageW(controls_[folder_icon_picture], STM_SETIMAGE, IMAGE_BITMAP,
               reinterpret_cast<LPARAM>(folder_icon_.shown()));
  SendMessageW(browse_button_, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(folder_icon_.shown()));
  SendMessageW(controls_[program_groups_list], LB_SETITEMHEIGHT, 0, ui::Scale(kItemHeight, dpi_));
  // The browse button, inside the edit's right end, and the edit's text
  // kept clear of it.
  RECT er;
  GetClientRect(controls_[destination_edit], &er);
  const int width = ui::Scale(kBrowseButtonWidth, dpi_);
  MoveWindow(browse_button_, er.right - width, 0, width, er.bottom, TRUE);
  SendMessageW(controls_[destination_edit], EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, width + ui::Scale(2, dpi_)));
}

void WizardWindow::LayOut(UINT dpi) {
  dpi_ = dpi;
  HFONT old = font_;
  font_ = ui::CreateUiFont(dpi_);
  controls_.LayOut(font_, dpi_);
  ShowPictures();
  if (old != nullptr) DeleteObject(old);
}

void WizardWindow::Fill() {
  ShowPage(0);
  ShowWindow(controls_[licence_spare_banner], SW_HIDE);
  ShowWindow(controls_[program_group_spare_banner], SW_HIDE);
  std::vector<std::string> program_groups;
  ListProgramGroups(program_groups, 0);
  for (const std::string& name : program_groups) {
    SendMessageW(controls_[program_groups_list], LB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(win32::Widen(name).c_str()));
  }
  engine_ = std::make_unique<InstallEngine>();
  FillFromPackage();
}

void WizardWindow::FillFromPackage() {
  package_file_ = package_.path.empty() ? ui::OwnExecutable() : package_.path;
  payload_offset_ = package_.offset;
  engine_->set_package_path(package_file_);
  engine_->set_payload_offset(payload_offset_);
  engine_->set_run_log(package_.run_log);
  LogStep(package_.run_log, "Package", {package_file_});
  engine_->OpenPackage();
  engine_->LoadScript();
  InstallScript& script = engine_->script();
  if (ui::TakeFixedLanguage(script.language())) {  // the publisher's language
    controls_.ApplyTexts();
    LayOut(dpi_);
  }
  system_name_ = script.GetPathValue("%SYSNAME%");
  previous_ = std::make_unique<PreviousInstall>(system_name_, UninstallEntryRoot(script, system_name_), package_.run_log,
                                                ui::RemoverByUninstaller(*engine_));
  SetWindowTextW(window_, win32::Widen(ui::Say(T::kCaption, system_name_)).c_str());
  SetText(destination_label, ui::Say(T::kDestinationLabel, system_name_));
  SetText(licence_label, ui::Say(T::kLicenceLabel, system_name_));
  // Over an earlier install, its folders are the ones offered.
  if (package_.destination) {
    SetText(destination_edit, *package_.destination);
  } else {
    SetText(destination_edit, previous_->offers_folders() ? previous_->folder()
                                                          : ExpandSystemMacros(script.ExpandPathMacros("%PDEST%")));
  }
  SetApplicationTitle(system_name_);
  std::string licence;
  for (const std::string& line : script.licence_lines()) {
    if (&line != &script.licence_lines().front()) licence += "\r\n";
    licence += line;
  }
  SetText(licence_memo, licence);
  SetText(program_group_edit, previous_->program_group().empty() ? system_name_ : previous_->program_group());
  ShowWindow(controls_[setup_hint_panel], SW_SHOW);
}

void WizardWindow::ClosePackage() {
  if (engine_ == nullptr) return;
  engine_->ClosePackage();
  engine_.reset();
}

std::string WizardWindow::Text(Control c) const {
  HWND h = controls_[c];
  const int length = GetWindowTextLengthW(h);
  std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
  const int n = GetWindowTextW(h, buffer.data(), length + 1);
  return win32::Narrow(buffer.data(), n);
}

void WizardWindow::SetText(Control c, const std::string& gbk) {
  ui::SetControlText(controls_[c], win32::Widen(gbk).c_str());
}

void WizardWindow::ShowPage(int page) {
  shown_page_ = page;
  SendMessageW(controls_[page_tabs], TCM_SETCURSEL, page, 0);
  ShowWindow(controls_[licence_page], page == 0 ? SW_SHOW : SW_HIDE);
  ShowWindow(controls_[program_group_page], page == 1 ? SW_SHOW : SW_HIDE);
}

void WizardWindow::ShowNextPage() {
  if (shown_page_ != 0) return;
  ShowPage(1);
  EnableWindow(controls_[next_button], FALSE);
  EnableWindow(controls_[previous_button], TRUE);
  EnableWindow(controls_[finish_button], TRUE);
}

void WizardWindow::ShowPreviousPage() {
  if (shown_page_ != 1) return;
  ShowPage(0);
  EnableWindow(controls_[next_button], TRUE);
  EnableWindow(controls_[previous_button], FALSE);
  EnableWindow(controls_[finish_button], FALSE);
}

void WizardWindow::SetAgreement(bool agreed) {
  // The two radio buttons are one group.
  SendMessageW(controls_[agree_radio], BM_SETCHECK, agreed ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageW(controls_[disagree_radio], BM_SETCHECK, agreed ? BST_UNCHECKED : BST_CHECKED, 0);
  EnableWindow(controls_[next_button], SendMessageW(controls_[agree_radio], BM_GETCHECK, 0, 0) == BST_CHECKED);
}

void WizardWindow::DrawProgramGroupRow(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT rect = item.rcItem;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  SetBkColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  if (item.itemID == static_cast<UINT>(-1)) {
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, L"", 0, nullptr);
  } else {
    const LRESULT length = SendMessageW(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0);
    std::vector<wchar_t> text(static_cast<size_t>(length > 0 ? length : 0) + 1);
    SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
    ExtTextOutW(dc, rect.left + ui::Scale(18, dpi_), rect.top + ui::Scale(1, dpi_), ETO_CLIPPED | ETO_OPAQUE, &rect,
                text.data(), static_cast<UINT>(lstrlenW(text.data())), nullptr);
    ui::DrawTransparent(dc, rect.left + ui::Scale(1, dpi_), rect.top + ui::Scale(1, dpi_), folder_icon_.shown());
  }
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &rect);
}

void WizardWindow::CopySelectedProgramGroup() {
  HWND list = controls_[program_groups_list];
  const LRESULT index = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (index < 0) return;
  const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  std::vector<wchar_t> text(static_cast<size_t>(length > 0 ? length : 0) + 1);
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  SetWindowTextW(controls_[program_group_edit], text.data());
}

void WizardWindow::ShowFreeSpace() {
  std::string megabytes;
  if (FreeMegabytesText(Text(destination_edit), megabytes)) SetText(disk_free_size_label, megabytes);
}

void WizardWindow::BrowseForDestination() {
  // The shell's folder browser; its "new folder" button creates folders.
  win32::WideText current = win32::Widen(Text(destination_edit));
  BROWSEINFOW info{};
  info.hwndOwner = window_;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
  info.lpfn = BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(current.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  if (chosen == nullptr) return;
  wchar_t path[MAX_PATH];
  if (SHGetPathFromIDListW(chosen, path)) SetWindowTextW(controls_[destination_edit], path);
  CoTaskMemFree(chosen);
}

void WizardWindow::InstallPackage() {
  // An install without its package would install nothing and still report
  // success: it fails with the reason the package could not be read.
  try {
    if (!load_error_.empty()) throw Error(load_error_);
    engine_->InstallPackage();
  } catch (const std::exception& e) {
    LogStep(package_.run_log, "Error", {e.what()});
    throw;
  }
}

InUseAnswer InUseBox::Ask(const std::string& path, const std::string& holders, bool at_restart_refused) {
  std::string text = ui::Say(T::kFileInUse, holders.empty() ? ui::Say(T::kOtherPrograms) : holders) + "\r\n\r\n" +
                     path + "\r\n\r\n";
  UINT buttons = MB_CANCELTRYCONTINUE | MB_DEFBUTTON3;
  if (at_restart_refused) {
    text += ui::Say(T::kInUseAdminNeeded);
    buttons = MB_RETRYCANCEL | MB_DEFBUTTON2;
  } else {
    text += ui::Say(T::kInUseChoices);
  }
  // Above the wait window, which stays on top while the install waits.
  const int answer = ui::ShowMessageBox(text, ui::Say(T::kNoticeCaption),
                                        buttons | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND);
  if (answer == IDTRYAGAIN || answer == IDRETRY) return InUseAnswer::kRetry;
  return answer == IDCONTINUE ? InUseAnswer::kAtRestart : InUseAnswer::kCancel;
}

void WizardWindow::Finish() {
  const std::string destination = Text(destination_edit);
  const std::string program_group = Text(program_group_edit);
  try {
    SeedInstall(*engine_, system_name_, destination, program_group);
    engine_->set_in_use_question(&in_use_box_);
    ShowWindow(window_, SW_HIDE);
    const bool ok = WaitWindow::RunJob(ui::Say(T::kInstalling, system_name_), [this] { InstallPackage(); });
    if (ok) {
      const bool leftovers = previous_ && previous_->ListLeftovers(*engine_);
      SaveInstallLog(*engine_, destination);
      bool restart = false;
      if (leftovers) {
        WaitWindow::RunJob(ui::Say(T::kRemovingLeftovers),
                           [&] { restart = previous_->RemoveLeftovers(*engine_, destination); });
      }
      std::string done = ui::Say(T::kInstalled, system_name_);
      if (!engine_->replaced_at_restart().empty()) done += "\r\n\r\n" + ui::Say(T::kReplacedAtRestart);
      if (restart) done += "\r\n\r\n" + ui::Say(T::kLeftoversAtRestart);
      ui::ShowMessageBox(done, ui::Say(T::kNoticeCaption), MB_OK);
      engine_->RunCommands(CommandPhase::kFinish);
    }
  } catch (const std::exception& e) {
    LogStep(package_.run_log, "Error", {e.what()});
    ShowStandardError(e.what());
  }
  result_ = Result::kFinished;
}

void WizardWindow::OnCommand(int id, int code) {
  if (id == kBrowseButtonId) {
    if (code == BN_CLICKED) BrowseForDestination();
    return;
  }
  const int c = id - ui::kFirstControlId;
  if (c == destination_edit && code == EN_CHANGE) return ShowFreeSpace();
  if (c == program_groups_list && code == LBN_SELCHANGE) return CopySelectedProgramGroup();
  // A disabled button never acts, however the click reached it.
  if (code != BN_CLICKED || c < 0 || c >= kControlCount || !IsWindowEnabled(controls_[c])) return;
  switch (c) {
    case next_button: return ShowNextPage();
    case previous_button: return ShowPreviousPage();
    case finish_button: return Finish();
    case cancel_button: result_ = Result::kCancelled; return;
    case agree_radio:
    case disagree_radio: return SetAgreement(c == agree_radio);
    default: return;
  }
}

LRESULT CALLBACK WizardWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
  }
  auto* wizard = reinterpret_cast<WizardWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (wizard == nullptr || wizard->window_ == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  return wizard->HandleMessage(msg, wp, lp);
}

LRESULT WizardWindow::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      OnCommand(LOWORD(wp), HIWORD(wp));
      return 0;
    case WM_NOTIFY: {
      const NMHDR* hdr = reinterpret_cast<const NMHDR*>(lp);
      // The user never changes pages by the tabs; the buttons do.
      if (hdr->hwndFrom != controls_[page_tabs]) return 0;
      return hdr->code == TCN_SELCHANGING ? TRUE : 0;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (item->hwndItem == controls_[program_groups_list]) DrawProgramGroupRow(*item);
      return TRUE;
    }
    case WM_MEASUREITEM:
      reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = ui::Scale(kItemHeight, dpi_);
      return TRUE;
    case WM_DPICHANGED: {
      // Moved to a screen of another DPI: the place Windows proposes, and
      // everything laid out again at the new DPI.
      const RECT* proposed = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(window_, nullptr, proposed->left, proposed->top, proposed->right - proposed->left,
                   proposed->bottom - proposed->top, SWP_NOZORDER | SWP_NOACTIVATE);
      ui::SizeClientArea(window_, kClientWidth, kClientHeight, LOWORD(wp));
      LayOut(LOWORD(wp));
      return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
      return ui::ControlColor(msg, wp, lp);
    case WM_CLOSE:
      result_ = Result::kCancelled;
      return 0;
    default:
      return DefWindowProcW(window_, msg, wp, lp);
  }
}

bool WizardWindow::TranslateKey(const MSG& m) {
  if (m.message != WM_KEYDOWN || (m.hwnd != window_ && !IsChild(window_, m.hwnd))) return false;
  if (m.wParam == VK_ESCAPE) {  // as the cancel button
    result_ = Result::kCancelled;
    return true;
  }
  if (m.wParam == VK_TAB && !(GetKeyState(VK_CONTROL) & 0x8000)) {
    HWND next = controls_.NextTabControl(GetFocus(), (GetKeyState(VK_SHIFT) & 0x8000) != 0);
    if (next != nullptr) SetFocus(next);
    return true;
  }
  if (m.wParam == VK_RETURN) {
    wchar_t cls[8];
    if (GetClassNameW(m.hwnd, cls, 8) && lstrcmpiW(cls, L"BUTTON") == 0) {
      SendMessageW(m.hwnd, BM_CLICK, 0, 0);
      return true;
    }
  }
  return false;
}

WizardWindow::Result WizardWindow::Run() {
  result_ = Result::kOpen;
  ShowWindow(window_, SW_SHOWNORMAL);
  SetForegroundWindow(window_);
  HWND first = controls_.NextTabControl(nullptr, false);
  if (first != nullptr) SetFocus(first);
  MSG m;
  while (result_ == Result::kOpen) {
    const BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(m.wParam));
      result_ = Result::kCancelled;
      break;
    }
    if (got < 0) break;
    if (TranslateKey(m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  ShowWindow(window_, SW_HIDE);
  return result_;
}

}  // namespace quill
