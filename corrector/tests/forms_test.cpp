#include <gtest/gtest.h>

#include "About.h"
#include "Main.h"
#include "SelDialog.h"
#include "SelGoDialog.h"
#include "Utf16.h"

namespace {

TEST(CorrectorForms, Utf16FromTheSourcesTexts) {
  EXPECT_EQ(Utf16("Ошибка"), u"Ошибка");
  EXPECT_EQ(Utf16("0xE3B4 ok"), u"0xE3B4 ok");
  EXPECT_EQ(Utf16("\xF0\x9F\x94\x8C"), u"\U0001F50C");
  EXPECT_EQ(Utf16("a\xD0"), u"a\uFFFD") << "cut short";
  EXPECT_EQ(Utf16("\xD0x"), u"\uFFFDx") << "not a continuation byte";
}

TEST(CorrectorForms, DialogResultsAndKeys) {
  TSelectTypeDialog role;
  EXPECT_EQ(role.OKBtn->ModalResult, mrOk);
  EXPECT_TRUE(role.OKBtn->Default);
  EXPECT_EQ(role.CancelBtn->ModalResult, mrYes);
  EXPECT_EQ(role.Button1->ModalResult, mrCancel);
  EXPECT_TRUE(role.Button1->Cancel) << "Escape cancels";
  TSelectGoDialog go;
  EXPECT_EQ(go.OKBtn->ModalResult, mrOk);
  EXPECT_TRUE(go.CancelBtn->Cancel);
  EXPECT_EQ(go.memHelp->Lines()->Get(0).find_first_not_of(u' '), 27u);
}

TEST(CorrectorForms, ListsFollowTheirSheetsEdges) {
  TfrmMain f;
  f.tbsIntro->SetBounds(4, 4, 544, 320);
  f.tbsOldToNew->SetBounds(4, 4, 544, 320);
  f.tbsNewToOld->SetBounds(4, 4, 544, 320);
  f.AlignLists();
  EXPECT_EQ(f.lvAllDevices->Top(), 320 - 96);
  EXPECT_EQ(f.lvAllDevices->Width(), 544);
  EXPECT_EQ(f.lvDevicesOld->Height(), 116);
  EXPECT_EQ(f.lvAllDevices->Columns()->Count(), 4);
  EXPECT_EQ(f.sbrStatus->Panels()->Panel(0)->Width(), 280);
  EXPECT_EQ(f.sbrStatus->Panels()->Panel(1)->Width(), 50);
}

}  // namespace
