/*
 * Builds the run-time class and property tables of the component model and carries out its state
 * changes. A class's static TClassInfo links to its parent, and GetPropInfo climbs those links to
 * find a property whose getter and setter then act on an object. Setters that notify store the
 * value first; changes in fonts, lists and collections pass through OnChange to the component
 * holding them, which reports a name to OnPropChanged. Ownership through components_ decides who
 * deletes a component, while page and menu links only refer to components and are undone by the
 * destructors on either side.
 */
#include "Components.h"

#include <algorithm>

namespace {

// Only a to z change (97 becomes 65); other characters, Cyrillic included, pass through and so
// must match exactly in both comparisons below.
char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

bool SameTextAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

bool SameText(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return UpperAscii(x) == UpperAscii(y);
         });
}

bool TClassInfo::InheritsFrom(const TClassInfo* other) const {
  // The walk starts at the class itself, so a class inherits from itself. Entries are compared by
  // address, which works because StaticClass returns the same static object on every call. A null
  // other gives false.
  for (const TClassInfo* c = this; c; c = c->Parent) {
    if (c == other) return true;
  }
  return false;
}

const TPropInfo* GetPropInfo(const TClassInfo* cls, std::string_view name) {
  // A class's own table is searched before its ancestors', so a redeclared name hides the
  // inherited one. A null cls gives nullptr.
  for (const TClassInfo* c = cls; c; c = c->Parent) {
    for (const TPropInfo& p : c->Props) {
      if (SameTextAscii(p.Name, name)) return &p;
    }
  }
  return nullptr;
}

// ---- Class information. Classes of the chain that add nothing we model are
// plain entries without a C++ class of their own.

#define ZX_CLASS_INFO(cls, parentInfo, ...)              \
  const TClassInfo* cls::StaticClass() {                 \
    static const TPropInfo props[] = {__VA_ARGS__};      \
    static const TClassInfo ci{#cls, parentInfo, props}; \
    return &ci;                                          \
  }

// Both macros use function-local statics, so a parent's entry is built on demand while ci is
// initialised, whatever the order of source files. In the macro above, ci holds only a span over
// props, which must therefore be static too.
#define ZX_CLASS_INFO_NOPROPS(cls, parentInfo)        \
  const TClassInfo* cls::StaticClass() {              \
    static const TClassInfo ci{#cls, parentInfo, {}}; \
    return &ci;                                       \
  }

namespace {

// Small fixed set of intermediate classes, made on first use.
const TClassInfo* Intermediate(const TClassInfo* parent, std::string_view name) {
  // Entries are held by pointer so that their addresses survive growth of the vector: children
  // store them as Parent and InheritsFrom compares them. ClassName only views its text, so names
  // must outlive the table, as string literals do.
  static std::vector<std::unique_ptr<TClassInfo>> all;
  for (const auto& c : all) {
    if (c->ClassName == name && c->Parent == parent) return c.get();
  }
  all.push_back(std::make_unique<TClassInfo>(TClassInfo{name, parent, {}}));
  return all.back().get();
}

// Goes from base downwards, making or reusing one entry per name, and returns the last one.
// TComboBox and TListView both ask for TCustomListControl under TWinControl and get the same
// entry, so they share that ancestor.
const TClassInfo* Chain(const TClassInfo* base, std::initializer_list<std::string_view> names) {
  const TClassInfo* c = base;
  for (std::string_view n : names) c = Intermediate(c, n);
  return c;
}

}  // namespace

const TClassInfo* TObject::StaticClass() {
  static const TClassInfo ci{"TObject", nullptr, {}};
  return &ci;
}
ZX_CLASS_INFO_NOPROPS(TPersistent, TObject::StaticClass())
ZX_CLASS_INFO_NOPROPS(TStrings, TPersistent::StaticClass())
ZX_CLASS_INFO(TFont, TPersistent::StaticClass(), StrProp<&TFont::Name, &TFont::SetName>("Name"),
              OrdProp<&TFont::Size, &TFont::SetSize>("Size"))
ZX_CLASS_INFO_NOPROPS(TBitmap, Chain(TPersistent::StaticClass(), {"TGraphic"}))
ZX_CLASS_INFO_NOPROPS(TCollectionItem, TPersistent::StaticClass())
ZX_CLASS_INFO_NOPROPS(TCollection, TPersistent::StaticClass())
ZX_CLASS_INFO(TListColumn, TCollectionItem::StaticClass(),
              StrProp<&TListColumn::Caption, &TListColumn::SetCaption>("Caption"),
              OrdProp<&TListColumn::Width, &TListColumn::SetWidth>("Width"))
ZX_CLASS_INFO_NOPROPS(TListColumns, TCollection::StaticClass())
ZX_CLASS_INFO(TStatusPanel, TCollectionItem::StaticClass(),
              StrProp<&TStatusPanel::Text, &TStatusPanel::SetText>("Text"),
              OrdProp<&TStatusPanel::Width, &TStatusPanel::SetWidth>("Width"))
ZX_CLASS_INFO_NOPROPS(TStatusPanels, TCollection::StaticClass())

namespace {
std::u16string CompName(const TComponent& c) { return c.Name(); }
}  // namespace

const TClassInfo* TComponent::StaticClass() {
  static const TPropInfo props[] = {
      // Name is published but never written through the table: renaming a
      // component would break every later lookup by name.
      [] {
        TPropInfo p{"Name", TTypeKind::tkUString};
        p.GetStr = [](const TObject& o) { return CompName(static_cast<const TComponent&>(o)); };
        return p;
      }(),
      OrdProp<&TComponent::Tag, &TComponent::SetTag>("Tag"),
  };
  static const TClassInfo ci{"TComponent", TPersistent::StaticClass(), props};
  return &ci;
}

// Caption and Text are published further down, by the classes that show them, so looking up
// Caption on a TMemo finds nothing although TControl stores a text.
ZX_CLASS_INFO(TControl, TComponent::StaticClass(), OrdProp<&TControl::Left, &TControl::SetLeft>("Left"),
              OrdProp<&TControl::Top, &TControl::SetTop>("Top"),
              OrdProp<&TControl::Width, &TControl::SetWidth>("Width"),
              OrdProp<&TControl::Height, &TControl::SetHeight>("Height"),
              OrdProp<&TControl::Visible, &TControl::SetVisible>("Visible", TTypeKind::tkEnumeration),
              StrProp<&TControl::Hint, &TControl::SetHint>("Hint"), ObjProp<&TControl::Font>("Font"))
ZX_CLASS_INFO_NOPROPS(TWinControl, TControl::StaticClass())
ZX_CLASS_INFO(TForm, Chain(TWinControl::StaticClass(), {"TScrollingWinControl", "TCustomForm"}),
              StrProp<&TControl::Caption, &TControl::SetCaption>("Caption"))
ZX_CLASS_INFO(TLabel, Chain(TControl::StaticClass(), {"TGraphicControl", "TCustomLabel"}),
              StrProp<&TControl::Caption, &TControl::SetCaption>("Caption"))
ZX_CLASS_INFO(TButton, Chain(TWinControl::StaticClass(), {"TButtonControl", "TCustomButton"}),
              StrProp<&TControl::Caption, &TControl::SetCaption>("Caption"))
ZX_CLASS_INFO(TBitBtn, TButton::StaticClass(), ObjProp<&TBitBtn::Glyph>("Glyph"))
ZX_CLASS_INFO(TCheckBox, Chain(TWinControl::StaticClass(), {"TButtonControl", "TCustomCheckBox"}),
              StrProp<&TControl::Caption, &TControl::SetCaption>("Caption"),
              OrdProp<&TCheckBox::Checked, &TCheckBox::SetChecked>("Checked", TTypeKind::tkEnumeration))
ZX_CLASS_INFO(TRadioGroup,
              Chain(TWinControl::StaticClass(), {"TCustomControl", "TCustomGroupBox", "TCustomRadioGroup"}),
              StrProp<&TControl::Caption, &TControl::SetCaption>("Caption"),
              ObjProp<&TItemsControl::Items>("Items"),
              OrdProp<&TItemsControl::ItemIndex, &TItemsControl::SetItemIndex>("ItemIndex"),
              OrdProp<&TRadioGroup::Columns, &TRadioGroup::SetColumns>("Columns"))
ZX_CLASS_INFO(TComboBox, Chain(TWinControl::StaticClass(), {"TCustomListControl", "TCustomComboBox"}),
              StrProp<&TControl::Text, &TControl::SetText>("Text"), ObjProp<&TItemsControl::Items>("Items"),
              OrdProp<&TItemsControl::ItemIndex, &TItemsControl::SetItemIndex>("ItemIndex"))
ZX_CLASS_INFO(TListView, Chain(TWinControl::StaticClass(), {"TCustomListControl", "TCustomListView"}),
              ObjProp<&TListView::Columns>("Columns"))
ZX_CLASS_INFO(TPageControl, Chain(TWinControl::StaticClass(), {"TCustomTabControl"}),
              OrdProp<&TPageControl::ActivePageIndex, &TPageControl::SetActivePageIndex>("ActivePageIndex"))
ZX_CLASS_INFO(TTabSheet, TWinControl::StaticClass(),
              StrProp<&TControl::Caption, &TControl::SetCaption>("Caption"))
ZX_CLASS_INFO(TStatusBar, TWinControl::StaticClass(), ObjProp<&TStatusBar::Panels>("Panels"),
              StrProp<&TControl::Text, &TControl::SetText>("SimpleText"))
ZX_CLASS_INFO(TMemo, Chain(TWinControl::StaticClass(), {"TCustomEdit", "TCustomMemo"}),
              ObjProp<&TMemo::Lines>("Lines"))
ZX_CLASS_INFO(TPanel, Chain(TWinControl::StaticClass(), {"TCustomControl", "TCustomPanel"}),
              StrProp<&TControl::Caption, &TControl::SetCaption>("Caption"))
ZX_CLASS_INFO(TImage, Chain(TControl::StaticClass(), {"TGraphicControl"}),
              ObjProp<&TImage::Picture>("Picture"))
ZX_CLASS_INFO(TMenuItem, TComponent::StaticClass(),
              StrProp<&TMenuItem::Caption, &TMenuItem::SetCaption>("Caption"),
              StrProp<&TMenuItem::Hint, &TMenuItem::SetHint>("Hint"),
              OrdProp<&TMenuItem::Checked, &TMenuItem::SetChecked>("Checked", TTypeKind::tkEnumeration))
ZX_CLASS_INFO_NOPROPS(TMenu, TComponent::StaticClass())
ZX_CLASS_INFO_NOPROPS(TMainMenu, TMenu::StaticClass())
ZX_CLASS_INFO_NOPROPS(TPopupMenu, TMenu::StaticClass())

// ---- Persistent helpers.

void TStrings::Put(int i, const std::u16string& s) {
  // A bad index makes at throw std::out_of_range before anything changes or is reported; a
  // negative one does too, since the cast makes it huge.
  lines_.at(static_cast<size_t>(i)).text = s;
  Changed(i);
}

int TStrings::AddObject(const std::u16string& s, intptr_t object) {
  lines_.push_back({s, object});
  Changed(-1);
  return Count() - 1;
}

void TStrings::Clear() {
  lines_.clear();
  Changed(-1);
}

void TStrings::Assign(std::initializer_list<std::u16string_view> lines) {
  lines_.clear();
  for (std::u16string_view l : lines) lines_.push_back({std::u16string(l), 0});
  Changed(-1);
}

int TStrings::IndexOfObject(intptr_t object) const {
  for (int i = 0; i < Count(); ++i) {
    if (lines_[static_cast<size_t>(i)].object == object) return i;
  }
  return -1;
}

void TFont::SetName(const std::u16string& v) {
  name_ = v;
  if (OnChange) OnChange();
}

void TFont::SetStyle(int v) {
  style_ = v;
  if (OnChange) OnChange();
}

void TFont::SetSize(int v) {
  size_ = v;
  if (OnChange) OnChange();
}

int TCollectionItem::Index() const {
  if (!collection_) return -1;
  for (int i = 0; i < collection_->Count(); ++i) {
    if (collection_->Items(i) == this) return i;
  }
  return -1;
}

void TCollectionItem::Changed() {
  if (collection_ && collection_->OnChange) collection_->OnChange(Index());
}

TCollectionItem* TCollection::Items(int i) const {
  if (i < 0 || i >= Count()) return nullptr;
  return items_[static_cast<size_t>(i)].get();
}

TCollectionItem* TCollection::AddItem(std::unique_ptr<TCollectionItem> item) {
  // The back pointer and the insertion come before the notification, so a listener can already
  // reach the item; the first is reported as index 0. The collection keeps ownership, and the
  // returned pointer stays valid as the vector grows.
  item->collection_ = this;
  items_.push_back(std::move(item));
  if (OnChange) OnChange(Count() - 1);
  return items_.back().get();
}

void TListColumn::SetCaption(const std::u16string& v) {
  caption_ = v;
  Changed();
}

void TListColumn::SetWidth(int v) {
  width_ = v;
  Changed();
}

void TStatusPanel::SetText(const std::u16string& v) {
  text_ = v;
  Changed();
}

void TStatusPanel::SetWidth(int v) {
  width_ = v;
  Changed();
}

// ---- Components.

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  OnPropChanged = nullptr;
  // A child leaves the list and forgets its owner before it is deleted, so its destructor does not
  // reach back into this half-destroyed object. Rereading the list each time also copes with a
  // child whose deletion removes others.
  while (!components_.empty()) {
    TComponent* c = components_.back();
    components_.pop_back();
    c->owner_ = nullptr;
    delete c;
  }
  if (owner_) std::erase(owner_->components_, this);
}

TComponent* TComponent::FindComponent(std::u16string_view name) const {
  // Unnamed components hold an empty string, so without this test an empty search would return the
  // first of them. Only directly owned components are searched, in creation order.
  if (name.empty()) return nullptr;
  for (TComponent* c : components_) {
    if (SameText(c->name_, name)) return c;
  }
  return nullptr;
}

TControl::TControl(TComponent* owner) : TComponent(owner) {
  font_.OnChange = [this] { Changed("Font"); };
}

void TControl::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  // One Bounds change covers all four numbers; it is not a name in the property table. SetLeft and
  // its siblings come through here: SetLeft(10) at 0, 0, 75, 25 stores 10, 0, 75, 25.
  Changed("Bounds");
}

void TControl::SetVisible(bool v) {
  visible_ = v;
  Changed("Visible");
}

void TControl::SetEnabled(bool v) {
  enabled_ = v;
  Changed("Enabled");
}

// No listener can be attached yet during construction, so this change goes unreported.
TForm::TForm(TComponent* owner) : TWinControl(owner) { SetVisible(false); }

void TForm::SetClientSize(int width, int height) {
  clientWidth_ = width;
  clientHeight_ = height;
  Changed("Bounds");
}

void TControl::SetHint(const std::u16string& v) {
  hint_ = v;
  Changed("Hint");
}

void TControl::SetCaption(const std::u16string& v) {
  text_ = v;
  // SetText ends here as well, so writing Text or SimpleText is also reported as Caption.
  Changed("Caption");
}

void TCheckBox::SetChecked(bool v) {
  checked_ = v;
  Changed("Checked");
}

TItemsControl::TItemsControl(TComponent* owner) : TWinControl(owner) {
  // The line index is dropped, so a listener learns only that Items changed and has to reread the
  // list. The list view, status bar and memo below do the same.
  items_.OnChange = [this](int) { Changed("Items"); };
}

void TItemsControl::SetItemIndex(int v) {
  // An index outside the list means no choice: with 3 items, 2 is kept while 3 becomes -1. The
  // items must therefore be filled in before the index is set.
  itemIndex_ = (v >= 0 && v < items_.Count()) ? v : -1;
  Changed("ItemIndex");
}

TListView::TListView(TComponent* owner) : TWinControl(owner) {
  columns_.OnChange = [this](int) { Changed("Columns"); };
}

void TPageControl::SetActivePageIndex(int v) {
  // Unlike ItemIndex, a bad index leaves the active page as it was, yet the notification still
  // goes out.
  if (v >= 0 && v < PageCount()) active_ = v;
  Changed("ActivePageIndex");
}

TPageControl::~TPageControl() {
  // Pages may outlive this control, so they must forget it, or their destructors would erase from
  // a freed list.
  for (TTabSheet* p : pages_) p->pageControl_ = nullptr;
}

TTabSheet::~TTabSheet() { SetPageControl(nullptr); }

void TTabSheet::SetPageControl(TPageControl* pc) {
  // Leaving the old control first keeps a page in one list at most; attaching it to the same
  // control again moves it to the end. A null pc only detaches, and Parent keeps its value.
  if (pageControl_) std::erase(pageControl_->pages_, this);
  pageControl_ = pc;
  if (pc) {
    pc->pages_.push_back(this);
    SetParent(pc);
  }
}

int TTabSheet::PageIndex() const {
  if (!pageControl_) return -1;
  auto& pages = pageControl_->pages_;
  auto it = std::find(pages.begin(), pages.end(), this);
  return it == pages.end() ? -1 : static_cast<int>(it - pages.begin());
}

TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner) {
  panels_.OnChange = [this](int) { Changed("Panels"); };
}

TMemo::TMemo(TComponent* owner) : TWinControl(owner) {
  lines_.OnChange = [this](int) { Changed("Lines"); };
}

TMenuItem::~TMenuItem() {
  // Unlinks both ways. Child items are not deleted, since that is left to their owner.
  if (parent_) std::erase(parent_->items_, this);
  for (TMenuItem* c : items_) c->parent_ = nullptr;
}

void TMenuItem::SetCaption(const std::u16string& v) {
  caption_ = v;
  Changed("Caption");
}

void TMenuItem::SetHint(const std::u16string& v) {
  hint_ = v;
  Changed("Hint");
}

void TMenuItem::SetChecked(bool v) {
  checked_ = v;
  Changed("Checked");
}

void TMenuItem::Add(TMenuItem* child) {
  // An item has one parent at most, so adding it elsewhere moves it, and adding it again to the
  // same parent puts it last. The child must not be null.
  if (child->parent_) std::erase(child->parent_->items_, child);
  child->parent_ = this;
  items_.push_back(child);
}

int TMenuItem::MenuIndex() const {
  if (!parent_) return -1;
  auto it = std::find(parent_->items_.begin(), parent_->items_.end(), this);
  return static_cast<int>(it - parent_->items_.begin());
}

// The root has no owner because items_ frees it, so it does not appear among Components. It is
// destroyed before the components the menu owns and clears the parent links of its direct
// children.
TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(std::make_unique<TMenuItem>(nullptr)) {}
