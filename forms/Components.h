#pragma once
// The small component model under the card typer's forms: components with
// names and owners, class names with their ancestor chain, and published
// properties found by name at run time (kind, getter, optional setter).
// Platform-free; the Win32 layer (Components_win.h) mirrors it on screen by
// listening to property changes and feeds what the user does back into it
// (checked boxes, chosen items) before it fires the events below.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class TObject;

// Event handlers take the component that fired them.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Kinds of published properties. The string kinds are the ones translated.
enum class TTypeKind { tkInteger, tkEnumeration, tkString, tkLString, tkWString, tkUString, tkClass };

inline bool IsStringKind(TTypeKind k) {
  return k == TTypeKind::tkString || k == TTypeKind::tkLString || k == TTypeKind::tkWString ||
         k == TTypeKind::tkUString;
}

struct TPropInfo {
  std::string_view Name;
  TTypeKind Kind;
  // String kinds.
  std::u16string (*GetStr)(const TObject&) = nullptr;
  void (*SetStr)(TObject&, const std::u16string&) = nullptr;  // none: read-only
  // Ordinal kinds (integers, enumerations, booleans).
  int64_t (*GetOrd)(const TObject&) = nullptr;
  void (*SetOrd)(TObject&, int64_t) = nullptr;
  // Class kind: the object the property holds, or none.
  TObject* (*GetObj)(TObject&) = nullptr;
};

struct TClassInfo {
  std::string_view ClassName;
  const TClassInfo* Parent;
  std::span<const TPropInfo> Props;  // published by this class itself

  bool InheritsFrom(const TClassInfo* other) const;
};

// Published property by name, ignoring case, on the class or its ancestors.
const TPropInfo* GetPropInfo(const TClassInfo* cls, std::string_view name);

bool SameTextAscii(std::string_view a, std::string_view b);
bool SameText(std::u16string_view a, std::u16string_view b);

class TObject {
 public:
  virtual ~TObject() = default;
  static const TClassInfo* StaticClass();
  virtual const TClassInfo* ClassType() const { return StaticClass(); }
  bool InheritsFrom(const TClassInfo* cls) const { return ClassType()->InheritsFrom(cls); }
};

class TPersistent : public TObject {
 public:
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
};

// ---- Helpers that build property tables from member functions.

namespace props_detail {
template <class T>
struct MemberOf;
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...) const> {
  using type = C;
};
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...)> {
  using type = C;
};
}  // namespace props_detail

template <auto Get, auto Set = nullptr>
TPropInfo StrProp(std::string_view name, TTypeKind kind = TTypeKind::tkUString) {
  using C = typename props_detail::MemberOf<decltype(Get)>::type;
  TPropInfo p{name, kind};
  p.GetStr = [](const TObject& o) -> std::u16string { return (static_cast<const C&>(o).*Get)(); };
  if constexpr (!std::is_null_pointer_v<decltype(Set)>) {
    p.SetStr = [](TObject& o, const std::u16string& v) { (static_cast<C&>(o).*Set)(v); };
  }
  return p;
}

template <auto Get, auto Set = nullptr>
TPropInfo OrdProp(std::string_view name, TTypeKind kind = TTypeKind::tkInteger) {
  using C = typename props_detail::MemberOf<decltype(Get)>::type;
  TPropInfo p{name, kind};
  p.GetOrd = [](const TObject& o) -> int64_t {
    return static_cast<int64_t>((static_cast<const C&>(o).*Get)());
  };
  if constexpr (!std::is_null_pointer_v<decltype(Set)>) {
    p.SetOrd = [](TObject& o, int64_t v) {
      using Arg = std::remove_cvref_t<decltype((static_cast<const C&>(o).*Get)())>;
      (static_cast<C&>(o).*Set)(static_cast<Arg>(v));
    };
  }
  return p;
}

template <auto Get>
TPropInfo ObjProp(std::string_view name) {
  using C = typename props_detail::MemberOf<decltype(Get)>::type;
  TPropInfo p{name, TTypeKind::tkClass};
  p.GetObj = [](TObject& o) -> TObject* { return (static_cast<C&>(o).*Get)(); };
  return p;
}

// ---- Persistent helpers: string lists, fonts, bitmaps, collections.

class TStrings : public TPersistent {
 public:
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }

  int Count() const { return static_cast<int>(lines_.size()); }
  const std::u16string& Get(int i) const { return lines_.at(static_cast<size_t>(i)).text; }
  void Put(int i, const std::u16string& s);
  intptr_t Objects(int i) const { return lines_.at(static_cast<size_t>(i)).object; }
  int Add(const std::u16string& s) { return AddObject(s, 0); }
  int AddObject(const std::u16string& s, intptr_t object);
  void Clear();
  void Assign(std::initializer_list<std::u16string_view> lines);
  int IndexOfObject(intptr_t object) const;

  // Called after every change, with the index of a replaced line or -1.
  std::function<void(int)> OnChange;

 private:
  struct Line {
    std::u16string text;
    intptr_t object;
  };
  std::vector<Line> lines_;
  void Changed(int i) {
    if (OnChange) OnChange(i);
  }
};

class TFont : public TPersistent {
 public:
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }

  std::u16string Name() const { return name_; }
  void SetName(const std::u16string& v);
  int Size() const { return size_; }  // points
  void SetSize(int v);
  // fsBold | fsItalic | fsUnderline
  int Style() const { return style_; }
  void SetStyle(int v);

  std::function<void()> OnChange;

 private:
  std::u16string name_ = u"Tahoma";
  int size_ = 8;
  int style_ = 0;
};

enum TFontStyle : int { fsBold = 1, fsItalic = 2, fsUnderline = 4 };

// Image data of a glyph or picture; the model keeps only a resource name.
class TBitmap : public TPersistent {
 public:
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  std::u16string ResName;
};

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  TCollection* Collection() const { return collection_; }
  int Index() const;

 protected:
  void Changed();

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
};

class TCollection : public TPersistent {
 public:
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }

  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem* Items(int i) const;  // none outside 0 .. Count-1

  // Called after an item changed, with its index.
  std::function<void(int)> OnChange;

 protected:
  TCollectionItem* AddItem(std::unique_ptr<TCollectionItem> item);

 private:
  friend class TCollectionItem;
  std::vector<std::unique_ptr<TCollectionItem>> items_;
};

class TListColumn : public TCollectionItem {
 public:
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  std::u16string Caption() const { return caption_; }
  void SetCaption(const std::u16string& v);
  int Width() const { return width_; }
  void SetWidth(int v);

 private:
  std::u16string caption_;
  int width_ = 50;
};

class TListColumns : public TCollection {
 public:
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  TListColumn* Add() { return static_cast<TListColumn*>(AddItem(std::make_unique<TListColumn>())); }
  TListColumn* Column(int i) const { return static_cast<TListColumn*>(Items(i)); }
};

class TStatusPanel : public TCollectionItem {
 public:
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  std::u16string Text() const { return text_; }
  void SetText(const std::u16string& v);
  int Width() const { return width_; }
  void SetWidth(int v);

 private:
  std::u16string text_;
  int width_ = 50;
};

class TStatusPanels : public TCollection {
 public:
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  TStatusPanel* Add() { return static_cast<TStatusPanel*>(AddItem(std::make_unique<TStatusPanel>())); }
  TStatusPanel* Panel(int i) const { return static_cast<TStatusPanel*>(Items(i)); }
};

// ---- Components.

class TComponent : public TPersistent {
 public:
  // The owner, when given, takes ownership and frees the component with itself.
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }

  std::u16string Name() const { return name_; }
  void SetName(const std::u16string& v) { name_ = v; }
  int Tag() const { return tag_; }
  void SetTag(int v) { tag_ = v; }
  TComponent* Owner() const { return owner_; }

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int i) const { return components_.at(static_cast<size_t>(i)); }
  // Owned component by name, ignoring case; none for an empty name.
  TComponent* FindComponent(std::u16string_view name) const;

  // One listener per component: told the name of each published property
  // whose value changed, including a line of a list or an item of a collection.
  std::function<void(TComponent&, std::string_view)> OnPropChanged;

 protected:
  void Changed(std::string_view prop) {
    if (OnPropChanged) OnPropChanged(*this, prop);
  }

 private:
  std::u16string name_;
  int tag_ = 0;
  TComponent* owner_;
  std::vector<TComponent*> components_;
};

class TWinControl;

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }

  TWinControl* Parent() const { return parent_; }
  void SetParent(TWinControl* p) { parent_ = p; }
  void SetBounds(int left, int top, int width, int height);
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  std::u16string Hint() const { return hint_; }
  void SetHint(const std::u16string& v);
  TFont* Font() { return &font_; }

  // The control's text: published as Caption or as Text by the classes below.
  std::u16string Caption() const { return text_; }
  void SetCaption(const std::u16string& v);
  std::u16string Text() const { return text_; }
  void SetText(const std::u16string& v) { SetCaption(v); }

  // A click by mouse or keyboard; check boxes and radio groups have taken
  // the new state already.
  TNotifyEvent OnClick;

 private:
  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  std::u16string hint_;
  std::u16string text_;
  TFont font_;
};

class TWinControl : public TControl {
 public:
  using TControl::TControl;
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
};

// Results of a modal form; a button with a ModalResult sets it on its form.
enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7
};

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow };
enum TBorderIcon : int { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
enum class TPosition { poDesigned, poScreenCenter };

// A top-level window. Coordinates of the form and its controls are at 96 DPI.
// A form starts hidden.
class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* owner);
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }

  TFormBorderStyle BorderStyle = TFormBorderStyle::bsSizeable;
  int BorderIcons = biSystemMenu | biMinimize | biMaximize;
  TPosition Position = TPosition::poDesigned;
  // Icon resource of the program shown in the caption bar.
  std::u16string IconName = u"MAINICON";

  // Client area size; when set, it wins over Width and Height.
  void SetClientSize(int width, int height);
  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const { return clientHeight_; }

  // While shown modally: set to end the modal loop with that result.
  int ModalResult = mrNone;

  TNotifyEvent OnCreate;  // once, after the windows exist
  TNotifyEvent OnShow;    // each time before the form is shown
  // The user or the system asked the form to close (caption bar, Alt+F4,
  // WM_CLOSE); none: a modal form ends with mrCancel, another one hides.
  TNotifyEvent OnClose;

 private:
  int clientWidth_ = 0, clientHeight_ = 0;
};

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

// A label without a width sizes itself to its text.
class TLabel : public TControl {
 public:
  using TControl::TControl;
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  bool WordWrap = false;
  TAlignment Alignment = TAlignment::taLeftJustify;
};

class TButton : public TWinControl {
 public:
  using TWinControl::TWinControl;
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  int ModalResult = 0;
  bool Default = false;
  bool Cancel = false;
};

// The standard glyph a bitmap button draws when it has no bitmap of its own.
enum class TBitBtnKind { bkCustom, bkOK, bkCancel };

class TBitBtn : public TButton {
 public:
  using TButton::TButton;
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  TBitmap* Glyph() { return &glyph_; }
  // bkOK: a check mark, bkCancel: a cross; captions and results stay as set.
  TBitBtnKind Kind = TBitBtnKind::bkCustom;

 private:
  TBitmap glyph_;
};

class TCheckBox : public TWinControl {
 public:
  using TWinControl::TWinControl;
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  bool Checked() const { return checked_; }
  void SetChecked(bool v);

 private:
  bool checked_ = false;
};

// Base of the controls that hold a string list of items.
class TItemsControl : public TWinControl {
 public:
  explicit TItemsControl(TComponent* owner);
  TStrings* Items() { return &items_; }
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int v);

 private:
  TStrings items_;
  int itemIndex_ = -1;
};

class TRadioGroup : public TItemsControl {
 public:
  using TItemsControl::TItemsControl;
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  int Columns() const { return columns_; }
  void SetColumns(int v) { columns_ = v < 1 ? 1 : v; }

 private:
  int columns_ = 1;
};

class TComboBox : public TItemsControl {
 public:
  using TItemsControl::TItemsControl;
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  // The user picked an entry (ItemIndex set) or typed into the edit field
  // (ItemIndex -1, Text set).
  TNotifyEvent OnChange;
};

class TListView : public TWinControl {
 public:
  explicit TListView(TComponent* owner);
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  TListColumns* Columns() { return &columns_; }

 private:
  TListColumns columns_;
};

class TTabSheet;

class TPageControl : public TWinControl {
 public:
  using TWinControl::TWinControl;
  ~TPageControl() override;
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  int PageCount() const { return static_cast<int>(pages_.size()); }
  TTabSheet* Pages(int i) const { return pages_.at(static_cast<size_t>(i)); }
  int ActivePageIndex() const { return active_; }
  void SetActivePageIndex(int v);

 private:
  friend class TTabSheet;
  std::vector<TTabSheet*> pages_;
  int active_ = 0;
};

class TTabSheet : public TWinControl {
 public:
  using TWinControl::TWinControl;
  ~TTabSheet() override;
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  TPageControl* PageControl() const { return pageControl_; }
  void SetPageControl(TPageControl* pc);
  int PageIndex() const;

 private:
  friend class TPageControl;
  TPageControl* pageControl_ = nullptr;
};

class TStatusBar : public TWinControl {
 public:
  explicit TStatusBar(TComponent* owner);
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  TStatusPanels* Panels() { return &panels_; }

 private:
  TStatusPanels panels_;
};

class TMemo : public TWinControl {
 public:
  explicit TMemo(TComponent* owner);
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  TStrings* Lines() { return &lines_; }

 private:
  TStrings lines_;
};

enum class TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
 public:
  using TWinControl::TWinControl;
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  TBevelCut BevelOuter = TBevelCut::bvRaised;
  TBevelCut BevelInner = TBevelCut::bvNone;
};

class TImage : public TControl {
 public:
  using TControl::TControl;
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  TBitmap* Picture() { return &picture_; }
  bool Stretch = false;

 private:
  TBitmap picture_;
};

// Menu items are owned by the form like every other component; the tree is
// kept by the items themselves.
class TMenuItem : public TComponent {
 public:
  using TComponent::TComponent;
  ~TMenuItem() override;
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }

  std::u16string Caption() const { return caption_; }
  void SetCaption(const std::u16string& v);
  std::u16string Hint() const { return hint_; }
  void SetHint(const std::u16string& v);
  bool Checked() const { return checked_; }
  void SetChecked(bool v);

  TNotifyEvent OnClick;

  void Add(TMenuItem* child);
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int i) const { return items_.at(static_cast<size_t>(i)); }
  TMenuItem* ParentItem() const { return parent_; }
  int MenuIndex() const;

 private:
  std::u16string caption_, hint_;
  bool checked_ = false;
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
};

class TMenu : public TComponent {
 public:
  explicit TMenu(TComponent* owner);
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
  TMenuItem* Items() { return items_.get(); }

 private:
  std::unique_ptr<TMenuItem> items_;  // the unnamed root, owned by the menu
};

class TMainMenu : public TMenu {
 public:
  using TMenu::TMenu;
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
};

class TPopupMenu : public TMenu {
 public:
  using TMenu::TMenu;
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
};

// Declares a form class of the programs: its class name, ancestor TForm, no
// published properties of its own (its controls are found by name).
#define ZX_FORM_CLASS(cls)                                      \
  static const TClassInfo* StaticClass() {                      \
    static const TClassInfo ci{#cls, TForm::StaticClass(), {}}; \
    return &ci;                                                 \
  }                                                             \
  const TClassInfo* ClassType() const override { return StaticClass(); }
