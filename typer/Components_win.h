#pragma once
// Shows a form of the component model as real windows and menus, and keeps
// them in step with the model: every property change the model reports is
// written to the window or menu at once, so a translated text shows on screen.

#include <windows.h>

#include <map>
#include <vector>

#include "Components.h"

class TWinView {
 public:
  // Creates the windows of the form and of every control it owns (hidden
  // until shown), and the menus of its menu components.
  explicit TWinView(TForm& form);
  ~TWinView();
  TWinView(const TWinView&) = delete;
  TWinView& operator=(const TWinView&) = delete;

  HWND Handle(const TComponent* c) const;  // none for components without a window
  HMENU Menu(const TMenu* m) const;
  // Command identifier of a menu item in its menu.
  UINT CommandId(const TMenuItem* item) const;
  // Hint shown for a control, as its tooltip holds it.
  std::u16string ToolTip(const TComponent* c) const;

 private:
  void Realise(TComponent* c);
  void AddMenuItems(HMENU menu, TMenuItem* parent);
  void Sync(TComponent& c, std::string_view prop);
  void FillItems(TComponent& c);
  void FillColumns(TListView& lv);
  void FillPanels(TStatusBar& sbr);
  void FillTabs(TPageControl& pgc);
  void SetTip(TControl& ctl);

  TForm& form_;
  std::map<const TComponent*, HWND> windows_;
  std::map<const TComponent*, HMENU> menus_;
  std::map<const TMenuItem*, std::pair<HMENU, UINT>> items_;
  std::map<const TComponent*, std::vector<HWND>> radios_;
  HWND tips_ = nullptr;
  UINT nextId_ = 100;
};
