#include "ui/controls/control_table.h"

#include <commctrl.h>

#include <algorithm>

namespace quill::ui {
namespace {

constexpr wchar_t kContainerClass[] = L"QuillContainer";
// Set on a container that draws a raised edge, and on controls with a white
// background.
constexpr wchar_t kRaisedProp[] = L"QuillRaised";
constexpr wchar_t kWhiteProp[] = L"QuillWhite";
// Set on a label that fits its text.
constexpr wchar_t kFitProp[] = L"QuillFit";

bool IsGraphic(Kind kind) {
  return kind == Kind::kLabel || kind == Kind::kLine || kind == Kind::kPicture;
}

bool IsContainer(Kind kind) {
  return kind == Kind::kPanel || kind == Kind::kPage || kind == Kind::kPageTabs;
}

bool TakesFocus(Kind kind) {
  switch (kind) {
    case Kind::kPageTabs:
    case Kind::kEdit:
    case Kind::kMemo:
    case Kind::kRadio:
    case Kind::kCheck:
    case Kind::kList:
    case Kind::kButton:
      return true;
    default:
      return false;
  }
}

struct WindowKind {
  const wchar_t* cls;
  DWORD style;
  DWORD ex_style;
};

WindowKind KindToWindow(const ControlSpec& c) {
  const bool fixed = (c.settings & kFixedSize) != 0;
  switch (c.kind) {
    case Kind::kPageTabs:
      return {WC_TABCONTROLW,
              WS_CLIPCHILDREN | ((c.settings & kTabsBottom) ? DWORD(TCS_BOTTOM) : 0u), 0};
    case Kind::kPage:
    case Kind::kPanel:
      return {kContainerClass, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT};
    case Kind::kLabel: {
      DWORD align = SS_LEFTNOWORDWRAP;
      if (fixed && (c.settings & kRightAlign)) align = SS_RIGHT;
      if (fixed && (c.settings & kWordWrap)) align = SS_LEFT;
      return {L"STATIC", align | SS_NOPREFIX, 0};
    }
    case Kind::kLine:
      return {L"STATIC", SS_ETCHEDHORZ, 0};
    case Kind::kPicture:
      return {L"STATIC", SS_BITMAP, 0};
    case Kind::kEdit:
      return {L"EDIT", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
    case Kind::kMemo:
      return {L"EDIT",
              ES_MULTILINE | ES_AUTOVSCROLL | ((c.settings & kReadOnly) ? DWORD(ES_READONLY) : 0u) |
                  ((c.settings & kVScroll) ? DWORD(WS_VSCROLL) : 0u),
              WS_EX_CLIENTEDGE};
    case Kind::kRadio:
      return {L"BUTTON", BS_RADIOBUTTON, 0};
    case Kind::kCheck:
      return {L"BUTTON", BS_AUTOCHECKBOX, 0};
    case Kind::kList:
      return {L"LISTBOX",
              LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL |
                  ((c.settings & kOwnerDraw) ? DWORD(LBS_OWNERDRAWFIXED | LBS_HASSTRINGS) : 0u),
              WS_EX_CLIENTEDGE};
    case Kind::kButton:
      return {L"BUTTON", BS_PUSHBUTTON, 0};
    case Kind::kProgressBar:
      return {PROGRESS_CLASSW, 0, 0};
  }
  return {L"STATIC", 0, 0};
}

// The rectangle in which page tabs show their pages, in their own
// client coordinates.
RECT PageArea(HWND page_tabs) {
  RECT r;
  GetClientRect(page_tabs, &r);
  // The tab strip is laid out from the pages it has; one tab is enough.
  SendMessageW(page_tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  return r;
}

LRESULT CALLBACK ContainerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
      return SendMessageW(GetAncestor(hwnd, GA_ROOT), msg, wp, lp);
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd, &r);
      HDC dc = reinterpret_cast<HDC>(wp);
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      if (GetPropW(hwnd, kRaisedProp) != nullptr) DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
      return 1;
    }
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

win32::WideText FromUtf8(const char* utf8) {
  return win32::Widen(utf8 == nullptr ? std::string() : std::string(utf8), CP_UTF8);
}

win32::WideText Wide(const UiText& text) { return FromUtf8(Pick(text)); }

void RegisterContainerClass(HINSTANCE instance) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ContainerProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kContainerClass;
  RegisterClassW(&wc);  // fails harmlessly when already registered
}

HFONT CreateUiFont(UINT dpi) {
  if (CurrentLanguage() == Language::kEnglish) {
    return CreateFontW(-Scale(11, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
  }
  // "宋体"
  return CreateFontW(-Scale(12, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"\u5B8B\u4F53");
}

UINT WindowDpi(HWND window) {
  // Windows 10 (1607) and later; user32 is loaded in every program here.
  using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
  static const auto get_dpi = win32::LookUp<GetDpiForWindowCall>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
  if (get_dpi != nullptr && window != nullptr) {
    const UINT dpi = get_dpi(window);
    if (dpi != 0) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

void SizeClientArea(HWND window, int width, int height, UINT dpi) {
  using AdjustForDpiCall = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi =
      win32::LookUp<AdjustForDpiCall>(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi");
  const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
  RECT r{0, 0, Scale(width, dpi), Scale(height, dpi)};
  if (adjust_for_dpi != nullptr) {
    adjust_for_dpi(&r, style, FALSE, ex_style, dpi);
  } else {
    AdjustWindowRectEx(&r, style, FALSE, ex_style);
  }
  SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

SIZE TextSize(HWND control, const wchar_t* text) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size;
}

win32::WideText ControlText(HWND control) {
  std::vector<wchar_t> text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
  return win32::WideText(std::move(text));
}

// Where a control goes at `dpi` inside its parent, which is placed already.
RECT Place(const ControlSpec* table, size_t i, HWND parent, UINT dpi) {
  const ControlSpec& c = table[i];
  int x = Scale(c.x, dpi), y = Scale(c.y, dpi), w = Scale(c.w, dpi), h = Scale(c.h, dpi);
  if (c.parent != kWindowParent && table[c.parent].kind == Kind::kPageTabs) {
    // A page fills its tabs' page area.
    RECT area = PageArea(parent);
    x = area.left, y = area.top, w = area.right - area.left, h = area.bottom - area.top;
  }
  if (c.settings & kAlignBottom) {
    RECT pr;
    GetClientRect(parent, &pr);
    x = 0, y = pr.bottom - h, w = pr.right;
  }
  if (c.kind == Kind::kLine) h = 2;  // an etched line is two pixels at any DPI, as the system draws it
  return RECT{x, y, x + w, y + h};
}

// A label that fits its text is fitted; a radio button or check box grows
// to hold its box and its text (an English text may be longer than the
// Chinese one the table was drawn for).
void FitToText(HWND hwnd, const ControlSpec& c, UINT dpi) {
  if (GetPropW(hwnd, kFitProp) != nullptr) {
    SetPropW(hwnd, kFitProp, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(dpi)));
    SetControlText(hwnd, ControlText(hwnd).c_str());
  }
  if (c.kind != Kind::kRadio && c.kind != Kind::kCheck) return;
  RECT r;
  GetWindowRect(hwnd, &r);
  const LONG needed = TextSize(hwnd, ControlText(hwnd).c_str()).cx + Scale(18, dpi);
  if (needed > r.right - r.left) {
    SetWindowPos(hwnd, nullptr, 0, 0, needed, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

}  // namespace

void SetControlText(HWND control, const wchar_t* text) {
  SetWindowTextW(control, text);
  // A fitting label keeps the DPI it is laid out at.
  const auto dpi = static_cast<UINT>(reinterpret_cast<UINT_PTR>(GetPropW(control, kFitProp)));
  if (dpi == 0) return;
  const SIZE size = TextSize(control, text);
  SetWindowPos(control, nullptr, 0, 0, size.cx, std::max<LONG>(size.cy, Scale(12, dpi)),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CenterOnScreen(HWND window) {
  RECT work, r;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(window, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  SetWindowPos(window, nullptr, work.left + (work.right - work.left - w) / 2,
               work.top + (work.bottom - work.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT ControlColor(UINT msg, WPARAM wp, LPARAM lp) {
  HDC dc = reinterpret_cast<HDC>(wp);
  HWND control = reinterpret_cast<HWND>(lp);
  if (GetPropW(control, kWhiteProp) != nullptr) {
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
  }
  if (msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX) {
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
  }
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

BuiltControls BuildControls(HWND window, const ControlSpec* table, size_t count, HFONT font, UINT dpi) {
  BuiltControls built;
  built.window_ = window;
  built.table_ = table;
  built.windows_.assign(count, nullptr);
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
  for (size_t i = 0; i < count; ++i) {
    const ControlSpec& c = table[i];
    HWND parent = c.parent == kWindowParent ? window : built.windows_[static_cast<size_t>(c.parent)];
    const WindowKind wk = KindToWindow(c);
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | wk.style;
    if (!(c.settings & kHidden) && c.kind != Kind::kPage) style |= WS_VISIBLE;
    if (c.settings & kDisabled) style |= WS_DISABLED;
    if (c.tab_order != kNoTab && TakesFocus(c.kind)) style |= WS_TABSTOP;
    win32::WideText text = c.text == nullptr ? win32::WideText() : Wide(*c.text);
    const RECT r = Place(table, i, parent, dpi);
    HWND hwnd = CreateWindowExW(wk.ex_style, wk.cls, text.c_str(), style, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + i)), instance,
                                nullptr);
    built.windows_[i] = hwnd;
    if (hwnd == nullptr) continue;
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (c.kind == Kind::kLabel && !(c.settings & kFixedSize)) {
      SetPropW(hwnd, kFitProp, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(dpi)));
    }
    FitToText(hwnd, c, dpi);
    if (c.kind == Kind::kPage) {
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = text.data();
      const int pages = static_cast<int>(SendMessageW(parent, TCM_GETITEMCOUNT, 0, 0));
      if (!(c.settings & kHidden)) SendMessageW(parent, TCM_INSERTITEMW, pages, reinterpret_cast<LPARAM>(&item));
    }
    if (c.settings & kChecked) SendMessageW(hwnd, BM_SETCHECK, BST_CHECKED, 0);
    if (c.settings & kWhite) SetPropW(hwnd, kWhiteProp, reinterpret_cast<HANDLE>(1));
    if (c.settings & kRaised) SetPropW(hwnd, kRaisedProp, reinterpret_cast<HANDLE>(1));
    // Later windowed controls in front; graphic ones are sent back below.
    if (!IsGraphic(c.kind)) SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  // Pages fill their tabs' page area, known once every tab exists.
  built.FillPages();
  for (size_t i = count; i-- > 0;) {
    if (IsGraphic(table[i].kind) && built.windows_[i] != nullptr) {
      SetWindowPos(built.windows_[i], HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
  // The tab chain: depth first, siblings by tab order.
  struct Walker {
    const ControlSpec* table;
    size_t count;
    BuiltControls& built;
    void Walk(int parent) {
      std::vector<int> kids;
      for (size_t i = 0; i < count; ++i) {
        if (table[i].parent == parent && (TakesFocus(table[i].kind) || IsContainer(table[i].kind))) {
          kids.push_back(static_cast<int>(i));
        }
      }
      std::stable_sort(kids.begin(), kids.end(),
                       [this](int a, int b) { return table[a].tab_order < table[b].tab_order; });
      for (int k : kids) {
        if (TakesFocus(table[k].kind) && table[k].tab_order != kNoTab) built.tab_chain_.push_back(built[k]);
        if (IsContainer(table[k].kind)) Walk(k);
      }
    }
  };
  Walker{table, count, built}.Walk(kWindowParent);
  return built;
}

void BuiltControls::LayOut(HFONT font, UINT dpi) const {
  const size_t count = windows_.size();
  for (size_t i = 0; i < count; ++i) {
    HWND hwnd = windows_[i];
    if (hwnd == nullptr) continue;
    const RECT r = Place(table_, i, GetParent(hwnd), dpi);
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    FitToText(hwnd, table_[i], dpi);
  }
  FillPages();
  InvalidateRect(window_, nullptr, TRUE);
}

void BuiltControls::FillPages() const {
  for (size_t i = 0; i < windows_.size(); ++i) {
    if (table_[i].kind == Kind::kPage && windows_[i] != nullptr) {
      RECT area = PageArea(GetParent(windows_[i]));
      MoveWindow(windows_[i], area.left, area.top, area.right - area.left, area.bottom - area.top, FALSE);
    }
  }
}

void BuiltControls::ApplyTexts() const {
  int page = 0;
  for (size_t i = 0; i < windows_.size(); ++i) {
    const ControlSpec& c = table_[i];
    if (windows_[i] == nullptr || c.text == nullptr) continue;
    win32::WideText text = Wide(*c.text);
    SetWindowTextW(windows_[i], text.c_str());
    if (c.kind == Kind::kPage && !(c.settings & kHidden)) {
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = text.data();
      SendMessageW(GetParent(windows_[i]), TCM_SETITEMW, page++, reinterpret_cast<LPARAM>(&item));
    }
  }
}

HWND BuiltControls::NextTabControl(HWND from, bool backwards) const {
  const int n = static_cast<int>(tab_chain_.size());
  if (n == 0) return nullptr;
  int at = -1;
  for (int i = 0; i < n; ++i) {
    if (tab_chain_[static_cast<size_t>(i)] == from || IsChild(tab_chain_[static_cast<size_t>(i)], from)) at = i;
  }
  for (int step = 1; step <= n; ++step) {
    int i = at < 0 ? (backwards ? n - step : step - 1) : ((at + (backwards ? -step : step)) % n + n) % n;
    HWND h = tab_chain_[static_cast<size_t>(i)];
    if (IsWindowVisible(h) && IsWindowEnabled(h)) return h;
  }
  return nullptr;
}

}  // namespace quill::ui
