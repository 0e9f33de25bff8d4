#include "SelGoDialog.h"

#include "FormBuild.h"

TSelectGoDialog::TSelectGoDialog() : TForm(nullptr) {
  SetName(u"SelectGoDialog");
  SetCaption(u"Дальнешие действия");
  BorderStyle = TFormBorderStyle::bsDialog;
  BorderIcons = biSystemMenu;
  SetClientSize(384, 179);
  memHelp = AddControl<TInfoMemo>(this, this, u"memHelp", u"", 15, 8, 357, 101);
  memHelp->Lines()->Assign({
      u"                           Операция завершена.",
      u"Для работы перепрошитых устройств с ПО ArduneNET устройство ",
      u"следует отключить от ПК, а затем подключить вновь, подтвердив ",
      u"установку драйверов для него, если таковая будет запрошена.",
      u"Теперь вы можете выйти из программы или вернуться на ",
      u"стартовую страницу.",
  });
  OKBtn = AddControl<TButton>(this, this, u"OKBtn", u"На стартовую", 60, 134, 120, 25);
  OKBtn->ModalResult = mrOk;
  OKBtn->Default = true;
  CancelBtn = AddControl<TButton>(this, this, u"CancelBtn", u"Завершить работу", 228, 134, 120, 25);
  CancelBtn->ModalResult = mrCancel;
  CancelBtn->Cancel = true;
}
