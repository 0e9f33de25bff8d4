#pragma once
// Building forms in code: one call per control, as a form designer would.

#include "Components.h"

template <class T>
T* AddControl(TComponent* owner, TWinControl* parent, const char16_t* name, const char16_t* caption, int left,
              int top, int width, int height) {
  auto* c = new T(owner);
  c->SetName(name);
  c->SetParent(parent);
  c->SetCaption(caption);
  c->SetBounds(left, top, width, height);
  return c;
}

inline TMenuItem* AddMenuItem(TComponent* owner, TMenuItem* parent, const char16_t* name,
                              const char16_t* caption, const char16_t* hint = u"") {
  auto* item = new TMenuItem(owner);
  item->SetName(name);
  item->SetCaption(caption);
  item->SetHint(hint);
  parent->Add(item);
  return item;
}
