#include "Components.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TfrmSample : public TForm {
 public:
  ZX_FORM_CLASS(TfrmSample)
  TfrmSample() : TForm(nullptr) { SetName(u"frmSample"); }
};

std::vector<std::string> ChainOf(const TClassInfo* c) {
  std::vector<std::string> names;
  for (; c; c = c->Parent) names.emplace_back(c->ClassName);
  return names;
}

TEST(Components, OwnerFindsByNameIgnoringCaseAndFreesWhatItOwns) {
  auto form = std::make_unique<TfrmSample>();
  auto* btn = new TButton(form.get());
  btn->SetName(u"btnOK");
  auto* lbl = new TLabel(form.get());
  lbl->SetName(u"lblInfo");
  EXPECT_EQ(form->FindComponent(u"BTNOK"), btn);
  EXPECT_EQ(form->FindComponent(u"lblinfo"), lbl);
  EXPECT_EQ(form->FindComponent(u"btnOK2"), nullptr);
  EXPECT_EQ(form->FindComponent(u""), nullptr);

  delete lbl;  // leaves its owner's list
  EXPECT_EQ(form->ComponentCount(), 1);
  EXPECT_EQ(form->FindComponent(u"lblInfo"), nullptr);
}

TEST(Components, ClassChainsEndAtTheBaseClasses) {
  TfrmSample form;
  EXPECT_EQ(ChainOf(form.ClassType()),
            (std::vector<std::string>{"TfrmSample", "TForm", "TCustomForm", "TScrollingWinControl",
                                      "TWinControl", "TControl", "TComponent", "TPersistent", "TObject"}));
  TBitBtn bitBtn(nullptr);
  EXPECT_EQ(ChainOf(bitBtn.ClassType())[1], "TButton");
  EXPECT_TRUE(bitBtn.InheritsFrom(TComponent::StaticClass()));
  TStrings list;
  EXPECT_FALSE(list.InheritsFrom(TComponent::StaticClass()));
}

TEST(Components, PublishedPropertiesAreFoundByNameWithKindAndAccessors) {
  TRadioGroup rg(nullptr);
  rg.SetCaption(u"Use system:");
  const TPropInfo* caption = GetPropInfo(rg.ClassType(), "caption");
  ASSERT_NE(caption, nullptr);
  EXPECT_TRUE(IsStringKind(caption->Kind));
  EXPECT_EQ(caption->GetStr(rg), u"Use system:");
  caption->SetStr(rg, u"System:");
  EXPECT_EQ(rg.Caption(), u"System:");

  // Inherited from an ancestor class.
  const TPropInfo* hint = GetPropInfo(rg.ClassType(), "Hint");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->Kind, TTypeKind::tkUString);

  const TPropInfo* items = GetPropInfo(rg.ClassType(), "Items");
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->Kind, TTypeKind::tkClass);
  EXPECT_EQ(items->GetObj(rg), rg.Items());

  const TPropInfo* left = GetPropInfo(rg.ClassType(), "Left");
  ASSERT_NE(left, nullptr);
  EXPECT_FALSE(IsStringKind(left->Kind));
  left->SetOrd(rg, 17);
  EXPECT_EQ(rg.Left(), 17);

  const TPropInfo* name = GetPropInfo(rg.ClassType(), "Name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->SetStr, nullptr);  // read-only

  EXPECT_EQ(GetPropInfo(rg.ClassType(), "Text"), nullptr);  // a combo box has Text, a radio group not
  TComboBox cbx(nullptr);
  EXPECT_NE(GetPropInfo(cbx.ClassType(), "Text"), nullptr);
  EXPECT_EQ(GetPropInfo(cbx.ClassType(), "Caption"), nullptr);
}

TEST(Components, NestedObjectsReportChangesToTheirComponent) {
  auto form = std::make_unique<TfrmSample>();
  auto* lv = new TListView(form.get());
  lv->Columns()->Add()->SetCaption(u"Name");
  auto* memo = new TMemo(form.get());
  memo->Lines()->Assign({u"a", u"b"});
  auto* sbr = new TStatusBar(form.get());
  sbr->Panels()->Add();

  std::vector<std::string> changes;
  auto listen = [&](TComponent& c, std::string_view prop) {
    changes.push_back(std::string(prop) + "@" + std::string(c.ClassType()->ClassName));
  };
  for (int i = 0; i < form->ComponentCount(); ++i) form->Components(i)->OnPropChanged = listen;

  lv->Columns()->Column(0)->SetCaption(u"Имя");
  memo->Lines()->Put(1, u"c");
  sbr->Panels()->Panel(0)->SetText(u"ready");
  lv->Font()->SetName(u"Arial");
  EXPECT_EQ(changes, (std::vector<std::string>{"Columns@TListView", "Lines@TMemo", "Panels@TStatusBar",
                                               "Font@TListView"}));
  EXPECT_EQ(lv->Columns()->Items(1), nullptr);
  EXPECT_EQ(lv->Columns()->Items(-1), nullptr);
}

TEST(Components, MenusAndPagesKeepTheirTreesWhenMembersGo) {
  auto form = std::make_unique<TfrmSample>();
  auto* menu = new TPopupMenu(form.get());
  auto* settings = new TMenuItem(form.get());
  settings->SetName(u"ItemSettings");
  auto* exitItem = new TMenuItem(form.get());
  exitItem->SetName(u"ItemExit");
  menu->Items()->Add(settings);
  menu->Items()->Add(exitItem);
  EXPECT_EQ(exitItem->MenuIndex(), 1);
  EXPECT_EQ(form->FindComponent(u"itemexit"), exitItem);
  delete settings;
  EXPECT_EQ(menu->Items()->Count(), 1);
  EXPECT_EQ(exitItem->MenuIndex(), 0);

  auto* pgc = new TPageControl(form.get());
  auto* tab1 = new TTabSheet(form.get());
  auto* tab2 = new TTabSheet(form.get());
  tab1->SetPageControl(pgc);
  tab2->SetPageControl(pgc);
  EXPECT_EQ(tab2->PageIndex(), 1);
  delete pgc;  // the sheets outlive it without dangling
  EXPECT_EQ(tab1->PageControl(), nullptr);
  EXPECT_EQ(tab2->PageIndex(), -1);
}

}  // namespace
