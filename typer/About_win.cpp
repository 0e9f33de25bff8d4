#include <windows.h>

#include "About.h"
#include "ProgramPath_win.h"
#include "VerInf.h"

TfrmAbout::VersionTexts OwnVersionTexts() {
  // A program installed deep down a long path still finds its own version.
  const std::wstring path = ProgramPath();
  TVersionInfo info(std::u16string(path.begin(), path.end()));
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
