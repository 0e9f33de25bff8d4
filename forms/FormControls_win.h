#pragma once
// Control kinds of the Win32 form layer: one small table of functions per
// kind of model control, one source file per kind (forms/controls/).
//
// To add a kind: write forms/controls/MyKind_win.cpp defining
//   const TControlKind kMyKind{&TMyModel::StaticClass, Create, Sync, Command, Notify};
// and add it to the list in StandardControls_win.cpp, or register it from the
// program with RegisterControlKind before the first view is made. The kind
// registered for the nearest class of a control's ancestry serves it.

#include <windows.h>

#include <string_view>

#include "Components.h"
#include "Components_win.h"

struct TControlKind {
  const TClassInfo* (*ModelClass)();
  // Creates the control's window as a child of parent; bounds in pixels.
  HWND (*Create)(TWinView& view, TControl& c, HWND parent, const RECT& bounds);
  // Writes a changed property to the window. False: not handled here (the
  // layer handles Caption, Visible, Enabled, Bounds, Font and Hint itself).
  bool (*Sync)(TWinView& view, TControl& c, HWND h, std::string_view prop) = nullptr;
  // A WM_COMMAND notification from h (the control's window or one bound to it).
  // Read the new state into the model first, then fire the model's event.
  void (*Command)(TWinView& view, TControl& c, HWND h, UINT code) = nullptr;
  // A WM_NOTIFY from the control; sets the result and returns true when handled.
  bool (*Notify)(TWinView& view, TControl& c, NMHDR* hdr, LRESULT& result) = nullptr;
};

void RegisterControlKind(const TControlKind& kind);
// The kind serving a class: the one registered for it or its nearest ancestor.
const TControlKind* FindControlKind(const TClassInfo* cls);

// Helpers shared by the kinds.
namespace forms {
inline const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
HWND CreateChild(TWinView& view, TControl& c, const wchar_t* cls, DWORD style, DWORD exStyle, HWND parent,
                 const RECT& bounds, const std::u16string& text);
// Puts the model's columns on a list view window, adding those it lacks.
// Widths are in 96-DPI units, scaled to the view's display like the controls.
void FillListColumns(TWinView& view, TListView& lv, HWND h);
}  // namespace forms
