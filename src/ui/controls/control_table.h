// Windows as tables. Every window of the installer is one table of controls
// in creation order: kind, parent, position, size, text and settings, so that
// a control's place and caption stand in one line. BuildControls turns a table
// into Win32 windows.
//
// Stacking is not Win32's default: a windowed control created later lies in
// front of an earlier one it overlaps; labels, lines and pictures lie behind
// every windowed sibling, a later one over an earlier one. Tab order is kept
// apart from stacking (tab_order / NextTabControl).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/win.h"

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
  int x, y, w, h;
  const char* text;  // UTF-8; nullptr for none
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

 private:
  friend BuiltControls BuildControls(HWND window, const ControlSpec* table, size_t count, HFONT font);
  std::vector<HWND> windows_;
  std::vector<HWND> tab_chain_;  // focusable controls, depth first in tab order
};

// Creates every control of the table under `window` (ids are table index +
// 100) and gives them `font`. Texts are converted from UTF-8.
BuiltControls BuildControls(HWND window, const ControlSpec* table, size_t count, HFONT font);
inline constexpr int kFirstControlId = 100;

// Registers the container class used for panels and pages: it paints the
// button face (with a raised edge when asked) and passes its children's
// notifications on to the top-level window.
void RegisterContainerClass(HINSTANCE instance);

// UTF-8 -> UTF-16, and the GBK <-> UTF-16 helpers of the platform.
win32::WideText FromUtf8(const char* utf8);

// Sets a control's text; labels that fit their text are resized to it.
void SetControlText(HWND control, const wchar_t* text);

// Answers WM_CTLCOLOR*: button face, white for controls marked kWhite and
// for edits and lists.
LRESULT ControlColor(UINT msg, WPARAM wp, LPARAM lp);

// The font of the installer's windows: "宋体", 12 pixels, GB2312 character set.
HFONT CreateUiFont();

// Centres a top-level window on the work area of the screen.
void CenterOnScreen(HWND window);

}  // namespace quill::ui
