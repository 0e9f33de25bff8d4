#include "SelDialog.h"

#include "FormBuild.h"

TSelectTypeDialog::TSelectTypeDialog() : TForm(nullptr) {
  SetName(u"SelectTypeDialog");
  SetCaption(u"Выбор типа");
  BorderStyle = TFormBorderStyle::bsDialog;
  BorderIcons = biSystemMenu;
  SetClientSize(384, 161);
  Memo1 = AddControl<TInfoMemo>(this, this, u"Memo1", u"", 20, 16, 341, 69);
  Memo1->Lines()->Assign({
      u"Настольный считыватель ZX-KL12 в старых системах может ",
      u"выполнять роль как считывателя ZX-K12, так и считывателя ",
      u"ZX-L12.",
      u"Выберите, какую роль будет выполнять считыватель...",
  });
  OKBtn = AddControl<TButton>(this, this, u"OKBtn", u"ZX-K12", 20, 110, 75, 25);
  OKBtn->ModalResult = mrOk;
  OKBtn->Default = true;
  CancelBtn = AddControl<TButton>(this, this, u"CancelBtn", u"ZX-L12", 128, 110, 75, 25);
  CancelBtn->ModalResult = mrYes;
  Button1 = AddControl<TButton>(this, this, u"Button1", u"Отмена", 286, 110, 75, 25);
  Button1->ModalResult = mrCancel;
  Button1->Cancel = true;
}
