#include <gtest/gtest.h>

#include <map>

#include "lc_test_support.h"

namespace {

using lctest::Bytes;
using lctest::Fixture;
using lctest::Kwg40;

constexpr uint32_t kEnglish = 0x0409, kRussian = 0x0419, kGerman = 0x0407;

// A form with one component of each kind the records of edge.lc3 address.
class TfrmTest : public TForm {
 public:
  ZX_FORM_CLASS(TfrmTest)
  TfrmTest() : TForm(nullptr) {
    SetName(u"frmTest");
    SetCaption(u"design caption");
    lblOne = Add<TLabel>(u"lblOne", u"L1");
    lblOne->SetLeft(1);
    lblTwo = Add<TLabel>(u"lblTwo", u"L2");
    lblSame = Add<TLabel>(u"lblSame", u"same");
    lblThree = Add<TLabel>(u"lblThree", u"L3");
    cbx = Add<TComboBox>(u"cbx", u"");
    cbx->Items()->Assign({u"a", u"b", u"c"});
    lv = Add<TListView>(u"lv", u"");
    lv->Columns()->Add()->SetCaption(u"c0");
    lv->Columns()->Add()->SetCaption(u"c1");
    sbr = Add<TStatusBar>(u"sbr", u"");
    sbr->Panels()->Add()->SetText(u"p0");
    memo = Add<TMemo>(u"memo", u"");
    memo->Lines()->Assign({u"m0", u"m1"});
    pgc = Add<TPageControl>(u"pgc", u"");
    tbsFirst = Add<TTabSheet>(u"tbsFirst", u"t1");
    tbsFirst->SetPageControl(pgc);
    auto* menu = new TPopupMenu(this);
    miExit = new TMenuItem(this);
    miExit->SetName(u"miExit");
    miExit->SetCaption(u"E");
    menu->Items()->Add(miExit);
  }
  template <class T>
  T* Add(const char16_t* name, const char16_t* text) {
    auto* c = new T(this);
    c->SetName(name);
    c->SetCaption(text);
    c->SetParent(this);
    return c;
  }
  TLabel *lblOne, *lblTwo, *lblSame, *lblThree;
  TComboBox* cbx;
  TListView* lv;
  TStatusBar* sbr;
  TMemo* memo;
  TPageControl* pgc;
  TTabSheet* tbsFirst;
  TMenuItem* miExit;
};

class TfrmBare : public TForm {
 public:
  ZX_FORM_CLASS(TfrmBare)
  TfrmBare() : TForm(nullptr) {
    SetName(u"frmBare");
    SetHint(u"bare");
  }
};

class LcTranslate : public lctest::LcFixture {};

TEST_F(LcTranslate, RecordsReachEveryKindOfTarget) {
  TfrmTest f;
  int sameWrites = 0;
  f.lblSame->OnPropChanged = [&](TComponent&, std::string_view) { ++sameWrites; };
  ASSERT_EQ(LcLoadLanguage(Fixture("edge.lc3"), kEnglish, nullptr, nullptr), 1);
  ASSERT_TRUE(LcTranslateComponent(&f));

  // Ancestor class first, then the own class in reverse table order: the
  // earlier of two records on one property wins.
  EXPECT_EQ(f.Caption(), u"own caption, earlier record");
  EXPECT_EQ(f.Hint(), u"ancestor hint");
  EXPECT_EQ(f.lblOne->Caption(), u"one");
  EXPECT_EQ(f.lblOne->Font()->Name(), u"Arial");
  EXPECT_EQ(f.lblOne->Left(), 1);          // not a text property
  EXPECT_EQ(f.lblOne->Name(), u"lblOne");  // read-only
  EXPECT_EQ(f.lblTwo->Caption(), u"");     // length 0
  EXPECT_EQ(f.lblThree->Caption(), u"three");
  EXPECT_EQ(f.lblThree->Hint(), u"\"quoted hint");  // property texts keep a leading quote
  EXPECT_EQ(sameWrites, 0);                         // equal text is not written
  // Lines 0 and 1 by both spellings; index = count, negative, not a number and
  // the whole list change nothing.
  EXPECT_EQ(f.cbx->Items()->Count(), 3);
  EXPECT_EQ(f.cbx->Items()->Get(0), u"zero");
  EXPECT_EQ(f.cbx->Items()->Get(1), u"one");
  EXPECT_EQ(f.cbx->Items()->Get(2), u"c");
  EXPECT_EQ(f.cbx->Hint(), u"hint");
  EXPECT_EQ(f.lv->Columns()->Column(0)->Caption(), u"c0");
  EXPECT_EQ(f.lv->Columns()->Column(1)->Caption(), u"column one");
  EXPECT_EQ(f.sbr->Panels()->Panel(0)->Text(), u"panel zero");
  EXPECT_EQ(f.memo->Lines()->Get(0), u"m0");
  EXPECT_EQ(f.memo->Lines()->Get(1), u"line one");
  EXPECT_EQ(f.miExit->Caption(), u"Exit here");
  EXPECT_EQ(f.tbsFirst->Caption(), u"first tab");
  EXPECT_EQ(f.pgc->Caption(), u"");  // no published Caption
}

TEST_F(LcTranslate, MissingTranslationKeepsThePreviousText) {
  TfrmTest f;
  ASSERT_EQ(LcLoadLanguage(Fixture("edge.lc3"), kEnglish, nullptr, nullptr), 1);
  ASSERT_TRUE(LcTranslateComponent(&f));
  ASSERT_EQ(LcLoadLanguage(Fixture("edge.lc3"), kRussian, nullptr, nullptr), 1);
  ASSERT_TRUE(LcTranslateComponent(&f));
  EXPECT_EQ(f.Caption(), u"заголовок, ранняя запись");
  EXPECT_EQ(f.lblTwo->Caption(), u"два");
  EXPECT_EQ(f.lblOne->Caption(), u"one");  // no Russian record text
  EXPECT_EQ(f.Hint(), u"ancestor hint");
}

TEST_F(LcTranslate, LcidZeroAppliesTheFirstLanguage) {
  TfrmTest f;
  ASSERT_EQ(LcLoadLanguage(Fixture("edge.lc3"), 0, nullptr, nullptr), 1);
  EXPECT_TRUE(LcTranslateComponent(&f));
  EXPECT_EQ(f.Caption(), u"own caption, earlier record");
}

TEST_F(LcTranslate, NothingHappensWithoutOwnResourceLanguageOrFile) {
  TfrmBare bare;
  TfrmTest f;
  EXPECT_FALSE(LcTranslateComponent(&f));  // no language loaded
  EXPECT_EQ(f.Caption(), u"design caption");

  ASSERT_EQ(LcLoadLanguage(Fixture("edge.lc3"), kEnglish, nullptr, nullptr), 1);
  EXPECT_FALSE(LcTranslateComponent(&bare));  // only the ancestor has records
  EXPECT_EQ(bare.Hint(), u"bare");
  EXPECT_FALSE(oCurLcf->TranslateComponent(&f, 0x040C));
  EXPECT_EQ(f.Caption(), u"design caption");
  EXPECT_FALSE(LcTranslateComponent(nullptr));
}

TEST_F(LcTranslate, DamagedClassResourceStillAppliesItsSoundRecords) {
  TfrmTest f;
  ASSERT_EQ(LcLoadLanguage(Fixture("damaged.lc3"), kEnglish, nullptr, nullptr), 1);
  EXPECT_TRUE(LcTranslateComponent(&f));
  EXPECT_EQ(f.lblOne->Caption(), u"ok");
  EXPECT_EQ(f.lblTwo->Caption(), u"L2");
}

// A class resource with the given records: (path, translation or none).
std::vector<uint8_t> ClassResource(std::vector<std::pair<std::u16string, std::optional<std::u16string>>> recs,
                                   int32_t n, int32_t skip = 0) {
  Bytes b;
  b.I32(skip);
  for (int32_t i = 0; i < skip; ++i) b.b.push_back(0);
  b.I32(n);
  std::vector<std::vector<uint8_t>> blobs;
  for (auto& [path, text] : recs) {
    Bytes r;
    const int32_t base = 16;
    const int32_t pathLen = static_cast<int32_t>(path.size() * 2);
    r.I32(base).I32(pathLen);
    r.I32(base + pathLen).I32(text ? static_cast<int32_t>(text->size() * 2) : -1);
    r.U16(path);
    if (text) r.U16(*text);
    blobs.push_back(r.b);
  }
  int32_t off = static_cast<int32_t>(8 * blobs.size());
  for (auto& bl : blobs) {
    b.I32(off).I32(0);
    off += static_cast<int32_t>(bl.size());
  }
  for (auto& bl : blobs) b.b.insert(b.b.end(), bl.begin(), bl.end());
  return b.b;
}

TEST_F(LcTranslate, RecordCountsAreTrustedOnlyAsFarAsTheResourceGoes) {
  Bytes header;
  header.Str("LCHEADER").I32(0).I32(1).I32(kEnglish);
  struct Case {
    const char* what;
    std::vector<uint8_t> res;
    bool found;
    const char16_t* lblOne;
    const char16_t* lblTwo;
  };
  const Case cases[] = {
      {"count past the table", ClassResource({{u"lblOne-Caption", u"x"}, {u"lblTwo-Caption", u"y"}}, 50),
       true, u"x", u"y"},
      {"negative count", ClassResource({{u"lblOne-Caption", u"x"}}, -3), true, u"L1", u"L2"},
      {"negative length", ClassResource({{u"lblOne-Caption", std::nullopt}, {u"lblTwo-Caption", u"y"}}, 2),
       true, u"L1", u"y"},
      {"skipped text past the end", {0xA0, 0x0F, 0, 0, 1, 0, 0, 0}, false, u"L1", u"L2"},
      {"prefix text skipped", ClassResource({{u"lblOne-Caption", u"x"}}, 1, 6), true, u"x", u"L2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform.memFiles[u"mem.lc3"] = {{u"LCHEADE3", header.b}, {u"TFRMTEST", c.res}};
    ASSERT_EQ(LcLoadLanguage(u"mem.lc3", kEnglish, nullptr, nullptr), 1);
    TfrmTest f;
    EXPECT_EQ(LcTranslateComponent(&f), c.found);
    EXPECT_EQ(f.lblOne->Caption(), c.lblOne);
    EXPECT_EQ(f.lblTwo->Caption(), c.lblTwo);
  }
}

// The shipped file against forms shaped like the tray program's.
class TfrmSettings : public TForm {
 public:
  ZX_FORM_CLASS(TfrmSettings)
  TfrmSettings() : TForm(nullptr) {
    SetName(u"frmSettings");
    rgrNumBytes = new TRadioGroup(this);
    rgrNumBytes->SetName(u"rgrNumBytes");
    rgrNumBytes->Items()->Assign({u"One byte", u"Two bytes", u"Three bytes", u"Four bytes", u"Five bytes",
                                  u"Six bytes", u"Seven bytes", u"Eight bytes"});
    cbxSelectLanguage = new TComboBox(this);
    cbxSelectLanguage->SetName(u"cbxSelectLanguage");
    btnCancel = new TBitBtn(this);
    btnCancel->SetName(u"btnCancel");
  }
  TRadioGroup* rgrNumBytes;
  TComboBox* cbxSelectLanguage;
  TBitBtn* btnCancel;
};

class TfrmMain : public TForm {
 public:
  ZX_FORM_CLASS(TfrmMain)
  TfrmMain() : TForm(nullptr) {
    SetName(u"frmMain");
    auto* menu = new TPopupMenu(this);
    menu->SetName(u"PopupMenu");
    for (const char16_t* n : {u"ItemSettings", u"ItemActive", u"ItemAbout", u"ItemExit"}) {
      auto* mi = new TMenuItem(this);
      mi->SetName(n);
      menu->Items()->Add(mi);
    }
  }
  std::u16string Item(const char16_t* n) const {
    return static_cast<TMenuItem*>(FindComponent(n))->Caption();
  }
};

TEST_F(LcTranslate, ShippedFileTranslatesTheTrayProgramForms) {
  struct Case {
    uint32_t lcid;
    const char16_t* title;
    const char16_t* eighth;
    const char16_t* hint;
    const char16_t* cancel;
    const char16_t* exitItem;
  };
  const Case cases[] = {
      {kRussian, u"Настройки программы", u"Восемь байтов", u"Выберите язык интерфейса программы", u"Отмена",
       u"Выход"},
      {kGerman, u"Programmeinstellungen", u"Acht Bytes", u"Sprache der Programmoberfläche wählen",
       u"Abbrechen", u"Beenden"},
      {kEnglish, u"Program Settings", u"Eight bytes", u"Select application interface language", u"Cancel",
       u"Exit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lcid);
    ASSERT_EQ(LcLoadLanguage(Kwg40(), c.lcid, nullptr, nullptr), 1);
    TfrmSettings s;
    TfrmMain m;
    EXPECT_TRUE(LcTranslateComponent(&s));
    EXPECT_TRUE(LcTranslateComponent(&m));
    EXPECT_EQ(s.Caption(), c.title);
    EXPECT_EQ(s.rgrNumBytes->Items()->Get(7), c.eighth);
    EXPECT_EQ(s.cbxSelectLanguage->Hint(), c.hint);
    EXPECT_EQ(s.btnCancel->Caption(), c.cancel);
    EXPECT_EQ(m.Item(u"ItemExit"), c.exitItem);
    EXPECT_EQ(m.Caption(), u"Tappen");
  }
}

}  // namespace
