#include "Main.h"

#include "FormBuild.h"

namespace {

TReportListView* AddList(TComponent* owner, TWinControl* sheet, const char16_t* name,
                         std::initializer_list<std::pair<const char16_t*, int>> columns) {
  auto* lv = AddControl<TReportListView>(owner, sheet, name, u"", 0, 0, 100, 100);
  lv->MultiSelect = true;
  lv->RowSelect = true;
  lv->ReadOnly = true;
  lv->HideSelection = false;
  for (const auto& [caption, width] : columns) {
    TListColumn* c = lv->Columns()->Add();
    c->SetCaption(caption);
    c->SetWidth(width);
  }
  return lv;
}

void Bold(TControl* c) { c->Font()->SetStyle(fsBold); }

}  // namespace

TfrmMain::TfrmMain() : TForm(nullptr) {
  SetName(u"frmMain");
  SetCaption(u"Коррекция USB устройств Ardune");
  BorderStyle = TFormBorderStyle::bsSingle;
  BorderIcons = biSystemMenu;
  Position = TPosition::poScreenCenter;
  SetClientSize(552, 369);

  MainMenu1 = new TMainMenu(this);
  MainMenu1->SetName(u"MainMenu1");
  miFile =
      AddMenuItem(this, MainMenu1->Items(), u"miFile", u"Файл", u"Файловые операции, выход из программы");
  miFileExit = AddMenuItem(this, miFile, u"miFileExit", u"Выход", u"Закончить работу программы");
  miDevice = AddMenuItem(this, MainMenu1->Items(), u"miDevice", u"Устройства");
  miDeviceRefresh = AddMenuItem(this, miDevice, u"miDeviceRefresh", u"Обновить");
  miKL12_restore = AddMenuItem(this, miDevice, u"miKL12_restore", u"Восстановить KL-12");
  miHelpAbout = AddMenuItem(this, MainMenu1->Items(), u"miHelpAbout", u"О программе",
                            u"Информация о программе и ее версии");

  // The page control's height is set once the status bar has its own.
  pgcMain = AddControl<TWizardPageControl>(this, this, u"pgcMain", u"", 0, 0, 552, 350);
  pgcMain->TabsAtBottom = true;
  const auto sheet = [&](const char16_t* name) {
    auto* s = AddControl<TTabSheet>(this, pgcMain, name, u"", 0, 0, 10, 10);
    s->SetPageControl(pgcMain);
    return s;
  };
  tbsIntro = sheet(u"tbsIntro");
  tbsOldToNew = sheet(u"tbsOldToNew");
  tbsNewToOld = sheet(u"tbsNewToOld");

  memHelp = AddControl<TInfoMemo>(this, tbsIntro, u"memHelp", u"", 8, 16, 513, 89);
  memHelp->Lines()->Assign({
      u"Утилита предназначена для коррекции проблем, связанных с использованием новых устройств ",
      u"Ardune в старых версиях программного обеспечения и при использовании ранее выпущенных ",
      u"устройств с сертифицированным комплектом драйверов ArduneNET версии 3.х.",
      u"Выберите ниже, какую проблему вам необходимо решить.",
      u"Имейте в виду, что требуемые преобразования возможны только при установленных драйверах ",
      u"старой версии, поставляемых в комплекте с системой ArduneNET версии 2.5. ",
  });
  lblSelectOldToNew =
      AddControl<TLabel>(this, tbsIntro, u"lblSelectOldToNew",
                         u"У меня старые устройства (ZX-K12, ZX-L12, ZX-D12, ZX-M12, QW-K05), "
                         u"которые должны работать с третьей версией ПО ArduneNET.",
                         16, 112, 397, 37);
  lblSelectOldToNew->WordWrap = true;
  Bold(lblSelectOldToNew);
  btnOldToNew = AddControl<TButton>(this, tbsIntro, u"btnOldToNew", u"Далее", 419, 111, 100, 34);
  lblSelectNewToOld = AddControl<TLabel>(this, tbsIntro, u"lblSelectNewToOld",
                                         u"У меня новые устройства (ZX-KL12, ZX-D12, QW-K05), которые должны "
                                         u"работать со старой версией ПО ArduneNET.",
                                         16, 164, 397, 37);
  lblSelectNewToOld->WordWrap = true;
  Bold(lblSelectNewToOld);
  btnNewToOld = AddControl<TButton>(this, tbsIntro, u"btnNewToOld", u"Далее", 419, 163, 100, 34);
  Label1 =
      AddControl<TLabel>(this, tbsIntro, u"Label1", u"Все обнаруженные устройства Ardune:", 3, 221, 300, 15);
  lvAllDevices = AddList(this, tbsIntro, u"lvAllDevices",
                         {{u"Устройство", 200}, {u"Серийный номер", 160}, {u"PID", 80}, {u"SPID", 80}});

  lvDevicesOld =
      AddList(this, tbsOldToNew, u"lvDevicesOld", {{u"Устройство", 250}, {u"Серийный номер", 200}});
  memHelpOld = AddControl<TInfoMemo>(this, tbsOldToNew, u"memHelpOld", u"", 20, 148, 513, 77);
  memHelpOld->Lines()->Assign({
      u"Выберите одно или более устройств для обновления (для выбора более одного устройства ",
      u"нажмите и удерживайте клавишу Shift).",
      u"",
      u"После этого нажмите кнопку \"Обновить\" и дождитесь завершения процесса.",
  });
  btnUpdateOld = AddControl<TBitBtn>(this, tbsOldToNew, u"btnUpdateOld", u"Обновить", 408, 240, 113, 41);
  btnUpdateOld->Glyph()->ResName = u"GLYPH_UPDATE";

  lvDevicesNew =
      AddList(this, tbsNewToOld, u"lvDevicesNew", {{u"Устройство", 250}, {u"Серийный номер", 200}});
  memHelpNew = AddControl<TInfoMemo>(this, tbsNewToOld, u"memHelpNew", u"", 20, 148, 513, 77);
  memHelpNew->Lines()->Assign({
      u"Выберите одно или более устройств для перепрошивки  (для выбора более одного устройства ",
      u"нажмите и удерживайте клавишу Shift).",
      u"",
      u"После этого нажмите кнопку \"Перешить\" и дождитесь завершения процесса.",
  });
  btnUpdateNew = AddControl<TBitBtn>(this, tbsNewToOld, u"btnUpdateNew", u"Перешить", 408, 240, 113, 41);
  btnUpdateNew->Glyph()->ResName = u"GLYPH_REFLASH";

  sbrStatus = AddControl<TStatusBar>(this, this, u"sbrStatus", u"", 0, 350, 552, 19);
  sbrStatus->Panels()->Add()->SetWidth(280);
  sbrStatus->Panels()->Add()->SetWidth(50);
}

void TfrmMain::AlignLists() {
  // lvAllDevices along the bottom edge of its sheet, the other two along the top.
  lvAllDevices->SetBounds(0, tbsIntro->Height() - 96, tbsIntro->Width(), 96);
  lvDevicesOld->SetBounds(0, 0, tbsOldToNew->Width(), 116);
  lvDevicesNew->SetBounds(0, 0, tbsNewToOld->Width(), 116);
}
