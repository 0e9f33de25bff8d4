#pragma once
// The corrector's main window as a form model: a page control with three
// pages whose tabs the user never sees, the status bar and the main menu. The
// flow behind it is Wizard; the Windows side wires the two together.

#include "Components.h"
#include "WizardControls.h"

class TfrmMain : public TForm {
 public:
  ZX_FORM_CLASS(TfrmMain)
  TfrmMain();

  // Lists along their sheet's edges, once the sheets have their size.
  void AlignLists();

  TMainMenu* MainMenu1;
  TMenuItem *miFile, *miFileExit, *miDevice, *miDeviceRefresh, *miKL12_restore, *miHelpAbout;
  TWizardPageControl* pgcMain;
  TTabSheet *tbsIntro, *tbsOldToNew, *tbsNewToOld;
  TInfoMemo* memHelp;
  TLabel *lblSelectOldToNew, *lblSelectNewToOld, *Label1;
  TButton *btnOldToNew, *btnNewToOld;
  TReportListView *lvAllDevices, *lvDevicesOld, *lvDevicesNew;
  TInfoMemo *memHelpOld, *memHelpNew;
  TBitBtn *btnUpdateOld, *btnUpdateNew;
  TStatusBar* sbrStatus;
};
