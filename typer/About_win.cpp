#include <windows.h>

#include "About.h"
#include "VerInf.h"

TfrmAbout::VersionTexts OwnVersionTexts() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  TVersionInfo info(reinterpret_cast<const char16_t*>(path));
  TfrmAbout::VersionTexts v;
  v.valid = info.Valid();
  if (v.valid) {
    v.productName = info.ProductName();
    v.fileVersion = info.FileVersion();
    v.copyright = info.LegalCopyright();
    v.comments = info.Comments();
    v.trademarks = info.LegalTrademarks();
  }
  return v;
}
