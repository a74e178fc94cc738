// Windows as tables. Every window of the installer is one table of controls
// in creation order: kind, parent, position, size, text and settings, so that
// a control's place and caption stand in one line. BuildControls turns a table
// into Win32 windows. Positions and sizes are pixels at 96 DPI; the
// controls are laid out at the window's DPI (LayOut), again whenever it
// changes.
//
// Stacking is not Win32's default: a windowed control created later lies in
// front of an earlier one it overlaps; labels, lines and pictures lie behind
// every windowed sibling, a later one over an earlier one. Tab order is kept
// apart from stacking (tab_order / NextTabControl).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/win.h"
#include "ui/controls/language.h"

namespace quill::ui {

enum class Kind : uint8_t {
  kPageTabs,  // tab control; its pages are kPage children
  kPage,      // one page of a kPageTabs
  kPanel,     // plain container
  kLabel,
  kLine,      // a single etched line along its top edge
  kPicture,
  kEdit,
  kMemo,      // multi-line edit
  kRadio,
  kCheck,
  kList,      // list box
  kButton,
  kProgressBar,
};

// Settings, or-ed together.
enum Setting : uint32_t {
  kHidden = 1u << 0,
  kDisabled = 1u << 1,
  kChecked = 1u << 2,
  kReadOnly = 1u << 3,
  kVScroll = 1u << 4,
  kFixedSize = 1u << 5,   // labels: keep the table's size instead of fitting the text
  kRightAlign = 1u << 6,
  kWordWrap = 1u << 7,
  kOwnerDraw = 1u << 8,   // list box: owner-drawn rows of fixed height
  kWhite = 1u << 9,       // white background (the licence memo)
  kRaised = 1u << 10,     // panel with a raised edge
  kAlignBottom = 1u << 11,  // panel: spans the parent's width at its bottom
  kTabsBottom = 1u << 12,
};

inline constexpr int kNoTab = -1;
inline constexpr int kWindowParent = -1;

struct ControlSpec {
  Kind kind;
  int parent;       // index of the parent in the same table, kWindowParent for the window
  int x, y, w, h;    // at 96 DPI
  const UiText* text;  // nullptr for none
  uint32_t settings;
  int tab_order;     // among siblings; kNoTab for controls that take no focus
};

// The windows of one built table, by table index.
class BuiltControls {
 public:
  HWND operator[](int index) const { return windows_[static_cast<size_t>(index)]; }
  size_t size() const { return windows_.size(); }
  // The next (or previous) control in tab order after `from` that is
  // visible and enabled, across containers; nullptr when there is none.
  HWND NextTabControl(HWND from, bool backwards) const;

  // Places every control at `dpi` (the window's client area must have its
  // size already) and gives them `font`. Labels that fit their text are
  // fitted again; a radio button or check box grows to hold its text.
  void LayOut(HFONT font, UINT dpi) const;
  // Sets every control's text from the table in the current language.
  void ApplyTexts() const;

 private:
  friend BuiltControls BuildControls(HWND window, const ControlSpec* table, size_t count, HFONT font, UINT dpi);
  void FillPages() const;
  HWND window_ = nullptr;
  const ControlSpec* table_ = nullptr;
  std::vector<HWND> windows_;
  std::vector<HWND> tab_chain_;  // focusable controls, depth first in tab order
};

// Creates every control of the table under `window` (ids are table index +
// 100), in the current language, laid out at `dpi` with `font`.
BuiltControls BuildControls(HWND window, const ControlSpec* table, size_t count, HFONT font, UINT dpi);
inline constexpr int kFirstControlId = 100;

// ---- DPI ----
// A length at 96 DPI at `dpi`, rounded as Windows rounds (MulDiv).
inline int Scale(int length, UINT dpi) { return MulDiv(length, static_cast<int>(dpi), 96); }
// The DPI the window is shown at (GetDpiForWindow where Windows has it),
// else the screen's.
UINT WindowDpi(HWND window);
// Gives a top-level window the client size `width` x `height` (at 96 DPI)
// at `dpi`, keeping its place.
void SizeClientArea(HWND window, int width, int height, UINT dpi);

// Registers the container class used for panels and pages: it paints the
// button face (with a raised edge when asked) and passes its children's
// notifications on to the top-level window.
void RegisterContainerClass(HINSTANCE instance);

// UTF-8 -> UTF-16, and the GBK <-> UTF-16 helpers of the platform.
win32::WideText FromUtf8(const char* utf8);
// A text of a program's table in the current language, as UTF-16.
win32::WideText Wide(const UiText& text);

// Sets a control's text; labels that fit their text are resized to it.
void SetControlText(HWND control, const wchar_t* text);

// Answers WM_CTLCOLOR*: button face, white for controls marked kWhite and
// for edits and lists.
LRESULT ControlColor(UINT msg, WPARAM wp, LPARAM lp);

// The font of the installer's windows at `dpi`: in Chinese "宋体", 12 pixels
// at 96 DPI, GB2312 character set; in English the dialog font Tahoma, 11
// pixels (8 points) at 96 DPI.
HFONT CreateUiFont(UINT dpi);

// Centres a top-level window on the work area of the screen.
void CenterOnScreen(HWND window);

}  // namespace quill::ui
